// Registry of the shutdown steps and the error-stream writer.
#include "platform/exit_path.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace halvorne {
namespace {

constexpr int MAX_STEPS = 8;
shutdown_step steps[MAX_STEPS];
volatile std::sig_atomic_t step_count = 0;
volatile std::sig_atomic_t shutting_down = 0;

void run_shutdown_at_exit() { run_shutdown(); }

constexpr int TERMINATING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void on_terminating_signal(int signal_number) {
  run_shutdown();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t this_signal;
  sigemptyset(&this_signal);
  sigaddset(&this_signal, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
  _exit(128 + signal_number);
}

}  // namespace

void register_shutdown_step(shutdown_step step) {
  if (step_count == 0) std::atexit(run_shutdown_at_exit);
  for (int i = 0; i < step_count; ++i)
    if (steps[i] == step) return;
  if (step_count < MAX_STEPS) {
    steps[step_count] = step;
    step_count = step_count + 1;
  }
}

void run_shutdown() noexcept {
  if (shutting_down) return;
  shutting_down = 1;
  for (int i = 0; i < step_count; ++i) steps[i]();
  shutting_down = 0;
}

void end_on_terminating_signals() {
  struct sigaction action {};
  action.sa_handler = on_terminating_signal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : TERMINATING_SIGNALS) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : TERMINATING_SIGNALS) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

void write_error_text(const char* text) noexcept {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace halvorne
