// The wide reference of the exponential and logarithm against constants
// whose correctly rounded doubles are known (e, 1/e, ln 2, ln 10), and its
// verdict on the neighbours of those doubles.
#include "tests/platform/wide_reference.h"

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
}  // namespace halvorne::wide_reference
