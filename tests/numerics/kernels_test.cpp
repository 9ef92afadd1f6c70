// The interleaved kernels against straightforward loops, float for float.
//
// The reference loops below compute every element by itself, in the order
// in which the analysis defines it, with a rounding store after every step.
// The kernels change only the schedule, so every element of every result
// must have the same bits: the comparisons are on bit patterns, not within
// a tolerance. The reference inverse solves each column with the program's
// own lu_backsub, the plain one-column solve (tests/numerics/inverse_test.cpp
// checks it against worked values), so that the interleaved runs are
// measured against the routine that defines them.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "numerics/arrays.h"
#include "numerics/inverse.h"
#include "numerics/lu.h"
#include "numerics/simd_steps.h"
#include "platform/extended/extended.h"
#include "platform/extended/fp_env.h"
#include "statistic/theoretical_vector.h"

namespace halvorne {
namespace {

#if defined(__x86_64__)
// The x87 itself, so that a build on the software arithmetic is measured
// against the hardware as well as against the plain schedule.
using ld = long double;
ld load(float value) { return value; }
#else
// No x87 here: the loops run on the software arithmetic the kernels use, so
// they check the kernels' schedule (interleaved runs, panels, threads).
using ld = extended;
ld load(float value) { return widen(value); }
#endif

namespace reference {

void ludcmp(const matrix& a, int n, const ivector& pivot_rows, float& parity) {
  vector row_scale(1, n);
  parity = 1.0f;
  for (int i = 1; i <= n; ++i) {
    float largest = 0.0f;
    for (int j = 1; j <= n; ++j)
      if (std::fabs(a[i][j]) > largest) largest = std::fabs(a[i][j]);
    row_scale[i] = store_float(load(1.0f) / load(largest));
  }
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) {
      float s = a[i][j];
      for (int k = 1; k < i; ++k)
        s = store_float(load(s) - load(a[i][k]) * load(a[k][j]));
      a[i][j] = s;
    }
    float largest = 0.0f;
    int pivot_row = j;
    for (int i = j; i <= n; ++i) {
      float s = a[i][j];
      for (int k = 1; k < j; ++k)
        s = store_float(load(s) - load(a[i][k]) * load(a[k][j]));
      a[i][j] = s;
      ld candidate = load(row_scale[i]) * load(std::fabs(s));
      if (candidate >= load(largest)) {
        largest = store_float(candidate);
        pivot_row = i;
      }
    }
    if (pivot_row != j) {
      for (int k = 1; k <= n; ++k) std::swap(a[pivot_row][k], a[j][k]);
      parity = -parity;
      row_scale[pivot_row] = row_scale[j];
    }
    pivot_rows[j] = static_cast<std::int16_t>(pivot_row);
    if (a[j][j] == 0.0f) a[j][j] = ZERO_PIVOT_SUBSTITUTE;
    if (j < n) {
      float reciprocal = store_float(load(1.0f) / load(a[j][j]));
      for (int i = j + 1; i <= n; ++i)
        a[i][j] = store_float(load(a[i][j]) * load(reciprocal));
    }
  }
}

void invert_by_columns(const matrix& factors, int n, const ivector& pivot_rows,
                       const vector& unit_column, const matrix& inverse) {
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) unit_column[i] = 0.0f;
    unit_column[j] = 1.0f;
    halvorne::lu_backsub(factors, n, pivot_rows, unit_column);
    for (int i = 1; i <= n; ++i) inverse[i][j] = unit_column[i];
  }
}

void mat_product(const matrix& left, const matrix& right, const matrix& product, int n) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      float s = 0.0f;
      for (int k = 1; k <= n; ++k)
        s = store_float(load(left[i][k]) * load(right[k][j]) + load(s));
      product[i][j] = s;
    }
}

void row_products(const vector& b, const matrix& S, const matrix& Sinv, int p, const vector& u,
                  const vector& v) {
  for (int i = 1; i <= p; ++i) {
    u[i] = 0.0f;
    v[i] = 0.0f;
    for (int j = 1; j <= p; ++j) {
      u[i] = store_float(load(b[j]) * load(Sinv[j][i]) + load(u[i]));
      v[i] = store_float(load(b[j]) * load(S[j][i]) + load(v[i]));
    }
  }
}

}  // namespace reference

// What kind of matrix a case factorises.
enum class kind {
  // Strongly diagonal: the pivot search never interchanges rows.
  diagonal,
  // Entries uniform in (-1, 1), not symmetric: many interchanges.
  general,
  // Symmetric positive definite, as a covariance matrix is.
  covariance,
  // A general matrix with a singular block that yields an exactly zero
  // pivot, replaced by ZERO_PIVOT_SUBSTITUTE.
  zero_pivot,
};

