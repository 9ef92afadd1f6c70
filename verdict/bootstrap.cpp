// Bootstrap replicates of the statistic: Sigma_0, Bartlett's decomposition,
// and a pool of threads that take replicates by index.
#include "verdict/bootstrap.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "verdict/statistic.h"

namespace halvorne::verdict {
namespace {

// Replicates a thread takes at a time.
constexpr long long BATCH = 8;
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);

}  // namespace

Eigen::MatrixXd null_covariance(const Eigen::MatrixXd& S, const Eigen::VectorXd& b) {
  const Eigen::Index p = S.rows();
  // P removes the part along b. For S with rows (2, 1) and (1, 2) and b = (1, 0), the result is
  // diagonal with 2 and 2: the covariance between b and the rest goes, the variances stay.
  Eigen::MatrixXd P = Eigen::MatrixXd::Identity(p, p) - b * b.transpose();
  Eigen::MatrixXd Sigma = P * S * P + b.dot(S * b) * (b * b.transpose());
  // Rounding can leave the two triangles slightly different; the mean makes them equal.
  return 0.5 * (Sigma + Sigma.transpose());
}

Eigen::MatrixXd wishart_draw(const Eigen::MatrixXd& L, long long N, stream& draws) {
  const Eigen::Index p = L.rows();
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(p, p);
  for (Eigen::Index i = 0; i < p; ++i) {
    // The last row has N - p degrees of freedom, so N must exceed p. With N = 10 and p = 8 they
    // run from 9 down to 2.
    A(i, i) = std::sqrt(draws.chi_square(static_cast<int>(N - 1 - i)));
    for (Eigen::Index j = 0; j < i; ++j) A(i, j) = draws.normal();
  }
  // M = L A, both lower triangular.
  Eigen::MatrixXd M = Eigen::MatrixXd::Zero(p, p);
  for (Eigen::Index i = 0; i < p; ++i)
    for (Eigen::Index j = 0; j <= i; ++j) {
      double sum = 0.0;
      // Terms outside j to i are zero, because both factors are lower triangular.
      for (Eigen::Index m = j; m <= i; ++m) sum += L(i, m) * A(m, j);
      M(i, j) = sum;
    }
  // S* = M M' / (N - 1), symmetric by construction.
  const double divisor = static_cast<double>(N - 1);
  Eigen::MatrixXd S(p, p);
  for (Eigen::Index i = 0; i < p; ++i)
    for (Eigen::Index j = 0; j <= i; ++j) {
      double sum = 0.0;
      for (Eigen::Index m = 0; m <= j; ++m) sum += M(i, m) * M(j, m);
      S(i, j) = sum / divisor;
      S(j, i) = S(i, j);
    }
  return S;
}

int usable_cpus() {
  cpu_set_t set;
  // The affinity mask counts only the CPUs granted to this process, which may be fewer than the
  // machine has. If the call fails, the hardware count serves, and that may be 0 when unknown.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

std::vector<std::vector<double>> replicate_statistics(const std::vector<bootstrap_task>& tasks,
                                                      int B, std::uint64_t seed, int threads,
                                                      const progress_callback& progress) {
  // Allocated in full before the threads start; each replicate writes its own element, so no lock
  // is needed.
  std::vector<std::vector<double>> T(tasks.size(), std::vector<double>(static_cast<std::size_t>(B)));
  std::vector<Eigen::MatrixXd> factors;
  for (const bootstrap_task& task : tasks) {
    // One factor per task, computed once and then only read by the threads.
    Eigen::LLT<Eigen::MatrixXd> cholesky(null_covariance(task.S, task.b));
    factors.push_back(cholesky.matrixL());
  }
  const long long total = static_cast<long long>(tasks.size()) * B;
  std::atomic<long long> next{0};
  std::atomic<long long> done{0};
  std::mutex lock;
  std::condition_variable finished;

  auto work = [&] {
    for (;;) {
      // Indexes run through all tasks in turn, so a batch may cross from one to the next. With B =
      // 1000, index 2345 is replicate 345 of task 2.
      long long first = next.fetch_add(BATCH);
      if (first >= total) break;
      long long last = std::min(first + BATCH, total);
      for (long long index = first; index < last; ++index) {
        std::size_t t = static_cast<std::size_t>(index / B);
        long long replicate = index % B;
        const bootstrap_task& task = tasks[t];
        // A fresh stream for each replicate makes its draws independent of the thread and of the
        // order in which batches are taken.
        stream draws(seed, task.analysis, static_cast<std::uint64_t>(replicate));
        Eigen::MatrixXd S = wishart_draw(factors[t], task.N, draws);
        statistic_value value = statistic_of(S, task.b, task.N);
        // A replicate whose S* has no Cholesky factor (possible only at
        // the edge of what doubles hold) counts as at least T.
        T[t][static_cast<std::size_t>(replicate)] =
            value.computed ? value.T : std::numeric_limits<double>::infinity();
      }
      // fetch_add returns the count before the addition, so exactly one batch sees the total
      // reached. Taking the lock keeps the notice from falling between the watcher's check and its
      // wait.
      if (done.fetch_add(last - first) + (last - first) == total) {
        std::lock_guard<std::mutex> guard(lock);
        finished.notify_all();
      }
    }
  };

  int count = threads > 0 ? threads : usable_cpus();
  // No more threads than replicates, and at least one even when there is nothing to do.
  if (count > total) count = static_cast<int>(std::max<long long>(total, 1));
  // With a progress report this thread watches and the pool works;
  // otherwise this thread is one of the workers.
  const bool watch = static_cast<bool>(progress);
  std::vector<std::thread> pool;
  for (int k = watch ? 0 : 1; k < count; ++k) pool.emplace_back(work);
  if (watch) {
    std::unique_lock<std::mutex> guard(lock);
    while (done.load() < total) {
      // The wait releases the lock. A timeout or a stray wake-up costs only one more report, since
      // the loop checks done again.
      finished.wait_for(guard, PROGRESS_INTERVAL);
      progress(done.load(), total);
    }
  } else {
    work();
  }
  for (std::thread& thread : pool) thread.join();
  // Reports completion even when there were no replicates and the loop never ran; otherwise it may
  // repeat the last report.
  if (progress) progress(total, total);
  return T;
}

}  // namespace halvorne::verdict
