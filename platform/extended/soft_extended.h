// Extended-precision arithmetic in software, operation by operation as the
// x87 does it with precision control at 64 bits, rounding to nearest and
// underflow masked. Each routine returns its result and or-s the exceptions
// that would trap (invalid operation, division by zero, overflow) into
// raised; nothing here ends the program (see soft_extended_trapped.h).
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "platform/extended/ext80.h"

namespace halvorne::soft {

// --- Loads: exact; a signalling NaN raises invalid and arrives quiet. ---

// A binary format's NaN or infinity: the fraction moved under the integer bit.
constexpr ext80 widened_special(bool negative, std::uint64_t fraction_at_top, unsigned& raised) {
  ext80 widened = with_fields(negative, EXPONENT_SPECIAL, INTEGER_BIT | fraction_at_top);
  if (is_signalling(widened)) {
    raised |= RAISED_INVALID;
    return quieted(widened);
  }
  return widened;
}

// A float as extended (fld of a single-precision operand).
constexpr ext80 from_float(float value, unsigned& raised) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  bool negative = (bits >> 31) != 0;
  int exponent = static_cast<int>((bits >> 23) & 0xFF);
  std::uint64_t fraction = bits & 0x7FFFFF;
  if (exponent == 0xFF) return widened_special(negative, fraction << 40, raised);
  if (exponent != 0) return with_fields(negative, exponent - 127 + EXPONENT_BIAS, INTEGER_BIT | fraction << 40);
  if (fraction == 0) return signed_zero(negative);
  int leading_zeros = std::countl_zero(fraction);
  return with_fields(negative, EXPONENT_BIAS - 86 - leading_zeros, fraction << leading_zeros);
}

// A double as extended (fld of a double-precision operand).
constexpr ext80 from_double(double value, unsigned& raised) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  bool negative = (bits >> 63) != 0;
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
  if (exponent == 0x7FF) return widened_special(negative, fraction << 11, raised);
  if (exponent != 0)
    return with_fields(negative, exponent - 1023 + EXPONENT_BIAS, INTEGER_BIT | fraction << 11);
  if (fraction == 0) return signed_zero(negative);
  int leading_zeros = std::countl_zero(fraction);
  return with_fields(negative, EXPONENT_BIAS - 1011 - leading_zeros, fraction << leading_zeros);
}

// An integer as extended (fild); zero is +0.
constexpr ext80 from_integer(std::int64_t value) {
  if (value == 0) return signed_zero(false);
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  int leading_zeros = std::countl_zero(magnitude);
  return with_fields(value < 0, EXPONENT_BIAS + 63 - leading_zeros, magnitude << leading_zeros);
}

// --- Sign operations: no exception, NaNs included (fabs, fchs). ---

constexpr ext80 magnitude(ext80 x) { return with_sign(x, false); }

constexpr ext80 negated(ext80 x) { return with_sign(x, !is_negative(x)); }

// --- Addition and subtraction ---

// |a| + |b| with the sign negative, for finite nonzero a and b with
// |a| >= |b|: b aligned to a with what it loses kept in lost, one bit more
// on a carry out of the significand.
constexpr ext80 magnitude_sum(bool negative, ext80 a, ext80 b, unsigned& raised) {
  int exponent = scale_exponent(a);
  std::uint64_t aligned = b.significand;
  std::uint64_t lost = 0;
  int distance = exponent - scale_exponent(b);
  if (distance >= 64) {
    shift_right_sticky(aligned, lost, distance);
  } else if (distance > 0) {
    lost = aligned << (64 - distance);
    aligned >>= distance;
  }
  std::uint64_t significand = a.significand + aligned;
  if (significand < aligned) {
    lost = (significand << 63) | (lost >> 1) | (lost & 1);
    significand = (significand >> 1) | INTEGER_BIT;
    ++exponent;
  } else if ((significand & INTEGER_BIT) == 0) {
    return with_fields(negative, 0, significand);  // two denormals: exact, a denormal
  }
  return rounded_extended(negative, exponent, significand, lost, raised);
}

// a + b where b counts with the sign b_negative. Infinities of opposite
// signs raise invalid; an exact zero sum is +0 unless both terms are -0.
constexpr ext80 signed_sum(ext80 a, ext80 b, bool b_negative, unsigned& raised) {
  if (is_special(a) || is_special(b)) {
    if (is_nan(a) || is_nan(b)) return propagated_nan(a, b, raised);
    if (!is_special(b)) return a;
    if (!is_special(a)) return signed_infinity(b_negative);
    if (is_negative(a) == b_negative) return a;
    raised |= RAISED_INVALID;
    return INDEFINITE;
  }
  bool a_negative = is_negative(a);
  if (is_zero(b)) return is_zero(a) ? signed_zero(a_negative && b_negative) : a;
  if (is_zero(a)) return with_sign(b, b_negative);
  if (magnitude_key(a) < magnitude_key(b)) {
    std::swap(a, b);
    std::swap(a_negative, b_negative);
  }
  if (a_negative == b_negative) return magnitude_sum(a_negative, a, b, raised);
  // |a| > |b| or equal; the significands sit at bits 126..63 and the 63
  // bits below keep what b loses, enough for the cancellation.
  int larger_exponent = scale_exponent(a);
  unsigned __int128 larger = static_cast<unsigned __int128>(a.significand) << 63;
  std::uint64_t smaller_high = b.significand >> 1;
  std::uint64_t smaller_low = b.significand << 63;
  int distance = larger_exponent - scale_exponent(b);
  if (distance > 0) shift_right_sticky(smaller_high, smaller_low, distance);
  unsigned __int128 smaller = (static_cast<unsigned __int128>(smaller_high) << 64) | smaller_low;
  unsigned __int128 difference = larger - smaller;
  if (difference == 0) return signed_zero(false);
  return rounded_wide(a_negative, larger_exponent - EXPONENT_BIAS - 126, difference, raised);
}

