// The parametric bootstrap under the hypothesis: the nearest covariance in
// which b is an eigenvector, Wishart samples from it by Bartlett's
// decomposition, and the statistic of each, spread over threads.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "verdict/random.h"
#include "verdict/verdict.h"

namespace halvorne::verdict {

// Sigma_0 = (b'S b) b b' + P S P with P = I - b b' (b of unit length): b an
// eigenvector with eigenvalue b'S b, S unchanged on the rest.
Eigen::MatrixXd null_covariance(const Eigen::MatrixXd& S, const Eigen::VectorXd& b);

// One S* = L A A' L' / (N - 1), L the lower Cholesky factor of the scale,
// A lower triangular: for i = 0, 1, ..., p - 1 in turn, A_ii = sqrt of a
// chi-square with N - 1 - i degrees of freedom, then A_i0, ..., A_i,i-1
// standard normal, drawn in that order. The products are plain loops in a
// fixed order (no blocking that depends on the machine).
Eigen::MatrixXd wishart_draw(const Eigen::MatrixXd& L, long long N, stream& draws);

// One analysis to bootstrap: its sample, b and its stream number (0 for an
// ungrouped sample and the pooled matrix, 1 + g for group g).
struct bootstrap_task {
  Eigen::MatrixXd S;
  Eigen::VectorXd b;
  long long N = 0;
  std::uint64_t analysis = 0;
};

// T* of replicates 0..B-1 of every task, T*[task][replicate], each from the
// stream (seed, task.analysis, replicate), computed by statistic_of. The
// result does not depend on threads (0: every CPU this process may use).
// progress, when set, is called from this thread.
std::vector<std::vector<double>> replicate_statistics(const std::vector<bootstrap_task>& tasks,
                                                      int B, std::uint64_t seed, int threads,
                                                      const progress_callback& progress);

// The CPUs this process may run on (at least 1).
int usable_cpus();

}  // namespace halvorne::verdict