std::string kind_name(kind k) {
  switch (k) {
    case kind::diagonal: return "diagonal";
    case kind::general: return "general";
    case kind::covariance: return "covariance";
    case kind::zero_pivot: return "zero_pivot";
  }
  return "?";
}

// A matrix 1..n x 1..n, a vector and a pivot vector 1..n, with their order.
struct owned_matrix {
  int n;
  matrix m;
  explicit owned_matrix(int order) : n(order), m(1, order, 1, order) {}
};

struct owned_vector {
  int n;
  vector v;
  explicit owned_vector(int order) : n(order), v(1, order) {}
};

struct owned_ivector {
  int n;
  ivector v;
  explicit owned_ivector(int order) : n(order), v(1, order) {}
};

void fill(const matrix& a, int n, kind k, std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a[i][j] = unit(rng);
  if (k == kind::diagonal) {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) a[i][j] = i == j ? 4.0f + unit(rng) : a[i][j] / (4.0f * n);
  } else if (k == kind::covariance) {
    // S = W W' / n + diag(1 + u^2): symmetric, positive definite, rounded
    // once per element.
    std::vector<float> w(static_cast<std::size_t>(n) * n);
    for (float& x : w) x = unit(rng);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) {
        double sum = 0.0;
        for (int f = 0; f < n; ++f)
          sum += static_cast<double>(w[(i - 1) * n + f]) * w[(j - 1) * n + f];
        float value = static_cast<float>(sum / n);
        if (i == j) value += 1.0f + unit(rng) * unit(rng);
        a[i][j] = a[j][i] = value;
      }
  } else if (k == kind::zero_pivot && n >= 3) {
    // Rows and columns 1..3 hold ((1, 2, 3), (2, 4, 7), (1, 2, 4)) and
    // nothing else: at column 2 both candidates are exactly zero.
    int block = 3;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        if ((i <= block) != (j <= block)) a[i][j] = 0.0f;
    const float singular[3][3] = {{1, 2, 3}, {2, 4, 7}, {1, 2, 4}};
    for (int i = 0; i < block; ++i)
      for (int j = 0; j < block; ++j) a[i + 1][j + 1] = singular[i][j];
  } else if (k == kind::zero_pivot) {
    // Too small for the block: all ones, whose second pivot is exactly 0.
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) a[i][j] = 1.0f;
  }
}

// Element (i, j) of the first matrix whose bits differ, or (0, 0).
std::pair<int, int> first_difference(const matrix& x, const matrix& y, int n) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      if (std::bit_cast<std::uint32_t>(x[i][j]) != std::bit_cast<std::uint32_t>(y[i][j]))
        return {i, j};
  return {0, 0};
}

int first_difference(const vector& x, const vector& y, int n) {
  for (int i = 1; i <= n; ++i)
    if (std::bit_cast<std::uint32_t>(x[i]) != std::bit_cast<std::uint32_t>(y[i])) return i;
  return 0;
}

#define EXPECT_SAME_MATRIX(x, y, n, what)                                             \
  do {                                                                              \
    auto where = first_difference(x, y, n);                                         \
    EXPECT_EQ(where, std::make_pair(0, 0))                                          \
        << what << " differs first at (" << where.first << ", " << where.second     \
        << "): " << std::hexfloat << (x)[where.first][where.second] << " against "  \
        << (y)[where.first][where.second];                                          \
  } while (0)

struct kernel_case {
  int n;
  kind k;
};

void PrintTo(const kernel_case& c, std::ostream* os) {
  *os << kind_name(c.k) << " matrix of order " << c.n;
}

class Kernels : public ::testing::TestWithParam<kernel_case> {};

// The thread counts every kernel is run with: one (the interleaved runs
// alone), a few that do not divide the runs evenly, and more threads than
// the machine may have.
constexpr int THREAD_COUNTS[] = {1, 2, 3, 7, 16};

// The largest order compared: HALVORNE_TEST_MAX_ORDER when it is set (under
// emulation, where each of the largest cases takes minutes), else all.
int largest_order_compared() {
  const char* limit = std::getenv("HALVORNE_TEST_MAX_ORDER");
  return limit != nullptr && *limit != '\0' ? std::atoi(limit) : INT_MAX;
}

