// The job reader and the report writer on the generated jobs, each beside
// the same work done with the C library's formatted input and output.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/bench_jobs.h"
#include "job/job.h"
#include "job/reader.h"
#include "report/report.h"
#include "report/report_stream.h"

namespace halvorne::bench {
namespace {

// Title, counts and values of the job file, through the reader, from the
// page cache; per_number counts the 3 + p + p(p+1)/2 numbers.
void BM_ReadJob(benchmark::State& state) {
  int p = static_cast<int>(state.range(0));
  std::string path = job_path(p);
  loaded_job loaded(p);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("cannot open the job file");
      return;
    }
    job_file in(fd, path);
    job the_job;
    read_job_title(in, the_job);
    read_job_counts(in, the_job);
    the_job.theoretical_vector = loaded.arrays.theoretical.handle();
    the_job.covariance = loaded.arrays.working.handle();
    read_job_values(in, the_job);
    benchmark::ClobberMemory();
  }
  double numbers = 3.0 + p + p * (p + 1.0) / 2;
  state.counters["per_number"] = benchmark::Counter(
      numbers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The whole report of the job (its three matrices and the other pieces)
// through the report stream onto /dev/null; per_field counts the 3 p^2
// matrix elements.
void BM_WriteReport(benchmark::State& state) {
  int p = static_cast<int>(state.range(0));
  loaded_job job(p);
  copy_matrix(job.arrays.pristine, job.arrays.inverse, p);
  copy_matrix(job.arrays.pristine, job.arrays.check, p);
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) {
    report_stream out(report_stream::sink::descriptor, null_fd, false);
    write_report_header(out, "Benchmark job\n");
    write_covariance_section(out, job.arrays.pristine, p);
    write_inverse_heading(out);
    print_matrix(out, job.arrays.inverse, p);
    write_check_heading(out);
    print_matrix(out, job.arrays.check, p);
    write_chi_square_line(out, 12.5f);
    write_probability_line(out, 0.05f, p - 1);
    write_version_lines(out);
    out.close();
  }
  ::close(null_fd);
  state.counters["per_field"] = benchmark::Counter(
      3.0 * p * p,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same job read the way the C library would read it: fgets for the
// title, then "%d %d %f" and one "%f" per value, through stdio.
void BM_ReadJobWithScanf(benchmark::State& state) {
  int p = static_cast<int>(state.range(0));
  std::string path = job_path(p);
  loaded_job loaded(p);
  for (auto _ : state) {
    std::FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) {
      state.SkipWithError("cannot open the job file");
      return;
    }
    char title[82];
    int variables = 0, individuals = 0;
    float eigenvalue = 0.0f;
    bool complete = std::fgets(title, sizeof title, in) != nullptr &&
                    std::fscanf(in, "%d %d %f", &variables, &individuals, &eigenvalue) == 3;
    for (int i = 1; i <= p && complete; ++i)
      complete = std::fscanf(in, "%f", &loaded.arrays.theoretical[i]) == 1;
    for (int i = 1; i <= p && complete; ++i)
      for (int j = 1; j <= i && complete; ++j)
        complete = std::fscanf(in, "%f", &loaded.arrays.working[i][j]) == 1;
    std::fclose(in);
    if (!complete) {
      state.SkipWithError("the job file did not scan");
      return;
    }
    benchmark::ClobberMemory();
  }
  double numbers = 3.0 + p + p * (p + 1.0) / 2;
  state.counters["per_number"] = benchmark::Counter(
      numbers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The three matrices written the way the C library would write them:
// fprintf with "%8d " and "%8.3f " through a stdio stream onto /dev/null
// with a buffer as large as the report stream's.
void BM_WriteReportWithPrintf(benchmark::State& state) {
  int p = static_cast<int>(state.range(0));
  loaded_job job(p);
  std::FILE* out = std::fopen("/dev/null", "w");
  static char buffer[1 << 16];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  for (auto _ : state) {
    for (int matrix_number = 0; matrix_number < 3; ++matrix_number) {
      std::fputs("\n", out);
      for (int first = 1; first <= p; first += 8) {
        int last = first + 7 < p ? first + 7 : p;
        for (int k = first; k <= last; ++k) std::fprintf(out, "%8d ", k);
        std::fputs("\n\n", out);
        for (int i = 1; i <= p; ++i) {
          for (int j = first; j <= last; ++j)
            std::fprintf(out, "%8.3f ", static_cast<double>(job.arrays.pristine[i][j]));
          std::fputs("\n", out);
        }
        std::fputs("\n\n", out);
      }
    }
    std::fflush(out);
  }
  std::fclose(out);
  state.counters["per_field"] = benchmark::Counter(
      3.0 * p * p,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void orders(benchmark::internal::Benchmark* b) {
  for (int p : ORDERS) b->Arg(p);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ReadJob)->Apply(orders);
BENCHMARK(BM_ReadJobWithScanf)->Apply(orders);
BENCHMARK(BM_WriteReport)->Apply(orders);
BENCHMARK(BM_WriteReportWithPrintf)->Apply(orders);

}  // namespace
}  // namespace halvorne::bench
