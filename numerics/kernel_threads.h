// How many threads a kernel of the analysis uses.
#pragma once

#include "platform/system/worker_pool.h"

namespace halvorne {

// A share of a kernel smaller than this many basic steps (some 15
// microseconds of arithmetic) costs more to hand to a worker and gather
// again than it saves: a kernel of fewer steps runs on one thread.
inline constexpr double STEPS_PER_THREAD = 32768;

// One thread per STEPS_PER_THREAD steps, at least one, at most wanted.
inline int threads_for_steps(int wanted, double steps) {
  double useful = steps / STEPS_PER_THREAD;
  if (useful < 1) return 1;
  return useful < wanted ? static_cast<int>(useful) : wanted;
}

// The threads for a kernel of the given number of steps, out of
// available_threads().
inline int kernel_threads(double steps) { return threads_for_steps(available_threads(), steps); }

// Below this order a whole job is faster on one thread: the factorisation,
// the inverse and the check product of a smaller matrix are each a
// millisecond or two of arithmetic on the vector path, and handing pieces
// to workers costs them more than it gains, besides keeping other cores
// busy. (A batch of 200 jobs of order 100 ran 3.5 times as fast on one
// thread as on fifteen; at order 200 the two were even.)
inline constexpr int FEWEST_ROWS_FOR_THREADS = 200;

// kernel_threads for a kernel of the analysis on a matrix of order n.
inline int matrix_kernel_threads(int n, double steps) {
  return n < FEWEST_ROWS_FOR_THREADS ? 1 : kernel_threads(steps);
}

// At most wanted, and no more than there are pieces of work to share.
inline int threads_for(int wanted, int pieces) {
  if (wanted > pieces) wanted = pieces;
  return wanted < 1 ? 1 : wanted;
}

}  // namespace halvorne