TEST_P(Kernels, MatchPlainLoops) {
  const int n = GetParam().n;
  const kind k = GetParam().k;
  if (n > largest_order_compared())
    GTEST_SKIP() << "order " << n << " is above HALVORNE_TEST_MAX_ORDER";
  std::mt19937 rng(static_cast<unsigned>(1000 * n + static_cast<int>(k)));
  owned_matrix original(n), slow(n);
  fill(original.m, n, k, rng);
  copy_matrix(original.m, slow.m, n);
  owned_vector b(n);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int i = 1; i <= n; ++i) b.v[i] = unit(rng);

  owned_ivector slow_pivots(n);
  float slow_parity = 0.0f;
  reference::ludcmp(slow.m, n, slow_pivots.v, slow_parity);
#if HALVORNE_EXTENDED_IS_SOFTWARE
  // A substituted pivot makes the inverse overflow on most orders, which
  // the software arithmetic always traps, here and in the reference's
  // column solves alike (KernelsDeathTest checks that it ends the program).
  for (int j = 1; j <= n; ++j)
    if (slow.m[j][j] == ZERO_PIVOT_SUBSTITUTE) GTEST_SKIP() << "a pivot was substituted";
#endif
  owned_matrix slow_inverse(n), slow_check(n);
  owned_vector slow_unit(n), slow_u(n), slow_v(n);
  reference::invert_by_columns(slow.m, n, slow_pivots.v, slow_unit.v, slow_inverse.m);
  reference::mat_product(slow_inverse.m, original.m, slow_check.m, n);
  reference::row_products(b.v, original.m, slow_inverse.m, n, slow_u.v, slow_v.v);

  // Each kind covers what it is named for.
  int interchanges = 0, substituted = 0;
  for (int j = 1; j <= n; ++j) {
    if (slow_pivots.v[j] != j) ++interchanges;
    if (slow.m[j][j] == ZERO_PIVOT_SUBSTITUTE) ++substituted;
  }
  if (k == kind::diagonal) {
    EXPECT_EQ(interchanges, 0);
  }
  if (k == kind::general && n >= 4) {
    EXPECT_GT(interchanges, 0);
  }
  if (k == kind::zero_pivot && n >= 2) {
    EXPECT_GT(substituted, 0);
  }

  // Every thread count on the vector path where there is one, and one
  // thread with every step on the extended arithmetic.
  struct run_kind {
    int threads;
    bool vector;
  };
  std::vector<run_kind> runs;
  for (int threads : THREAD_COUNTS) runs.push_back({threads, true});
  runs.push_back({1, false});
  bool vector_at_start = simd::active();
  for (auto [threads, vector] : runs) {
    simd::use_vector_path(vector);
    SCOPED_TRACE("on " + std::to_string(threads) + " threads, path " +
                 simd::path_name(simd::active_path()));
    owned_matrix fast(n);
    copy_matrix(original.m, fast.m, n);
    owned_ivector fast_pivots(n);
    float fast_parity = 0.0f;
    ludcmp(fast.m, n, fast_pivots.v, fast_parity, threads);
    EXPECT_SAME_MATRIX(fast.m, slow.m, n, "factors");
    for (int j = 1; j <= n; ++j)
      EXPECT_EQ(fast_pivots.v[j], slow_pivots.v[j]) << "pivot row of column " << j;
    EXPECT_EQ(fast_parity, slow_parity);

    owned_matrix fast_inverse(n);
    owned_vector fast_unit(n);
    invert_by_columns(fast.m, n, fast_pivots.v, fast_unit.v, fast_inverse.m, threads);
    EXPECT_SAME_MATRIX(fast_inverse.m, slow_inverse.m, n, "inverse");
    EXPECT_EQ(first_difference(fast_unit.v, slow_unit.v, n), 0) << "unit column after the inverse";

    owned_matrix fast_check(n);
    mat_product(fast_inverse.m, original.m, fast_check.m, n, threads);
    EXPECT_SAME_MATRIX(fast_check.m, slow_check.m, n, "check product");

    owned_vector fast_u(n), fast_v(n);
    theoretical_row_products(b.v, original.m, slow_inverse.m, n, fast_u.v, fast_v.v, threads);
    EXPECT_EQ(first_difference(fast_u.v, slow_u.v, n), 0) << "b'Sinv";
    EXPECT_EQ(first_difference(fast_v.v, slow_v.v, n), 0) << "b'S";
  }
  simd::use_vector_path(vector_at_start);
}

// Orders around every width of the interleaved runs (16, 8, 4, 2, 1) and
// their remainders and around the panels of the blocked factorisation (32),
// up to 300.
constexpr int ORDERS[] = {1,  2,  3,  4,  5,  7,  8,  9,  15,  16,  17,  18,
                          31, 32, 33, 47, 63, 64, 65, 96, 100, 129, 300};
constexpr kind KINDS[] = {kind::diagonal, kind::general, kind::covariance, kind::zero_pivot};
// A few larger ones, with many panels and every thread busy.
constexpr kernel_case LARGER[] = {{517, kind::general}, {433, kind::zero_pivot}};

