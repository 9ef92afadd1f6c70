// The job writer: every real read back by the program's rule (the nearest
// float) gives the float nearest to the double computed; titles as the
// program reads them; the program's ranges.
#include <gtest/gtest.h>

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "jobtool/job_writer.h"
#include "jobtool/refusal.h"

namespace halvorne::jobtool {
namespace {

float read_back(const std::string& text) {
  float value = 0.0f;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << text;
  return value;
}

std::uint32_t bits(float value) {
  std::uint32_t out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

// Doubles on both sides of the midpoints between neighbouring floats, where
// a decimal rounded from the double could fall on the wrong side.
TEST(JobWriter, RealsReadBackAsTheNearestFloat) {
  const float starts[] = {1.0f, 0.353553385f, 6.6108f, 1.0e-30f, 3.0e30f, 0.0238752495f,
                          -1234.5678f, FLT_MIN, 8388608.0f};
  for (float start : starts) {
    float next = std::nextafter(start, 2.0f * start);
    double midpoint = (static_cast<double>(start) + static_cast<double>(next)) / 2.0;
    const double around[] = {static_cast<double>(start), midpoint,
                             std::nextafter(midpoint, 0.0), std::nextafter(midpoint, 1e300),
                             std::nextafter(midpoint, -1e300)};
    for (double value : around) {
      std::string text = float_text(value, "x");
      EXPECT_EQ(bits(read_back(text)), bits(static_cast<float>(value)))
          << "value " << value << " written as " << text;
    }
  }
}

TEST(JobWriter, RealsOutsideSinglePrecisionAreRefused) {
  EXPECT_EQ(float_text(static_cast<double>(FLT_MAX), "x"), "3.40282347e+38");
  EXPECT_THROW(float_text(4e38, "x"), refusal);
  EXPECT_THROW(float_text(-4e38, "x"), refusal);
  EXPECT_THROW(float_text(std::nan(""), "x"), refusal);
  EXPECT_TRUE(loses_digits_in_float(1e-40));
  EXPECT_FALSE(loses_digits_in_float(0.0));
  EXPECT_FALSE(loses_digits_in_float(1e-30));
}

TEST(JobWriter, TitlesAsTheProgramReadsThem) {
  struct row {
    std::string wanted, title;
    bool cut;
  } rows[] = {
      {"skulls.csv", "skulls.csv", false},
      {"a\tb\nc\x1a", "a b c ", false},
      {std::string(80, 'x'), std::string(80, 'x'), false},
      {std::string(81, 'x'), std::string(80, 'x'), true},
      {std::string(79, 'x') + "\xc3\xa9", std::string(79, 'x'), true},
  };
  for (const row& r : rows) {
    bool cut = false;
    EXPECT_EQ(job_title(r.wanted, cut), r.title) << r.wanted;
    EXPECT_EQ(cut, r.cut) << r.wanted;
  }
}

TEST(JobWriter, WholeJobInTheProgramsLayout) {
  Eigen::VectorXd b(2);
  b << 0.8, 0.6;
  Eigen::MatrixXd S(2, 2);
  S << 2.5, 2.0, 2.0, 2.5;
  EXPECT_EQ(job_text("T", 5, 4.5, b, S), "T\n2 5 4.5\n0.800000012 0.600000024\n2.5\n2 2.5\n");
  EXPECT_THROW(job_text("T", 32768, 4.5, b, S), refusal);
  EXPECT_NO_THROW(job_text("T", 32767, 4.5, b, S));
}

}  // namespace
}  // namespace halvorne::jobtool
