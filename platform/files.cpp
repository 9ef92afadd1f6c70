// Opening the job and report files, and the check that the report does not
// overwrite the job.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvorne {
namespace {

// A typed name holding a NUL byte would name another file than the one
// typed; no file can have such a name.
constexpr const char* NUL_IN_NAME = "a file name cannot contain a NUL character";

// Opens name with flags; on failure returns -1 with the reason.
int open_named(const std::string& name, int flags, std::string& reason) {
  if (name.find('\0') != std::string::npos) {
    reason = NUL_IN_NAME;
    return -1;
  }
  int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) reason = std::strerror(errno);
  return fd;
}

// Closes fd after a failure and returns false with the reason for error.
bool refuse(int fd, int error, std::string& reason) {
  reason = std::strerror(error);
  ::close(fd);
  return false;
}

}  // namespace

void fill_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself, since those below it are open.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

bool open_job_file(const std::string& name, job_file_handle& file, std::string& reason) {
  int fd = open_named(name, O_RDONLY, reason);
  if (fd < 0) return false;
  struct stat status;
  if (::fstat(fd, &status) != 0) return refuse(fd, errno, reason);
  if (S_ISDIR(status.st_mode)) return refuse(fd, EISDIR, reason);
  file.fd = fd;
  file.identity = {status.st_dev, status.st_ino};
  return true;
}

bool open_report_file(const std::string& name, const file_identity& job_file,
                      report_file_handle& file, std::string& reason) {
  file.is_job_file = false;
  int fd = open_named(name, O_WRONLY | O_CREAT, reason);
  if (fd < 0) return false;
  struct stat status;
  if (::fstat(fd, &status) != 0) return refuse(fd, errno, reason);
  if (status.st_dev == job_file.device && status.st_ino == job_file.inode) {
    ::close(fd);
    file.is_job_file = true;
    reason.clear();
    return false;
  }
  if (S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0) return refuse(fd, errno, reason);
  file.fd = fd;
  return true;
}

}  // namespace halvorne
