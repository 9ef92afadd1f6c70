// The entry points: one sample, or groups with their pooled matrix and the
// combined test; the bootstraps of all of them in one run over the threads.
#include "verdict/verdict.h"

#include <cmath>
#include <mutex>
#include <stdexcept>

#include <Eigen/Core>

#include "verdict/analysis.h"
#include "verdict/bootstrap.h"
#include "verdict/distributions.h"

namespace halvorne::verdict {
namespace {

// Eigen's blocked products size their blocks by the caches it finds on the
// machine, which would change the order of sums from one machine to
// another; fixed sizes keep the figures the same everywhere.
void fix_eigen_blocking() {
  static std::once_flag once;
  std::call_once(once, [] { Eigen::setCpuCacheSizes(32 * 1024, 256 * 1024, 2 * 1024 * 1024); });
}

// S of a sample as a matrix; throws std::invalid_argument for p < 2, a
// size that disagrees, or a matrix that is not finite and symmetric.
Eigen::MatrixXd matrix_of(const sample& data) {
  if (data.p < 2) throw std::invalid_argument("the test needs at least 2 variables");
  if (data.S.size() != static_cast<std::size_t>(data.p) * static_cast<std::size_t>(data.p))
    throw std::invalid_argument("S does not hold p x p values");
  Eigen::MatrixXd S(data.p, data.p);
  for (int i = 0; i < data.p; ++i)
    for (int j = 0; j < data.p; ++j) S(i, j) = data.S[static_cast<std::size_t>(i * data.p + j)];
  for (int i = 0; i < data.p; ++i)
    for (int j = 0; j < data.p; ++j)
      if (!std::isfinite(S(i, j)) || S(i, j) != S(j, i))
        throw std::invalid_argument("S is not a finite symmetric matrix");
  return S;
}

// b divided by its length; throws std::invalid_argument for a size that
// disagrees or a b without direction.
Eigen::VectorXd unit_vector(const std::vector<double>& b, int p) {
  if (static_cast<int>(b.size()) != p) throw std::invalid_argument("b and S disagree in size");
  Eigen::VectorXd v(p);
  for (int i = 0; i < p; ++i) v[i] = b[static_cast<std::size_t>(i)];
  double length = v.norm();
  if (!(length > 0.0) || !std::isfinite(length)) throw std::invalid_argument("b has no direction");
  return v / length;
}

// Throws std::invalid_argument for a level outside (0, 1) or B < 0.
void check_options(const options& chosen) {
  if (!(chosen.level > 0.0 && chosen.level < 1.0))
    throw std::invalid_argument("the level must lie between 0 and 1");
  if (chosen.bootstrap < 0) throw std::invalid_argument("the number of replicates must be 0 or more");
}

// The sample size and power of an analysed sample.
void add_power(test_result& result) {
  result.power = power_of(result.statistic, result.N, result.p, result.df, result.critical);
}

}  // namespace

test_result analyse(const sample& data, const std::vector<double>& b, const options& chosen) {
  fix_eigen_blocking();
  check_options(chosen);
  Eigen::MatrixXd S = matrix_of(data);
  Eigen::VectorXd unit = unit_vector(b, data.p);
  test_result result = observed_analysis(S, unit, data.N, chosen.level);
  if (chosen.power) add_power(result);
  if (chosen.bootstrap > 0) {
    std::vector<bootstrap_task> tasks{{S, unit, data.N, 0}};
    auto T = replicate_statistics(tasks, chosen.bootstrap, chosen.seed, chosen.threads, chosen.progress);
    result.bootstrap = bootstrap_probability(result.statistic, T[0], chosen.seed);
  }
  return result;
}

group_test_result analyse_groups(const std::vector<group_sample>& groups,
                                 const std::vector<double>& b, const options& chosen) {
  fix_eigen_blocking();
  check_options(chosen);
  if (groups.size() < 2) throw std::invalid_argument("groups: at least 2 are needed");
  const int p = groups[0].data.p;
  const long long G = static_cast<long long>(groups.size());
  Eigen::VectorXd unit = unit_vector(b, p);
  group_test_result out;
  std::vector<bootstrap_task> tasks;
  Eigen::MatrixXd pooled = Eigen::MatrixXd::Zero(p, p);
  long long total_n = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].data.p != p) throw std::invalid_argument("groups disagree in their number of variables");
    Eigen::MatrixXd S;
    try {
      S = matrix_of(groups[g].data);
      out.groups.push_back(observed_analysis(S, unit, groups[g].data.N, chosen.level));
    } catch (const std::invalid_argument& wrong) {
      throw std::invalid_argument("group \"" + groups[g].label + "\": " + wrong.what());
    }
    out.labels.push_back(groups[g].label);
    if (chosen.power) add_power(out.groups.back());
    out.statistic += out.groups.back().statistic;
    pooled += static_cast<double>(groups[g].data.N - 1) * S;
    total_n += groups[g].data.N;
    tasks.push_back({S, unit, groups[g].data.N, static_cast<std::uint64_t>(g + 1)});
  }
  pooled /= static_cast<double>(total_n - G);
  // Into a new matrix: assigned to itself the transpose would be read
  // half overwritten.
  Eigen::MatrixXd symmetric = 0.5 * (pooled + pooled.transpose());
  pooled = symmetric;
  const long long pooled_n = total_n - G + 1;
  out.pooled = observed_analysis(pooled, unit, pooled_n, chosen.level);
  if (chosen.power) add_power(out.pooled);
  out.df = static_cast<int>(G) * (p - 1);
  out.p_value = chi_square_upper_tail(out.statistic, out.df);
  if (chosen.bootstrap > 0) {
    tasks.push_back({pooled, unit, pooled_n, 0});
    auto T = replicate_statistics(tasks, chosen.bootstrap, chosen.seed, chosen.threads, chosen.progress);
    std::vector<double> combined(static_cast<std::size_t>(chosen.bootstrap), 0.0);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      out.groups[g].bootstrap = bootstrap_probability(out.groups[g].statistic, T[g], chosen.seed);
      for (std::size_t r = 0; r < combined.size(); ++r) combined[r] += T[g][r];
    }
    out.pooled.bootstrap = bootstrap_probability(out.pooled.statistic, T.back(), chosen.seed);
    out.bootstrap = bootstrap_probability(out.statistic, combined, chosen.seed);
  }
  return out;
}

}  // namespace halvorne::verdict
