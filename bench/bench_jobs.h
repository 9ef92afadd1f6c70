// The generated job files that every benchmark of the suite works on, read
// with the program's own reader.
#pragma once

#include <string>

#include "numerics/arrays.h"

namespace halvorne::bench {

// The orders the suite measures.
inline constexpr int ORDERS[] = {8, 100, 300, 600, 800};

// Path of the job file of order p: $HALVORNE_BENCH_JOBS/job_<p>.txt. Ends
// the benchmark run with a message when the variable is not set.
std::string job_path(int p);

// One job read and completed, with the other arrays of an analysis
// allocated; released by the destructor.
struct loaded_job {
  explicit loaded_job(int p);
  ~loaded_job();
  loaded_job(const loaded_job&) = delete;
  loaded_job& operator=(const loaded_job&) = delete;

  int p;
  int n_individuals = 0;
  float eigenvalue = 0.0f;
  vector theoretical;
  matrix covariance;  // as read and completed; never changed
  matrix working;     // scratch for the factorisation
  matrix inverse;
  matrix check;
  ivector pivot_rows;
  vector unit_column;
};

void copy_matrix(const matrix& from, const matrix& to, int p);

}  // namespace halvorne::bench
