// The program's own figures for a job: its job reader and its analysis run
// in a child process (this tool spawned again in the hidden mode
// ANALYSIS_CHILD_COMMAND, see analysis/child_runner.h) with the program's
// floating-point environment and arithmetic traps. The figures come back
// exactly as the program stores them, as the items of a job record; a
// fatal numerical error or a trap ends the child as it would end the
// program, and is told, not suffered.
#pragma once

#include <string>

#include "analysis/job_record.h"

namespace halvorne::jobtool {

// The first argument that makes halvorne-job the analysis child: then the
// job's name follows, and nothing else.
inline constexpr const char* ANALYSIS_CHILD_COMMAND = "--analysis-child";

struct program_outcome {
  // ok: the report was written completely, with its figures; incomplete:
  // any other ending than those the program names (a signal, a child that
  // could not be started, a report without its probability).
  job_outcome how = job_outcome::incomplete;
  // The figures as the program stores them, and as its report prints them:
  // the chi-square line's "%7.3f" and the probability line's "%10.9f",
  // blanks removed. The chi-square also when the program ended after
  // storing it; the texts are empty for a figure that was not stored.
  float chi_square = 0.0f;
  float probability = 0.0f;
  std::string shown_chi_square;
  std::string shown_probability;
  int status = 0;            // exit status, or 128 + signal
  // fatal: the message between "Numerical run-time error..." and
  // "...now exiting to system..."; trap: "Floating point error: ...";
  // refused: the reader's refusal; otherwise what went wrong.
  std::string message;
};

// How the program's run ended, as the tool's outputs name it: "figures",
// "refused", "fatal", "trap" or "other".
const char* ending_name(job_outcome how);

// job is the whole text of the job file; name appears in messages.
// executable is the program to spawn as the analysis child; by default this
// one: /proc/self/exe, or, when that cannot be started (a user-mode
// emulator runs it), the first argument of this process when it is a path.
program_outcome program_figures(const std::string& job, const std::string& name,
                                const std::string& executable = "");

// A descriptor reading exactly the bytes of text from its start (an
// anonymous memory file); -1 with errno set on failure.
int memory_file(const std::string& text);

}  // namespace halvorne::jobtool