constexpr ext80 add(ext80 a, ext80 b, unsigned& raised) {
  return signed_sum(a, b, is_negative(b), raised);
}

constexpr ext80 subtract(ext80 a, ext80 b, unsigned& raised) {
  return signed_sum(a, b, !is_negative(b), raised);
}

// --- Multiplication and division ---

// a * b; zero times infinity raises invalid.
constexpr ext80 multiply(ext80 a, ext80 b, unsigned& raised) {
  bool negative = is_negative(a) != is_negative(b);
  if (is_special(a) || is_special(b)) {
    if (is_nan(a) || is_nan(b)) return propagated_nan(a, b, raised);
    if (is_zero(a) || is_zero(b)) {
      raised |= RAISED_INVALID;
      return INDEFINITE;
    }
    return signed_infinity(negative);
  }
  if (is_zero(a) || is_zero(b)) return signed_zero(negative);
  unsigned __int128 product = static_cast<unsigned __int128>(a.significand) * b.significand;
  int scale = scale_exponent(a) + scale_exponent(b) - 2 * EXPONENT_BIAS - 126;
  return rounded_wide(negative, scale, product, raised);
}

// The quotient of two significands with their integer bits set, as 64
// bits and the lost part: 2^63 <= quotient < 2^64, and halved (is_reduced)
// when the dividend is the smaller one. lost keeps only where the remainder
// lies against one half, which is all the rounding (denormalised or not)
// needs.
struct significand_quotient {
  std::uint64_t quotient;
  std::uint64_t lost;
  bool is_reduced;
};

constexpr significand_quotient divided_significands(std::uint64_t dividend, std::uint64_t divisor) {
  bool is_reduced = dividend < divisor;
  unsigned __int128 wide = static_cast<unsigned __int128>(dividend) << (is_reduced ? 64 : 63);
  auto quotient = static_cast<std::uint64_t>(wide / divisor);
  std::uint64_t remainder = static_cast<std::uint64_t>(wide) - quotient * divisor;
  std::uint64_t lost = 0;
  if (remainder != 0) {
    std::uint64_t rest = divisor - remainder;
    lost = remainder > rest ? HALF_OF_LAST_BIT | 1 : remainder == rest ? HALF_OF_LAST_BIT : 1;
  }
  return significand_quotient{quotient, lost, is_reduced};
}

// a / b; 0 / 0 and infinity / infinity raise invalid, a finite nonzero a
// over zero raises division by zero (and gives infinity).
constexpr ext80 divide(ext80 a, ext80 b, unsigned& raised) {
  bool negative = is_negative(a) != is_negative(b);
  if (is_special(a) || is_special(b)) {
    if (is_nan(a) || is_nan(b)) return propagated_nan(a, b, raised);
    if (is_special(a) && is_special(b)) {
      raised |= RAISED_INVALID;
      return INDEFINITE;
    }
    return is_special(a) ? signed_infinity(negative) : signed_zero(negative);
  }
  if (is_zero(b)) {
    raised |= is_zero(a) ? RAISED_INVALID : RAISED_ZERO_DIVIDE;
    return is_zero(a) ? INDEFINITE : signed_infinity(negative);
  }
  if (is_zero(a)) return signed_zero(negative);
  normalized dividend = normalize(a);
  normalized divisor = normalize(b);
  significand_quotient q = divided_significands(dividend.significand, divisor.significand);
  int exponent = dividend.exponent - divisor.exponent + EXPONENT_BIAS - (q.is_reduced ? 1 : 0);
  return rounded_extended(negative, exponent, q.quotient, q.lost, raised);
}

// --- Square root ---

// The integer square root of n and what is left over: root = floor(sqrt(n)),
// rest = n - root^2, one result bit per step.
struct integer_root {
  unsigned __int128 root;
  unsigned __int128 rest;
};

constexpr integer_root integer_square_root(unsigned __int128 n) {
  unsigned __int128 root = 0;
  unsigned __int128 bit = static_cast<unsigned __int128>(1) << 126;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return integer_root{root, n};
}

