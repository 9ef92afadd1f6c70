// The analysis of one batch job inside its child process.
#include "run/batch_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "analysis/child_runner.h"
#include "job/reader.h"
#include "platform/system/exit_path.h"
#include "platform/system/exit_status.h"
#include "platform/system/files.h"
#include "platform/system/printable.h"
#include "report/report_stream.h"
#include "run/table_hint.h"

namespace halvorne {
namespace {

constexpr int REFUSED = status_code(exit_status::trouble);

// A message that is not one of the reader's: after the program's name on
// the error stream, and as the job's message in the summary.
int refuse(record_sender& sender, job_outcome outcome, const std::string& message) {
  write_error_text(("halvorne: " + message + "\n").c_str());
  sender.ended(outcome, message);
  return REFUSED;
}

// The job file, open for reading, or nullptr with reason set.
std::unique_ptr<job_file> open_job(const std::string& job_name, file_identity& identity,
                                   int& fd, std::string& reason) {
  if (job_name == "-") {
    struct stat status;
    if (::fstat(STDIN_FILENO, &status) != 0) {
      reason = std::strerror(errno);
      return nullptr;
    }
    identity = {status.st_dev, status.st_ino};
    fd = STDIN_FILENO;
    return std::make_unique<job_file>(STDIN_FILENO, "(standard input)");
  }
  job_file_handle file;
  if (!open_job_file(job_name, file, reason)) return nullptr;
  identity = file.identity;
  fd = file.fd;
  return std::make_unique<job_file>(file.fd, job_name);
}

// The report file at path, checked not to be the job file before it is
// emptied; nullptr with the dialogue's message when it cannot be used.
std::unique_ptr<report_stream> open_report_path(const std::string& path,
                                                const file_identity& job_identity,
                                                std::string& message) {
  report_file_handle file;
  std::string reason;
  if (open_report_file(path, job_identity, file, reason))
    return std::make_unique<report_stream>(report_stream::sink::descriptor, file.fd, true);
  if (file.is_job_file)
    message = quoted_name(path) + " is the job file itself; the report would destroy it";
  else
    message = "Cannot write " + quoted_name(path) + ": " + reason;
  return nullptr;
}

// The report stream for target, or nullptr with the message that says why
// it cannot be opened. shown_name names the destination in messages.
std::unique_ptr<report_stream> open_target(const report_target& target,
                                           const std::string& job_name,
                                           const file_identity& job_identity,
                                           std::string& shown_name, std::string& message) {
  switch (target.where) {
    case report_target::kind::standard_output:
      shown_name = "standard output";
      // A terminal shows the job's bytes, never obeys them.
      return std::make_unique<report_stream>(::isatty(STDOUT_FILENO)
                                                 ? report_stream::sink::terminal
                                                 : report_stream::sink::descriptor,
                                             STDOUT_FILENO, false);
    case report_target::kind::discarded: {
      int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (fd < 0) {
        message = std::string("Cannot write \"/dev/null\": ") + std::strerror(errno);
        return nullptr;
      }
      shown_name = "\"/dev/null\"";
      return std::make_unique<report_stream>(report_stream::sink::descriptor, fd, true);
    }
    case report_target::kind::file:
      shown_name = quoted_name(target.path);
      return open_report_path(target.path, job_identity, message);
    case report_target::kind::in_directory:
      break;
  }
  std::string path = report_path_in(target.path, job_name);
  shown_name = quoted_name(path);
  return open_report_path(path, job_identity, message);
}

// The pointer to halvorne-job make for a refused job whose first bytes
// (read again from the start of fd, a file that can be read at an offset)
// look like a table of measurements; "" otherwise.
std::string hint_for_refused(int fd, const std::string& job_name) {
  char head[4096];
  ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got <= 0) return "";
  if (!looks_like_a_table(std::string_view(head, static_cast<std::size_t>(got)))) return "";
  return table_hint(job_name);
}

}  // namespace

std::string report_name_for(const std::string& job_name) {
  std::size_t slash = job_name.rfind('/');
  std::string base = slash == std::string::npos ? job_name : job_name.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base + ".report";
}

std::string report_path_in(const std::string& directory, const std::string& job_name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path + report_name_for(job_name);
}

int analyse_batch_job(const std::string& job_name, const report_target& target,
                      record_sender& sender) {
  file_identity job_identity;
  std::string reason;
  int job_fd = -1;
  std::unique_ptr<job_file> job_in = open_job(job_name, job_identity, job_fd, reason);
  if (!job_in) return refuse(sender, job_outcome::refused, "Cannot read " + quoted_name(job_name) + ": " + reason);
  std::string shown_name, message;
  std::unique_ptr<report_stream> out = open_target(target, job_name, job_identity, shown_name, message);
  if (!out) return refuse(sender, job_outcome::refused, message);

  bool refused = !analyse_in_child(*job_in, *out, sender,
                                  [&] { return hint_for_refused(job_fd, job_name); });
  job_in->close();
  if (!out->close()) {
    std::string incomplete = "The report was not written completely to " + shown_name + ": " +
                             std::strerror(out->error_number());
    if (target.where == report_target::kind::standard_output && out->error_number() == EPIPE)
      sender.output_gone();
    if (!refused) return refuse(sender, job_outcome::incomplete, incomplete);
    // A refused job stays refused in the summary; both messages are shown.
    write_error_text(("halvorne: " + incomplete + "\n").c_str());
  }
  return refused ? REFUSED : status_code(exit_status::success);
}

}  // namespace halvorne
