// A reference for double exponentials and logarithms: the exact value to
// about 200 bits in the 256-bit type of numerics/wide_real, and the verdict
// whether a double is that value correctly rounded (to nearest). Slow
// (microseconds per value) and simple.
#pragma once

#include <cmath>

#include "numerics/wide_real.h"

namespace halvorne::wide_reference {

using namespace wide_real;

// ln y for a positive double y, by the wide Newton iteration started from
// the C library's value, which is within an ulp or so.
inline wide logarithm(double y) { return wide_real::logarithm(y, std::log(y)); }

enum class verdict { correctly_rounded, wrong, undecided };

// Whether candidate is the double nearest to the exact value known as
// reference with an error below relative_error * |reference| +
// absolute_error: strictly between the midpoints to its neighbours, with
// the error's margin.
inline verdict judge(double candidate, const wide& reference, int relative_error_bits,
                     int absolute_error_bits) {
  wide here = from_double(candidate);
  wide below = times_power_of_two(sum(here, from_double(std::nextafter(candidate, -INFINITY))), -1);
  wide above = times_power_of_two(sum(here, from_double(std::nextafter(candidate, INFINITY))), -1);
  wide magnitude_bound{false, reference.exponent + 1, {0, 0, 0, std::uint64_t{1} << 63}};
  wide margin = sum(times_power_of_two(magnitude_bound, -relative_error_bits),
                    times_power_of_two(from_double(1.0), -absolute_error_bits));
  auto strictly_above = [](const wide& a, const wide& b) {
    wide d = difference(a, b);
    return !d.negative && !is_zero(d);
  };
  wide low = difference(reference, margin);
  wide high = sum(reference, margin);
  if (strictly_above(low, below) && strictly_above(above, high)) return verdict::correctly_rounded;
  if (strictly_above(below, high) || strictly_above(low, above)) return verdict::wrong;
  return verdict::undecided;
}

}  // namespace halvorne::wide_reference
