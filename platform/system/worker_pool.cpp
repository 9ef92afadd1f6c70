// The pool of worker threads: made on first need, one parallel run at a
// time, indices handed out through one atomic counter.
#include "platform/system/worker_pool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/system/fp_controls.h"
#include "platform/system/thread_signals.h"

namespace halvorne {
namespace {

// The kernels keep their sums in small arrays; nothing deep runs on a
// worker.
constexpr std::size_t WORKER_STACK = 256 * 1024;

int threads_from_environment() {
  const char* text = std::getenv("HALVORNE_THREADS");
  if (text == nullptr) return 0;
  int value = 0;
  const char* end = text + std::strlen(text);
  auto result = std::from_chars(text, end, value);
  if (result.ec != std::errc() || result.ptr != end || value < 1 || value > MOST_THREADS)
    return 0;
  return value;
}

int usable_cpus() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  int count = sched_getaffinity(0, sizeof usable, &usable) == 0
                  ? CPU_COUNT(&usable)
                  : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  if (count < 1) count = 1;
  return count < MOST_THREADS ? count : MOST_THREADS;
}

struct parallel_run {
  parallel_task task = nullptr;
  void* context = nullptr;
  int count = 0;
  int threads = 0;
  // The environment of the thread that started the run.
  fp_controls controls;
};

class worker_pool {
 public:
  void run(const parallel_run& wanted);

 private:
  struct start_record {
    worker_pool* pool;
    int thread;
    // The control words of the thread that made the worker.
    fp_controls controls;
  };

  int grow(int workers, const fp_controls& controls);
  static void* worker_main(void* record);
  void serve(int thread, fp_controls controls);
  void take_part(const parallel_run& current, std::uint32_t generation, int thread);

  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable finished_;
  // The run the workers are to take part in and its number, both written
  // under mutex_; the number is also watched without it by workers that
  // wait for the next run.
  std::atomic<std::uint32_t> generation_{0};
  parallel_run current_;
  // Workers asleep on started_, under mutex_.
  int sleeping_ = 0;
  // The run's number in the high half, the next index in the low half: a
  // worker that wakes late for a run already finished finds another number
  // there and takes nothing.
  std::atomic<std::uint64_t> next_{0};
  std::atomic<int> done_{0};
  int workers_ = 0;
};

// Workers numbered 1..workers exist afterwards, or as many as the system
// allowed; returns their number. A new worker starts in controls.
int worker_pool::grow(int workers, const fp_controls& controls) {
  if (workers_ >= workers) return workers;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, WORKER_STACK);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // A new thread starts with these blocked, so no signal can reach it
  // before it has set its own mask.
  sigset_t blocked = asynchronous_signals(), saved;
  pthread_sigmask(SIG_BLOCK, &blocked, &saved);
  while (workers_ < workers) {
    // Kept for the life of the process, as the worker is.
    auto* record = new start_record{this, workers_ + 1, controls};
    pthread_t handle;
    if (pthread_create(&handle, &attributes, worker_main, record) != 0) {
      delete record;
      break;
    }
    ++workers_;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  pthread_attr_destroy(&attributes);
  return workers_ < workers ? workers_ : workers;
}

void* worker_pool::worker_main(void* record) {
  start_record start = *static_cast<start_record*>(record);
  delete static_cast<start_record*>(record);
  sigset_t blocked = asynchronous_signals();
  pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
  start.pool->serve(start.thread, start.controls);
  return nullptr;
}

// A worker that has finished its part watches for the next run for this
// many pause instructions (about a tenth of a millisecond at some 27 ns
// each) before it goes to sleep: the factorisation starts runs in quick
// succession, and waking a sleeping thread costs tens of microseconds each
// time.
constexpr int WATCH_PAUSES = 1 << 12;

// One short wait of a spinning thread: the processor's spin-loop hint.
inline void spin_pause() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

void worker_pool::serve(int thread, fp_controls controls) {
  load_fp_controls(controls);
  std::uint32_t seen = 0;
  for (;;) {
    for (int pause = 0; pause < WATCH_PAUSES && generation_.load() == seen; ++pause)
      spin_pause();
    parallel_run current;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (generation_.load() == seen) {
        ++sleeping_;
        started_.wait(lock, [&] { return generation_.load() != seen; });
        --sleeping_;
      }
      seen = generation_.load();
      current = current_;
    }
    if (thread >= current.threads) continue;
    // Every step computes as it would on the thread that started the run.
    if (!(current.controls == controls)) {
      load_fp_controls(current.controls);
      controls = current.controls;
    }
    take_part(current, seen, thread);
  }
}

void worker_pool::take_part(const parallel_run& current, std::uint32_t generation, int thread) {
  for (;;) {
    std::uint64_t next = next_.load();
    int index;
    do {
      if (static_cast<std::uint32_t>(next >> 32) != generation) return;
      index = static_cast<int>(static_cast<std::uint32_t>(next));
      if (index >= current.count) return;
    } while (!next_.compare_exchange_weak(next, next + 1));
    current.task(current.context, index, thread);
    if (done_.fetch_add(1) + 1 == current.count) {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.notify_one();
    }
  }
}

void worker_pool::run(const parallel_run& wanted) {
  parallel_run current = wanted;
  current.controls = current_fp_controls();
  current.threads = grow(wanted.threads - 1, current.controls) + 1;
  std::uint32_t generation;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation = generation_.load() + 1;
    current_ = current;
    done_.store(0);
    next_.store(static_cast<std::uint64_t>(generation) << 32);
    generation_.store(generation);
    wake = sleeping_ > 0;
  }
  if (wake) started_.notify_all();
  take_part(current, generation, 0);
  // The other parts are usually about to end: watch, then sleep.
  for (int pause = 0; pause < WATCH_PAUSES && done_.load() != current.count; ++pause)
    spin_pause();
  if (done_.load() == current.count) return;
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return done_.load() == current.count; });
}

}  // namespace

int available_threads() {
  static const int decided = [] {
    int chosen = threads_from_environment();
    return chosen > 0 ? chosen : usable_cpus();
  }();
  return decided;
}

void run_in_parallel(int count, int threads, parallel_task task, void* context) {
  if (count <= 0) return;
  if (threads > MOST_THREADS) threads = MOST_THREADS;
  if (threads <= 1 || count == 1) {
    for (int index = 0; index < count; ++index) task(context, index, 0);
    return;
  }
  // Made once and never taken down: its workers wait for work until the
  // process ends, however it ends.
  static worker_pool* pool = new worker_pool;
  // The terminating signals wait while the threads compute, as they wait
  // while the exit path runs: should a worker take an arithmetic trap, the
  // exit path it runs is then never cut short by a Ctrl-C delivered to this
  // thread. They are delivered when the run is over.
  sigset_t held = signals_held_while_computing(), saved;
  pthread_sigmask(SIG_BLOCK, &held, &saved);
  pool->run({task, context, count, threads, fp_controls{}});
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace halvorne
