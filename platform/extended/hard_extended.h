// The hardware extended arithmetic: long double on the x87, with the
// rounding stores and the traps of fp_env.h. Operators and comparisons are
// the language's own; this adds the conversions and the absolute value
// under the names that the software arithmetic uses.
#pragma once

#include <cmath>

#include "platform/extended/fp_env.h"

namespace halvorne::hard {

// Loads (fld, fild): exact; a signalling NaN traps as invalid.
inline long double widen(float value) { return value; }

inline long double widen(double value) { return value; }

inline long double widen(int value) { return value; }

// fabs: the sign cleared, nothing raised.
inline long double magnitude(long double value) { return __builtin_fabsl(value); }

// fsqrt, rounded to the 64-bit significand; a negative operand traps as
// invalid.
inline long double square_root(long double value) { return std::sqrt(value); }

}  // namespace halvorne::hard
