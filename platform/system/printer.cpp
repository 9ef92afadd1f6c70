// The print spooler as a child process fed through a pipe.
#include "platform/system/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/system/exit_path.h"

extern char** environ;

namespace halvorne {
namespace {

// How long the spooler may take after its input has been closed before the
// user is told what the program is waiting for, and how often it is looked at.
constexpr int PATIENCE_MS = 2000;
constexpr int LOOK_EVERY_MS = 20;

// The spooler started and not yet waited for; ended by a terminating signal.
volatile pid_t running_spooler = -1;

// A final shutdown step, after the report has been flushed to the spooler:
// on a terminating signal the spooler, a child of ours, ends with us.
void end_spooler_in_hurry() {
  pid_t pid = running_spooler;
  if (pid > 0 && shutdown_hurried()) ::kill(pid, SIGTERM);
}

// The spooler's status once it has ended; tell_waiting is called once when
// it has not ended within PATIENCE_MS. Returns waitpid's result.
pid_t wait_for_spooler(pid_t pid, int& status, void (*tell_waiting)()) {
  int waited_ms = 0;
  bool told = false;
  for (;;) {
    pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited != 0 && !(waited < 0 && errno == EINTR)) return waited;
    if (waited_ms >= PATIENCE_MS && !told && tell_waiting != nullptr) {
      tell_waiting();
      told = true;
    }
    ::poll(nullptr, 0, LOOK_EVERY_MS);
    waited_ms += LOOK_EVERY_MS;
  }
}

}  // namespace

bool start_print_job(print_job& job, std::string& reason) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  // The spooler's own chatter ("request id is ...") would land on the screen.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The spooler starts with the signals as a fresh process has them: we
  // ignore SIGPIPE and SIGXFSZ ourselves, and an ignored signal would
  // survive the exec.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char program[] = "lp";
  char* argv[] = {program, nullptr};
  pid_t pid;
  int status = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (status != 0) {
    ::close(pipe_fds[1]);
    reason = std::string("cannot start the print spooler lp: ") + std::strerror(status);
    return false;
  }
  job.pid = pid;
  job.input_fd = pipe_fds[1];
  running_spooler = pid;
  register_final_shutdown_step(&end_spooler_in_hurry);
  return true;
}

bool finish_print_job(print_job& job, std::string& reason, void (*tell_waiting)()) {
  if (job.pid < 0) return true;
  int status = 0;
  pid_t waited = wait_for_spooler(job.pid, status, tell_waiting);
  running_spooler = -1;
  job.pid = -1;
  if (waited < 0) {
    reason = std::string("lost the print spooler: ") + std::strerror(errno);
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status))
    reason = "the print spooler lp failed with exit status " + std::to_string(WEXITSTATUS(status));
  else
    reason = "the print spooler lp was ended by signal " + std::to_string(WTERMSIG(status));
  return false;
}

}  // namespace halvorne
