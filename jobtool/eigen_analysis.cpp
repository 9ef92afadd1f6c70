// Eigenvalues, definiteness and the nearest eigenvector.
#include "jobtool/eigen_analysis.h"

#include <cmath>
#include <limits>

namespace halvorne::jobtool {

eigen_summary analyse_covariance(const Eigen::MatrixXd& S) {
  eigen_summary out;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(S, Eigen::ComputeEigenvectors);
  const Eigen::Index p = S.rows();
  // The solver gives them in increasing order.
  out.values = solver.eigenvalues().reverse();
  out.vectors = solver.eigenvectors().rowwise().reverse();
  Eigen::LLT<Eigen::MatrixXd> cholesky(S);
  double smallest = p > 0 ? out.values[p - 1] : 0.0;
  // A Cholesky factorisation that gets through a matrix whose smallest
  // eigenvalue is not above zero has only been lucky with its rounding.
  out.positive_definite = p > 0 && cholesky.info() == Eigen::Success && smallest > 0.0;
  out.trace = S.trace();
  out.condition = out.positive_definite ? out.values[0] / smallest
                                        : std::numeric_limits<double>::infinity();
  return out;
}

double angle_between(const Eigen::VectorXd& b, const Eigen::VectorXd& v) {
  double along = b.dot(v);
  double off = (b - along * v).norm();
  return std::atan2(off, std::fabs(along)) * (180.0 / 3.14159265358979323846);
}

nearest_eigenvector nearest_to(const eigen_summary& eigen, const Eigen::VectorXd& b) {
  nearest_eigenvector best;
  best.angle = std::numeric_limits<double>::infinity();
  for (Eigen::Index k = 0; k < eigen.values.size(); ++k) {
    double angle = angle_between(b, eigen.vectors.col(k));
    if (angle < best.angle) {
      best.angle = angle;
      best.index = static_cast<int>(k);
    }
  }
  return best;
}

}  // namespace halvorne::jobtool
