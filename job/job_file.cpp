// Buffered reading of the job file's bytes.
#include "job/job_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace halvorne {
namespace {

constexpr int CTRL_Z = 26;

// Byte classes for scanning the buffer: what ends a token, and what the
// buffered path leaves to next() (a carriage return, which is dropped, and a
// Ctrl-Z, which ends the file).
enum byte_class : unsigned char { token_byte, blank_byte, dropped_byte, end_byte };

struct byte_classes {
  byte_class of[256];
  constexpr byte_classes() : of() {
    // The two special bytes are set after this loop, replacing the class it gave them.
    for (int c = 0; c < 256; ++c) of[c] = is_blank(c) ? blank_byte : token_byte;
    of[static_cast<unsigned char>('\r')] = dropped_byte;
    of[CTRL_Z] = end_byte;
  }
};
constexpr byte_classes BYTE_CLASSES;

// A plain char may be signed; without the cast, bytes from 128 up would give a negative index.
byte_class class_of(char c) { return BYTE_CLASSES.of[static_cast<unsigned char>(c)]; }

}  // namespace

job_file::job_file(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
job_file::~job_file() { close(); }

// Resetting fd_ makes a second call harmless, such as the destructor's after an explicit close.
void job_file::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Overwrites the whole buffer, so callers come here only once every byte in it is taken. ended_
// makes the end, or a failed read, permanent.
bool job_file::fill() {
  if (ended_ || fd_ < 0) return false;
  for (;;) {
    ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
    if (got > 0) {
      position_ = 0;
      length_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read_error_ = errno;
    ended_ = true;
    return false;
  }
}

int job_file::peek() {
  for (;;) {
    if (position_ == length_ && !fill()) return -1;
    int c = static_cast<unsigned char>(buffer_[position_]);
    if (c == '\r') {
      ++position_;
      continue;
    }
    if (c == CTRL_Z) {
      // Emptying the buffer sends later calls to fill(), which refuses once ended_ is set, so
      // bytes after the Ctrl-Z are not delivered.
      ended_ = true;
      position_ = length_ = 0;
      return -1;
    }
    return c;
  }
}

int job_file::next() {
  int c = peek();
  if (c < 0) return -1;
  ++position_;
  if (after_line_feed_) ++line_;
  after_line_feed_ = c == '\n';
  return c;
}

bool job_file::buffered_token(const char*& first, const char*& last) {
  for (;;) {
    if (position_ == length_ && !fill()) return false;
    const char* at = buffer_ + position_;
    const char* limit = buffer_ + length_;
    long line = line_;
    bool after_line_feed = after_line_feed_;
    byte_class kind = token_byte;
    for (; at < limit; ++at) {
      kind = class_of(*at);
      if (kind == blank_byte) {
        if (after_line_feed) ++line;
        after_line_feed = *at == '\n';
      } else if (kind != dropped_byte) {
        break;
      }
    }
    position_ = static_cast<std::size_t>(at - buffer_);
    line_ = line;
    after_line_feed_ = after_line_feed;
    // Only blanks and carriage returns were left, so refill and keep skipping.
    if (at == limit) continue;
    if (kind != token_byte) return false;
    const char* end = at + 1;
    while (end < limit && class_of(*end) == token_byte) ++end;
    // A token touching the buffer's end may go on in the next read, "12" here and "34" there.
    // position_ still marks its start, so next() can read it whole.
    if (end == limit || class_of(*end) != blank_byte) return false;
    first = at;
    last = end;
    return true;
  }
}

bool job_file::here(place& where) const {
  struct stat identity;
  if (ended_ || read_error_ != 0 || fd_ < 0 || ::fstat(fd_, &identity) != 0 ||
      !S_ISREG(identity.st_mode))
    return false;
  // The descriptor is ahead of the reader by the unread bytes: with 65536 read and position_ at
  // 100, the offset is 65536 - 65436 = 100.
  off_t read_up_to = ::lseek(fd_, 0, SEEK_CUR);
  if (read_up_to < 0) return false;
  where.offset = static_cast<long long>(read_up_to) - static_cast<long long>(length_ - position_);
  where.line = line_;
  where.after_line_feed = after_line_feed_;
  return true;
}

void job_file::return_to(const place& where) {
  // The buffered bytes belong to the old offset; dropping them forces a fresh read after the seek.
  position_ = length_ = 0;
  ended_ = false;
  if (::lseek(fd_, static_cast<off_t>(where.offset), SEEK_SET) < 0) {
    read_error_ = errno;
    ended_ = true;
  }
  line_ = where.line;
  after_line_feed_ = where.after_line_feed;
}

// last must still point into the current buffer, so no other read may come between. A token holds
// no line feed, so the line rises by one at most.
void job_file::take_buffered_token(const char* last) {
  position_ = static_cast<std::size_t>(last - buffer_);
  if (after_line_feed_) ++line_;
  after_line_feed_ = false;
}

}  // namespace halvorne
