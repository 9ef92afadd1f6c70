// Job files of the suite, read with the program's reader.
#include "bench/bench_jobs.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

#include "job/job.h"
#include "job/reader.h"

namespace halvorne::bench {

// Locates the job file of a given order in the folder the environment names, and loads it into
// arrays as analyse_job does before factorising. A missing folder, an unopenable file or a wrong
// order ends the program with status 2.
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
  // Checked before allocating, because the arrays are sized by p.
  if (the_job.n_variables != p) {
    std::fprintf(stderr, "%s holds %d variables, not %d\n", path.c_str(), the_job.n_variables, p);
    std::exit(2);
  }
  arrays.allocate(p);
  row_products = vector(1, p);
  // The handles exist only after allocate, and read_job_values stores through them.
  the_job.theoretical_vector = arrays.theoretical.handle();
  the_job.covariance = arrays.working.handle();
  read_job_values(in, the_job);
  // Copied while working still holds the covariance as read; ludcmp overwrites its input.
  copy_matrix(arrays.working, arrays.pristine, p);
  n_individuals = the_job.n_individuals;
  eigenvalue = the_job.eigenvalue;
}

}  // namespace halvorne::bench
