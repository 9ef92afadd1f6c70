// The hardware extended arithmetic: long double on the x87, with the
// rounding stores and the traps of fp_env.h. Operators and comparisons are
// the language's own; this adds the conversions and the absolute value
// under the names that the software arithmetic uses.
#pragma once

#include "platform/fp_env.h"

namespace halvorne::hard {

// Loads (fld, fild): exact; a signalling NaN traps as invalid.
inline long double widen(float value) { return value; }

inline long double widen(double value) { return value; }

inline long double widen(int value) { return value; }

// fabs: the sign cleared, nothing raised.
inline long double magnitude(long double value) { return __builtin_fabsl(value); }

}  // namespace halvorne::hard