std::vector<kernel_case> all_cases() {
  std::vector<kernel_case> cases;
  for (kind k : KINDS)
    for (int n : ORDERS) cases.push_back({n, k});
  for (kernel_case c : LARGER) cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RandomMatrices, Kernels, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<kernel_case>& info) {
                           return kind_name(info.param.k) + "_" + std::to_string(info.param.n);
                         });

// A product whose left and right operands are the same matrix (the kernel
// copies the right operand's columns before it reads the left one's rows).
TEST(Kernels, ProductOfAMatrixWithItself) {
  const int n = 37;
  std::mt19937 rng(7);
  owned_matrix a(n), fast(n), slow(n);
  fill(a.m, n, kind::general, rng);
  mat_product(a.m, a.m, fast.m, n);
  reference::mat_product(a.m, a.m, slow.m, n);
  EXPECT_SAME_MATRIX(fast.m, slow.m, n, "square");
}

// The product overwrites its rows while the operands are still being read:
// a product into one of its own operands is a caller's fault, stopped by an
// assertion where assertions are compiled in.
TEST(KernelsDeathTest, ProductIntoItsOwnOperand) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int n = 5;
  std::mt19937 rng(11);
  owned_matrix a(n), b(n);
  fill(a.m, n, kind::general, rng);
  fill(b.m, n, kind::general, rng);
  EXPECT_DEBUG_DEATH(mat_product(a.m, b.m, a.m, n), "shares_rows");
  EXPECT_DEBUG_DEATH(mat_product(a.m, b.m, b.m, n), "shares_rows");
}

// An overflow inside a kernel shared among threads ends the program as on
// one thread: the cause written once, status 3, whichever thread (often
// several at once) takes the trap first.
struct overflow_case {
  const char* kernel;
  void (*fill)(const matrix& a, int n);
  void (*run)(const matrix& a, int n, int threads);
};

// Diagonally dominant, with rows whose first element (2e38) makes a
// multiplier of about 1e36 against a first row of -n: the trailing update
// of the factorisation overflows in every one of those rows.
void fill_overflowing_factorisation(const matrix& a, int n) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a[i][j] = i == j ? static_cast<float>(n) : 0.0f;
  for (int j = 2; j <= n; ++j) a[1][j] = -static_cast<float>(n);
  for (int i = n / 2; i <= n; ++i) {
    a[i][1] = 2e38f;
    for (int j = 2; j <= n; ++j) a[i][j] = 3e38f;
  }
}

// Diagonal, but for a last block ((1, 1, 1), (1, 1, 1), (1, 1, 2)) whose
// zero pivots are replaced: the back substitution of every column that
// reaches the block divides by the substitute, twice.
void fill_replaced_pivots(const matrix& a, int n) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a[i][j] = i == j ? 2.0f : 0.0f;
  for (int i = n - 2; i <= n; ++i)
    for (int j = n - 2; j <= n; ++j) a[i][j] = 1.0f;
  a[n][n] = 2.0f;
}

void fill_huge(const matrix& a, int n) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a[i][j] = 1e20f;
}

void factorise_on(const matrix& a, int n, int threads) {
  owned_ivector pivots(n);
  float parity;
  ludcmp(a, n, pivots.v, parity, threads);
}

void invert_on(const matrix& a, int n, int threads) {
  owned_ivector pivots(n);
  float parity;
  ludcmp(a, n, pivots.v, parity, 1);
  owned_matrix inverse(n);
  owned_vector unit(n);
  invert_by_columns(a, n, pivots.v, unit.v, inverse.m, threads);
}

void multiply_on(const matrix& a, int n, int threads) {
  owned_matrix product(n);
  mat_product(a, a, product.m, n, threads);
}

const overflow_case OVERFLOW_CASES[] = {
    {"factorisation", fill_overflowing_factorisation, factorise_on},
    {"inverse", fill_replaced_pivots, invert_on},
    {"check product", fill_huge, multiply_on},
};

TEST(KernelsDeathTest, OverflowOnAnyThreadEndsTheProgramOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int n = 300;
  for (const auto& row : OVERFLOW_CASES)
    for (int threads : {1, 7}) {
      EXPECT_EXIT(
          {
            enable_arithmetic_traps();
            owned_matrix a(n);
            row.fill(a.m, n);
            row.run(a.m, n, threads);
            _exit(0);
          },
          ::testing::ExitedWithCode(3), "^Floating point error: Overflow\\.$")
          << row.kernel << " on " << threads << " threads";
    }
}

}  // namespace
}  // namespace halvorne
