// The program's figures through the analysis child, and what its ending
// tells.
#include "jobtool/program_figures.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "analysis/child_runner.h"
#include "jobtool/numbers.h"
#include "jobtool/refusal.h"
#include "platform/system/ending_lines.h"
#include "platform/system/files.h"
#include "report/format.h"

namespace halvorne::jobtool {
namespace {

// The report's text of a figure: "%W.Df" with the blanks removed.
std::string shown(float value, int width, int decimals) {
  return std::string(trimmed(fixed_text(static_cast<double>(value), width, decimals)));
}

// This process's argv[0] when it is a path (holds a slash), else empty.
std::string own_path() {
  std::string arguments, reason;
  if (!read_whole_file("/proc/self/cmdline", arguments, reason)) return "";
  // The arguments in cmdline are separated by NUL bytes, so building from c_str() stops after
  // argv[0].
  std::string first(arguments.c_str());
  // A bare name such as "halvorne-job" does not tell where the program lies; the empty text makes
  // analysed_by skip it.
  return first.find('/') == std::string::npos ? std::string() : first;
}

// The analysis of the job open on fd by the first of the executables that
// can be started.
child_analysis analysed_by(const std::vector<std::string>& executables, int fd,
                           const std::string& name) {
  child_analysis child;
  for (const std::string& executable : executables) {
    if (executable.empty()) continue;
    ::lseek(fd, 0, SEEK_SET);
    child = run_analysis_child({executable, ANALYSIS_CHILD_COMMAND, name}, fd);
    // Only a failure to start leads on to the next executable. A child that ran and then trapped
    // or refused the job is already the answer.
    if (!child.not_started) break;
  }
  // When none could be started, this is the record of the last attempt.
  return child;
}

}  // namespace

const char* ending_name(job_outcome how) {
  switch (how) {
    case job_outcome::ok: return "figures";
    case job_outcome::refused: return "refused";
    case job_outcome::fatal: return "fatal";
    case job_outcome::trap: return "trap";
    // Leaves the switch for "other" below; without a default label a compiler can warn when an
    // outcome has no case.
    case job_outcome::incomplete: break;
  }
  return "other";
}

int memory_file(const std::string& text) {
  int fd = ::memfd_create("halvorne-job", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (!write_fully(fd, text.data(), text.size())) {
    // close may overwrite errno, and program_figures builds its message from the error of the
    // write.
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  ::lseek(fd, 0, SEEK_SET);
  // The offset is back at the start, and the caller has to close the descriptor.
  return fd;
}

program_outcome program_figures(const std::string& job, const std::string& name,
                                const std::string& executable) {
  int fd = memory_file(job);
  // Only the memory file's failure is thrown; however the child ends, that comes back as an
  // outcome.
  if (fd < 0) throw refusal(std::string("memory file: ") + std::strerror(errno));
  child_analysis child =
      executable.empty() ? analysed_by({"/proc/self/exe", own_path()}, fd, name)
                         : analysed_by({executable}, fd, name);
  ::close(fd);
  const job_record& record = child.record;

  program_outcome out;
  out.status = record.exit_status;
  out.message = record.message;
  // Copied whatever the outcome, since a run may store its chi-square and still end before the
  // probability.
  if (record.chi_square) {
    out.chi_square = *record.chi_square;
    out.shown_chi_square = shown(out.chi_square, 7, 3);
  }
  if (record.probability) {
    out.probability = *record.probability;
    out.shown_probability = shown(out.probability, 10, 9);
  }
  out.how = record.outcome;
  // A run that claims success without a probability is downgraded, so a caller that sees ok can
  // rely on both the probability and its text.
  if (out.how == job_outcome::ok && !record.probability) {
    out.how = job_outcome::incomplete;
    out.message = "no probability came back";
  }
  if (out.how == job_outcome::trap) out.message = ARITHMETIC_TRAP_OPENING + record.message;
  return out;
}

}  // namespace halvorne::jobtool
