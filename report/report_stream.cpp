// Buffered report writer, safe to flush from the exit path.
//
// No signal is held while the report is written: a destination that stops
// reading must not keep a terminating signal from ending the program. The
// exit path instead knows what has been sent: bytes before sent_ are out,
// bytes from sent_ to used_ are not, unless a write is under way
// (sending_), whose outcome the exit path cannot know; it then sends
// nothing more, so that no byte of the report is ever written twice.
#include "report/report_stream.h"

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/terminal/console.h"
#include "platform/system/exit_path.h"
#include "platform/system/thread_signals.h"

namespace halvorne {
namespace {

// The stream whose bytes the exit path must not lose, and the one it ended.
report_stream* volatile open_stream = nullptr;
report_stream* volatile ended_stream = nullptr;

void fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

}  // namespace

report_stream::report_stream() : kind_(sink::memory) {}

report_stream::report_stream(sink kind, int fd, bool owns_fd, std::string shown_name)
    : kind_(kind),
      fd_(fd),
      owns_fd_(owns_fd),
      open_(true),
      buffer_(new char[BUFFER_SIZE]),
      shown_name_(std::move(shown_name)) {
  register_shutdown_step(&report_stream::emergency_close);
  register_shutdown_note(&report_stream::tell_if_cut_short);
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
    fence();
    used_ = used + piece;
    text += piece;
    length -= piece;
  }
}

ssize_t report_stream::send_once(const char* bytes, std::size_t length) noexcept {
  if (kind_ == sink::screen) {
    console::write_text(std::string_view(bytes, length));
    return static_cast<ssize_t>(length);
  }
  if (kind_ == sink::terminal)
    return terminal_.write(fd_, bytes, length) ? static_cast<ssize_t>(length) : -1;
  return write_at_exit(fd_, bytes, length);
}

void report_stream::send_buffered() noexcept {
  while (sent_ < used_ && fd_ >= 0) {
    sending_ = true;
    fence();
    ssize_t written = send_once(buffer_ + sent_, used_ - sent_);
    if (written <= 0) {
      if (error_number_ == 0) error_number_ = written < 0 ? errno : EIO;
      sent_ = used_;  // the rest is dropped, as the destination takes nothing
    } else {
      sent_ = sent_ + static_cast<std::size_t>(written);
    }
    fence();
    sending_ = false;
  }
  // Emptied in this order, so that the exit path never sees unsent bytes.
  used_ = 0;
  fence();
  sent_ = 0;
}

void report_stream::flush() {
  if (!open_) return;
  send_buffered();
}

bool report_stream::close() {
  if (!open_) return !failed();
  flush();
  if (kind_ == sink::terminal && !terminal_.finish(fd_) && error_number_ == 0)
    error_number_ = errno;
  if (open_stream == this) open_stream = nullptr;
  fence();
  if (owns_fd_ && ::close(fd_) != 0 && error_number_ == 0) error_number_ = errno;
  open_ = false;
  return !failed();
}

void report_stream::lend_to_writer_thread() noexcept {
  writer_.store(0);
  lent_.store(true);
}

void report_stream::writer_thread_starts() noexcept { writer_.store(gettid()); }

// Everything the writer thread wrote is visible to whoever sees lent_ clear.
void report_stream::writer_thread_done() noexcept { lent_.store(false, std::memory_order_release); }

bool report_stream::wait_for_writer_thread() const noexcept {
  // A tenth of a millisecond between looks: the thread formats text and
  // hands it to the destination, and has a matrix's worth at most to do.
  constexpr timespec PAUSE{0, 100000};
  while (lent_.load(std::memory_order_acquire)) {
    // The writer thread's own ending (a trap within its formatting).
    if (writer_.load() == gettid()) return true;
    // A write that may never return is not waited for once a terminating
    // signal has come, or waits held by a thread within a parallel run (a
    // trap on a worker would otherwise keep it from ever being delivered).
    if (sending_.load() && (shutdown_hurried() || held_signal_waits())) return false;
    nanosleep(&PAUSE, nullptr);
  }
  return true;
}

void report_stream::emergency_close() noexcept {
  report_stream* stream = open_stream;
  if (stream == nullptr) {
    // Run again by a signal that interrupted an earlier run in its write:
    // that write's outcome is unknown, so the report counts as cut short.
    stream = ended_stream;
    if (stream != nullptr && stream->sending_ && stream->error_number_ == 0)
      stream->error_number_ = EINTR;
    return;
  }
  if (!stream->wait_for_writer_thread()) {
    // The writer thread's write is under way and nobody waits for it: the
    // report counts as cut short, and nothing more is sent or closed here.
    open_stream = nullptr;
    ended_stream = stream;
    if (stream->error_number_ == 0) stream->error_number_ = EINTR;
    return;
  }
  open_stream = nullptr;
  ended_stream = stream;
  fence();
  if (stream->sending_) {
    if (stream->error_number_ == 0) stream->error_number_ = EINTR;
  } else {
    stream->send_buffered();
  }
  if (stream->owns_fd_) ::close(stream->fd_);
  stream->open_ = false;
}

void report_stream::tell_if_cut_short(bool after_unended_line) noexcept {
  report_stream* stream = ended_stream;
  if (stream == nullptr || !stream->failed() || stream->shown_name_.empty()) return;
  if (after_unended_line) write_error_text("\n");
  write_error_text(" The report was not written completely to ");
  write_error_text(stream->shown_name_.c_str());
  write_error_text(": ");
  const char* reason = ::strerrordesc_np(stream->error_number_);
  write_error_text(reason != nullptr ? reason : "unknown error");
  write_error_text("\n");
}

}  // namespace halvorne
