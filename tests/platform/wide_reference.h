// A reference for the C library's double exponential and logarithm: the
// exact value to about 200 bits in a small binary floating-point type with
// a 256-bit significand, and the verdict whether a double is that value
// correctly rounded (to nearest). Slow (microseconds per value) and simple:
// truncating operations whose errors are bounded far below what the
// verdict needs.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace halvorne::wide_reference {

constexpr std::size_t LIMBS = 4;
constexpr int SIGNIFICAND_BITS = 64 * static_cast<int>(LIMBS);

// sign * significand * 2^(exponent - 256); a nonzero significand has its
// top bit (limb 3, bit 63) set; zero has all limbs zero.
struct wide {
  bool negative = false;
  int exponent = 0;
  std::array<std::uint64_t, LIMBS> limbs{};  // limbs[3] most significant
};

inline bool is_zero(const wide& x) { return (x.limbs[0] | x.limbs[1] | x.limbs[2] | x.limbs[3]) == 0; }

// Shifts the significand left until its top bit is set (zero stays zero).
inline wide normalized(wide x) {
  if (is_zero(x)) return wide{};
  while (x.limbs[3] == 0) {
    for (std::size_t i = LIMBS - 1; i > 0; --i) x.limbs[i] = x.limbs[i - 1];
    x.limbs[0] = 0;
    x.exponent -= 64;
  }
  int shift = std::countl_zero(x.limbs[3]);
  if (shift > 0) {
    for (std::size_t i = LIMBS - 1; i > 0; --i) x.limbs[i] = (x.limbs[i] << shift) | (x.limbs[i - 1] >> (64 - shift));
    x.limbs[0] <<= shift;
    x.exponent -= shift;
  }
  return x;
}

// limbs shifted right by count bits, the bits below dropped.
inline std::array<std::uint64_t, LIMBS> shifted_right(std::array<std::uint64_t, LIMBS> limbs, int count) {
  if (count >= SIGNIFICAND_BITS) return {};
  auto words = static_cast<std::size_t>(count / 64);
  int bits = count % 64;
  std::array<std::uint64_t, LIMBS> out{};
  for (std::size_t i = 0; i + words < LIMBS; ++i) {
    out[i] = limbs[i + words] >> bits;
    if (bits > 0 && i + words + 1 < LIMBS) out[i] |= limbs[i + words + 1] << (64 - bits);
  }
  return out;
}

inline wide from_double(double value) {
  if (value == 0.0) return wide{};
  int exponent;
  double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1), exact
  wide x;
  x.negative = value < 0;
  x.exponent = exponent;
  x.limbs[3] = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  return normalized(x);
}

inline wide times_power_of_two(wide x, int power) {
  if (!is_zero(x)) x.exponent += power;
  return x;
}

inline wide negated(wide x) {
  x.negative = !x.negative;
  return x;
}

// -1, 0 or 1 as |a| is below, equal to or above |b|.
inline int compare_magnitudes(const wide& a, const wide& b) {
  if (is_zero(a) || is_zero(b)) return is_zero(a) ? (is_zero(b) ? 0 : -1) : 1;
  if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
  for (std::size_t i = LIMBS; i-- > 0;)
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  return 0;
}

// a + b, the smaller aligned with its low bits dropped (an error below
// 2^-255 of the larger).
inline wide sum(wide a, wide b) {
  if (is_zero(a)) return b;
  if (is_zero(b)) return a;
  if (compare_magnitudes(a, b) < 0) std::swap(a, b);
  std::array<std::uint64_t, LIMBS> aligned = shifted_right(b.limbs, a.exponent - b.exponent);
  wide result;
  result.negative = a.negative;
  result.exponent = a.exponent;
  if (a.negative == b.negative) {
    unsigned __int128 carry = 0;
    for (std::size_t i = 0; i < LIMBS; ++i) {
      carry += static_cast<unsigned __int128>(a.limbs[i]) + aligned[i];
      result.limbs[i] = static_cast<std::uint64_t>(carry);
      carry >>= 64;
    }
    if (carry != 0) {
      result.limbs = shifted_right(result.limbs, 1);
      result.limbs[3] |= std::uint64_t{1} << 63;
      ++result.exponent;
    }
    return result;
  }
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < LIMBS; ++i) {
    unsigned __int128 difference = static_cast<unsigned __int128>(a.limbs[i]) - aligned[i] - borrow;
    result.limbs[i] = static_cast<std::uint64_t>(difference);
    borrow = (difference >> 64) != 0 ? 1 : 0;
  }
  return normalized(result);
}

