// The observed analysis of one sample, before its bootstrap: the figures
// of test_result that come from S, N, b and the level alone.
#pragma once

#include <Eigen/Dense>

#include "verdict/verdict.h"

namespace halvorne::verdict {

// S symmetric positive definite, b of unit length, N > p; throws
// std::invalid_argument otherwise.
test_result observed_analysis(const Eigen::MatrixXd& S, const Eigen::VectorXd& b, long long N,
                              double level);

// The sample size and the power: the population taken as the sample,
// non-central chi-square with df degrees of freedom and non-centrality
// T (N' - 1)/(N - 1), rejection above critical.
power_result power_of(double T, long long N, int p, int df, double critical);

// p_boot = (1 + #{T* >= T})/(B + 1) and its Monte-Carlo standard error.
bootstrap_result bootstrap_probability(double T, const std::vector<double>& replicates,
                                       std::uint64_t seed);

}  // namespace halvorne::verdict
