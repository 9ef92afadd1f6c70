// halvorne-job check: what in a job file would make the program's answer
// wrong, found by reading the job with the program's own reader and
// comparing the program's own figures with the same statistic in double
// precision.
#pragma once

#include <string>
#include <vector>

namespace halvorne::jobtool {

// Relative tolerances of the checks.
inline constexpr double LENGTH_TOLERANCE = 1e-3;   // |sqrt(b'b) - 1|
inline constexpr double LAMBDA_TOLERANCE = 1e-3;   // lambda against the eigenvalue
inline constexpr double FIGURE_TOLERANCE = 0.01;   // the two chi-squares, relative
inline constexpr double FIGURE_ABSOLUTE = 0.01;    // ... absolute, for a chi-square below 1

struct job_examination {
  bool readable = false;
  std::string refusal;                 // the reader's message when not readable
  std::vector<std::string> findings;   // what would make the answer wrong, a line each
  std::vector<std::string> notes;      // what was found right, a line each
};

// Examines the job whose whole text is job; name appears in messages.
job_examination examine_job(const std::string& job, const std::string& name);

// Checks the job file at path: writes "PATH: ..." lines for the findings,
// the notes and a closing line to standard output (nothing when quiet), a
// refusal to standard error (also when quiet: it is the program's). Returns
// 0 for no finding, 1 for findings, 2 when the job cannot be read.
int check_job(const std::string& path, bool quiet);

}  // namespace halvorne::jobtool