inline wide difference(const wide& a, const wide& b) { return sum(a, negated(b)); }

// a * b, truncated to the significand (an error below 2^-254 relative).
inline wide product(const wide& a, const wide& b) {
  if (is_zero(a) || is_zero(b)) return wide{};
  std::array<std::uint64_t, 2 * LIMBS> full{};
  for (std::size_t i = 0; i < LIMBS; ++i) {
    unsigned __int128 carry = 0;
    for (std::size_t j = 0; j < LIMBS; ++j) {
      carry += static_cast<unsigned __int128>(a.limbs[i]) * b.limbs[j] + full[i + j];
      full[i + j] = static_cast<std::uint64_t>(carry);
      carry >>= 64;
    }
    full[i + LIMBS] = static_cast<std::uint64_t>(carry);
  }
  wide result;
  result.negative = a.negative != b.negative;
  result.exponent = a.exponent + b.exponent;
  if ((full[2 * LIMBS - 1] >> 63) == 0) {
    for (std::size_t i = 2 * LIMBS - 1; i > 0; --i) full[i] = (full[i] << 1) | (full[i - 1] >> 63);
    full[0] <<= 1;
    --result.exponent;
  }
  for (std::size_t i = 0; i < LIMBS; ++i) result.limbs[i] = full[i + LIMBS];
  return result;
}

// a / divisor for a small positive integer, truncated.
inline wide quotient(const wide& a, std::uint64_t divisor) {
  wide result = a;
  unsigned __int128 remainder = 0;
  for (std::size_t i = LIMBS; i-- > 0;) {
    unsigned __int128 current = (remainder << 64) | a.limbs[i];
    result.limbs[i] = static_cast<std::uint64_t>(current / divisor);
    remainder = current % divisor;
  }
  return normalized(result);
}

// ln 2 = sum over k >= 1 of 2^-k / k, to 260 terms.
inline const wide& ln2() {
  static const wide value = [] {
    wide total;
    wide one = from_double(1.0);
    for (int k = 1; k <= 260; ++k) total = sum(total, quotient(times_power_of_two(one, -k), static_cast<std::uint64_t>(k)));
    return total;
  }();
  return value;
}

constexpr int SQUARINGS = 24;

// e^x for |x| below about 750: x = k ln 2 + r, e^r from the Taylor series
// of r / 2^24 squared 24 times, times 2^k. Relative error below 2^-220.
inline wide exponential(const wide& x) {
  double approximate = std::ldexp(static_cast<double>(x.limbs[3]), x.exponent - 64);
  if (x.negative) approximate = -approximate;
  int k = static_cast<int>(std::lround(approximate / 0.6931471805599453));
  wide k_ln2 = product(from_double(static_cast<double>(k)), ln2());
  wide reduced = times_power_of_two(difference(x, k_ln2), -SQUARINGS);
  wide term = from_double(1.0);
  wide total = term;
  for (std::uint64_t n = 1; n <= 16; ++n) {
    term = quotient(product(term, reduced), n);
    total = sum(total, term);
  }
  for (int s = 0; s < SQUARINGS; ++s) total = product(total, total);
  return times_power_of_two(total, k);
}

// ln y for a positive double y, by Newton's method on e^L = y from the C
// library's value: L + y e^-L - 1, each step squaring the error. Error
// below 2^-200 relative plus 2^-240 absolute.
inline wide logarithm(double y) {
  wide value = from_double(std::log(y));
  wide target = from_double(y);
  wide one = from_double(1.0);
  for (int step = 0; step < 4; ++step)
    value = sum(value, difference(product(target, exponential(negated(value))), one));
  return value;
}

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
