// The analysis of one job: read from the job file, written to the report.
#pragma once

#include <string>

#include "numerics/arrays.h"
#include "statistic/theoretical_vector.h"

namespace halvorne {

class job_file;
class report_stream;

// The seven arrays of one analysis, all 1..p, given back with it.
struct analysis_arrays {
  int p = 0;
  vector theoretical;
  matrix working, pristine, inverse, check;
  ivector pivot_rows;
  vector unit_column;

  // Allocates all seven in the order of the members above (theoretical,
  // working, pristine, inverse, check, pivot_rows, unit_column); the first
  // that cannot be obtained ends the program through numerics_fatal with
  // its own message.
  void allocate(int order);
  // Gives them back in the same order.
  ~analysis_arrays();
};

// Told what the analysis has read and computed, each item as soon as it is
// known (and the test's figures, see test_observer), so that what was known
// before an ending from inside survives it.
class analysis_observer : public test_observer {
 public:
  // The title as read, with its line feed when it has one; told before
  // anything of the report is written (the dialogue clears its screen
  // here).
  virtual void title_read(const std::string& /*title*/) {}
  virtual void counts_read(int /*p*/, int /*N*/, float /*lambda*/) {}
  // The theoretical vector b[1..p] as stored.
  virtual void vector_read(const vector& /*b*/, int /*p*/) {}
};

// Reads the title, tells the observer (when given) before anything of the
// report is written, writes the header and title line, then reads the
// counts, allocates arrays, reads the values and writes the covariance
// section, inverts and writes the inverse and check sections, and writes the
// statistic and the version lines. The arrays stay with the caller.
// Throws job_refused for a job that cannot be read completely,
// leaving the report as far as it was written; numerical failures and
// arithmetic traps end the program from inside. The observer, when given,
// is told each item as it becomes known.
void analyse_job(job_file& job_in, report_stream& out, analysis_arrays& arrays,
                 analysis_observer* observer = nullptr);

}  // namespace halvorne
