// Exact comparisons for the unit tests: floats by their bits, and the whole
// error-stream text of a process that ends.
#pragma once

#include <gtest/gtest.h>

#include "platform/extended/extended.h"
#include "platform/extended/fp_env.h"

#include <bit>
#include <cfenv>
#include <cfloat>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

namespace halvorne::testing_support {

// A POSIX extended regex, anchored at both ends, that matches exactly text.
inline std::string exactly(std::string_view text) {
  std::string pattern = "^";
  for (char c : text) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos)
      pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// The three lines that the fatal numerical error writes.
inline std::string fatal_lines(std::string_view message) {
  return "Numerical run-time error...\n" + std::string(message) +
         "\n...now exiting to system...\n";
}

// What an arithmetic trap writes: no line end.
inline std::string trap_line(std::string_view cause) {
  return "Floating point error: " + std::string(cause);
}

inline std::string hex_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// Bit-for-bit equality (so -0 differs from +0), shown in hexadecimal.
inline ::testing::AssertionResult same_float(float actual, float expected) {
  if (std::bit_cast<std::uint32_t>(actual) == std::bit_cast<std::uint32_t>(expected))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << hex_text(actual) << " (" << actual << "), expected "
         << hex_text(expected) << " (" << expected << ")";
}

// An extended result as a long double, for the expectations written in
// long double: the identity with the hardware backend, the same ten bytes
// with the software one on x86-64, and on a machine whose long double is
// the 128-bit format the same value (normal values only: the exponent has
// the same bias, the 63 fraction bits go to the top of the 112).
inline long double as_long_double(extended value) {
#if HALVORNE_EXTENDED_IS_SOFTWARE && LDBL_MANT_DIG == 113
  unsigned __int128 fraction = value.significand & ~soft::INTEGER_BIT;
  unsigned __int128 bits = (static_cast<unsigned __int128>(value.sign_exponent) << 112) | (fraction << 49);
  return std::bit_cast<long double>(bits);
#elif HALVORNE_EXTENDED_IS_SOFTWARE
  long double result = 0.0L;
  std::memcpy(&result, &value.significand, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&result) + 8, &value.sign_exponent, 2);
  return result;
#else
  return value;
#endif
}

inline ::testing::AssertionResult same_long_double(long double actual, long double expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  char got[64], want[64];
  std::snprintf(got, sizeof got, "%La", actual);
  std::snprintf(want, sizeof want, "%La", expected);
  return ::testing::AssertionFailure() << "got " << got << ", expected " << want;
}

// Runs a test in the program's floating-point environment (invalid
// operation, division by zero and overflow trapped), restoring the previous
// environment afterwards. A trap ends the whole test process with status 3.
class arithmetic_traps_enabled : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fegetenv(&saved_environment_);
    sigaction(SIGFPE, nullptr, &saved_action_);
    enable_arithmetic_traps();
  }
  void TearDown() override {
    std::fesetenv(&saved_environment_);
    sigaction(SIGFPE, &saved_action_, nullptr);
  }

 private:
  std::fenv_t saved_environment_;
  struct sigaction saved_action_;
};

// Everything in the file behind fd, read from its start without moving the
// descriptor's offset.
inline std::string file_text(int fd) {
  std::string text;
  char buffer[256];
  ssize_t got;
  while ((got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

}  // namespace halvorne::testing_support
