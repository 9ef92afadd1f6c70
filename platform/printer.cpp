// The print spooler as a child process fed through a pipe.
#include "platform/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace halvorne {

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
  return true;
}

bool finish_print_job(print_job& job, std::string& reason) {
  if (job.pid < 0) return true;
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(job.pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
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
