// The eigen analysis that turns only b's components: its eigenvalues are
// the symmetric eigensolver's to the bit, and its nearest eigenvector is the
// one found from the solver's eigenvectors.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "jobtool/eigen_analysis.h"

namespace halvorne::jobtool {
namespace {

// A seeded covariance-like matrix: X'X / (n - 1) of n rows of p values
// sharing a common factor, so that one eigenvalue stands out.
Eigen::MatrixXd seeded_covariance(int p, int n, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  Eigen::MatrixXd X(n, p);
  for (int r = 0; r < n; ++r) {
    double common = normal(generator);
    for (int j = 0; j < p; ++j) X(r, j) = common + 0.3 * normal(generator);
  }
  Eigen::MatrixXd centred = X.rowwise() - X.colwise().mean();
  return centred.transpose() * centred / static_cast<double>(n - 1);
}

TEST(EigenAnalysisAlongB, TheSolversEigenvaluesAndNearestEigenvector) {
  // (p, n): well determined, N below p (singular), two variables.
  const int cases[][2] = {{8, 40}, {60, 200}, {60, 20}, {2, 5}};
  for (const auto& sizes : cases) {
    Eigen::MatrixXd S = seeded_covariance(sizes[0], sizes[1], 17u + static_cast<unsigned>(sizes[0]));
    for (int which = 0; which < 2; ++which) {
      // b: the isometric vector, then one near the smallest eigenvalue's line.
      eigen_summary full = analyse_covariance(S);
      Eigen::VectorXd b = which == 0 ? Eigen::VectorXd::Constant(sizes[0], 1.0 / std::sqrt(sizes[0]))
                                     : Eigen::VectorXd(full.vectors.col(sizes[0] - 1) +
                                                       0.01 * full.vectors.col(0));
      b.normalize();
      nearest_eigenvector expected = nearest_to(full, b);
      nearest_eigenvector found;
      eigen_summary along = analyse_covariance_along(S, b, found);
      for (int k = 0; k < sizes[0]; ++k)
        EXPECT_EQ(along.values[k], full.values[k]) << "p " << sizes[0] << ", value " << k;
      EXPECT_EQ(along.positive_definite, full.positive_definite);
      EXPECT_EQ(along.condition, full.condition);
      EXPECT_EQ(found.index, expected.index) << "p " << sizes[0] << ", b " << which;
      EXPECT_NEAR(found.angle, expected.angle, 1e-9) << "p " << sizes[0] << ", b " << which;
    }
  }
}

}  // namespace
}  // namespace halvorne::jobtool
