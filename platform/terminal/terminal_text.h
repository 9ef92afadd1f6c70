// Outside text bound for a terminal made unable to control it: every C0
// control but the line feed and the tab, DEL, every C1 control (a raw byte
// 0x80 to 0x9F, or encoded in UTF-8 as C2 80 to C2 9F) and every byte that
// is not part of a valid UTF-8 sequence become '?'; valid UTF-8 passes. The
// same rule as the screen writer's, without its layout (no wrap, no tab
// expansion).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvorne {

// A writer of text in pieces onto a terminal's descriptor: a UTF-8
// sequence split between two pieces is held until its end comes.
// Async-signal-safe (no allocation).
class terminal_text_writer {
 public:
  // Writes the safe form of the bytes to fd; false when a write fails
  // (errno tells why).
  bool write(int fd, const char* bytes, std::size_t length) noexcept;
  // A sequence still held is written as a '?' per byte.
  bool finish(int fd) noexcept;

  // The safe form of the next byte into out (0 to 4 bytes; the bytes of a
  // sequence are held until it is complete); returns how many.
  std::size_t safe_form(unsigned char byte, char* out) noexcept;
  // The bytes of a sequence still held, as a '?' each, into out.
  std::size_t held_as_marks(char* out) noexcept;

 private:
  // Whether byte may go on the sequence held.
  bool continues(unsigned char byte) const noexcept;

  unsigned char held_[4] = {};
  int held_count_ = 0;
  int due_ = 0;
};

// The safe form of a complete text (an incomplete sequence at its end is
// shown as '?').
std::string terminal_safe(std::string_view text);

}  // namespace halvorne
