// The signals a helper thread keeps blocked.
#include "platform/system/thread_signals.h"

#include <pthread.h>

#include <initializer_list>

namespace halvorne {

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
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

sigset_t signals_held_while_computing() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (int terminating : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) sigaddset(&set, terminating);
  return set;
}

bool held_signal_waits() noexcept {
  sigset_t pending, held = signals_held_while_computing();
  if (sigpending(&pending) != 0) return false;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (sigismember(&held, signal_number) == 1 && sigismember(&pending, signal_number) == 1)
      return true;
  return false;
}

}  // namespace halvorne
