// Job files of the suite, read with the program's reader.
#include "bench/bench_jobs.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

#include "job/job.h"
#include "job/reader.h"

namespace halvorne::bench {

std::string job_path(int p) {
  const char* folder = std::getenv("HALVORNE_BENCH_JOBS");
  if (folder == nullptr) {
    std::fprintf(stderr, "HALVORNE_BENCH_JOBS must name the folder of the generated jobs "
                         "(make bench sets it)\n");
    std::exit(2);
  }
  return std::string(folder) + "/job_" + std::to_string(p) + ".txt";
}

loaded_job::loaded_job(int order) : p(order) {
  std::string path = job_path(p);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  job_file in(fd, path);
  job the_job;
  read_job_title(in, the_job);
  read_job_counts(in, the_job);
  if (the_job.n_variables != p) {
    std::fprintf(stderr, "%s holds %d variables, not %d\n", path.c_str(), the_job.n_variables, p);
    std::exit(2);
  }
  theoretical = vector(1, p);
  covariance = matrix(1, p, 1, p);
  working = matrix(1, p, 1, p);
  inverse = matrix(1, p, 1, p);
  check = matrix(1, p, 1, p);
  pivot_rows = ivector(1, p);
  unit_column = vector(1, p);
  the_job.theoretical_vector = theoretical;
  the_job.covariance = covariance;
  read_job_values(in, the_job);
  n_individuals = the_job.n_individuals;
  eigenvalue = the_job.eigenvalue;
}

loaded_job::~loaded_job() {
  release_vector(theoretical, 1, p);
  release_matrix(covariance, 1, p, 1, p);
  release_matrix(working, 1, p, 1, p);
  release_matrix(inverse, 1, p, 1, p);
  release_matrix(check, 1, p, 1, p);
  release_ivector(pivot_rows, 1, p);
  release_vector(unit_column, 1, p);
}

void copy_matrix(const matrix& from, const matrix& to, int p) {
  for (int i = 1; i <= p; ++i)
    for (int j = 1; j <= p; ++j) to[i][j] = from[i][j];
}

}  // namespace halvorne::bench
