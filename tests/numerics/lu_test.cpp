// LU decomposition: factors, pivot record and parity, bit for bit.
//
// Expected factors with inexact steps come from the exact-rounding emulation
// in reference_values.py (every operation rounded to the extended format,
// every store to single precision); the others are worked by hand.
#include "numerics/lu.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/extended/fp_env.h"
#include "tests/support/exact_expectations.h"

namespace halvorne {
namespace {

using testing_support::exactly;
using testing_support::fatal_lines;
using testing_support::same_float;
using testing_support::trap_line;

// Every figure is computed with the traps of the program enabled.
using Ludcmp = testing_support::arithmetic_traps_enabled;

constexpr float SUB = ZERO_PIVOT_SUBSTITUTE;

struct lu_case {
  const char* name;
  int n;
  std::vector<float> a;        // row after row
  std::vector<float> factors;  // row after row
  std::vector<int> pivot_rows;
  float parity;
};

matrix filled(int n, const std::vector<float>& elements) {
  matrix m(1, n, 1, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m[i][j] = elements[static_cast<std::size_t>((i - 1) * n + j - 1)];
  return m;
}

const lu_case LU_CASES[] = {
    // Scaled candidates 0.03 and 1: row 2 pivots though row 1 holds 100.
    {"((3, 100), (2, 1))", 2, {3, 100, 2, 1}, {2, 1, 1.5f, 98.5f}, {2, 2}, -1.0f},
    // Column 2: both candidates 0, the last row wins; the zero pivot is
    // replaced and the multiplier below it is 0 * (1 / SUB) = 0.
    {"((1, 2, 3), (2, 4, 7), (1, 2, 4))", 3, {1, 2, 3, 2, 4, 7, 1, 2, 4},
     {1, 2, 3, 1, SUB, 1, 2, 0, 1}, {1, 3, 3}, -1.0f},
    {"((1, 1), (1, 1)): tie to row 2, zero pivot", 2, {1, 1, 1, 1}, {1, 1, 1, SUB}, {2, 2}, -1.0f},
    {"((0, 1), (1, 0))", 2, {0, 1, 1, 0}, {1, 0, 0, 1}, {2, 2}, -1.0f},
    {"((2, 1), (1, 2))", 2, {2, 1, 1, 2}, {2, 1, 0.5f, 1.5f}, {1, 2}, 1.0f},
    {"identity 3", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3}, 1.0f},
    {"n = 1", 1, {-7}, {-7}, {1}, 1.0f},
    // Row 1's candidate 3 * fl(1/3) = 1 + 2^-25 is stored as largest = 1;
    // row 2's candidate 1 compares >= with that stored value and wins.
    {"((3, 3), (2, 1)): compared with the stored largest", 2, {3, 3, 2, 1},
     {2, 1, 1.5f, 1.5f}, {2, 2}, -1.0f},
    // Row 1's candidate 3 * fl(1/9) rounds up on store; row 2's candidate
    // 7 * fl(1/21) lies between it and its stored value, so it loses: the
    // unrounded candidate is compared, not its rounding.
    {"((3, 9), (7, -21)): the unrounded candidate compared", 2, {3, 9, 7, -21},
     {3, 9, 0x1.2aaaacp+1f, -0x1.5p+5f}, {1, 2}, 1.0f},
    // Inexact multipliers and sums, each rounded when stored (emulation).
    {"((0.4, 1, 2), (1, 5, 3), (2, 3, 6))", 3, {0.4f, 1, 2, 1, 5, 3, 2, 3, 6},
     {2, 3, 6, 0.5f, 0x1.cp+1f, 0, 0x1.99999ap-3f, 0x1.d41d42p-4f, 0x1.999998p-1f}, {3, 2, 3},
     -1.0f},
    // A covariance-like matrix: factor (3, 3) is 0x1.935e50p+3 when the
    // running sum is rounded only at its end.
    {"((12, -2, -4), (-2, 13, -3), (-4, -3, 15))", 3, {12, -2, -4, -2, 13, -3, -4, -3, 15},
     {12, -2, -4, -0x1.555556p-3f, 0x1.955556p+3f, -0x1.d55556p+1f, -0x1.555556p-2f,
      -0x1.286bcap-2f, 0x1.935e52p+3f},
     {1, 2, 3}, 1.0f},
};

TEST_F(Ludcmp, FactorsPivotRowsAndParityAreExact) {
  for (const auto& row : LU_CASES) {
    matrix a = filled(row.n, row.a);
    ivector pivot_rows(1, row.n);
    float parity = 0.0f;
    ludcmp(a, row.n, pivot_rows, parity);
    for (int i = 1; i <= row.n; ++i) {
      for (int j = 1; j <= row.n; ++j)
        EXPECT_TRUE(same_float(a[i][j], row.factors[static_cast<std::size_t>((i - 1) * row.n + j - 1)]))
            << row.name << ", factor (" << i << ", " << j << ")";
      EXPECT_EQ(pivot_rows[i], row.pivot_rows[static_cast<std::size_t>(i - 1)])
          << row.name << ", pivot_rows[" << i << "]";
    }
    EXPECT_TRUE(same_float(parity, row.parity)) << row.name << ", parity";
  }
}

TEST_F(Ludcmp, ZeroPivotSubstituteIsTheFloatNearestToTenToTheMinusTwenty) {
  // struct.pack('>f', 1e-20) in Python gives 1e 3c e5 08.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(ZERO_PIVOT_SUBSTITUTE), 0x1E3CE508u);
}

struct singular_case {
  const char* name;
  int n;
  std::vector<float> a;
};

const singular_case SINGULAR_CASES[] = {
    {"(0)", 1, {0}},
    {"((1, 2), (0, -0))", 2, {1, 2, 0, -0.0f}},
    {"((0, 0, 0), (1, 2, 3), (4, 5, 6))", 3, {0, 0, 0, 1, 2, 3, 4, 5, 6}},
};

TEST(LudcmpDeathTest, AZeroRowIsASingularMatrix) {
  for (const auto& row : SINGULAR_CASES) {
    matrix a = filled(row.n, row.a);
    ivector pivot_rows(1, row.n);
    float parity;
    EXPECT_EXIT((enable_arithmetic_traps(), ludcmp(a, row.n, pivot_rows, parity)),
                testing::ExitedWithCode(1),
                exactly(fatal_lines("Singular matrix in routine LUDCMP")))
        << row.name;
  }
}

// 1 / 1e-39 (a denormal float) exceeds the single-precision range when the
// row scale is stored.
TEST(LudcmpDeathTest, AnOverflowingRowScaleTraps) {
  matrix a = filled(2, {1e-39f, -1e-40f, 1, 1});
  ivector pivot_rows(1, 2);
  float parity;
  EXPECT_EXIT((enable_arithmetic_traps(), ludcmp(a, 2, pivot_rows, parity)),
              testing::ExitedWithCode(3), exactly(trap_line("Overflow.")));
}

}  // namespace
}  // namespace halvorne
