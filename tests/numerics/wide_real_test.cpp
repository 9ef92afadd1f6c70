// The 256-bit type: its exponential and logarithm against constants whose
// correctly rounded doubles are known (e, 1/e, ln 2, ln 10), the verdict on
// the neighbours of those doubles, and its rounding to the nearest double.
#include "tests/numerics/wide_reference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace halvorne::wide_reference {
namespace {

struct known_value {
  const char* name;
  wide (*reference)();
  double correctly_rounded;
};

// The nearest doubles to e, 1/e, ln 2 and ln 10 (their decimal expansions:
// 2.71828182845904523536..., 0.36787944117144232159..., 0.69314718055994530941...,
// 2.30258509299404568401...).
const known_value KNOWN[] = {
    {"e", [] { return exponential(from_double(1.0)); }, 0x1.5bf0a8b145769p+1},
    {"1/e", [] { return exponential(from_double(-1.0)); }, 0x1.78b56362cef38p-2},
    {"ln 2", [] { return logarithm(2.0); }, 0x1.62e42fefa39efp-1},
    {"ln 10", [] { return logarithm(10.0); }, 0x1.26bb1bbb55516p+1},
};

TEST(WideReference, JudgesTheKnownNearestDoublesAndTheirNeighbours) {
  for (const known_value& row : KNOWN) {
    wide exact = row.reference();
    EXPECT_EQ(judge(row.correctly_rounded, exact, 200, 240), verdict::correctly_rounded) << row.name;
    EXPECT_EQ(judge(std::nextafter(row.correctly_rounded, 0.0), exact, 200, 240), verdict::wrong)
        << row.name;
    EXPECT_EQ(judge(std::nextafter(row.correctly_rounded, 4.0), exact, 200, 240), verdict::wrong)
        << row.name;
  }
}

TEST(WideReference, LogarithmUndoesTheExponential) {
  // ln(e^x) = x to far below a double's precision, for x across the range.
  for (double x : {-700.25, -3.0, 1e-10, 0.5, 100.0, 709.0}) {
    wide exponential_of_x = exponential(from_double(x));
    double rounded = std::ldexp(static_cast<double>(exponential_of_x.limbs[3]), exponential_of_x.exponent - 64);
    wide back = logarithm(rounded);
    // rounded differs from e^x by under 2^-52 relative, so ln(rounded) from x by under 2^-51.
    wide error = difference(back, from_double(x));
    EXPECT_TRUE(is_zero(error) || error.exponent < -50) << x;
  }
}

// base plus the given fraction of a unit in its last place, exactly.
wide just_past(double base, double fraction_of_last_place) {
  int exponent;
  std::frexp(base, &exponent);
  return sum(from_double(base), from_double(std::ldexp(fraction_of_last_place, exponent - 53)));
}

struct rounding_row {
  const char* name;
  wide value;
  double nearest;
};

TEST(WideReal, RoundsToTheNearestDoubleThroughTheDenormals) {
  const double MIN_DENORMAL = 0x1p-1074;
  const rounding_row ROWS[] = {
      {"exact", from_double(0x1.123456789abcdp+3), 0x1.123456789abcdp+3},
      {"below half", just_past(1.0, 0.4999), 1.0},
      {"above half", just_past(1.0, 0.5001), 0x1.0000000000001p+0},
      {"tie to even, down", just_past(1.0, 0.5), 1.0},
      {"tie to even, up", just_past(0x1.0000000000001p+0, 0.5), 0x1.0000000000002p+0},
      {"negative", negated(just_past(2.5, 0.75)), -0x1.4000000000001p+1},
      {"carry into the next binade", just_past(0x1.fffffffffffffp+0, 0.75), 2.0},
      {"a denormal, exact", from_double(3 * MIN_DENORMAL), 3 * MIN_DENORMAL},
      {"a denormal, rounded up", sum(from_double(3 * MIN_DENORMAL), times_power_of_two(from_double(1.5), -1075)),
       4 * MIN_DENORMAL},
      {"half the smallest denormal: to zero", times_power_of_two(from_double(1.0), -1075), 0.0},
      {"just above half the smallest denormal", times_power_of_two(from_double(1.0000001), -1075),
       MIN_DENORMAL},
      {"below the denormals", times_power_of_two(from_double(1.5), -1080), 0.0},
      {"the largest double", from_double(0x1.fffffffffffffp+1023), 0x1.fffffffffffffp+1023},
      {"zero", wide{}, 0.0},
  };
  for (const rounding_row& row : ROWS) {
    double rounded = nearest_double(row.value);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(rounded), std::bit_cast<std::uint64_t>(row.nearest))
        << row.name << ": " << std::hexfloat << rounded;
  }
}

TEST(WideReal, RoundsPastTheLargestDoubleToInfinity) {
  EXPECT_EQ(nearest_double(just_past(0x1.fffffffffffffp+1023, 0.5)), INFINITY);
  EXPECT_EQ(nearest_double(just_past(0x1.fffffffffffffp+1023, 0.25)), 0x1.fffffffffffffp+1023);
}

}  // namespace
}  // namespace halvorne::wide_reference
