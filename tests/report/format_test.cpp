// The report's number fields against the C library's formatted output.
#include "report/format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace halvorne {
namespace {

std::string printf_fixed(double value, int width, int decimals) {
  char text[400];
  std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
  return text;
}

// The three real fields of the report.
struct real_field {
  int width;
  int decimals;
} const REAL_FIELDS[] = {{8, 3}, {7, 3}, {10, 9}};

// Compares every real field for value; returns false at the first mismatch.
bool fields_agree(float value) {
  double wide = static_cast<double>(value);
  for (const real_field& f : REAL_FIELDS) {
    std::string expected = printf_fixed(wide, f.width, f.decimals);
    std::string got = fixed_text(wide, f.width, f.decimals);
    EXPECT_EQ(got, expected) << "value " << std::hexfloat << value << " as %" << f.width << "."
                             << f.decimals << "f";
    if (got != expected) return false;
  }
  return true;
}

TEST(Format, RealFieldsMatchPrintfOnEdgeValues) {
  const float values[] = {
      0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.5f, -0.75f, 12.125f,
      // Exact ties at three decimals, which round to even.
      0.0625f, -0.0625f, 0.1875f, 1.0625f, 2.4375f, 1023.9375f,
      // Ties at nine decimals.
      0x1p-10f, 3 * 0x1p-10f, -5 * 0x1p-10f,
      // Near the rounding points of the three-decimal fields.
      2.5e-4f, 0.0005f, -0.0005f, 0.0004f, -0.0004f, 1e-3f, 0.9995f, -0.9995f, 0.05f,
      0.999999999f, 9.9995f, 99999.9995f,
      // Values that widen their fields.
      9999.999f, 10000.0f, 12345.678f, -999.9995f, -1000.0f, 123456.0f,
      1e10f, -1e10f, 1e30f, FLT_MAX, -FLT_MAX,
      // The smallest values, normal and denormal.
      FLT_MIN, -FLT_MIN, 0x1p-149f, -0x1p-149f, 0x1.fffffcp-127f,
      INFINITY, -INFINITY,
  };
  for (float value : values) fields_agree(value);
}

TEST(Format, RealFieldsMatchPrintfOnRandomFloats) {
  std::mt19937 generator(20261202);
  std::uniform_int_distribution<std::uint32_t> any_bits;
  // Values of the size a covariance matrix holds, with their fractions.
  std::uniform_real_distribution<float> exponent(-12.0f, 12.0f);
  for (int k = 0; k < 100000; ++k) {
    float random_bits = std::bit_cast<float>(any_bits(generator));
    if (std::isfinite(random_bits) && !fields_agree(random_bits)) return;
    float sign = (k & 1) ? -1.0f : 1.0f;
    float moderate = sign * std::exp2(exponent(generator));
    if (!fields_agree(moderate)) return;
  }
}

TEST(Format, IntegerFieldsMatchPrintf) {
  const long values[] = {0, 1, 9, 10, 17, 99999999, 100000000, -1, -9999999, -10000000,
                         -32768, 32767, LONG_MAX, LONG_MIN};
  for (long value : values) {
    for (int width : {8, 0}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%*ld", width, value);
      EXPECT_EQ(integer_text(value, width), expected) << value << " in " << width;
    }
  }
}

// The widest field fits FORMAT_ROOM and the writer reports its length.
TEST(Format, WidestFieldFitsItsRoom) {
  char out[FORMAT_ROOM];
  std::size_t length = format_fixed(out, -DBL_MAX, 10, 9);
  EXPECT_EQ(std::string(out, length), printf_fixed(-DBL_MAX, 10, 9));
  EXPECT_LE(length, FORMAT_ROOM);
}

}  // namespace
}  // namespace halvorne
