// The job file: a title line, then p, N, lambda, the p elements of the
// theoretical vector and the lower triangle of the covariance matrix, row by
// row, separated by any whitespace. Carriage returns are dropped and a
// Ctrl-Z ends the file.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "run/job.h"

namespace halvorne {

// A job that cannot be read completely; what() names the file, the line,
// the item that was due and what was found instead.
class job_refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The job file of one pass, read through a buffer from an open descriptor.
class job_file {
 public:
  // Takes ownership of fd; name is used in messages only.
  job_file(int fd, std::string name);
  ~job_file();
  job_file(const job_file&) = delete;
  job_file& operator=(const job_file&) = delete;

  void close();
  const std::string& name() const { return name_; }

  // Next character with carriage returns dropped; -1 at the end of the file
  // or at a Ctrl-Z, and from then on.
  int next();
  // The character next() would return, without taking it.
  int peek();
  // Skips whitespace as next() would and reports the token that follows
  // when it lies whole in the buffer, with a blank after it and no carriage
  // return or Ctrl-Z in it or just after it: first..last, not yet taken.
  // Otherwise returns false, and next() reads on from the token's start.
  bool buffered_token(const char*& first, const char*& last);
  // Takes the token that buffered_token reported, ending at last.
  void take_buffered_token(const char* last);
  // Line of the character last taken (1 for the first line).
  long line() const { return line_; }
  // Set when reading failed for another reason than the end of the file.
  int read_error() const { return read_error_; }

 private:
  bool fill();

  int fd_;
  std::string name_;
  char buffer_[1 << 16];
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool ended_ = false;
  int read_error_ = 0;
  long line_ = 1;
  bool after_line_feed_ = false;
};

// The title line: up to its line feed (kept) or 80 characters. A longer line
// is refused.
void read_job_title(job_file& job_in, job& the_job);
// p, N and lambda. p and N are whole numbers from -32768 to 32767, p not
// negative; lambda a finite decimal number.
void read_job_counts(job_file& job_in, job& the_job);
// The theoretical vector and the lower triangle into the allocated arrays,
// then the upper triangle as a mirror of the lower. Reals are converted to
// the nearest single-precision value, whatever the locale.
void read_job_values(job_file& job_in, job& the_job);

// Text with control and non-ASCII bytes shown as \xHH, for messages.
std::string printable(const std::string& text);

}  // namespace halvorne
