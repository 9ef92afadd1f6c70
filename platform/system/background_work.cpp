// A piece of work on a thread of its own.
#include "platform/system/background_work.h"

#include <csignal>
#include <utility>

#include "platform/system/thread_signals.h"

namespace halvorne {
namespace {

// The work here formats text line by line: nothing deep runs on the thread.
constexpr std::size_t BACKGROUND_STACK = 256 * 1024;

}  // namespace

background_work::~background_work() { join(); }

bool background_work::start(std::function<void()> work) {
  if (running_) return false;
  work_ = std::move(work);
  failure_ = nullptr;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, BACKGROUND_STACK);
  {
    // The thread starts with these blocked, so that no signal reaches it
    // before it has set its own mask.
    asynchronous_signals_held held;
    running_ = pthread_create(&thread_, &attributes, thread_main, this) == 0;
  }
  pthread_attr_destroy(&attributes);
  if (!running_) work_ = nullptr;
  return running_;
}

void* background_work::thread_main(void* self) {
  auto* owner = static_cast<background_work*>(self);
  sigset_t blocked = asynchronous_signals();
  pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
  try {
    owner->work_();
  } catch (...) {
    owner->failure_ = std::current_exception();
  }
  return nullptr;
}

void background_work::join() {
  if (!running_) return;
  pthread_join(thread_, nullptr);
  running_ = false;
  work_ = nullptr;
}

void background_work::wait() {
  join();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace halvorne
