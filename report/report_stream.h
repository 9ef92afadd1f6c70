// The stream that receives the report of one analysis: standard output, a
// file, the print spooler's input, or (in tests) memory.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/terminal/terminal_text.h"

namespace halvorne {

class report_stream {
 public:
  enum class sink { memory, screen, descriptor, terminal };

  // A stream that keeps its text in memory (see text()).
  report_stream();
  // A stream onto an open descriptor. With sink::screen the text goes to the
  // console's standard-output path; with sink::descriptor straight to fd;
  // with sink::terminal to fd with every control shown as '?' (for a
  // terminal outside the dialogue's screens).
  // When owns_fd is set, close() closes fd. shown_name names the destination
  // in the note that the exit path writes when an ending leaves the report
  // not taken whole (the quoted file name, "the printer"); empty: no note.
  report_stream(sink kind, int fd, bool owns_fd, std::string shown_name = "");
  ~report_stream();
  report_stream(const report_stream&) = delete;
  report_stream& operator=(const report_stream&) = delete;

  // Appends text. Whether the destination takes it does not change the
  // analysis; a failure is remembered (see failed()).
  void write(std::string_view text);
  void write(const char* text, std::size_t length);

  // Sends what is buffered.
  void flush();
  // Flushes and, when the stream owns its descriptor, closes it. Returns
  // false when the destination did not take everything or closing failed.
  bool close();

  // A section written on another thread while the caller computes the next
  // figures (report/background_section.h). From lend_to_writer_thread()
  // until writer_thread_done() the stream is the writer thread's alone, and
  // the exit path, before it closes the stream, waits for that thread to be
  // done: the report then ends where it would have, had the section been
  // written before the computing began.
  void lend_to_writer_thread() noexcept;
  // On the writer thread, before its first write.
  void writer_thread_starts() noexcept;
  // On the writer thread after its last write and flush; by the lender when
  // no thread could be started.
  void writer_thread_done() noexcept;
  // Whether a writer thread may take the stream: not the dialogue's screen,
  // whose cursor and screens other code shares.
  bool takes_writer_thread() const { return kind_ != sink::screen; }

  bool failed() const { return error_number_ != 0; }
  // errno of the first failure, or 0.
  int error_number() const { return error_number_; }
  // Memory streams only: everything written.
  const std::string& text() const { return memory_; }

  // Flushes and closes whatever report stream is open, with write(2) and
  // close(2) only. Run by the exit path, including from signal handlers.
  // Bytes whose write was under way when the handler came are not sent
  // again, nor anything after them: the report then counts as cut short
  // (EINTR). In a hurried shutdown nothing waits for the destination.
  static void emergency_close() noexcept;
  // The exit path's note: when the stream that emergency_close ended had not
  // taken everything, " The report was not written completely to NAME:
  // REASON" as a line of the error stream (begun with a line end after an
  // unended line).
  static void tell_if_cut_short(bool after_unended_line) noexcept;

 private:
  // Sends buffer_[sent_, used_) and empties the buffer; a failure is
  // remembered and the rest dropped.
  void send_buffered() noexcept;
  // One write of the destination; returns the bytes taken, or -1.
  ssize_t send_once(const char* bytes, std::size_t length) noexcept;
  // For the exit path: returns once a writer thread is done with the
  // stream, or at once on that thread itself. False, not waiting, when the
  // writer thread is inside a write to the destination, which may never
  // return, and a terminating signal has come or waits.
  bool wait_for_writer_thread() const noexcept;

  static constexpr std::size_t BUFFER_SIZE = 1 << 16;

  sink kind_;
  int fd_ = -1;
  bool owns_fd_ = false;
  volatile bool open_ = false;
  int error_number_ = 0;
  std::string memory_;
  char* buffer_ = nullptr;
  std::string shown_name_;
  terminal_text_writer terminal_;
  // Shared with the exit path: bytes buffered, bytes of them already sent,
  // and a write to the destination under way (its outcome not yet counted).
  volatile std::size_t used_ = 0;
  volatile std::size_t sent_ = 0;
  std::atomic<bool> sending_{false};
  // Lent to a writer thread, and that thread's id (0 until it starts).
  std::atomic<bool> lent_{false};
  std::atomic<pid_t> writer_{0};
};

}  // namespace halvorne
