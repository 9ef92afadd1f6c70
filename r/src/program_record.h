// The program's own figures for a job text: its reader and its analysis run
// in a child process, in the program's floating-point environment, the
// figures sent to this process as the batch's children send them, so that
// they are the very floats of the program's summary. The R process never
// runs the analysis itself: a fatal numerical error or an arithmetic trap
// ends the child, as it would end the program, and is told.
#pragma once

#include <string>

#include "run/job_record.h"

namespace halvorne::rpkg {

struct program_record {
  job_record record;
  // The report's closing line as printed ("%7.3f" and "%10.9f", blanks
  // removed); empty when the report did not reach it.
  std::string shown_chi_square;
  std::string shown_probability;
};

// job is the whole text of a job; name appears in the program's messages.
// Throws std::runtime_error when the child cannot be started.
program_record run_program(const std::string& job, const std::string& name);

}  // namespace halvorne::rpkg
