// Fuzz target: the bytes of a job file through the reader and, for a job it
// accepts, the whole analysis (title, counts, arrays, values, inversion,
// check product, statistic) into a report kept in memory.
//
// Fine outcomes: a complete report, a refused job (job_refused), and a
// fatal numerical ending, which here ends a protected call (run_protected)
// instead of the process. Faults: a crash, a hang, a sanitizer report, a
// leak on any of these paths (the arrays own their storage, so a fatal
// ending gives back what the failing routine held), an allocation without
// bound, and a reading that
// differs from an independent one made with the C library's conversions
// (a job refused that it accepts, or accepted with other values).
//
// Arithmetic traps stay masked, as they would otherwise end the process:
// where the program would trap, the arithmetic goes on with infinities and
// NaNs, which the rest of the analysis must survive all the same. Orders
// above LARGEST_ORDER are not analysed, to keep each input's memory and time
// bounded; the reading of their counts has been exercised by then.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "job/job.h"
#include "job/reader.h"
#include "numerics/arrays.h"
#include "numerics/fatal.h"
#include "numerics/inverse.h"
#include "numerics/lu.h"
#include "report/report.h"
#include "report/report_stream.h"
#include "statistic/theoretical_vector.h"

namespace {

using namespace halvorne;

constexpr int LARGEST_ORDER = 64;

// The same bytes read independently: carriage returns dropped, a Ctrl-Z
// ending the text, the title up to its line feed or 80 characters, then
// whitespace-separated tokens converted by strtol and strtof (C locale),
// each required to be wholly a plain decimal number.
struct reference_reading {
  bool title_ok = false;
  bool counts_ok = false;
  bool values_ok = false;
  long p = 0, n = 0;
  float lambda = 0.0f;
  std::vector<float> values;  // b, then the lower triangle row by row
};

constexpr std::size_t LONGEST_TOKEN = 4096;

bool made_of(const std::string& token, const char* allowed) {
  return token.find_first_not_of(allowed) == std::string::npos;
}

bool whole_number(const std::string& token, long& value) {
  if (token.size() > LONGEST_TOKEN || !made_of(token, "+-0123456789")) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtol(token.c_str(), &end, 10);
  return errno == 0 && end == token.c_str() + token.size() && value >= -32768 &&
         value <= 32767;
}

bool real_number(const std::string& token, float& value) {
  if (token.size() > LONGEST_TOKEN || !made_of(token, "+-.eE0123456789")) return false;
  char* end = nullptr;
  value = std::strtof(token.c_str(), &end);
  return end == token.c_str() + token.size() && std::isfinite(value);
}

reference_reading read_reference(const std::uint8_t* data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size && data[i] != 26; ++i)
    if (data[i] != '\r') text.push_back(static_cast<char>(data[i]));
  reference_reading ref;
  std::size_t at = 0;
  while (at < text.size() && at < TITLE_LIMIT && text[at] != '\n') ++at;
  if (at < text.size() && text[at] == '\n') {
    ++at;
  } else if (at == TITLE_LIMIT && at < text.size()) {
    return ref;  // a title line longer than 80 characters
  }
  ref.title_ok = true;
  std::vector<std::string> tokens;
  const char* blanks = " \t\n\v\f";
  for (;;) {
    at = text.find_first_not_of(blanks, at);
    if (at == std::string::npos) break;
    std::size_t end = text.find_first_of(blanks, at);
    if (end == std::string::npos) end = text.size();
    tokens.push_back(text.substr(at, end - at));
    at = end;
  }
  if (tokens.size() < 3 || !whole_number(tokens[0], ref.p) || ref.p < 0 ||
      !whole_number(tokens[1], ref.n) || !real_number(tokens[2], ref.lambda))
    return ref;
  ref.counts_ok = true;
  if (ref.p > LARGEST_ORDER) return ref;
  std::size_t due = static_cast<std::size_t>(ref.p + ref.p * (ref.p + 1) / 2);
  if (tokens.size() < 3 + due) return ref;
  for (std::size_t k = 0; k < due; ++k) {
    float value = 0.0f;
    if (!real_number(tokens[3 + k], value)) return ref;
    ref.values.push_back(value);
  }
  ref.values_ok = true;
  return ref;
}

