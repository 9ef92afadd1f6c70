// The analysis child: spawned with its descriptors in place, drained,
// reaped and judged on the parent's side; guarded against an orphaned life
// and run on the child's side.
#include "analysis/child_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "analysis/analysis.h"
#include "analysis/terminating_signals.h"
#include "job/job_file.h"
#include "job/reader.h"
#include "platform/extended/fp_env.h"
#include "platform/system/ending_lines.h"
#include "platform/system/exit_path.h"
#include "platform/system/exit_status.h"
#include "platform/system/files.h"
#include "platform/terminal/console.h"
#include "report/report_stream.h"

extern char** environ;

namespace halvorne {
namespace {

constexpr const char* PARENT_VARIABLE = "HALVORNE_ANALYSIS_PARENT";
constexpr int RECORD_FD = 3;
// Descriptors handed to the child are first moved at least this high, so
// that none of them is one of the numbers it is given in the child.
constexpr int ABOVE_TARGETS = 10;
constexpr int REFUSED = status_code(exit_status::trouble);
// The status of a spawned child whose exec failed after the spawn returned.
constexpr int EXEC_FAILED = 127;

// The analysis child now running, for the signal handler.
volatile std::sig_atomic_t running_child = 0;

// The forwarded signals held for the life of the object, so that a spawn
// and the note of its child are not split by one.
class forwarded_signals_held {
 public:
  forwarded_signals_held() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : TERMINATING_SIGNALS) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~forwarded_signals_held() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// The running child is given the signal and waited for, then this process
// ends by it. Async-signal-safe.
void on_forwarded_signal(int signal_number) {
  pid_t child = static_cast<pid_t>(running_child);
  if (child > 0) {
    ::kill(child, signal_number);
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  console::raise_by_default(signal_number);
  _exit(signalled_status(signal_number));
}

// Closes each descriptor of the list that is open.
void close_all(std::initializer_list<int> descriptors) {
  for (int fd : descriptors)
    if (fd >= 0) ::close(fd);
}

// A copy of fd numbered ABOVE_TARGETS or higher, closed on exec; -1 with
// errno set on failure.
int moved_up(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, ABOVE_TARGETS); }

// This process's environment with PARENT_VARIABLE set to its id.
std::vector<std::string> child_environment() {
  std::vector<std::string> variables;
  std::string_view prefix = PARENT_VARIABLE;
  for (char** at = environ; at != nullptr && *at != nullptr; ++at) {
    std::string_view variable = *at;
    if (variable.size() > prefix.size() && variable.substr(0, prefix.size()) == prefix &&
        variable[prefix.size()] == '=')
      continue;
    variables.emplace_back(variable);
  }
  variables.push_back(std::string(PARENT_VARIABLE) + "=" + std::to_string(::getpid()));
  return variables;
}

// Pointers to the strings, ended by a null pointer, as exec takes them.
std::vector<char*> as_argv(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns the child with sources[k] as its descriptor k (k = 0..3); the
// child's id, or -1 with errno set.
pid_t spawn_with(const std::vector<std::string>& arguments, const int (&sources)[4]) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int error = posix_spawn_file_actions_init(&actions); error != 0) {
    errno = error;
    return -1;
  }
  posix_spawnattr_init(&attributes);
  for (int target = 0; target < 4; ++target)
    posix_spawn_file_actions_adddup2(&actions, sources[target], target);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> argument_copies = arguments;
  std::vector<std::string> variables = child_environment();
  std::vector<char*> argv = as_argv(argument_copies);
  std::vector<char*> envp = as_argv(variables);
  pid_t child = -1;
  int error = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return child;
}

// Reads the child's two pipes until both are closed; the error stream's
// bytes also written to ours as they come when relay_errors.
void drain(int record_fd, int errors_fd, std::string& items, std::string& errors,
           bool relay_errors) {
  pollfd pipes[2] = {{record_fd, POLLIN, 0}, {errors_fd, POLLIN, 0}};
  std::string* into[2] = {&items, &errors};
  int open_pipes = 2;
  char chunk[1 << 14];
  while (open_pipes > 0) {
    if (::poll(pipes, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int k = 0; k < 2; ++k) {
      if (pipes[k].fd < 0 || pipes[k].revents == 0) continue;
      ssize_t got = ::read(pipes[k].fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        pipes[k].fd = -1;
        --open_pipes;
        continue;
      }
      std::size_t length = static_cast<std::size_t>(got);
      into[k]->append(chunk, length);
      if (k == 1 && relay_errors) write_fully(STDERR_FILENO, chunk, length);
    }
  }
}

// The text between after and the next line end (or the end).
std::string text_after(const std::string& text, const std::string& after) {
  std::size_t start = text.find(after);
  if (start == std::string::npos) return "";
  start += after.size();
  return text.substr(start, text.find('\n', start) - start);
}

// The last non-empty line of text, or text itself.
std::string last_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

// The outcome, status and message from how the child ended and what it
// wrote on its error stream.
void judge_ending(int wait_status, const std::string& errors, job_record& record) {
  if (WIFSIGNALED(wait_status)) {
    int signal_number = WTERMSIG(wait_status);
    record.exit_status = signalled_status(signal_number);
    record.outcome = job_outcome::incomplete;
    record.message = "ended by signal " + std::to_string(signal_number) + " (" +
                     strsignal(signal_number) + ")";
    return;
  }
  int code = WEXITSTATUS(wait_status);
  record.exit_status = code;
  if (code == status_code(exit_status::success) && record.outcome == job_outcome::ok) return;
  if (code == status_code(exit_status::fatal)) {
    record.outcome = job_outcome::fatal;
    record.message = text_after(errors, std::string(NUMERICAL_ERROR_OPENING) + "\n");
  } else if (code == status_code(exit_status::arithmetic_trap)) {
    record.outcome = job_outcome::trap;
    record.message = text_after(errors, ARITHMETIC_TRAP_OPENING);
  } else if (record.outcome == job_outcome::ok) {
    // Refusals and incomplete reports send their outcome; anything else
    // is an ending the analysis did not finish.
    record.outcome = job_outcome::incomplete;
    record.message = last_line(errors);
  }
}

child_analysis not_started(int error) {
  child_analysis result;
  result.record.exit_status = REFUSED;
  result.record.outcome = job_outcome::incomplete;
  result.record.message = std::string("cannot start the analysis: ") + std::strerror(error);
  result.not_started = true;
  result.start_error = error;
  return result;
}

// The two pipes of a child: its job record's items and its error stream.
struct child_pipes {
  int record_read = -1, record_write = -1, errors_read = -1, errors_write = -1;

  // Both opened close-on-exec; false with errno set (and nothing open).
  bool open() {
    int record[2], errors[2];
    if (::pipe2(record, O_CLOEXEC) != 0) return false;
    if (::pipe2(errors, O_CLOEXEC) != 0) {
      int error = errno;
      close_all({record[0], record[1]});
      errno = error;
      return false;
    }
    record_read = record[0];
    record_write = record[1];
    errors_read = errors[0];
    errors_write = errors[1];
    return true;
  }
  void close_write_ends() {
    close_all({record_write, errors_write});
    record_write = errors_write = -1;
  }
  void close_read_ends() {
    close_all({record_read, errors_read});
    record_read = errors_read = -1;
  }
};

// The started child's pipes drained (its error stream also copied to ours
// as it comes when relay_errors), the child reaped, its record read and its
// ending judged. spawned: a status EXEC_FAILED with nothing written or sent
// is a child that was never started.
child_analysis collected(pid_t child, child_pipes& pipes, bool relay_errors, bool spawned) {
  child_analysis result;
  std::string items;
  drain(pipes.record_read, pipes.errors_read, items, result.errors, relay_errors);
  pipes.close_read_ends();
  // Waited for without being reaped, so that a forwarded signal in
  // between reaches a zombie, never a process that took over its id.
  siginfo_t ended {};
  while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  int wait_status = 0;
  {
    forwarded_signals_held held;
    running_child = 0;
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
  }
  if (spawned && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == EXEC_FAILED &&
      items.empty() && result.errors.empty())
    return not_started(ENOEXEC);
  read_sent_items(items, result.record);
  judge_ending(wait_status, result.errors, result.record);
  if (WIFSIGNALED(wait_status)) result.signal_number = WTERMSIG(wait_status);
  return result;
}

}  // namespace

child_analysis run_analysis_child(const std::vector<std::string>& arguments, int job_fd,
                                  int report_fd) {
  if (arguments.empty()) return not_started(EINVAL);
  child_pipes pipes;
  if (!pipes.open()) return not_started(errno);
  int null_fd = report_fd < 0 ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  int sources[4] = {moved_up(job_fd), moved_up(report_fd < 0 ? null_fd : report_fd),
                    moved_up(pipes.errors_write), moved_up(pipes.record_write)};
  close_all({null_fd});
  pipes.close_write_ends();
  pid_t child = -1;
  int spawn_error = 0;
  bool all_moved = true;
  for (int fd : sources) all_moved = all_moved && fd >= 0;
  if (!all_moved) {
    spawn_error = errno;
  } else {
    forwarded_signals_held held;
    child = spawn_with(arguments, sources);
    spawn_error = errno;
    running_child = child > 0 ? child : 0;
  }
  close_all({sources[0], sources[1], sources[2], sources[3]});
  if (child <= 0) {
    pipes.close_read_ends();
    return not_started(spawn_error);
  }
  return collected(child, pipes, false, true);
}

child_analysis run_forked_child(const forked_body& body, bool relay_errors) {
  child_pipes pipes;
  if (!pipes.open()) return not_started(errno);
  std::fflush(nullptr);
  pid_t child = -1;
  int fork_error = 0;
  {
    forwarded_signals_held held;
    child = ::fork();
    fork_error = errno;
    if (child == 0) {
      pipes.close_read_ends();
      body(pipes.record_write, pipes.errors_write);
      _exit(EXEC_FAILED);  // a body that returned: not the analysis it was to be
    }
    running_child = child > 0 ? child : 0;
  }
  pipes.close_write_ends();
  if (child < 0) {
    pipes.close_read_ends();
    return not_started(fork_error);
  }
  return collected(child, pipes, relay_errors, false);
}

void forward_terminating_signals() {
  for (int signal_number : TERMINATING_SIGNALS) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_forwarded_signal;
    sigemptyset(&action.sa_mask);
    for (int held : TERMINATING_SIGNALS) sigaddset(&action.sa_mask, held);
    sigaction(signal_number, &action, nullptr);
  }
}

