// The long run of the vector path's steps against the extended arithmetic:
// the seeded sweep of the unit test, `millions` million steps per kernel
// (default 1000, that is 10^9), spread over `threads` threads (default 4),
// each with a seed of its own. Prints the steps compared, the mismatches and
// the steps redone on the extended arithmetic; exits 1 on any mismatch.
//   simd_steps_long [millions [threads]]
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "numerics/simd_steps.h"
#include "tests/numerics/simd_sweep.h"

using halvorne::sweep::kernel;

int main(int argc, char** argv) {
  long long millions = argc > 1 ? std::atoll(argv[1]) : 1000;
  if (millions < 1) millions = 1;
  if (!halvorne::simd::use_vector_path(true)) {
    std::printf("this processor has no vector path: nothing to compare\n");
    return 0;
  }
  unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 4;
  if (threads < 1) threads = 1;
  long long total = millions * 1000000;
  bool all_equal = true;
  for (kernel k : {kernel::subtract_shared, kernel::accumulate_shared, kernel::subtract_own_rows}) {
    halvorne::simd::reset_exact_path_steps();
    std::vector<halvorne::sweep::result> results(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        results[t] = halvorne::sweep::run(k, total / threads + 1,
                                          1000003ull * (t + 1) + static_cast<unsigned>(k));
      });
    for (std::thread& worker : workers) worker.join();
    long long steps = 0, mismatches = 0;
    for (const auto& r : results) {
      steps += r.steps;
      mismatches += r.mismatches;
    }
    long long redone = halvorne::simd::exact_path_steps();
    std::printf("%-18s %s: %lld steps compared, %lld mismatches, %lld redone on the extended "
                "arithmetic (%.2e of the steps)\n",
                halvorne::sweep::kernel_name(k),
                halvorne::simd::path_name(halvorne::simd::active_path()), steps, mismatches,
                redone, static_cast<double>(redone) / static_cast<double>(steps));
    if (mismatches != 0) all_equal = false;
  }
  return all_equal ? 0 : 1;
}
