// One analysis: read the job, write each report section as soon as it is
// complete, invert, check and test, in that order. The covariance section
// is written while the factorisation runs and the inverse while the check
// product does, each on a thread of its own when the job is large.
#include "analysis/analysis.h"

#include "job/job.h"
#include "job/reader.h"
#include "numerics/inverse.h"
#include "numerics/lu.h"
#include "report/background_section.h"
#include "report/report.h"
#include "report/report_stream.h"
#include "statistic/theoretical_vector.h"

namespace halvorne {
void analysis_arrays::allocate(int order) {
  p = order;
  theoretical = vector(1, p);
  working = matrix(1, p, 1, p);
  pristine = matrix(1, p, 1, p);
  inverse = matrix(1, p, 1, p);
  check = matrix(1, p, 1, p);
  pivot_rows = ivector(1, p);
  unit_column = vector(1, p);
}

analysis_arrays::~analysis_arrays() {
  theoretical = vector();
  working = matrix();
  pristine = matrix();
  inverse = matrix();
  check = matrix();
  pivot_rows = ivector();
  unit_column = vector();
}

void analyse_job(job_file& job_in, report_stream& out, analysis_arrays& arrays,
                 analysis_observer* observer) {
  job the_job;
  read_job_title(job_in, the_job);
  if (observer != nullptr) observer->title_read(the_job.title);
  write_report_header(out, the_job.title);
  // Each section reaches the destination as soon as it is complete, the
  // header and title before any number is read.
  out.flush();
  read_job_counts(job_in, the_job);
  int p = the_job.n_variables;
  if (observer != nullptr) observer->counts_read(p, the_job.n_individuals, the_job.eigenvalue);
  arrays.allocate(p);
  the_job.theoretical_vector = arrays.theoretical.handle();
  the_job.covariance = arrays.working.handle();
  read_job_values(job_in, the_job);
  if (observer != nullptr) observer->vector_read(arrays.theoretical, p);
  copy_matrix(arrays.working, arrays.pristine, p);
  float parity = 1.0f;
  {
    // S is written from its copy while the factorisation overwrites it.
    background_section covariance_text(out, write_covariance_heading, arrays.pristine, p);
    ludcmp(arrays.working, p, arrays.pivot_rows, parity);
    covariance_text.finish();
  }
  invert_by_columns(arrays.working, p, arrays.pivot_rows, arrays.unit_column, arrays.inverse);
  {
    background_section inverse_text(out, write_inverse_heading, arrays.inverse, p);
    mat_product(arrays.inverse, arrays.pristine, arrays.check, p);
    inverse_text.finish();
  }
  write_check_heading(out);
  print_matrix(out, arrays.check, p);
  out.flush();

  theoretical_vector_test(out, the_job.eigenvalue, arrays.theoretical, arrays.pristine,
                          arrays.inverse, p, the_job.n_individuals, observer);
  write_version_lines(out);
}

}  // namespace halvorne
