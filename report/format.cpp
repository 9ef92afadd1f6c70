// Fixed-point and integer fields through std::to_chars.
#include "report/format.h"

#include <charconv>
#include <cstring>

namespace halvorne {
namespace {

// Moves the len characters at out right so that they fill width, padding
// with blanks on the left.
std::size_t pad_left(char* out, std::size_t len, int width) {
  if (width <= 0 || len >= static_cast<std::size_t>(width)) return len;
  std::size_t pad = static_cast<std::size_t>(width) - len;
  std::memmove(out + pad, out, len);
  std::memset(out, ' ', pad);
  return static_cast<std::size_t>(width);
}

}  // namespace

std::size_t format_fixed(char* out, double value, int width, int decimals) {
  auto result = std::to_chars(out, out + FORMAT_ROOM, value, std::chars_format::fixed, decimals);
  return pad_left(out, static_cast<std::size_t>(result.ptr - out), width);
}

std::size_t format_integer(char* out, long value, int width) {
  auto result = std::to_chars(out, out + FORMAT_ROOM, value);
  return pad_left(out, static_cast<std::size_t>(result.ptr - out), width);
}

std::string fixed_text(double value, int width, int decimals) {
  char buffer[FORMAT_ROOM];
  return std::string(buffer, format_fixed(buffer, value, width, decimals));
}

std::string integer_text(long value, int width) {
  char buffer[FORMAT_ROOM];
  return std::string(buffer, format_integer(buffer, value, width));
}

}  // namespace halvorne
