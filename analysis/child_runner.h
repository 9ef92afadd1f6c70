// The analysis of one job in a child process, and what comes back of it:
// the items of its job record (figures bit for bit, never read from a
// printed report), its error stream, and its ending judged from its status
// and that stream. The child is started either by posix_spawn of an
// executable that serves it (for a process that may already have threads)
// or by a fork that runs the analysis in the copy (the batch, which has
// none). The parent can forward the terminating signals to the running
// child.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "analysis/job_record.h"

namespace halvorne {

class job_file;
class report_stream;

// What came back from one analysis child.
struct child_analysis {
  // The items the child sent (title, counts, b's length, chi-square and
  // probability as stored), the outcome with its message, and the exit
  // status (128 + n for a child ended by signal n). Outcome ok means the
  // report was written completely; refused carries the reader's message;
  // fatal the line after "Numerical run-time error..."; trap the text after
  // "Floating point error: "; incomplete anything else (a signal, a child
  // that could not be started or refused to serve), with the last line of
  // its error stream or the reason.
  job_record record;
  std::string errors;  // everything the child wrote on its error stream
  // The child could not be started: posix_spawn or fork failed, or a
  // spawned child ended with status 127 before it wrote or sent anything
  // (where an exec failure cannot be reported back, as under user-mode
  // emulation). start_error is the errno that says why.
  bool not_started = false;
  int start_error = 0;
  int signal_number = 0;  // the signal that ended the child, if one did
};

// What a forked child runs: the job record's items go to record_fd, its
// error stream is errors_fd; it ends the process and never returns.
using forked_body = std::function<void(int record_fd, int errors_fd)>;

// Runs arguments[0] as executable with arguments (argv, its first element
// included) and waits for it to end. The child gets: standard input
// job_fd, read from its current offset (the caller keeps the descriptor);
// standard output report_fd, or /dev/null when it is -1; standard error a
// pipe whose bytes come back in errors; descriptor 3 the pipe of the job
// record's items; none of the runner's other descriptors (all are opened
// close-on-exec, as the caller's should be); an empty signal mask; and,
// in its environment, HALVORNE_ANALYSIS_PARENT set to this process's id.
// The executable is expected to call serve_analysis_child. While it runs,
// it is the child that forward_terminating_signals passes signals on to.
// Blocks until both pipes are closed and the child is reaped.
child_analysis run_analysis_child(const std::vector<std::string>& arguments, int job_fd,
                                  int report_fd = -1);

// Forks; the copy runs body with the two pipes' write ends (and everything
// else this process has, the terminating signals held), the parent waits
// for it as run_analysis_child does, its error stream also written to this
// process's as it comes when relay_errors. For a process without threads.
child_analysis run_forked_child(const forked_body& body, bool relay_errors);

// From now on the terminating signals (analysis/terminating_signals.h, each
// unless ignored at the time of the call) are passed on to the running analysis child, if
// any, which is waited for; then this process ends by the same signal at
// its default action.
void forward_terminating_signals();

// The analysis of a job inside a child, its items told to sender: a
// refused job has the report written so far flushed, the refusal written
// to the error stream and sent as the job's ending, followed (on both)
// by hint's text when hint is given and returns any. The arrays are given
// back before the return. True when the job was analysed, false when
// refused; fatal errors and traps end the process from inside.
bool analyse_in_child(job_file& job_in, report_stream& out, record_sender& sender,
                      const std::function<std::string()>& hint = nullptr);

// The child's side, for the executable's main before anything else (no
// thread is started before it): asks the kernel to end this process by
// SIGKILL when its parent goes, then checks that the parent is still the
// process named by HALVORNE_ANALYSIS_PARENT (a parent that left before the
// request was made goes unnoticed by it) and ends at once with status
// CHILD_WITHOUT_PARENT when not. Then, with the program's floating-point
// environment and arithmetic traps, analyses the job on standard input as
// the program does (name in its messages), the report to standard output
// and the record's items to descriptor 3, and exits: 0 when the report was
// written completely, 2 for a refused job (its message also on standard
// error) or a report that could not be written completely. A fatal
// numerical error or an arithmetic trap ends it from inside (1 or 3).
[[noreturn]] void serve_analysis_child(const std::string& name);

inline constexpr int CHILD_WITHOUT_PARENT = 125;

}  // namespace halvorne
