// The 80-bit extended format held in two integers, with its classes, its
// NaN rules and the rounding of an exact result to the format. The pieces
// that the software extended arithmetic is built from.
#pragma once

#include <bit>
#include <cstdint>

namespace halvorne::soft {

// An extended value as the x87 lays it out in memory: the 64-bit
// significand with its explicit integer bit (bit 63), then the sign (bit 15)
// over the exponent biased by 16383 (bits 0-14). A finite nonzero value is
// significand * 2^(max(exponent, 1) - 16383 - 63): exponent 0 holds zero
// and the denormals, exponent 0x7FFF infinity (fraction 0) and the NaNs
// (bit 62 set: quiet, clear: signalling). Forms that no load or operation
// produces (unnormals, pseudo-denormals, pseudo-NaNs) are outside the
// contract of every routine here.
struct ext80 {
  std::uint64_t significand;
  std::uint16_t sign_exponent;
};

inline constexpr int EXPONENT_BIAS = 16383;
inline constexpr int EXPONENT_SPECIAL = 0x7FFF;
inline constexpr std::uint16_t SIGN_BIT = 0x8000;
inline constexpr std::uint64_t INTEGER_BIT = std::uint64_t{1} << 63;
inline constexpr std::uint64_t QUIET_BIT = std::uint64_t{1} << 62;
inline constexpr std::uint64_t HALF_OF_LAST_BIT = std::uint64_t{1} << 63;

// Exceptions that end the program, with the bits of the x87 status word,
// so that they compare directly with what the hardware reports.
inline constexpr unsigned RAISED_INVALID = 0x01;
inline constexpr unsigned RAISED_ZERO_DIVIDE = 0x04;
inline constexpr unsigned RAISED_OVERFLOW = 0x08;

// The default NaN of an invalid operation ("real indefinite").
inline constexpr ext80 INDEFINITE{INTEGER_BIT | QUIET_BIT, SIGN_BIT | EXPONENT_SPECIAL};

constexpr bool is_negative(ext80 x) { return (x.sign_exponent & SIGN_BIT) != 0; }

constexpr int exponent_field(ext80 x) { return x.sign_exponent & EXPONENT_SPECIAL; }

constexpr bool is_special(ext80 x) { return exponent_field(x) == EXPONENT_SPECIAL; }

constexpr bool is_nan(ext80 x) { return is_special(x) && (x.significand << 1) != 0; }

constexpr bool is_signalling(ext80 x) { return is_nan(x) && (x.significand & QUIET_BIT) == 0; }

constexpr bool is_infinite(ext80 x) { return is_special(x) && (x.significand << 1) == 0; }

constexpr bool is_zero(ext80 x) { return exponent_field(x) == 0 && x.significand == 0; }

// The exponent that scales a finite significand: exponent 0 counts as 1.
constexpr int scale_exponent(ext80 x) {
  int field = exponent_field(x);
  return field == 0 ? 1 : field;
}

constexpr ext80 with_fields(bool negative, int exponent, std::uint64_t significand) {
  return ext80{significand,
               static_cast<std::uint16_t>((negative ? SIGN_BIT : 0) | static_cast<unsigned>(exponent))};
}

constexpr ext80 signed_zero(bool negative) { return with_fields(negative, 0, 0); }

constexpr ext80 signed_infinity(bool negative) {
  return with_fields(negative, EXPONENT_SPECIAL, INTEGER_BIT);
}

constexpr ext80 with_sign(ext80 x, bool negative) {
  return with_fields(negative, exponent_field(x), x.significand);
}

constexpr ext80 quieted(ext80 nan) { return ext80{nan.significand | QUIET_BIT, nan.sign_exponent}; }

// The NaN that an operation with a NaN operand gives, as the x87 chooses
// it: a quiet NaN operand before a signalling one, of two NaNs of the same
// kind the one with the larger significand (the positive one when the
// significands are equal), returned quiet. A signalling operand raises
// invalid operation.
constexpr ext80 propagated_nan(ext80 a, ext80 b, unsigned& raised) {
  if (is_signalling(a) || is_signalling(b)) raised |= RAISED_INVALID;
  if (!is_nan(b)) return quieted(a);
  if (!is_nan(a)) return quieted(b);
  if (is_signalling(a) != is_signalling(b)) return is_signalling(a) ? b : a;
  if (a.significand != b.significand) return quieted(a.significand > b.significand ? a : b);
  return quieted(is_negative(a) ? b : a);
}

// The magnitude of a canonical value as one ordered key: exponent field,
// then significand.
constexpr unsigned __int128 magnitude_key(ext80 x) {
  return (static_cast<unsigned __int128>(exponent_field(x)) << 64) | x.significand;
}

// A nonzero finite value scaled so that its integer bit is set:
// value = significand * 2^(exponent - 16383 - 63), exponent below 1 for a
// denormal.
struct normalized {
  std::uint64_t significand;
  int exponent;
};

constexpr normalized normalize(ext80 x) {
  int leading_zeros = std::countl_zero(x.significand);
  return normalized{x.significand << leading_zeros, scale_exponent(x) - leading_zeros};
}

// kept:lost shifted right by count bits (count >= 1); every bit shifted out
// of lost is or-ed into its lowest bit, so that lost still tells below,
// at and above one half and whether it is zero.
constexpr void shift_right_sticky(std::uint64_t& kept, std::uint64_t& lost, int count) {
  unsigned __int128 both = (static_cast<unsigned __int128>(kept) << 64) | lost;
  if (count >= 128) {
    both = both != 0;
  } else {
    bool sticky = (both << (128 - count)) != 0;
    both = (both >> count) | static_cast<unsigned __int128>(sticky);
  }
  kept = static_cast<std::uint64_t>(both >> 64);
  lost = static_cast<std::uint64_t>(both);
}

// Rounds (significand + lost / 2^64) * 2^(exponent - 16383 - 63), with the
// integer bit of significand set, to the extended format: to nearest, ties
// to even, on the 64-bit significand. Below the normal range the value is
// first denormalised, then rounded (underflow masked: a denormal or zero,
// nothing raised). Above it, overflow is raised and the result is infinity.
constexpr ext80 rounded_extended(bool negative, int exponent, std::uint64_t significand,
                                 std::uint64_t lost, unsigned& raised) {
  if (exponent <= 0) {
    shift_right_sticky(significand, lost, 1 - exponent);
    exponent = 0;
  }
  bool round_up = lost > HALF_OF_LAST_BIT || (lost == HALF_OF_LAST_BIT && (significand & 1));
  if (round_up) {
    ++significand;
    if (significand == 0) {
      significand = INTEGER_BIT;
      ++exponent;
    } else if (exponent == 0 && significand == INTEGER_BIT) {
      exponent = 1;
    }
  }
  if (exponent >= EXPONENT_SPECIAL) {
    raised |= RAISED_OVERFLOW;
    return signed_infinity(negative);
  }
  return with_fields(negative, exponent, significand);
}

// The exact value wide * 2^(scale), wide nonzero, rounded to the extended
// format: normalised to its leading bit, then rounded as above.
constexpr ext80 rounded_wide(bool negative, int scale, unsigned __int128 wide, unsigned& raised) {
  int high_zeros = std::countl_zero(static_cast<std::uint64_t>(wide >> 64));
  int leading_zeros = high_zeros < 64 ? high_zeros
                                      : 64 + std::countl_zero(static_cast<std::uint64_t>(wide));
  wide <<= leading_zeros;
  return rounded_extended(negative, scale - leading_zeros + EXPONENT_BIAS + 127,
                          static_cast<std::uint64_t>(wide >> 64), static_cast<std::uint64_t>(wide),
                          raised);
}

// significand rounded to nearest even after dropping its low drop bits
// (drop >= 1); the result may carry into the bit above the kept ones.
constexpr std::uint64_t rounded_shift(std::uint64_t significand, int drop) {
  if (drop > 64) return 0;
  if (drop == 64) return significand > HALF_OF_LAST_BIT ? 1 : 0;
  std::uint64_t kept = significand >> drop;
  std::uint64_t lost = significand & ((std::uint64_t{1} << drop) - 1);
  std::uint64_t half = std::uint64_t{1} << (drop - 1);
  return kept + ((lost > half || (lost == half && (kept & 1))) ? 1 : 0);
}

}  // namespace halvorne::soft
