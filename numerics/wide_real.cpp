// The 256-bit floating-point type: its operations, ln 2, e^x and ln y.
#include "numerics/wide_real.h"

#include <bit>
#include <cmath>
#include <algorithm>
#include <utility>

namespace halvorne::wide_real {
namespace {

// Shifts the significand left until its top bit is set (zero stays zero).
wide normalized(wide x) {
  // Zero has no top bit to find, so without this return the loop below would never end. The result
  // is plain positive zero.
  if (is_zero(x)) return wide{};
  // Whole limbs move first, which keeps the bit shift below 64. Each limb moved up multiplies the
  // significand by 2^64, so the exponent drops by 64 and the value stays the same.
  while (x.limbs[3] == 0) {
    for (std::size_t i = LIMBS - 1; i > 0; --i) x.limbs[i] = x.limbs[i - 1];
    x.limbs[0] = 0;
    x.exponent -= 64;
  }
  int shift = std::countl_zero(x.limbs[3]);
  // A shift of 0 must be skipped, because the carry-in from the limb below would then shift by 64,
  // which is undefined.
  if (shift > 0) {
    for (std::size_t i = LIMBS - 1; i > 0; --i) x.limbs[i] = (x.limbs[i] << shift) | (x.limbs[i - 1] >> (64 - shift));
    x.limbs[0] <<= shift;
    x.exponent -= shift;
  }
  return x;
}

// limbs shifted right by count bits, the bits below dropped.
std::array<std::uint64_t, LIMBS> shifted_right(std::array<std::uint64_t, LIMBS> limbs, int count) {
  if (count >= SIGNIFICAND_BITS) return {};
  auto words = static_cast<std::size_t>(count / 64);
  int bits = count % 64;
  std::array<std::uint64_t, LIMBS> out{};
  for (std::size_t i = 0; i + words < LIMBS; ++i) {
    out[i] = limbs[i + words] >> bits;
    // For count 70, words is 1 and bits is 6, so out[0] takes limbs[1] >> 6 and the low six bits
    // of limbs[2] at its top. With bits at 0 the left shift would be by 64, hence the test.
    if (bits > 0 && i + words + 1 < LIMBS) out[i] |= limbs[i + words + 1] << (64 - bits);
  }
  return out;
}

}  // namespace

bool is_zero(const wide& x) { return (x.limbs[0] | x.limbs[1] | x.limbs[2] | x.limbs[3]) == 0; }

wide from_double(double value) {
  if (value == 0.0) return wide{};
  int exponent;
  double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1), exact
  wide x;
  x.negative = value < 0;
  x.exponent = exponent;
  // The fraction has at most 53 significant bits, so scaling by 2^64 gives an exact integer with
  // bit 63 set. For 1.0 the fraction is 0.5, the exponent 1 and the limb 2^63.
  x.limbs[3] = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  return normalized(x);
}

double nearest_double(const wide& x) {
  if (is_zero(x)) return x.negative ? -0.0 : 0.0;
  // x lies in [2^(exponent-1), 2^exponent): its bits from there down to
  // 2^-1074 are the ones a double can hold, at most 53 of them.
  int kept_bits = std::min(53, x.exponent + 1074);
  double magnitude = 0.0;
  // A negative count means x is below 2^-1075, half the smallest denormal, and the magnitude stays
  // zero. At a count of 0 nothing is kept, but rounding can still carry up to 2^-1074; exactly
  // 2^-1075 is a tie and goes to zero.
  if (kept_bits >= 0) {
    int dropped = SIGNIFICAND_BITS - kept_bits;
    std::uint64_t kept = kept_bits == 0 ? 0 : x.limbs[3] >> (64 - kept_bits);
    // The first dropped bit, and whether any bit below it is set.
    auto bit_at = [&](int position) {  // position counted from the bottom
      return (x.limbs[static_cast<std::size_t>(position / 64)] >> (position % 64)) & 1u;
    };
    bool half = bit_at(dropped - 1) != 0;
    bool below_half = false;
    for (int position = 0; position < dropped - 1 && !below_half; ++position) below_half = bit_at(position) != 0;
    // Rounding up may carry kept to 2^53, which a double still holds exactly, so no renormalising
    // is needed.
    if (half && (below_half || (kept & 1u) != 0)) ++kept;
    // kept * 2^(exponent - kept_bits) is a double (or 2^1024, which the
    // product below turns into an overflow); two factors keep each normal.
    int scale = x.exponent - kept_bits;
    magnitude = static_cast<double>(kept) * std::ldexp(1.0, scale / 2) * std::ldexp(1.0, scale - scale / 2);
  }
  return x.negative ? -magnitude : magnitude;
}

wide times_power_of_two(wide x, int power) {
  if (!is_zero(x)) x.exponent += power;
  return x;
}

wide negated(wide x) {
  x.negative = !x.negative;
  return x;
}

int compare_magnitudes(const wide& a, const wide& b) {
  // The exponent of a zero means nothing, so zeros are settled before exponents are compared.
  if (is_zero(a) || is_zero(b)) return is_zero(a) ? (is_zero(b) ? 0 : -1) : 1;
  if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
  for (std::size_t i = LIMBS; i-- > 0;)
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  return 0;
}

