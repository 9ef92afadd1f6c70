// The distributions the verdict needs, from Boost.Math: chi-square, its
// non-central form and the normal.
#pragma once

namespace halvorne::verdict {

// P(X >= x) for X chi-square with df degrees of freedom.
double chi_square_upper_tail(double x, int df);
// The q quantile of chi-square with df degrees of freedom, 0 < q < 1.
double chi_square_quantile(double q, int df);
// The q quantile of the standard normal, 0 < q < 1.
double normal_quantile(double q);
// P(X > x) for X non-central chi-square, df degrees of freedom,
// non-centrality ncp >= 0.
double noncentral_upper_tail(double x, int df, double ncp);

}  // namespace halvorne::verdict
