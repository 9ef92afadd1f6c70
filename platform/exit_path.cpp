// Registry of the shutdown steps and the error-stream writer.
#include "platform/exit_path.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace halvorne {
namespace {

constexpr int MAX_STEPS = 8;
shutdown_step steps[MAX_STEPS];
volatile std::sig_atomic_t step_count = 0;
volatile std::sig_atomic_t shutting_down = 0;

void run_shutdown_at_exit() { run_shutdown(); }

}  // namespace

void register_shutdown_step(shutdown_step step) {
  if (step_count == 0) std::atexit(run_shutdown_at_exit);
  for (int i = 0; i < step_count; ++i)
    if (steps[i] == step) return;
  if (step_count == MAX_STEPS) {
    // Every step is registered by the program's own code, so this is a
    // fault of the program, not of its input or its surroundings.
    write_error_text("halvorne: too many shutdown steps registered\n");
    std::abort();
  }
  steps[step_count] = step;
  step_count = step_count + 1;
}

// The terminating signals wait while the steps run, so that a Ctrl-C during
// the normal exit cannot end the program half way through it; they are
// delivered, and run the steps again, once the steps are done.
void run_shutdown() noexcept {
  sigset_t held, saved;
  sigemptyset(&held);
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP})
    sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &saved);
  if (!shutting_down) {
    shutting_down = 1;
    for (int i = 0; i < step_count; ++i) steps[i]();
    shutting_down = 0;
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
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
