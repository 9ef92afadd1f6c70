// The statistic in double precision, for comparison with the program's
// single-precision figures.
#pragma once

#include <string>

#include <Eigen/Dense>

namespace halvorne::jobtool {

// Upper tail Q(a, x) = 1 - P(a, x) of the regularised incomplete gamma
// function, a > 0, x >= 0, to about 1e-14 relative: the series below
// x = a + 1, the continued fraction (modified Lentz) from there on, with
// lgamma from the C library.
double upper_incomplete_gamma(double a, double x);

// The probability that a chi-square with df degrees of freedom is at least
// chi_square: Q(df / 2, chi_square / 2).
double chi_square_upper_tail(double chi_square, int df);

// The chi-square whose upper tail at df >= 1 degrees of freedom is alpha,
// 0 < alpha < 1 (the critical value of a test at level alpha), by
// bisection on chi_square_upper_tail to the last bit; NaN otherwise.
double chi_square_critical_value(double alpha, int df);

struct double_figures {
  bool computed = false;
  std::string why_not;  // when not computed
  double chi_square = 0.0;
  double probability = 0.0;
  bool has_probability = false;
};

// chi-square = (N - 1) (lambda b'S^-1 b + b'S b / lambda - 2), with p - 1
// degrees of freedom, from S (symmetric), b and lambda as given. S^-1 b by
// Cholesky when S is positive definite, else through its eigenvectors when
// it is not singular.
double_figures statistic_in_double(const Eigen::MatrixXd& S, const Eigen::VectorXd& b,
                                   double lambda, int N);

}  // namespace halvorne::jobtool
