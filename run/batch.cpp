// The batch's parent process: a child per job, its error stream relayed and
// kept, its figures collected, the summary written, the statuses combined.
#include "run/batch.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/child_runner.h"
#include "analysis/terminating_signals.h"
#include "platform/extended/fp_env.h"
#include "platform/system/ending_lines.h"
#include "platform/system/exit_path.h"
#include "platform/system/exit_status.h"
#include "platform/system/files.h"
#include "platform/system/printable.h"
#include "platform/terminal/console.h"
#include "platform/terminal/terminal_text.h"
#include "run/batch_job.h"
#include "run/report_names.h"
#include "run/summary.h"

namespace halvorne {
namespace {

// handler for signal_number, the terminating signals held while it runs.
void set_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int held : TERMINATING_SIGNALS) sigaddset(&action.sa_mask, held);
  sigaction(signal_number, &action, nullptr);
}

// Whether the program was started with signal_number ignored (nohup).
bool is_ignored(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

// Ends the process by signal_number at its default action; async-signal-safe.
void end_by_default(int signal_number) {
  console::raise_by_default(signal_number);
  _exit(signalled_status(signal_number));
}

// The child's handler: the report flushed and closed, then the signal's
// own ending.
void on_child_signal(int signal_number) {
  run_shutdown();
  end_by_default(signal_number);
}

// "halvorne: JOB:" and a line end: the line before a job's ending lines.
std::string job_heading(const std::string& job_name) {
  return "halvorne: " + printable(job_name) + ":\n";
}

// The signal that ends a child whose parent has gone: SIGTERM, whose
// handler still closes the report, unless the batch was started with it
// ignored.
int parent_death_signal() { return is_ignored(SIGTERM) ? SIGKILL : SIGTERM; }

// Asks for the child to be ended when the batch goes; a batch that went
// before the request was made ends the child now. parent is the batch's pid,
// taken before the fork.
void end_with_parent(pid_t parent) {
  int signal_number = parent_death_signal();
  ::prctl(PR_SET_PDEATHSIG, signal_number);
  if (::getppid() != parent) end_by_default(signal_number);
}

// The child's whole life: its own handlers and traps, the job, the exit.
// The job's ending lines are headed by its name, the trap's line ended.
[[noreturn]] void child_runs(const std::string& job_name, const report_target& target,
                             int figures_fd, int errors_fd, pid_t parent) {
  end_with_parent(parent);
  ::dup2(errors_fd, STDERR_FILENO);
  ::close(errors_fd);
  for (int signal_number : TERMINATING_SIGNALS)
    if (!is_ignored(signal_number)) set_handler(signal_number, on_child_signal);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  set_ending_heading(job_heading(job_name).c_str());
  set_unended_ending_lines_ended(true);
  enable_arithmetic_traps();
  record_sender sender(figures_fd);
  std::exit(analyse_batch_job(job_name, target, sender));
}

// The record of a job refused before anything was opened for it, its
// reason told on the error stream.
job_record not_analysed(const std::string& job_name, const std::string& reason) {
  write_error_text(("halvorne: " + reason + "\n").c_str());
  job_record record;
  record.file = job_name;
  record.exit_status = status_code(exit_status::trouble);
  record.outcome = job_outcome::refused;
  record.message = reason;
  return record;
}

// One job in a child process of its own, forked. A child ended by a signal
// that the batch did not pass on (the kernel's out-of-memory killer, say) is
// told under the job's name; the batch goes on with status 2 for it.
job_record run_job(const std::string& job_name, const report_target& target) {
  pid_t parent = ::getpid();
  child_analysis child = run_forked_child(
      [&](int record_fd, int errors_fd) {
        child_runs(job_name, target, record_fd, errors_fd, parent);
      },
      true);
  job_record record = child.record;
  record.file = job_name;
  if (child.not_started) {
    record.exit_status = status_code(exit_status::trouble);
    record.message = std::string("cannot start the job: ") + std::strerror(child.start_error);
  } else if (child.signal_number != 0) {
    record.exit_status = status_code(exit_status::trouble);
    write_error_text((job_heading(job_name) + "halvorne: " + record.message + "\n").c_str());
  }
  return record;
}

// Where every job's report goes: -o ("-": standard output), -d, nowhere for a bare summary, or
// standard output.
report_target target_of(const batch_request& request) {
  report_target target;
  if (request.output_file && *request.output_file == "-") {
    target.where = report_target::kind::standard_output;
  } else if (request.output_file) {
    target.where = report_target::kind::file;
    target.path = *request.output_file;
  } else if (request.output_dir) {
    target.where = report_target::kind::in_directory;
    target.path = *request.output_dir;
  } else if (request.summary != summary_form::none) {
    target.where = report_target::kind::discarded;
  }
  return target;
}

// A report directory that exists, is a directory and can be written to;
// otherwise the reason.
std::string directory_fault(const std::string& directory) {
  struct stat identity;
  if (::stat(directory.c_str(), &identity) != 0) return std::strerror(errno);
  if (!S_ISDIR(identity.st_mode)) return std::strerror(ENOTDIR);
  if (::access(directory.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

// The summary's bytes to standard output. A reader that has gone away ends
// the batch by SIGPIPE, as it would any program of a pipeline; another
// failure is told and ends the batch with status 2.
bool write_summary(const std::string& bytes) {
  // A terminal shows a job's bytes (its title, its file name), never obeys
  // them.
  std::string text = ::isatty(STDOUT_FILENO) ? terminal_safe(bytes) : bytes;
  if (write_fully(STDOUT_FILENO, text.data(), text.size())) return true;
  if (errno == EPIPE) {
    std::signal(SIGPIPE, SIG_DFL);
    ::raise(SIGPIPE);
  }
  write_error_text(("halvorne: Cannot write the summary: " + std::string(std::strerror(errno)) +
                    "\n").c_str());
  return false;
}

}  // namespace

int run_batch(const batch_request& request) {
  if (request.output_dir) {
    std::string fault = directory_fault(*request.output_dir);
    if (!fault.empty()) {
      write_error_text(("halvorne: Cannot write \"" + printable(*request.output_dir) + "\": " +
                        fault + "\n").c_str());
      return status_code(exit_status::trouble);
    }
  }
  // A closed pipe and the file-size limit are failed writes (EPIPE, EFBIG)
  // for the children and for the summary.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  forward_terminating_signals();
  report_target target = target_of(request);
  if (request.summary == summary_form::tsv && !write_summary(tsv_header())) return status_code(exit_status::trouble);
  std::vector<std::string> conflicts(request.jobs.size());
  if (request.output_dir) conflicts = report_name_conflicts(request.jobs, *request.output_dir);
  int status = status_code(exit_status::success);
  for (std::size_t index = 0; index < request.jobs.size(); ++index) {
    const std::string& job_name = request.jobs[index];
    job_record record = conflicts[index].empty() ? run_job(job_name, target)
                                                 : not_analysed(job_name, conflicts[index]);
    if (status == status_code(exit_status::success)) status = record.exit_status;
    if (request.summary == summary_form::tsv && !write_summary(tsv_line(record))) return status_code(exit_status::trouble);
    if (request.summary == summary_form::json && !write_summary(json_line(record))) return status_code(exit_status::trouble);
    // The report's reader has gone: the child has said so, and no later
    // report would reach anyone.
    if (record.output_gone) return status_code(exit_status::trouble);
  }
  return status;
}

}  // namespace halvorne
