// The program's own figures for a job: its job reader and its analysis,
// linked from its libraries, run in a child process with the program's
// floating-point environment (extended precision, arithmetic traps), the
// report sent to this process through a pipe, as to a report file (so that
// what an ending leaves of it still arrives), and read for its figures. A fatal numerical error or a trap
// ends the child as it would end the program, and is told, not suffered.
#pragma once

#include <string>

namespace halvorne::jobtool {

struct program_outcome {
  enum class ending { figures, refused, fatal, trap, other };
  ending how = ending::other;
  // The figures as the report prints them: the chi-square line's "%7.3f"
  // and the probability line's "%10.9f", blanks removed. The chi-square
  // also when the program ended after writing its line.
  std::string shown_chi_square;
  std::string shown_probability;
  double chi_square = 0.0;   // the values of those texts
  double probability = 0.0;
  int status = 0;            // exit status, or 128 + signal
  // ending::fatal: the message between "Numerical run-time error..." and
  // "...now exiting to system..."; ending::trap: "Floating point error: ..."
  // ending::refused: the reader's refusal; otherwise the error stream.
  std::string message;
};

// job is the whole text of the job file; name appears in messages.
program_outcome program_figures(const std::string& job, const std::string& name);

// A descriptor reading exactly the bytes of text from its start (an
// anonymous memory file); -1 with errno set on failure.
int memory_file(const std::string& text);

}  // namespace halvorne::jobtool
