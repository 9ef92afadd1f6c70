// The job and report files, opened by name exactly as typed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace halvorne {

// Which file a descriptor reaches, whatever name or link led to it.
struct file_identity {
  dev_t device = 0;
  ino_t inode = 0;
};

struct job_file_handle {
  int fd = -1;
  file_identity identity;
};

struct report_file_handle {
  int fd = -1;
  bool is_job_file = false;  // refused because it is the job file itself
};

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file opened later takes its number (and receives the
// prompts or the error messages). To be called before anything is opened.
void fill_closed_standard_descriptors();

// Opens name for reading (close-on-exec) and notes its identity. Never
// waits in open(): a directory is refused, and so is a FIFO that no process
// is writing to. On failure returns false with the reason in
// `reason`, and nothing is left open.
bool open_job_file(const std::string& name, job_file_handle& file, std::string& reason);

// Opens name for the report (created when missing, close-on-exec) without
// emptying it first and without waiting in open() (a FIFO that no process
// is reading is refused); a name whose file has the job file's identity (however
// it is spelled or linked) is then refused with is_job_file set, untouched.
// Only after that check is a regular file emptied. On failure returns false
// with the reason in `reason` (empty for the job file), and nothing is left
// open.
bool open_report_file(const std::string& name, const file_identity& job_file,
                      report_file_handle& file, std::string& reason);

// Reads fd from its offset to its end into text (appended), again after an
// interruption; false when a read fails (errno tells why).
bool read_to_end(int fd, std::string& text);

// The whole of the file name, opened as open_job_file opens it (never
// waiting on a FIFO), into text; false with the reason when it cannot be
// opened or read, nothing left open either way.
bool read_whole_file(const std::string& name, std::string& text, std::string& reason);

// Writes all of length bytes to fd, again after an interruption; false when
// a write fails (errno tells why) or takes nothing (errno EIO). The same
// loop as write_all_at_exit, under the name the ordinary paths use.
// Async-signal-safe.
bool write_fully(int fd, const void* bytes, std::size_t length) noexcept;

}  // namespace halvorne
