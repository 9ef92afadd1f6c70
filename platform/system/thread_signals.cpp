// The signals a helper thread keeps blocked.
#include "platform/system/thread_signals.h"

#include <pthread.h>

#include <initializer_list>

namespace halvorne {

// Builds the signal sets that threads block and looks for held signals that have arrived. The set
// and the check share HELD_WHILE_COMPUTING, so they stay in step.
sigset_t asynchronous_signals() {
  sigset_t set;
  sigfillset(&set);
  for (int synchronous : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGSYS})
    sigdelset(&set, synchronous);
  return set;
}

asynchronous_signals_held::asynchronous_signals_held() {
  sigset_t held = asynchronous_signals();
  pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

asynchronous_signals_held::~asynchronous_signals_held() {
  // Restoring the former mask, rather than unblocking, keeps blocked what was blocked before, so
  // holds can nest.
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

namespace {

// The terminating signals that a parallel run holds for its caller.
constexpr int HELD_WHILE_COMPUTING[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};

}  // namespace

sigset_t signals_held_while_computing() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (int terminating : HELD_WHILE_COMPUTING) sigaddset(&set, terminating);
  return set;
}

bool held_signal_waits() noexcept {
  sigset_t pending;
  // Covers signals pending for this thread and for the whole process; a failure counts as none
  // waiting.
  if (sigpending(&pending) != 0) return false;
  for (int terminating : HELD_WHILE_COMPUTING)
    if (sigismember(&pending, terminating) == 1) return true;
  return false;
}

}  // namespace halvorne
