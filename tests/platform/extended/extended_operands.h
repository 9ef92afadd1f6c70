// Seeded operands for the software extended arithmetic, of every class
// and weighted towards where rounding is delicate: random bit patterns of
// floats and doubles, values at the edges of the float, double and
// extended ranges, significands with long runs of ones and zeros (ties and
// carries at the rounding bit), pairs that cancel. Portable: no x87 here.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/extended/soft_extended.h"

namespace halvorne::extended_agreement {

using soft::ext80;

// splitmix64: small, seedable, and every seed gives a good stream.
class random_bits {
 public:
  explicit random_bits(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in 0..bound-1.
  int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
  // A number in first..last.
  int between(int first, int last) { return first + below(last - first + 1); }
  bool coin() { return (next() & 1) != 0; }

 private:
  std::uint64_t state_;
};

// 64 bits with long runs: all zeros or all ones with a few ranges flipped,
// or uniformly random, or random in the top bits only.
inline std::uint64_t patterned_bits(random_bits& random) {
  switch (random.below(4)) {
    case 0:
      return random.next();
    case 1: {
      std::uint64_t bits = random.next();
      return bits & ~((std::uint64_t{1} << random.below(64)) - 1);
    }
    default: {
      std::uint64_t bits = random.coin() ? ~std::uint64_t{0} : 0;
      int flips = random.between(1, 4);
      for (int f = 0; f < flips; ++f) {
        int low = random.below(64);
        int length = random.between(1, 64 - low);
        std::uint64_t range = length == 64 ? ~std::uint64_t{0}
                                           : ((std::uint64_t{1} << length) - 1) << low;
        bits ^= range;
      }
      return bits;
    }
  }
}

// Each draw is a statement of its own, so that every compiler takes them in
// the same order and a seed gives the same operands on every machine.
inline ext80 finite_with_exponent(random_bits& random, int exponent) {
  bool negative = random.coin();
  return soft::with_fields(negative, exponent, soft::INTEGER_BIT | patterned_bits(random));
}

// A canonical extended value of any class, weighted towards the edges.
inline ext80 random_extended(random_bits& random) {
  constexpr int BIAS = soft::EXPONENT_BIAS;
  bool negative = random.coin();
  switch (random.below(32)) {
    case 0:
      return soft::signed_zero(negative);
    case 1:
      return soft::signed_infinity(negative);
    case 2:
      return soft::with_fields(negative, soft::EXPONENT_SPECIAL,
                               soft::INTEGER_BIT | soft::QUIET_BIT | patterned_bits(random));
    case 3: {
      std::uint64_t payload = patterned_bits(random) & (soft::QUIET_BIT - 1);
      return soft::with_fields(negative, soft::EXPONENT_SPECIAL,
                               soft::INTEGER_BIT | (payload == 0 ? 1 : payload));
    }
    case 4:
    case 5: {
      std::uint64_t denormal = patterned_bits(random) >> 1;
      denormal >>= random.below(63);
      return soft::with_fields(negative, 0, denormal == 0 ? 1 : denormal);
    }
    case 6:
    case 7:
      return finite_with_exponent(random, random.between(1, 70));
    case 8:
    case 9:
      return finite_with_exponent(random, soft::EXPONENT_SPECIAL - random.between(1, 70));
    case 10:
    case 11:
    case 12:
    case 13:
      return finite_with_exponent(random, BIAS + random.between(-160, 130));
    case 14:
    case 15:
    case 16:
    case 17:
      return finite_with_exponent(random, BIAS + random.between(-1090, 1030));
    default:
      return finite_with_exponent(random, random.between(1, soft::EXPONENT_SPECIAL - 1));
  }
}

// A second operand for a: unrelated, or close to a in exponent (alignment
// by a few bits, cancellation), or a itself with its sign or last bits
// changed (exact cancellation, one-ulp differences).
inline ext80 partner_for(random_bits& random, ext80 a) {
  if (soft::is_special(a) || soft::is_zero(a) || random.below(3) == 0) return random_extended(random);
  switch (random.below(4)) {
    case 0:
      return random.coin() ? a : soft::negated(a);
    case 1: {
      ext80 b = a;
      b.significand = (b.significand + static_cast<std::uint64_t>(random.between(-3, 3))) | (soft::exponent_field(a) ? soft::INTEGER_BIT : 0);
      return random.coin() ? b : soft::negated(b);
    }
    default: {
      int exponent = soft::exponent_field(a) + random.between(-70, 70);
      if (exponent < 1 || exponent >= soft::EXPONENT_SPECIAL) return random_extended(random);
      return finite_with_exponent(random, exponent);
    }
  }
}

inline float float_from_bits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline double double_from_bits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A float: uniformly random bits, or with runs, or from the top and bottom
// of the range.
inline float random_float(random_bits& random) {
  std::uint64_t bits = random.coin() ? random.next() : patterned_bits(random);
  auto low = static_cast<std::uint32_t>(bits);
  if (random.below(4) == 0) {
    std::uint32_t exponent = random.coin() ? static_cast<std::uint32_t>(random.between(0, 3))
                                           : static_cast<std::uint32_t>(random.between(251, 255));
    low = (low & 0x807FFFFFu) | (exponent << 23);
  }
  return float_from_bits(low);
}

inline double random_double(random_bits& random) {
  std::uint64_t bits = random.coin() ? random.next() : patterned_bits(random);
  if (random.below(4) == 0) {
    std::uint64_t exponent = random.coin() ? static_cast<std::uint64_t>(random.between(0, 3))
                                           : static_cast<std::uint64_t>(random.between(2043, 2047));
    bits = (bits & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
  }
  return double_from_bits(bits);
}

// An extended value near the float or double range, where the stores
// round to denormals, overflow or tie at the format's last bit.
inline ext80 random_store_operand(random_bits& random) {
  constexpr int BIAS = soft::EXPONENT_BIAS;
  switch (random.below(4)) {
    case 0:
      return finite_with_exponent(random, BIAS + random.between(-152, -120));
    case 1:
      return finite_with_exponent(random, BIAS + random.between(120, 130));
    case 2:
      return finite_with_exponent(random, BIAS + random.between(-1078, -1015));
    default:
      return random.coin() ? finite_with_exponent(random, BIAS + random.between(1015, 1026))
                           : random_extended(random);
  }
}

}  // namespace halvorne::extended_agreement
