// The child that runs the program's analysis for the package, and how its
// ending is read.
#include "program_record.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "job/reader.h"
#include "jobtool/program_figures.h"
#include "numerics/fatal.h"
#include "platform/fp_env.h"
#include "report/report_stream.h"
#include "run/analysis.h"

#if defined(__FAST_MATH__)
#error "built with fast math: the figures would not be the program's"
#endif

namespace halvorne::rpkg {
namespace {

// Of the report only the tail is kept: the chi-square line comes a few
// lines before its end.
constexpr std::size_t REPORT_KEPT = 1 << 15;

// In the child: the analysis as a batch job runs it, the report to a pipe
// as to a report file, the figures to figures_fd. Ends the child: 0 after
// the analysis or a refusal, 1 or 3 from inside on a fatal error or a trap.
[[noreturn]] void run_child(const std::string& job, const std::string& name, int figures_fd,
                            int report_fd) {
  int fd = jobtool::memory_file(job);
  if (fd < 0) {
    std::perror("halvorne: memory file");
    _exit(125);
  }
  enable_arithmetic_traps();
  set_numerics_fatal_handler(nullptr);
  record_sender sender(figures_fd);
  job_file job_in(fd, name);
  report_stream report(report_stream::sink::descriptor, report_fd, true);
  analysis_arrays arrays;
  try {
    analyse_job(job_in, report, arrays, nullptr, &sender);
  } catch (const job_refused& refused) {
    sender.ended(job_outcome::refused, refused.what());
  }
  report.close();
  arrays.release();
  _exit(0);
}

// Reads the pipes to their ends; of the report only its tail is kept.
void drain(int (&fds)[3], std::string (&into)[3]) {
  pollfd watched[3];
  for (int k = 0; k < 3; ++k) watched[k] = {fds[k], POLLIN, 0};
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
      into[k].append(buffer, static_cast<std::size_t>(got));
      if (k == 2 && into[k].size() > 2 * REPORT_KEPT) into[k].erase(0, into[k].size() - REPORT_KEPT);
    }
  }
}

// The text from after marker to the line's end, or "" without marker.
std::string text_after(const std::string& text, const std::string& marker) {
  std::size_t start = text.find(marker);
  if (start == std::string::npos) return "";
  start += marker.size();
  return text.substr(start, text.find('\n', start) - start);
}

// Blanks at either end removed.
std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The two figures of the report's closing line,
// " Chi-square value = %7.3f, p = %10.9f, ...".
void read_shown_figures(const std::string& report, program_record& out) {
  const std::string marker = "\n Chi-square value = ";
  std::size_t at = report.rfind(marker);
  if (at == std::string::npos) return;
  std::size_t start = at + marker.size();
  std::size_t comma = report.find(',', start);
  if (comma == std::string::npos) return;
  out.shown_chi_square = trimmed(report.substr(start, comma - start));
  const std::string p_marker = ", p = ";
  if (report.compare(comma, p_marker.size(), p_marker) != 0) return;
  start = comma + p_marker.size();
  std::size_t end = report.find(',', start);
  if (end == std::string::npos) return;
  out.shown_probability = trimmed(report.substr(start, end - start));
}

// The outcome and message from how the child ended, as the batch judges a
// job: status 1 a fatal error, 3 a trap, anything else unsent incomplete.
void judge_ending(int wait_status, const std::string& errors, job_record& record) {
  if (WIFSIGNALED(wait_status)) {
    int signal_number = WTERMSIG(wait_status);
    record.exit_status = 128 + signal_number;
    record.outcome = job_outcome::incomplete;
    record.message = "ended by signal " + std::to_string(signal_number);
    return;
  }
  int code = WEXITSTATUS(wait_status);
  record.exit_status = code;
  if (code == 1) {
    record.outcome = job_outcome::fatal;
    record.message = text_after(errors, "Numerical run-time error...\n");
  } else if (code == 3) {
    record.outcome = job_outcome::trap;
    record.message = text_after(errors, "Floating point error: ");
  } else if (code != 0) {
    record.outcome = job_outcome::incomplete;
    record.message = errors;
  }
}

}  // namespace

program_record run_program(const std::string& job, const std::string& name) {
  // The figures, the error stream and the report of the child.
  int pipes[3][2];
  for (int k = 0; k < 3; ++k) {
    if (::pipe2(pipes[k], O_CLOEXEC) != 0) {
      int error = errno;
      for (int m = 0; m < k; ++m) ::close(pipes[m][0]), ::close(pipes[m][1]);
      throw std::runtime_error(std::string("cannot start the analysis: ") + std::strerror(error));
    }
  }
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) {
    int error = errno;
    for (auto& pipe : pipes) ::close(pipe[0]), ::close(pipe[1]);
    throw std::runtime_error(std::string("cannot start the analysis: ") + std::strerror(error));
  }
  if (child == 0) {
    for (auto& pipe : pipes) ::close(pipe[0]);
    ::dup2(pipes[1][1], STDERR_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    run_child(job, name, pipes[0][1], pipes[2][1]);
  }
  for (auto& pipe : pipes) ::close(pipe[1]);
  int reading[3] = {pipes[0][0], pipes[1][0], pipes[2][0]};
  std::string sent[3];
  drain(reading, sent);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  program_record out;
  out.record.file = name;
  read_sent_items(sent[0], out.record);
  judge_ending(status, sent[1], out.record);
  read_shown_figures(sent[2], out);
  return out;
}

}  // namespace halvorne::rpkg
