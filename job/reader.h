// The job file: a title line, then p, N, lambda, the p elements of the
// theoretical vector and the lower triangle of the covariance matrix, row by
// row, separated by any whitespace. Carriage returns are dropped and a
// Ctrl-Z ends the file.
#pragma once

#include <stdexcept>

#include "job/job.h"
#include "job/job_file.h"

namespace halvorne {

// A job that cannot be read completely; what() names the file, the line,
// the item that was due and what was found instead.
class job_refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The title line: up to its line feed (kept) or 80 characters. A longer line
// is refused.
void read_job_title(job_file& job_in, job& the_job);
// p, N and lambda. p and N are whole numbers from -32768 to 32767, p not
// negative; lambda a finite decimal number.
void read_job_counts(job_file& job_in, job& the_job);
// The theoretical vector and the lower triangle into the allocated arrays,
// then the upper triangle as a mirror of the lower. Reals are converted to
// the nearest single-precision value, whatever the locale.
void read_job_values(job_file& job_in, job& the_job);

}  // namespace halvorne
