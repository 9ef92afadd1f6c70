// Eigenvalues, definiteness and the nearest eigenvector.
#include "jobtool/eigen_analysis.h"

#include <cmath>
#include <limits>
#include <utility>

namespace halvorne::jobtool {

namespace {

// Definiteness, trace and condition number, from S and its eigenvalues.
void judge_definiteness(const Eigen::MatrixXd& S, eigen_summary& out) {
  const Eigen::Index p = S.rows();
  Eigen::LLT<Eigen::MatrixXd> cholesky(S);
  double smallest = p > 0 ? out.values[p - 1] : 0.0;
  // A Cholesky factorisation that gets through a matrix whose smallest
  // eigenvalue is not above zero has only been lucky with its rounding.
  out.positive_definite = p > 0 && cholesky.info() == Eigen::Success && smallest > 0.0;
  out.trace = S.trace();
  out.condition = out.positive_definite ? out.values[0] / smallest
                                        : std::numeric_limits<double>::infinity();
}

// The eigenvalues of the symmetric tridiagonal matrix (diag, subdiag),
// left in diag in increasing order, by the implicit QR iteration with
// Wilkinson's shift: the deflation, the steps and the order of the
// symmetric eigensolver's own iteration, so that the values are its values
// to the bit. Each rotation that would turn the eigenvector matrix turns
// the row along instead: given y', it ends as y'Z, y's components along
// the eigenvectors Z.
void tridiagonal_eigenvalues(Eigen::VectorXd& diag, Eigen::VectorXd& subdiag,
                             Eigen::RowVectorXd& along) {
  const Eigen::Index n = diag.size();
  const double considered_zero = std::numeric_limits<double>::min();
  const double precision_inverse = 1.0 / std::numeric_limits<double>::epsilon();
  // The solver's default bound on the iterations, per row.
  const Eigen::Index iteration_limit = 30 * n;
  Eigen::Index end = n - 1, iterations = 0;
  while (end > 0) {
    for (Eigen::Index i = 0; i < end; ++i) {
      if (std::fabs(subdiag[i]) < considered_zero) {
        subdiag[i] = 0.0;
      } else {
        const double scaled = precision_inverse * subdiag[i];
        if (scaled * scaled <= std::fabs(diag[i]) + std::fabs(diag[i + 1])) subdiag[i] = 0.0;
      }
    }
    while (end > 0 && subdiag[end - 1] == 0.0) --end;
    if (end <= 0 || ++iterations > iteration_limit) break;
    Eigen::Index start = end - 1;
    while (start > 0 && subdiag[start - 1] != 0.0) --start;

    // Wilkinson's shift, kept from underflow as the solver keeps it.
    const double td = (diag[end - 1] - diag[end]) * 0.5;
    const double e = subdiag[end - 1];
    double mu = diag[end];
    if (td == 0.0) {
      mu -= std::fabs(e);
    } else if (e != 0.0) {
      const double e2 = e * e;
      const double h = Eigen::numext::hypot(td, e);
      mu -= e2 == 0.0 ? e / ((td + (td > 0.0 ? h : -h)) / e) : e2 / (td + (td > 0.0 ? h : -h));
    }
    double x = diag[start] - mu;
    double z = subdiag[start];
    for (Eigen::Index k = start; k < end && z != 0.0; ++k) {
      Eigen::JacobiRotation<double> rot;
      rot.makeGivens(x, z);
      const double c = rot.c(), s = rot.s();
      const double sdk = s * diag[k] + c * subdiag[k];
      const double dkp1 = s * subdiag[k] + c * diag[k + 1];
      diag[k] = c * (c * diag[k] - s * subdiag[k]) - s * (c * subdiag[k] - s * diag[k + 1]);
      diag[k + 1] = s * sdk + c * dkp1;
      subdiag[k] = c * sdk - s * dkp1;
      if (k > start) subdiag[k - 1] = c * subdiag[k - 1] - s * z;
      x = subdiag[k];
      if (k < end - 1) {
        z = -s * subdiag[k + 1];
        subdiag[k + 1] = c * subdiag[k + 1];
      }
      along.applyOnTheRight(k, k + 1, rot);
    }
  }
  // Increasing order, by the solver's selection.
  for (Eigen::Index i = 0; i + 1 < n; ++i) {
    Eigen::Index k;
    diag.segment(i, n - i).minCoeff(&k);
    if (k > 0) {
      std::swap(diag[i], diag[k + i]);
      std::swap(along[i], along[k + i]);
    }
  }
}

}  // namespace

eigen_summary analyse_covariance(const Eigen::MatrixXd& S) {
  eigen_summary out;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(S, Eigen::ComputeEigenvectors);
  // The solver gives them in increasing order.
  out.values = solver.eigenvalues().reverse();
  out.vectors = solver.eigenvectors().rowwise().reverse();
  judge_definiteness(S, out);
  return out;
}

eigen_summary analyse_covariance_along(const Eigen::MatrixXd& S, const Eigen::VectorXd& b,
                                       nearest_eigenvector& nearest) {
  eigen_summary out;
  const Eigen::Index p = S.rows();
  Eigen::RowVectorXd along = b.transpose();
  Eigen::VectorXd diag;
  if (p == 1) {
    diag = S.diagonal();
  } else {
    // As the solver does: the lower triangle, zeros above it, scaled into
    // [-1, 1] by its largest element, then reduced to tridiagonal form by
    // Householder reflections H. Scaled straight into the reduction's own
    // copy, so that S is not held three times.
    double scale = S.cwiseAbs().maxCoeff();
    if (scale == 0.0) scale = 1.0;
    Eigen::Tridiagonalization<Eigen::MatrixXd> reduced(p);
    reduced.compute((S / scale).triangularView<Eigen::Lower>());
    diag = reduced.diagonal();
    Eigen::VectorXd subdiag = reduced.subDiagonal();
    // b's components in the basis of H's columns, then along Z's.
    Eigen::VectorXd in_h = b;
    in_h.applyOnTheLeft(reduced.matrixQ().adjoint());
    along = in_h.transpose();
    tridiagonal_eigenvalues(diag, subdiag, along);
    diag *= scale;
  }
  out.values = diag.reverse();
  Eigen::VectorXd components = along.transpose().reverse();
  judge_definiteness(S, out);

  // The nearest line: the largest component (the first of equals); the
  // part of b off it from the other components, which keeps small angles
  // exact.
  Eigen::Index best = 0;
  for (Eigen::Index k = 1; k < p; ++k)
    if (std::fabs(components[k]) > std::fabs(components[best])) best = k;
  double off = 0.0;
  for (Eigen::Index k = 0; k < p; ++k)
    if (k != best) off += components[k] * components[k];
  nearest.index = static_cast<int>(best);
  nearest.angle = std::atan2(std::sqrt(off), std::fabs(components[best])) *
                  (180.0 / 3.14159265358979323846);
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
