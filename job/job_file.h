// The job file as a stream of bytes: read through a buffer from an open
// descriptor, carriage returns dropped, a Ctrl-Z taken as the end of the
// file, lines counted for messages.
#pragma once

#include <cstddef>
#include <string>

namespace halvorne {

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

// Whitespace between the items of a job file.
constexpr bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace halvorne
