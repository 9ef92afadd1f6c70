// The statistic from a covariance matrix in double precision.
#include "verdict/statistic.h"

#include <cmath>

namespace halvorne::verdict {

spectrum spectrum_of(const Eigen::MatrixXd& S) {
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(S, Eigen::ComputeEigenvectors);
  const Eigen::Index p = S.rows();
  spectrum s;
  s.values.resize(p);
  s.vectors.resize(p, p);
  // The solver gives ascending values.
  for (Eigen::Index j = 0; j < p; ++j) {
    // For p = 3, j = 0 reads index 2, the largest; the vectors use the same index so that each
    // stays with its value.
    s.values[j] = solver.eigenvalues()[p - 1 - j];
    s.vectors.col(j) = solver.eigenvectors().col(p - 1 - j);
  }
  return s;
}

int nearest_component(const spectrum& s, const Eigen::VectorXd& b) {
  int best = 0;
  double best_cosine = -1.0;
  for (Eigen::Index j = 0; j < s.values.size(); ++j) {
    // An eigenvector's sign is arbitrary, so only the size of the cosine counts.
    double cosine = std::fabs(s.vectors.col(j).dot(b));
    if (cosine > best_cosine) {
      best_cosine = cosine;
      best = static_cast<int>(j);
    }
  }
  return best;
}

// The spectrum must belong to this same S, since lambda comes from s but both quadratic forms from
// S.
statistic_value statistic_of(const Eigen::MatrixXd& S, const spectrum& s,
                             const Eigen::VectorXd& b, long long N) {
  statistic_value value;
  value.component = nearest_component(s, b);
  value.lambda = s.values[value.component];
  Eigen::LLT<Eigen::MatrixXd> cholesky(S);
  // Component and lambda stay set on this early return, with T 0 and computed false; the negated
  // comparison also catches a NaN lambda.
  if (cholesky.info() != Eigen::Success || !(value.lambda > 0.0)) return value;
  double inverse_form = b.dot(cholesky.solve(b));
  double form = b.dot(S * b);
  // S = diag(4, 1), b = (0.8, 0.6), N = 11: 10 (4 * 0.52 + 2.92 / 4 - 2) = 8.1; an exact
  // eigenvector gives 1 + 1 - 2 = 0.
  value.T = static_cast<double>(N - 1) * (value.lambda * inverse_form + form / value.lambda - 2.0);
  value.computed = true;
  return value;
}

statistic_value statistic_of(const Eigen::MatrixXd& S, const Eigen::VectorXd& b, long long N) {
  return statistic_of(S, spectrum_of(S), b, N);
}

}  // namespace halvorne::verdict
