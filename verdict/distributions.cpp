// Chi-square, non-central chi-square and normal through Boost.Math, with
// its default policy (errors as exceptions, which the arguments given here
// never raise).
#include "verdict/distributions.h"

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/non_central_chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>

namespace halvorne::verdict {

double chi_square_upper_tail(double x, int df) {
  if (!(x > 0.0)) return 1.0;
  boost::math::chi_squared_distribution<double> chi(static_cast<double>(df));
  return boost::math::cdf(boost::math::complement(chi, x));
}

double chi_square_quantile(double q, int df) {
  boost::math::chi_squared_distribution<double> chi(static_cast<double>(df));
  return boost::math::quantile(chi, q);
}

double normal_quantile(double q) {
  boost::math::normal_distribution<double> normal;
  return boost::math::quantile(normal, q);
}

double noncentral_upper_tail(double x, int df, double ncp) {
  if (ncp <= 0.0) return chi_square_upper_tail(x, df);
  boost::math::non_central_chi_squared_distribution<double> chi(static_cast<double>(df), ncp);
  return boost::math::cdf(boost::math::complement(chi, x));
}

}  // namespace halvorne::verdict
