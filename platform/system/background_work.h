// One piece of work run on a thread of its own while the calling thread goes
// on with another: a section of the report written while a kernel computes.
#pragma once

#include <pthread.h>

#include <exception>
#include <functional>

namespace halvorne {

class background_work {
 public:
  background_work() = default;
  // Waits for the work, as wait() does, but lets an exception of the work go.
  ~background_work();
  background_work(const background_work&) = delete;
  background_work& operator=(const background_work&) = delete;

  // Runs work on a new thread that blocks every asynchronous signal (they
  // stay with the main thread, as for the workers of the pool) and computes
  // in the caller's floating-point environment, which a new thread
  // inherits. False, having run nothing,
  // when the system gives no thread or work of this object still runs.
  bool start(std::function<void()> work);
  // Returns once the work has ended; at once when none was started. An
  // exception that ended the work is thrown again here.
  void wait();
  bool running() const { return running_; }

 private:
  static void* thread_main(void* self);
  // Joins the thread; the work's exception, if any, is left in failure_.
  void join();

  std::function<void()> work_;
  std::exception_ptr failure_;
  pthread_t thread_{};
  bool running_ = false;
};

}  // namespace halvorne