wide sum(wide a, wide b) {
  if (is_zero(a)) return b;
  if (is_zero(b)) return a;
  // With the larger magnitude in a, the alignment shift is never negative, the subtraction never
  // borrows out of the top limb, and the result takes the sign of a.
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
    // For 1 + 1 both significands are 2^255: the limbs come out zero with a carry, the top bit is
    // put back and the exponent goes from 1 to 2.
    if (carry != 0) {
      result.limbs = shifted_right(result.limbs, 1);
      result.limbs[3] |= std::uint64_t{1} << 63;
      ++result.exponent;
    }
    return result;
  }
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < LIMBS; ++i) {
    // A negative difference wraps around in 128 bits and leaves the high half nonzero, which marks
    // the borrow.
    unsigned __int128 difference = static_cast<unsigned __int128>(a.limbs[i]) - aligned[i] - borrow;
    result.limbs[i] = static_cast<std::uint64_t>(difference);
    borrow = (difference >> 64) != 0 ? 1 : 0;
  }
  // Cancellation can clear many leading bits; equal magnitudes end as positive zero.
  return normalized(result);
}

wide difference(const wide& a, const wide& b) { return sum(a, negated(b)); }

wide product(const wide& a, const wide& b) {
  if (is_zero(a) || is_zero(b)) return wide{};
  std::array<std::uint64_t, 2 * LIMBS> full{};
  for (std::size_t i = 0; i < LIMBS; ++i) {
    unsigned __int128 carry = 0;
    for (std::size_t j = 0; j < LIMBS; ++j) {
      // This cannot overflow: (2^64-1)^2 plus two values of at most 2^64-1 is at most 2^128-1.
      carry += static_cast<unsigned __int128>(a.limbs[i]) * b.limbs[j] + full[i + j];
      full[i + j] = static_cast<std::uint64_t>(carry);
      carry >>= 64;
    }
    full[i + LIMBS] = static_cast<std::uint64_t>(carry);
  }
  wide result;
  result.negative = a.negative != b.negative;
  result.exponent = a.exponent + b.exponent;
  // Two significands in [1/2, 1) multiply to at least 1/4, so one shift is enough. It is done on
  // the full product so that the bit moved in is a real one.
  if ((full[2 * LIMBS - 1] >> 63) == 0) {
    for (std::size_t i = 2 * LIMBS - 1; i > 0; --i) full[i] = (full[i] << 1) | (full[i - 1] >> 63);
    full[0] <<= 1;
    --result.exponent;
  }
  for (std::size_t i = 0; i < LIMBS; ++i) result.limbs[i] = full[i + LIMBS];
  return result;
}

wide quotient(const wide& a, std::uint64_t divisor) {
  wide result = a;
  unsigned __int128 remainder = 0;
  for (std::size_t i = LIMBS; i-- > 0;) {
    // Long division from the top limb: the remainder is below the divisor, so each partial
    // quotient fits in 64 bits.
    unsigned __int128 current = (remainder << 64) | a.limbs[i];
    result.limbs[i] = static_cast<std::uint64_t>(current / divisor);
    remainder = current % divisor;
  }
  return normalized(result);
}

const wide& ln2() {
  static const wide value = [] {
    wide total;
    wide one = from_double(1.0);
    for (int k = 1; k <= 260; ++k) total = sum(total, quotient(times_power_of_two(one, -k), static_cast<std::uint64_t>(k)));
    return total;
  }();
  return value;
}

constexpr int SQUARINGS = 24;

wide exponential(const wide& x) {
  double approximate = std::ldexp(static_cast<double>(x.limbs[3]), x.exponent - 64);
  if (x.negative) approximate = -approximate;
  // For x = 10, 14.43 rounds to k = 14 and leaves a remainder of about 0.296. A k off by one near
  // a halfway point does no harm, since the remainder is taken from the same k.
  int k = static_cast<int>(std::lround(approximate / 0.6931471805599453));
  wide k_ln2 = product(from_double(static_cast<double>(k)), ln2());
  // The remainder is at most about 0.35, so after scaling it is below 2^-25 and 16 Taylor terms go
  // past the 256 bits.
  wide reduced = times_power_of_two(difference(x, k_ln2), -SQUARINGS);
  wide term = from_double(1.0);
  wide total = term;
  for (std::uint64_t n = 1; n <= 16; ++n) {
    term = quotient(product(term, reduced), n);
    total = sum(total, term);
  }
  // Each squaring undoes one halving of the argument and doubles the relative error, so the loop
  // costs about 24 bits.
  for (int s = 0; s < SQUARINGS; ++s) total = product(total, total);
  return times_power_of_two(total, k);
}

wide logarithm(double y, double start) {
  wide value = from_double(start);
  wide target = from_double(y);
  wide one = from_double(1.0);
  for (int step = 0; step < 4; ++step)
    value = sum(value, difference(product(target, exponential(negated(value))), one));
  return value;
}

}  // namespace halvorne::wide_real