// The square root of x (fsqrt): a NaN propagated, +-0 and +infinity as
// they are, anything else negative raises invalid. A finite positive x is
// significand * 2^scale; shifted left by 63 or 64 bits so that the scale
// left over is even, its integer root has exactly 64 bits, and the rest
// says which way to round (never a tie: (root + 1/2)^2 is not an integer).
// The result is always normal.
constexpr ext80 square_root(ext80 x, unsigned& raised) {
  if (is_nan(x)) return propagated_nan(x, x, raised);
  if (is_zero(x)) return x;
  if (is_negative(x)) {
    raised |= RAISED_INVALID;
    return INDEFINITE;
  }
  if (is_special(x)) return x;
  normalized n = normalize(x);
  int scale = n.exponent - EXPONENT_BIAS - 63;
  int shift = (scale - 63) % 2 == 0 ? 63 : 64;
  integer_root r = integer_square_root(static_cast<unsigned __int128>(n.significand) << shift);
  auto significand = static_cast<std::uint64_t>(r.root);
  int exponent = (scale - shift) / 2 + 63 + EXPONENT_BIAS;
  if (r.rest > r.root) {
    ++significand;
    if (significand == 0) {
      significand = INTEGER_BIT;
      ++exponent;
    }
  }
  return with_fields(false, exponent, significand);
}

// --- Comparison ---

enum class ordering { less, equal, greater, unordered };

// The order of a and b; zeros of either sign are equal. A NaN operand
// gives unordered and raises invalid if it is signalling, or, when
// quiet_nan_signals (the relational comparisons, fcomi), if it is any NaN.
// Equality tests use quiet_nan_signals = false (fucomi).
constexpr ordering compare(ext80 a, ext80 b, bool quiet_nan_signals, unsigned& raised) {
  if (is_nan(a) || is_nan(b)) {
    if (quiet_nan_signals || is_signalling(a) || is_signalling(b)) raised |= RAISED_INVALID;
    return ordering::unordered;
  }
  if (is_zero(a) && is_zero(b)) return ordering::equal;
  bool a_negative = is_negative(a);
  if (a_negative != is_negative(b)) return a_negative ? ordering::less : ordering::greater;
  unsigned __int128 a_key = magnitude_key(a);
  unsigned __int128 b_key = magnitude_key(b);
  if (a_key == b_key) return ordering::equal;
  return (a_key < b_key) != a_negative ? ordering::less : ordering::greater;
}

// --- Stores: rounding to a binary format ---

// A binary interchange format: its stored fraction bits and exponent bits.
struct binary_format {
  int fraction_bits;
  int exponent_bits;
  constexpr int bias() const { return (1 << (exponent_bits - 1)) - 1; }
  constexpr int infinite_exponent() const { return (1 << exponent_bits) - 1; }
  constexpr std::uint64_t infinite_bits() const {
    return static_cast<std::uint64_t>(infinite_exponent()) << fraction_bits;
  }
};

inline constexpr binary_format SINGLE_FORMAT{23, 8};
inline constexpr binary_format DOUBLE_FORMAT{52, 11};

// A finite nonzero extended value rounded to nearest even in format, as
// the format's bits without the sign; a result at or above infinity's bits
// has overflowed. Below the normal range the value is denormalised, then
// rounded.
constexpr std::uint64_t rounded_binary(ext80 x, binary_format format) {
  normalized n = normalize(x);
  int exponent = n.exponent - EXPONENT_BIAS + format.bias();
  if (exponent >= format.infinite_exponent()) return format.infinite_bits();
  int drop = 63 - format.fraction_bits;
  if (exponent >= 1)
    return (static_cast<std::uint64_t>(exponent - 1) << format.fraction_bits) +
           rounded_shift(n.significand, drop);
  return rounded_shift(n.significand, drop + 1 - exponent);
}

// The store of x into format, as its bits: a NaN kept with the top bits
// of its fraction and made quiet, infinity and zero as they are, the rest
// rounded. A signalling NaN raises invalid, a rounded result beyond the
// format's largest finite value overflow (and is infinity).
constexpr std::uint64_t stored_bits(ext80 x, binary_format format, unsigned& raised) {
  std::uint64_t sign = static_cast<std::uint64_t>(is_negative(x))
                       << (format.fraction_bits + format.exponent_bits);
  if (is_special(x)) {
    if (is_infinite(x)) return sign | format.infinite_bits();
    if (is_signalling(x)) raised |= RAISED_INVALID;
    return sign | format.infinite_bits() |
           ((quieted(x).significand << 1) >> (64 - format.fraction_bits));
  }
  if (is_zero(x)) return sign;
  std::uint64_t magnitude_bits = rounded_binary(x, format);
  if (magnitude_bits >= format.infinite_bits()) {
    raised |= RAISED_OVERFLOW;
    return sign | format.infinite_bits();
  }
  return sign | magnitude_bits;
}

// x rounded to single precision (fstp to a 32-bit operand).
constexpr float to_float(ext80 x, unsigned& raised) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(stored_bits(x, SINGLE_FORMAT, raised)));
}

// x rounded to double precision (fstp to a 64-bit operand).
constexpr double to_double(ext80 x, unsigned& raised) {
  return std::bit_cast<double>(stored_bits(x, DOUBLE_FORMAT, raised));
}

}  // namespace halvorne::soft
