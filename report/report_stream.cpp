// Buffered report writer, safe to flush from the exit path.
#include "report/report_stream.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/console.h"
#include "platform/exit_path.h"

namespace halvorne {
namespace {

// The stream whose bytes the exit path must not lose.
report_stream* volatile open_stream = nullptr;

// Blocks the terminating signals while a buffer is being sent, so that a
// handler never sends the same bytes again.
class terminating_signals_blocked {
 public:
  terminating_signals_blocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGQUIT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    sigprocmask(SIG_BLOCK, &blocked, &saved_);
  }
  ~terminating_signals_blocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

}  // namespace

report_stream::report_stream() : kind_(sink::memory) {}

report_stream::report_stream(sink kind, int fd, bool owns_fd)
    : kind_(kind), fd_(fd), owns_fd_(owns_fd), open_(true), buffer_(new char[BUFFER_SIZE]) {
  register_shutdown_step(&report_stream::emergency_close);
  open_stream = this;
}

report_stream::~report_stream() {
  close();
  delete[] buffer_;
}

void report_stream::write(std::string_view text) { write(text.data(), text.size()); }

void report_stream::write(const char* text, std::size_t length) {
  if (kind_ == sink::memory) {
    memory_.append(text, length);
    return;
  }
  if (!open_) return;
  while (length > 0) {
    std::size_t used = used_;
    std::size_t room = BUFFER_SIZE - used;
    if (room == 0) {
      flush();
      continue;
    }
    std::size_t piece = length < room ? length : room;
    std::memcpy(buffer_ + used, text, piece);
    // The bytes are in place before the count that makes them visible to
    // the exit path.
    std::atomic_signal_fence(std::memory_order_release);
    used_ = used + piece;
    text += piece;
    length -= piece;
  }
}

void report_stream::send(const char* bytes, std::size_t length) noexcept {
  if (kind_ == sink::screen) {
    console::write_text(std::string_view(bytes, length));
    return;
  }
  while (length > 0 && fd_ >= 0) {
    ssize_t written = ::write(fd_, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (error_number_ == 0) error_number_ = written < 0 ? errno : EIO;
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void report_stream::flush() {
  if (!open_) return;
  terminating_signals_blocked guard;
  std::size_t used = used_;
  used_ = 0;
  send(buffer_, used);
}

bool report_stream::close() {
  if (!open_) return !failed();
  flush();
  terminating_signals_blocked guard;
  if (owns_fd_ && ::close(fd_) != 0 && error_number_ == 0) error_number_ = errno;
  open_ = false;
  if (open_stream == this) open_stream = nullptr;
  return !failed();
}

void report_stream::emergency_close() noexcept {
  report_stream* stream = open_stream;
  if (stream == nullptr) return;
  open_stream = nullptr;
  std::size_t used = stream->used_;
  stream->used_ = 0;
  std::atomic_signal_fence(std::memory_order_acquire);
  stream->send(stream->buffer_, used);
  if (stream->owns_fd_) ::close(stream->fd_);
  stream->open_ = false;
}

}  // namespace halvorne
