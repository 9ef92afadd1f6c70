// The C library's conversions as the reference for the program's own: the
// text that a printf format writes, a float's bits, and how many values a
// comparison draws (HALVORNE_IO_SAMPLES; the default keeps make test quick,
// make bench runs many millions).
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace halvorne::reference {

inline long samples() {
  const char* text = std::getenv("HALVORNE_IO_SAMPLES");
  long count = text != nullptr ? std::atol(text) : 0;
  return count > 0 ? count : 200000;
}

inline std::string printed(const char* format, double value) {
  char text[1024];
  int length = std::snprintf(text, sizeof text, format, value);
  return std::string(text, static_cast<std::size_t>(length));
}

inline std::string printed(const char* format, int precision, double value) {
  char text[1024];
  int length = std::snprintf(text, sizeof text, format, precision, value);
  return std::string(text, static_cast<std::size_t>(length));
}

inline std::string printed_integer(const char* format, long value) {
  char text[64];
  int length = std::snprintf(text, sizeof text, format, value);
  return std::string(text, static_cast<std::size_t>(length));
}

inline std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

}  // namespace halvorne::reference