bool analyse_in_child(job_file& job_in, report_stream& out, record_sender& sender,
                      const std::function<std::string()>& hint) {
  analysis_arrays arrays;
  try {
    analyse_job(job_in, out, arrays, &sender);
    return true;
  } catch (const job_refused& refusal) {
    out.flush();
    write_error_text((std::string(refusal.what()) + "\n").c_str());
    std::string message = refusal.what();
    std::string hint_text = hint ? hint() : std::string();
    if (!hint_text.empty()) {
      write_error_text(("halvorne: " + hint_text + "\n").c_str());
      message += "; " + hint_text;
    }
    sender.ended(job_outcome::refused, message);
    return false;
  }
}

void serve_analysis_child(const std::string& name) {
  // The request first, then the check: a parent that went before the
  // request would never send the signal.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const char* parent = std::getenv(PARENT_VARIABLE);
  if (parent == nullptr || std::strtol(parent, nullptr, 10) != static_cast<long>(::getppid()))
    _exit(CHILD_WITHOUT_PARENT);
  enable_arithmetic_traps();
  record_sender sender(RECORD_FD);
  job_file job_in(STDIN_FILENO, name);
  report_stream report(report_stream::sink::descriptor, STDOUT_FILENO, true);
  int status = analyse_in_child(job_in, report, sender) ? status_code(exit_status::success)
                                                        : REFUSED;
  job_in.close();
  if (!report.close() && status == status_code(exit_status::success)) {
    std::string incomplete = std::string("The report was not written completely: ") +
                             std::strerror(report.error_number());
    write_error_text(("halvorne: " + incomplete + "\n").c_str());
    sender.ended(job_outcome::incomplete, incomplete);
    status = REFUSED;
  }
  std::exit(status);
}

}  // namespace halvorne
