// Worker threads for the kernels of the analysis: a pool made once and kept
// for the life of the process, and the number of threads to use.
#pragma once

#include <type_traits>

namespace halvorne {

// The most threads a parallel run takes part in, the caller included.
inline constexpr int MOST_THREADS = 64;

// The threads an analysis may use: the value of HALVORNE_THREADS when it is
// a whole number from 1 to MOST_THREADS, otherwise the number of CPUs this
// process may run on (sched_getaffinity), at most MOST_THREADS. Decided on
// the first call and kept.
int available_threads();

// One index of a parallel run: task(context, index, thread), thread being
// 0 for the caller and 1..threads-1 for the workers that take part.
using parallel_task = void (*)(void* context, int index, int thread);

// Calls task for every index 0..count-1 exactly once, spread over at most
// `threads` threads: the caller and workers of the pool, which are created
// when first needed. Every thread computes in the floating-point control
// words of the caller (platform/system/fp_controls.h): a worker loads those
// of the thread that made it when it starts, and those of the thread that
// starts a run whenever they differ from its own. A worker blocks every
// signal but the synchronous ones, so that a terminating signal reaches the
// main thread while an arithmetic trap stays with the thread that caused it.
// Not to be called from within a task. Indices are handed out in increasing
// order as threads become free; which thread runs an index is not fixed,
// so a task may depend on its thread only for the choice of a work buffer.
// Returns when every index has been run. The terminating signals (SIGINT,
// SIGQUIT, SIGTERM, SIGHUP, SIGTSTP) are held for the caller meanwhile and
// delivered afterwards. When the system refuses a thread, the run goes on
// with those it has (the caller alone, at worst).
void run_in_parallel(int count, int threads, parallel_task task, void* context);

// The same for a callable work(index, thread).
template <class Work>
void parallel_for(int count, int threads, Work&& work) {
  if (threads <= 1 || count <= 1) {
    for (int index = 0; index < count; ++index) work(index, 0);
    return;
  }
  run_in_parallel(
      count, threads,
      [](void* context, int index, int thread) {
        (*static_cast<std::remove_reference_t<Work>*>(context))(index, thread);
      },
      const_cast<void*>(static_cast<const void*>(&work)));
}

}  // namespace halvorne
