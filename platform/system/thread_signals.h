// The signals a helper thread of the program keeps blocked.
#pragma once

#include <csignal>

namespace halvorne {

// Every signal but those that a faulting instruction raises in its own
// thread: those must reach the thread that caused them (the arithmetic trap
// above all), the others go to the main thread, whose handlers end the
// program in order.
sigset_t asynchronous_signals();

// Holds the asynchronous signals on the calling thread for its lifetime;
// those that come meanwhile are delivered when it ends. For a step that a
// handler must not find half done (a thread being made, say).
class asynchronous_signals_held {
 public:
  asynchronous_signals_held();
  ~asynchronous_signals_held();
  asynchronous_signals_held(const asynchronous_signals_held&) = delete;
  asynchronous_signals_held& operator=(const asynchronous_signals_held&) = delete;

 private:
  sigset_t saved_;
};

// The signals that the thread starting a parallel run holds while the
// threads compute (see run_in_parallel): SIGINT, SIGQUIT, SIGTERM, SIGHUP
// and SIGTSTP. Async-signal-safe.
sigset_t signals_held_while_computing() noexcept;
// Whether one of them waits, held: the program is to end or stop as soon as
// the threads are done. Async-signal-safe.
bool held_signal_waits() noexcept;

}  // namespace halvorne
