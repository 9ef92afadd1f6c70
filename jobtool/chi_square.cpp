// The double-precision statistic and its tail probability.
#include "jobtool/chi_square.h"

#include <cmath>
#include <limits>

namespace halvorne::jobtool {
namespace {

// Smaller than the gap between 1.0 and either neighbouring double, so the fraction's stop test
// passes only when a step is exactly 1; MAX_TERMS bounds both loops otherwise.
constexpr double EPSILON = 1e-16;
constexpr int MAX_TERMS = 1000000;

// P(a, x) by its series: e^-x x^a / Gamma(a + 1) (1 + x/(a+1) + ...).
double lower_series(double a, double x) {
  // Starting from 1/a lets the closing factor use lgamma(a). With a = 1, x = 1 the terms 1, 1/2,
  // 1/6... sum to e - 1, and times e^-1 that gives 0.632.
  double term = 1.0 / a;
  double sum = term;
  for (int n = 1; n < MAX_TERMS; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * EPSILON) break;
  }
  // Summed as logarithms first, since x^a and Gamma(a) can each overflow alone.
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Q(a, x) by its continued fraction (modified Lentz).
double upper_fraction(double a, double x) {
  // Floor for c and d, so neither reciprocal divides by zero; 1 / tiny is still finite.
  const double tiny = std::numeric_limits<double>::min() / EPSILON;
  // At least about 2, because the caller comes here only with x >= a + 1.
  double b = x + 1.0 - a;
  double c = 1.0 / tiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < MAX_TERMS; ++i) {
    double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < EPSILON) break;
  }
  return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

}  // namespace

double upper_incomplete_gamma(double a, double x) {
  // Negated comparisons also catch NaN arguments.
  if (!(a > 0.0) || !(x >= 0.0)) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return 1.0;
  // Here x / (a + n) is below 1 from the first term, so the terms shrink steadily.
  if (x < a + 1.0) return 1.0 - lower_series(a, x);
  return upper_fraction(a, x);
}

double chi_square_upper_tail(double chi_square, int df) {
  return upper_incomplete_gamma(df / 2.0, chi_square / 2.0);
}

double chi_square_critical_value(double alpha, int df) {
  if (df < 1 || !(alpha > 0.0 && alpha < 1.0)) return std::numeric_limits<double>::quiet_NaN();
  // The tail falls from 1 at 0: widen the bracket until it is below alpha,
  // then halve it until the halves no longer differ.
  double low = 0.0;
  double high = df + 10.0 * std::sqrt(2.0 * df) + 10.0;
  while (chi_square_upper_tail(high, df) > alpha) low = high, high *= 2.0;
  for (int step = 0; step < 200; ++step) {
    double middle = 0.5 * (low + high);
    if (middle <= low || middle >= high) break;
    (chi_square_upper_tail(middle, df) > alpha ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

double_figures statistic_in_double(const Eigen::MatrixXd& S, const Eigen::VectorXd& b,
                                   double lambda, int N) {
  double_figures out;
  const Eigen::Index p = S.rows();
  if (p < 1) {
    out.why_not = "no variables";
    return out;
  }
  if (lambda == 0.0) {
    out.why_not = "lambda is 0";
    return out;
  }
  Eigen::VectorXd inverse_b;
  Eigen::LLT<Eigen::MatrixXd> cholesky(S);
  if (cholesky.info() == Eigen::Success) {
    inverse_b = cholesky.solve(b);
  } else {
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(S);
    const Eigen::VectorXd& values = solver.eigenvalues();
    double largest = values.cwiseAbs().maxCoeff();
    // Scaled to S: p = 2 and a largest eigenvalue of 4 give about 1.8e-15.
    double limit = largest * static_cast<double>(p) * std::numeric_limits<double>::epsilon();
    if (largest == 0.0 || values.cwiseAbs().minCoeff() <= limit) {
      out.why_not = "S is singular";
      return out;
    }
    // Rotate b into the eigenvector basis, divide by each eigenvalue, rotate back; negative
    // eigenvalues work too.
    Eigen::VectorXd along = solver.eigenvectors().transpose() * b;
    inverse_b = solver.eigenvectors() * along.cwiseQuotient(values);
  }
  double q1 = b.dot(inverse_b);
  double q2 = b.dot(S * b);
  // For a unit eigenvector with eigenvalue lambda = 4, q1 = 0.25 and q2 = 4, so terms is 1 + 1 = 2
  // and the statistic 0.
  double terms = lambda * q1 + q2 / lambda;
  out.chi_square = static_cast<double>(N - 1) * (terms - 2.0);
  out.computed = true;
  // A b that is an eigenvector gives 0, which rounding may put a few units
  // of the last place below; that is still 0 for the probability.
  double rounding = 16.0 * std::numeric_limits<double>::epsilon() * std::fabs(terms) *
                    std::fabs(static_cast<double>(N - 1));
  // A statistic further below zero stays computed but gets no probability; p = 1 would leave zero
  // degrees of freedom.
  if (p >= 2 && out.chi_square >= -rounding) {
    out.probability =
        chi_square_upper_tail(out.chi_square > 0.0 ? out.chi_square : 0.0, static_cast<int>(p - 1));
    out.has_probability = true;
  }
  return out;
}

}  // namespace halvorne::jobtool
