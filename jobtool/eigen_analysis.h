// The double-precision view of a covariance matrix: eigenvalues and
// eigenvectors (Eigen's SelfAdjointEigenSolver), positive definiteness
// (Cholesky), the condition number, and the eigenvector nearest to a
// direction.
#pragma once

#include <Eigen/Dense>

namespace halvorne::jobtool {

struct eigen_summary {
  Eigen::VectorXd values;   // largest first
  Eigen::MatrixXd vectors;  // column k belongs to values[k], unit length
  // The Cholesky factorisation succeeded and the smallest eigenvalue is
  // above zero.
  bool positive_definite = false;
  // Largest over smallest eigenvalue; infinite when S is not positive
  // definite.
  double condition = 0.0;
  double trace = 0.0;
};

// S must be symmetric (both triangles are read).
eigen_summary analyse_covariance(const Eigen::MatrixXd& S);

struct nearest_eigenvector {
  int index = 0;         // into values, 0 for the largest
  double angle = 0.0;    // degrees, 0 to 90, between the lines of b and the eigenvector
};

// The eigenvector whose line makes the smallest angle with b (b not zero).
nearest_eigenvector nearest_to(const eigen_summary& eigen, const Eigen::VectorXd& b);

// The eigenvalues of S (symmetric, its lower triangle read) as
// analyse_covariance gives them, to the bit, and the eigenvector nearest
// to b (not zero) as nearest_to finds it, without forming the eigenvectors:
// the tridiagonal QR iteration turns b's components instead of a p x p
// matrix, in time of order p^3 with a small constant and memory of order
// p^2. vectors is left empty.
eigen_summary analyse_covariance_along(const Eigen::MatrixXd& S, const Eigen::VectorXd& b,
                                       nearest_eigenvector& nearest);

// The angle in degrees, 0 to 90, between the lines of b and of the unit
// vector v: atan2 of the part of b off v over the part along it, which
// keeps small angles exact.
double angle_between(const Eigen::VectorXd& b, const Eigen::VectorXd& v);

}  // namespace halvorne::jobtool
