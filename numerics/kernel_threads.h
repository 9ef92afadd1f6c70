// How many threads a kernel of the analysis uses for a matrix of order n.
#pragma once

#include "platform/worker_pool.h"

namespace halvorne {

// Below this order a kernel's arithmetic takes less than the time it costs
// to wake the workers and gather them again, and one thread is faster.
inline constexpr int THREADED_FROM_ORDER = 96;

// One thread below THREADED_FROM_ORDER, otherwise available_threads().
inline int kernel_threads(int n) { return n < THREADED_FROM_ORDER ? 1 : available_threads(); }

// At most wanted, and no more than there are pieces of work to share.
inline int threads_for(int wanted, int pieces) {
  if (wanted > pieces) wanted = pieces;
  return wanted < 1 ? 1 : wanted;
}

}  // namespace halvorne
