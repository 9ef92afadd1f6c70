// The exponential and the natural logarithm of a double, correctly rounded
// (to nearest): the same bits on every machine, whatever its C library.
#pragma once

#include "numerics/double_double.h"

namespace halvorne {

// e^x rounded to the nearest double. NaN gives NaN and +inf gives +inf;
// above the largest finite result the value is +inf and overflow is raised
// by an arithmetic operation (so it traps where overflow traps), and far
// below the smallest denormal it is zero. No other exception that traps.
double correctly_rounded_exp(double x);

// ln x rounded to the nearest double. x = 1 gives exactly 0 and +inf gives
// +inf; zero gives -inf with division by zero raised, a negative x or -inf
// NaN with invalid operation raised, each by an arithmetic operation; NaN
// gives NaN.
double correctly_rounded_log(double x);

// The fast paths' double-double values, before rounding: e^x for x from
// -600 to 709 (where both parts of the scaled value are normal), ln x for
// positive finite x other than 1. Their
// relative error is kept below 2^-90, the bound the rounding relies on.
double_double::pair exp_as_pair(double x);
double_double::pair log_as_pair(double x);

// Whether value.hi is the double nearest to every number within 2^-90
// |value.hi| of value.hi + value.lo (value.hi being that sum rounded), so
// that the fast path's result stands.
bool rounding_is_decided(double_double::pair value);

// The slow paths alone: the 256-bit values rounded to the nearest double,
// for finite x in the ranges where the functions above give a finite
// nonzero result (exp: x from about -745.13 to 709.78; log: x > 0). The
// functions above take them only when their double-double value lies too
// near a midpoint between doubles to decide the rounding.
double exp_from_wide(double x);
double log_from_wide(double x, double start);

}  // namespace halvorne
