// A small binary floating-point type with a 256-bit significand, for values
// of the exponential and logarithm far beyond a double's precision: the
// slow path that decides their rounding when the fast one cannot. Every
// operation truncates; its error is bounded far below what rounding to a
// double needs. Integer arithmetic and exact conversions only, so the
// results are the same on every machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace halvorne::wide_real {

constexpr std::size_t LIMBS = 4;
constexpr int SIGNIFICAND_BITS = 64 * static_cast<int>(LIMBS);

// sign * significand * 2^(exponent - 256); a nonzero significand has its
// top bit (limb 3, bit 63) set; zero has all limbs zero.
struct wide {
  bool negative = false;
  int exponent = 0;
  std::array<std::uint64_t, LIMBS> limbs{};  // limbs[3] most significant
};

bool is_zero(const wide& x);
// The finite double value exactly.
wide from_double(double value);
// The double nearest to x (ties to even), through the denormals; zero below
// half the smallest denormal. A magnitude that rounds to 2^1024 or more
// gives an infinity, raising overflow as an arithmetic operation would.
double nearest_double(const wide& x);
wide times_power_of_two(wide x, int power);
wide negated(wide x);
// -1, 0 or 1 as |a| is below, equal to or above |b|.
int compare_magnitudes(const wide& a, const wide& b);
// a + b, the smaller aligned with its low bits dropped (an error below
// 2^-255 of the larger).
wide sum(wide a, wide b);
wide difference(const wide& a, const wide& b);
// a * b, truncated to the significand (an error below 2^-254 relative).
wide product(const wide& a, const wide& b);
// a / divisor for a positive integer divisor, truncated.
wide quotient(const wide& a, std::uint64_t divisor);
// ln 2 from its series, the sum over k >= 1 of 2^-k / k, to 260 terms.
const wide& ln2();
// e^x for |x| below about 750: x = k ln 2 + r, e^r from the Taylor series
// of r / 2^24 squared 24 times, times 2^k. Relative error below 2^-220.
wide exponential(const wide& x);
// ln y for a positive finite double y, by Newton's method on e^L = y from
// start, a double within a few units in the last place of ln y:
// L + y e^-L - 1, each step squaring the error. Four steps give an error
// below 2^-200 relative plus 2^-240 absolute.
wide logarithm(double y, double start);

}  // namespace halvorne::wide_real
