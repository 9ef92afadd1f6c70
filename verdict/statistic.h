// The statistic of one covariance matrix, computed the same way for the
// observed sample and for every bootstrap replicate.
#pragma once

#include <Eigen/Dense>

namespace halvorne::verdict {

struct spectrum {
  Eigen::VectorXd values;   // largest first
  Eigen::MatrixXd vectors;  // column j belongs to values[j]
};

// Eigenvalues and eigenvectors of the symmetric S (Eigen's
// SelfAdjointEigenSolver; single-threaded), largest first.
spectrum spectrum_of(const Eigen::MatrixXd& S);

// The index of the eigenvector whose line is nearest b: the largest
// |b . e_j|, the first of equals.
int nearest_component(const spectrum& s, const Eigen::VectorXd& b);

struct statistic_value {
  double T = 0.0;
  int component = 0;
  double lambda = 0.0;
  bool computed = false;  // S positive definite (its Cholesky factor exists)
};

// T = (N - 1)(l_k b'S^-1 b + b'S b / l_k - 2), l_k the eigenvalue of S
// whose eigenvector is nearest b (unit length), S^-1 b by Cholesky.
statistic_value statistic_of(const Eigen::MatrixXd& S, const Eigen::VectorXd& b, long long N);

// The same with the spectrum already at hand.
statistic_value statistic_of(const Eigen::MatrixXd& S, const spectrum& s,
                             const Eigen::VectorXd& b, long long N);

}  // namespace halvorne::verdict
