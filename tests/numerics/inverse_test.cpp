// The inverse by columns from the LU factors, and the check product
// inverse * S, bit for bit.
//
// Expected values: the exact-rounding emulation in reference_values.py,
// which also reports the distance of each inverse element from the exact
// rational inverse (all within 0.5 ulp here, the 3 x 3 case within 1.2 ulp
// and 8e-10 absolute for its zero element).
#include "numerics/inverse.h"

#include <gtest/gtest.h>

#include <vector>

#include "numerics/lu.h"
#include "tests/support/exact_expectations.h"

namespace halvorne {
namespace {

using testing_support::same_float;

// Every figure is computed with the traps of the program enabled.
using Inverse = testing_support::arithmetic_traps_enabled;
using LuBacksub = testing_support::arithmetic_traps_enabled;

// fl(1 / ZERO_PIVOT_SUBSTITUTE), about 1.0e20.
constexpr float R = 0x1.5af1d8p+66f;

struct inverse_case {
  const char* name;
  int n;
  std::vector<float> s, inverse, check;  // row after row
};

const inverse_case INVERSE_CASES[] = {
    // 0.6 - 3 fl(0.2) = 2^-26 lands in (1, 2); the other order of the
    // operands would put it in (2, 1).
    {"((2, 1), (1, 3))", 2, {2, 1, 1, 3}, {0.6f, -0.2f, -0.2f, 0.4f}, {1, 0x1p-26f, 0, 1}},
    {"((4, 2), (2, 3))", 2, {4, 2, 2, 3}, {0.375f, -0.25f, -0.25f, 0.5f}, {1, 0, 0, 1}},
    {"(5)", 1, {5}, {0.2f}, {1}},
    {"identity 3", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1},
     {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"((0, 1), (1, 0)): rows interchanged", 2, {0, 1, 1, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}},
    // Singular: the replaced pivot shows as r = fl(1 / 1e-20); no message.
    {"((1, 1), (1, 1))", 2, {1, 1, 1, 1}, {-R, R, R, -R}, {0, 0, 0, 0}},
    // Pivot rows (3, 2, 3); every running sum rounded when stored.
    {"((4, 1, 2), (1, 5, 3), (2, 3, 6))",
     3,
     {4, 1, 2, 1, 5, 3, 2, 3, 6},
     {0x1.333334p-2f, 0, -0x1.99999cp-4f, 0x1.af286cp-31f, 0x1.24924ap-2f, -0x1.24924ap-3f,
      -0x1.99999ap-4f, -0x1.24924ap-3f, 0x1.15f16p-2f},
     {1, -0x1p-26f, -0x1p-25f, 0, 1, 0x1p-25f, 0, 0, 1}},
    // Within 1.5 ulps of the exact inverse. Substitution sums rounded only at
    // their end would change inverse elements (1, 1), (1, 2) and (2, 3).
    {"((12, -2, -4), (-2, 13, -3), (-4, -3, 15))",
     3,
     {12, -2, -4, -2, 13, -3, -4, -3, 15},
     {0x1.8da0ep-4f, 0x1.6725fp-6f, 0x1.eff77p-6f, 0x1.6725f2p-6f, 0x1.5e98dap-4f,
      0x1.784022p-6f, 0x1.eff772p-6f, 0x1.78402p-6f, 0x1.44f19p-4f},
     {1, -0x1p-25f, -0x1.8p-25f, 0x1p-27f, 1, -0x1p-29f, 0x1p-25f, 0, 0x1.fffffcp-1f}},
};

matrix filled(int n, const std::vector<float>& elements) {
  matrix m(1, n, 1, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m[i][j] = elements[static_cast<std::size_t>((i - 1) * n + j - 1)];
  return m;
}

void expect_matrix(const char* name, const char* what, const matrix& m, int n,
                   const std::vector<float>& expected) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      EXPECT_TRUE(same_float(m[i][j], expected[static_cast<std::size_t>((i - 1) * n + j - 1)]))
          << name << ", " << what << " (" << i << ", " << j << ")";
}

// The inversion steps: pristine copy, ludcmp, inverse by columns, check.
TEST_F(Inverse, InverseAndCheckProductAreExact) {
  for (const auto& row : INVERSE_CASES) {
    int n = row.n;
    matrix working = filled(n, row.s), pristine = filled(n, row.s);
    matrix inverse(1, n, 1, n), check(1, n, 1, n);
    ivector pivot_rows(1, n);
    vector unit_column(1, n);
    float parity;
    ludcmp(working, n, pivot_rows, parity);
    invert_by_columns(working, n, pivot_rows, unit_column, inverse);
    mat_product(inverse, pristine, check, n);
    expect_matrix(row.name, "inverse", inverse, n, row.inverse);
    expect_matrix(row.name, "check", check, n, row.check);
    expect_matrix(row.name, "pristine copy", pristine, n, row.s);
  }
}

TEST_F(LuBacksub, ZeroRightHandSideGivesZeros) {
  matrix a = filled(3, {4, 1, 2, 1, 5, 3, 2, 3, 6});
  ivector pivot_rows(1, 3);
  float parity;
  ludcmp(a, 3, pivot_rows, parity);
  vector rhs(1, 3);
  for (int i = 1; i <= 3; ++i) rhs[i] = 0.0f;
  lu_backsub(a, 3, pivot_rows, rhs);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(rhs[i], 0.0f) << "element " << i;
}

// The factors and the pivot record are only read: a second solve with the
// same right-hand side gives the same bits.
TEST_F(LuBacksub, LeavesFactorsForTheNextSolve) {
  matrix a = filled(2, {2, 1, 1, 3});
  ivector pivot_rows(1, 2);
  float parity;
  ludcmp(a, 2, pivot_rows, parity);
  vector first(1, 2), second(1, 2);
  first[1] = second[1] = 1.0f;
  first[2] = second[2] = 2.0f;
  lu_backsub(a, 2, pivot_rows, first);
  lu_backsub(a, 2, pivot_rows, second);
  // x = (1/5, 3/5); the emulation gives 0x1.999998p-3 (0.8 ulp below 0.2)
  // and fl(0.6) (0.4 ulp).
  EXPECT_TRUE(same_float(first[1], 0x1.999998p-3f));
  EXPECT_TRUE(same_float(first[2], 0.6f));
  EXPECT_TRUE(same_float(second[1], first[1]));
  EXPECT_TRUE(same_float(second[2], first[2]));
}

}  // namespace
}  // namespace halvorne
