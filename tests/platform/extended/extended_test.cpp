// The extended-arithmetic interface, whichever backend the build maps it
// to: the analysis's kinds of expression give the x87's bits.
#include "platform/extended/extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace halvorne {
namespace {

// Expected bits worked out by hand (and what the x87 gives).
TEST(ExtendedInterface, ExpressionsRoundOnlyWhenStored) {
  // 1/3 rounded once to float from the extended quotient.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(store_float(widen(1.0f) / widen(3))), 0x3EAAAAABu);
  // (2^24 + 1) - 2^24 is exact in extended, though 2^24 + 1 is no float.
  extended big = widen(16777216.0f);
  EXPECT_EQ(store_float((big + widen(1)) - big), 1.0f);
  // The step s = s - x * y with the product held unrounded: 1 - (1 + 2^-12)^2
  // is -(2^-11 + 2^-24); a product rounded to float (a tie, to even) would
  // give -2^-11.
  float s = 1.0f;
  float x = 1.0f + 0x1p-12f;
  store_float_into(s, widen(s) - widen(x) * widen(x));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(s), std::bit_cast<std::uint32_t>(-0x1.0008p-11f));
  EXPECT_EQ(store_double(magnitude(widen(-0.1))), 0.1);
}

TEST(ExtendedInterface, ComparesAsTheLanguageDoes) {
  EXPECT_TRUE(widen(-0.0f) == widen(0.0f));
  EXPECT_TRUE(widen(1.0f) < widen(1.0) + widen(0x1p-60));
  EXPECT_TRUE(widen(2) >= widen(2.0f));
  EXPECT_FALSE(widen(2) > widen(2.0f));
  EXPECT_TRUE(-widen(1) <= widen(0));
  EXPECT_TRUE(widen(1) != widen(2));
}

}  // namespace
}  // namespace halvorne
