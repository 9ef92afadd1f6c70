// The generated job files that every benchmark of the suite works on, read
// with the program's own reader.
#pragma once

#include <string>

#include "analysis/analysis.h"
#include "numerics/arrays.h"

namespace halvorne::bench {

// The orders the suite measures.
inline constexpr int ORDERS[] = {10, 100, 300, 600, 1000, 2000};

// Path of the job file of order p: $HALVORNE_BENCH_JOBS/job_<p>.txt. Ends
// the benchmark run with a message when the variable is not set.
std::string job_path(int p);

// One job read and completed into the arrays of an analysis, allocated as
// the program allocates them: pristine holds the covariance matrix as read
// and is never changed, working is the scratch of the factorisation.
struct loaded_job {
  explicit loaded_job(int p);
  loaded_job(const loaded_job&) = delete;
  loaded_job& operator=(const loaded_job&) = delete;

  int p;
  int n_individuals = 0;
  float eigenvalue = 0.0f;
  analysis_arrays arrays;
  vector row_products;  // the second work vector of the statistic
};

}  // namespace halvorne::bench
