// The program's own figures for a job: its job reader and its analysis,
// linked from its libraries, run in a child process with the program's
// floating-point environment (extended precision, arithmetic traps), the
// report sent to this process through a pipe (so that what an ending
// leaves of it still arrives) and thrown away. A fatal numerical error or a trap
// ends the child as it would end the program, and is told, not suffered.
#pragma once

#include <string>

namespace halvorne::jobtool {

struct program_outcome {
  enum class ending { figures, refused, fatal, trap, other };
  ending how = ending::other;
  float chi_square = 0.0f;   // with ending::figures
  float probability = 0.0f;
  int status = 0;            // exit status, or 128 + signal
  // ending::fatal: the message between "Numerical run-time error..." and
  // "...now exiting to system..."; ending::trap: "Floating point error: ..."
  // ending::refused: the reader's refusal; otherwise the error stream.
  std::string message;
  // The chi-square as the report shows it ("%7.3f", blanks removed), when
  // the report got that far: also when the program ended afterwards.
  std::string shown_chi_square;
};

// job is the whole text of the job file; name appears in messages.
program_outcome program_figures(const std::string& job, const std::string& name);

// A descriptor reading exactly the bytes of text from its start (an
// anonymous memory file); -1 with errno set on failure.
int memory_file(const std::string& text);

}  // namespace halvorne::jobtool
