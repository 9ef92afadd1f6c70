// halvorne-job check: what in a job file would make the program's answer
// wrong, found by reading the job with the program's own reader and
// comparing the program's own figures with the same statistic in double
// precision.
#pragma once

#include <string>
#include <vector>

namespace halvorne::jobtool {

// Tolerances of the checks.
inline constexpr double LAMBDA_TOLERANCE = 1e-3;   // lambda against the eigenvalue, relative
// Two probabilities give different answers when a level lies between them,
// or when they differ by more than PROBABILITY_RELATIVE of the
// double-precision one while either is above PROBABILITY_FLOOR.
inline constexpr double PROBABILITY_LEVELS[] = {0.05, 0.01};
inline constexpr double PROBABILITY_RELATIVE = 0.1;
inline constexpr double PROBABILITY_FLOOR = 0.001;
// Above this condition number of S even the double-precision figures of
// its stored single-precision values are uncertain (each value carries a
// relative error of up to 6e-8, which S^-1 magnifies by up to the
// condition number); above CONDITION_LOSES_DIGITS the program's own
// figures lose digits.
inline constexpr double CONDITION_UNCERTAIN = 1e5;
inline constexpr double CONDITION_LOSES_DIGITS = 1e4;

struct job_examination {
  bool readable = false;
  std::string refusal;                 // the reader's message when not readable
  std::vector<std::string> findings;   // what would make the answer wrong, a line each
  std::vector<std::string> notes;      // what was found right, a line each
};

// Why the program's probability and the double-precision one would give
// different answers ("fall on different sides of 0.05", "differ by 28 %"),
// or empty when they would not (see PROBABILITY_LEVELS).
std::string probabilities_disagree(double program, double exact);

// The change of the chi-square at df degrees of freedom that moves a
// probability of 0.05 to 0.055, a tenth of it: the critical value at 0.05
// less that at 0.055 (0.27 at df = 7, 2.2 at df = 999). A b whose length
// adds more than this to the chi-square, about 2(N - 1)|b'b - 1|, changes
// the answer of a job near the 5 % level.
double decisive_chi_square(int df);

// Examines the job whose whole text is job; name appears in messages.
job_examination examine_job(const std::string& job, const std::string& name);

// Checks the job file at path: writes "PATH: ..." lines for the findings,
// the notes and a closing line to standard output (nothing when quiet), a
// refusal to standard error (also when quiet: it is the program's). Returns
// 0 for no finding, 1 for findings, 2 when the job cannot be read.
int check_job(const std::string& path, bool quiet);

}  // namespace halvorne::jobtool
