// Opening the job and report files, and the check that the report does not
// overwrite the job.
#include "platform/system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/exit_path.h"

namespace halvorne {
namespace {

// A typed name holding a NUL byte would name another file than the one
// typed; no file can have such a name.
constexpr const char* NUL_IN_NAME = "a file name cannot contain a NUL character";

constexpr const char* FIFO_WITHOUT_READER = "a FIFO that no process is reading";
constexpr const char* FIFO_WITHOUT_WRITER = "a FIFO that no process is writing to";

bool is_fifo(const std::string& name) {
  struct stat status;
  return ::stat(name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// Opens name with flags without waiting for the other end of a FIFO (or
// for a device that would make open() wait), then takes the descriptor
// back to blocking reads and writes. On failure returns -1 with the
// reason.
int open_named(const std::string& name, int flags, std::string& reason) {
  if (name.find('\0') != std::string::npos) {
    reason = NUL_IN_NAME;
    return -1;
  }
  int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    int error = errno;
    bool no_reader = error == ENXIO && (flags & O_ACCMODE) == O_WRONLY && is_fifo(name);
    reason = no_reader ? FIFO_WITHOUT_READER : std::strerror(error);
    return -1;
  }
  int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags == -1 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) == -1) {
    reason = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether a FIFO open for reading has a process at its writing end, or
// data left by one: tee(2) copies without taking anything, and finds the
// end of the data (0) only when no writer is connected.
bool fifo_has_writer(int fd) {
  int probe[2];
  if (::pipe2(probe, O_CLOEXEC) != 0) return true;
  ssize_t copied = ::tee(fd, probe[1], 1, SPLICE_F_NONBLOCK);
  ::close(probe[0]);
  ::close(probe[1]);
  return copied != 0;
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
  if (S_ISFIFO(status.st_mode) && !fifo_has_writer(fd)) {
    ::close(fd);
    reason = FIFO_WITHOUT_WRITER;
    return false;
  }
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

bool read_to_end(int fd, std::string& text) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

bool read_whole_file(const std::string& name, std::string& text, std::string& reason) {
  job_file_handle file;
  if (!open_job_file(name, file, reason)) return false;
  bool complete = read_to_end(file.fd, text);
  if (!complete) reason = std::strerror(errno);
  ::close(file.fd);
  return complete;
}

bool write_fully(int fd, const void* bytes, std::size_t length) noexcept {
  return write_all_at_exit(fd, bytes, length);
}

}  // namespace halvorne