[[noreturn]] void disagreement(const char* what) {
  std::fprintf(stderr, "job reader and reference reading disagree: %s\n", what);
  std::abort();
}

void same_bits(float reader, float reference, const char* what) {
  std::uint32_t a, b;
  std::memcpy(&a, &reader, sizeof a);
  std::memcpy(&b, &reference, sizeof b);
  if (a != b) {
    std::fprintf(stderr, "%a (reader) against %a (reference)\n", static_cast<double>(reader),
                 static_cast<double>(reference));
    disagreement(what);
  }
}

// Where the reader stopped: each stage passed means its part was accepted.
enum class stage { title, counts, values, done };

void compare_refusal(stage refused_at, const reference_reading& ref) {
  bool reference_refuses = refused_at == stage::title    ? !ref.title_ok
                           : refused_at == stage::counts ? ref.title_ok && !ref.counts_ok
                                                         : ref.counts_ok && !ref.values_ok;
  if (!reference_refuses) disagreement("the reader refused a part that the reference accepts");
}

void compare_counts(const job& the_job, const reference_reading& ref) {
  if (!ref.counts_ok) disagreement("the reader accepted counts that the reference refuses");
  if (the_job.n_variables != ref.p || the_job.n_individuals != ref.n)
    disagreement("p or N differ");
  same_bits(the_job.eigenvalue, ref.lambda, "the eigenvalue differs");
}

void compare_values(const job& the_job, const reference_reading& ref) {
  if (!ref.values_ok) disagreement("the reader accepted values that the reference refuses");
  int p = the_job.n_variables;
  std::size_t k = 0;
  for (int i = 1; i <= p; ++i)
    same_bits(the_job.theoretical_vector[i], ref.values[k++], "an element of b differs");
  for (int i = 1; i <= p; ++i)
    for (int j = 1; j <= i; ++j) {
      same_bits(the_job.covariance[i][j], ref.values[k], "an element of S differs");
      same_bits(the_job.covariance[j][i], ref.values[k++], "S is not symmetric");
    }
}

// The steps of one pass's analysis in the main loop's order, the reading
// checked against the reference. Returns true when the analysis ended in a
// fatal numerical error.
bool analyse(int fd, const reference_reading& ref) {
  job_file job_in(fd, "fuzz.job");
  report_stream out;
  analysis_arrays arrays;
  stage reached = stage::title;
  bool fatal = false;
  try {
    fatal = run_protected([&] {
      job the_job;
      read_job_title(job_in, the_job);
      if (!ref.title_ok) disagreement("the reader accepted a title that the reference refuses");
      reached = stage::counts;
      write_report_header(out, the_job.title);
      read_job_counts(job_in, the_job);
      compare_counts(the_job, ref);
      reached = stage::values;
      int p = the_job.n_variables;
      if (p > LARGEST_ORDER) return;
      arrays.allocate(p);
      the_job.theoretical_vector = arrays.theoretical.handle();
      the_job.covariance = arrays.working.handle();
      read_job_values(job_in, the_job);
      compare_values(the_job, ref);
      reached = stage::done;
      write_covariance_section(out, arrays.working, p);
      copy_matrix(arrays.working, arrays.pristine, p);
      float parity = 1.0f;
      ludcmp(arrays.working, p, arrays.pivot_rows, parity);
      invert_by_columns(arrays.working, p, arrays.pivot_rows, arrays.unit_column,
                        arrays.inverse);
      write_inverse_heading(out);
      print_matrix(out, arrays.inverse, p);
      mat_product(arrays.inverse, arrays.pristine, arrays.check, p);
      write_check_heading(out);
      print_matrix(out, arrays.check, p);
      theoretical_vector_test(out, the_job.eigenvalue, arrays.theoretical, arrays.pristine,
                              arrays.inverse, p, the_job.n_individuals);
      write_version_lines(out);
    }).fatal;
  } catch (const job_refused&) {
    compare_refusal(reached, ref);
  }
  return fatal;
}

// The input as the contents of an anonymous file, read from its start.
int file_holding(const std::uint8_t* data, std::size_t size) {
  int fd = memfd_create("job", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written <= 0) std::abort();
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reference_reading ref = read_reference(data, size);
  int fd = file_holding(data, size);  // job_file takes it over
  analyse(fd, ref);
  return 0;
}
