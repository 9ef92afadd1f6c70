// The software extended arithmetic in the program's floating-point
// environment: operators and conversions on ext80 that end the program, as
// the hardware trap does, when an operation raises invalid operation,
// division by zero or overflow. Underflow and inexact results never end it.
#pragma once

#include <cstdint>

#include "platform/extended/soft_extended.h"

namespace halvorne::soft {

// Ends the program with the cause of the first of the raised exceptions
// in the x87's order (invalid operation, division by zero, overflow),
// through the same exit path and with the same message and status as the
// hardware trap. raised is not zero.
[[noreturn]] void end_with_raised(unsigned raised) noexcept;

// Ends the program if anything was raised.
constexpr void check_raised(unsigned raised) {
  if (raised != 0) [[unlikely]]
    end_with_raised(raised);
}

// Loads. A float or double loads exactly; a signalling NaN ends the program.
inline ext80 widen(float value) {
  unsigned raised = 0;
  ext80 result = from_float(value, raised);
  check_raised(raised);
  return result;
}

inline ext80 widen(double value) {
  unsigned raised = 0;
  ext80 result = from_double(value, raised);
  check_raised(raised);
  return result;
}

constexpr ext80 widen(int value) { return from_integer(value); }

// The four operations, rounded to the 64-bit significand.
inline ext80 operator+(ext80 a, ext80 b) {
  unsigned raised = 0;
  ext80 result = add(a, b, raised);
  check_raised(raised);
  return result;
}

inline ext80 operator-(ext80 a, ext80 b) {
  unsigned raised = 0;
  ext80 result = subtract(a, b, raised);
  check_raised(raised);
  return result;
}

inline ext80 operator*(ext80 a, ext80 b) {
  unsigned raised = 0;
  ext80 result = multiply(a, b, raised);
  check_raised(raised);
  return result;
}

inline ext80 operator/(ext80 a, ext80 b) {
  unsigned raised = 0;
  ext80 result = divide(a, b, raised);
  check_raised(raised);
  return result;
}

constexpr ext80 operator-(ext80 x) { return negated(x); }

// The square root, rounded to the 64-bit significand; a negative operand
// other than -0 ends the program.
inline ext80 square_root(ext80 value) {
  unsigned raised = 0;
  ext80 result = square_root(value, raised);
  check_raised(raised);
  return result;
}

// Comparisons. The relational ones end the program on any NaN operand,
// == and != only on a signalling one (the x87's fcomi and fucomi).
inline ordering ordered(ext80 a, ext80 b, bool quiet_nan_signals) {
  unsigned raised = 0;
  ordering result = compare(a, b, quiet_nan_signals, raised);
  check_raised(raised);
  return result;
}

inline bool operator<(ext80 a, ext80 b) { return ordered(a, b, true) == ordering::less; }

inline bool operator>(ext80 a, ext80 b) { return ordered(a, b, true) == ordering::greater; }

inline bool operator<=(ext80 a, ext80 b) {
  ordering order = ordered(a, b, true);
  return order == ordering::less || order == ordering::equal;
}

inline bool operator>=(ext80 a, ext80 b) {
  ordering order = ordered(a, b, true);
  return order == ordering::greater || order == ordering::equal;
}

inline bool operator==(ext80 a, ext80 b) { return ordered(a, b, false) == ordering::equal; }

inline bool operator!=(ext80 a, ext80 b) { return !(a == b); }

// Stores. The rounded value; a result too large for the format, or a
// signalling NaN, ends the program.
inline float store_float(ext80 value) {
  unsigned raised = 0;
  float result = to_float(value, raised);
  check_raised(raised);
  return result;
}

inline void store_float_into(float& target, ext80 value) { target = store_float(value); }

inline double store_double(ext80 value) {
  unsigned raised = 0;
  double result = to_double(value, raised);
  check_raised(raised);
  return result;
}

}  // namespace halvorne::soft
