// The child that runs the program's analysis, and what its report and its
// ending tell.
#include "jobtool/program_figures.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "job/reader.h"
#include "jobtool/numbers.h"
#include "jobtool/refusal.h"
#include "numerics/fatal.h"
#include "platform/system/files.h"
#include "platform/extended/fp_env.h"
#include "report/report_stream.h"
#include "run/analysis.h"

namespace halvorne::jobtool {
namespace {

// Of the report only the tail is kept: the chi-square line comes after the
// matrices, a few lines from its end.
constexpr std::size_t REPORT_KEPT = 1 << 15;


// In the child: the program's analysis, as a pass of the program runs it,
// with the report going to report_fd as to a report file (its exit path
// flushes and closes it on a fatal error or a trap). A refusal of the job
// is written to result_fd. Ends the child.
[[noreturn]] void run_child(const std::string& job, const std::string& name, int result_fd,
                            int report_fd) {
  int fd = memory_file(job);
  if (fd < 0) {
    std::perror("halvorne-job: memory file");
    _exit(125);
  }
  enable_arithmetic_traps();
  set_numerics_fatal_handler(nullptr);
  job_file job_in(fd, name);
  report_stream report(report_stream::sink::descriptor, report_fd, true);
  analysis_arrays arrays;
  try {
    analyse_job(job_in, report, arrays);
    report.close();
  } catch (const job_refused& refused) {
    report.close();
    write_fully(result_fd, refused.what(), std::strlen(refused.what()));
  }
  arrays.release();
  _exit(0);
}

// The rest of the line of text that follows marker, or all of text.
std::string line_after(const std::string& text, const std::string& marker) {
  std::size_t at = text.find(marker);
  if (at == std::string::npos) return text;
  std::size_t start = at + marker.size();
  std::size_t end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string without_line_ends(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// The texts between marker and the next comma, from at on; npos when
// either is missing.
std::size_t field_after(const std::string& report, std::size_t at, const std::string& marker,
                        std::string& field) {
  if (at == std::string::npos || report.compare(at, marker.size(), marker) != 0)
    return std::string::npos;
  std::size_t start = at + marker.size();
  std::size_t end = report.find(',', start);
  if (end == std::string::npos) return std::string::npos;
  field = std::string(trimmed(std::string_view(report).substr(start, end - start)));
  return end;
}

// The chi-square and probability texts of the report's closing line:
// "\n Chi-square value = %7.3f," then " p = %10.9f, ...".
void read_report_figures(const std::string& report, program_outcome& out) {
  std::size_t end = field_after(report, report.rfind("\n Chi-square value = "),
                                "\n Chi-square value = ", out.shown_chi_square);
  if (end == std::string::npos) return;
  out.chi_square = std::strtod(out.shown_chi_square.c_str(), nullptr);
  if (field_after(report, end, ", p = ", out.shown_probability) == std::string::npos) return;
  out.probability = std::strtod(out.shown_probability.c_str(), nullptr);
}

// Reads the three pipes of the child to their ends.
void drain(int result_fd, int error_fd, int report_fd, std::string& result, std::string& errors,
           std::string& report) {
  pollfd watched[3] = {{result_fd, POLLIN, 0}, {error_fd, POLLIN, 0}, {report_fd, POLLIN, 0}};
  std::string* into[3] = {&result, &errors, &report};
  int open_count = 3;
  while (open_count > 0) {
    if (::poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 3; ++k) {
      if (watched[k].fd < 0 || watched[k].revents == 0) continue;
      char buffer[1 << 16];
      ssize_t got = ::read(watched[k].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(watched[k].fd);
        watched[k].fd = -1;
        --open_count;
        continue;
      }
      into[k]->append(buffer, static_cast<std::size_t>(got));
      if (k == 2 && report.size() > 2 * REPORT_KEPT) report.erase(0, report.size() - REPORT_KEPT);
    }
  }
}

}  // namespace

int memory_file(const std::string& text) {
  int fd = ::memfd_create("halvorne-job", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (!write_fully(fd, text.data(), text.size())) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

program_outcome program_figures(const std::string& job, const std::string& name) {
  // Result, error stream and report of the child.
  int pipes[3][2];
  for (int k = 0; k < 3; ++k) {
    if (::pipe2(pipes[k], O_CLOEXEC) != 0) {
      int error = errno;
      for (int m = 0; m < k; ++m) ::close(pipes[m][0]), ::close(pipes[m][1]);
      throw refusal(std::string("pipe: ") + std::strerror(error));
    }
  }
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) {
    int error = errno;
    for (auto& pipe : pipes) ::close(pipe[0]), ::close(pipe[1]);
    throw refusal(std::string("fork: ") + std::strerror(error));
  }
  if (child == 0) {
    for (auto& pipe : pipes) ::close(pipe[0]);
    ::dup2(pipes[1][1], STDERR_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    run_child(job, name, pipes[0][1], pipes[2][1]);
  }
  for (auto& pipe : pipes) ::close(pipe[1]);
  std::string result, errors, report;
  drain(pipes[0][0], pipes[1][0], pipes[2][0], result, errors, report);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  program_outcome out;
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  read_report_figures(report, out);
  bool ended_normally = WIFEXITED(status) && out.status == 0;
  if (ended_normally && !result.empty()) {
    out.how = program_outcome::ending::refused;
    out.message = result;
  } else if (ended_normally && !out.shown_probability.empty()) {
    out.how = program_outcome::ending::figures;
  } else if (WIFEXITED(status) && out.status == 1 &&
             errors.find("Numerical run-time error...") != std::string::npos) {
    out.how = program_outcome::ending::fatal;
    out.message = line_after(errors, "Numerical run-time error...\n");
  } else if (WIFEXITED(status) && out.status == 3 &&
             errors.find("Floating point error: ") != std::string::npos) {
    out.how = program_outcome::ending::trap;
    std::string from = errors.substr(errors.find("Floating point error: "));
    out.message = from.substr(0, from.find('\n'));
  } else {
    out.how = program_outcome::ending::other;
    out.message = without_line_ends(errors);
  }
  return out;
}

}  // namespace halvorne::jobtool
