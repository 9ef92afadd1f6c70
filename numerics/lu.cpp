// LU decomposition with implicit scaling.
//
// Column j is gathered into a contiguous work vector, reduced there and
// scattered back. Its lower part (rows j..n) consists of independent sums
// that run along the rows of the lower factor; they are computed in runs of
// interleaved chains. Its upper part (rows 1..j-1) is a unit lower
// triangular solve: in a run of consecutive rows, every step of every row
// except those that need an element of the same run is independent of the
// others, so the run's rows go together until the small triangle at its end.
#include "numerics/lu.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "numerics/fatal.h"
#include "numerics/step_chains.h"
#include "platform/fp_env.h"

namespace halvorne {

static_assert(std::bit_cast<std::uint32_t>(ZERO_PIVOT_SUBSTITUTE) == 0x1E3CE508u);

namespace {

using ld = long double;

// row_scale[i] = 1 / (largest magnitude in row i). A row of zeros ends the
// program before anything of a has been changed.
void scale_rows(const matrix& a, int n, const vector& row_scale) {
  for (int i = 1; i <= n; ++i) {
    float largest = 0.0f;
    for (int j = 1; j <= n; ++j) {
      float magnitude = std::fabs(a[i][j]);
      if (magnitude > largest) largest = magnitude;
    }
    if (largest == 0.0f) numerics_fatal("Singular matrix in routine LUDCMP");
    row_scale[i] = store_float(1.0L / static_cast<ld>(largest));
  }
}

// The kernels index a row from its element in column 1: rows[c][k] is
// a[i][k + 1].

// column[i] = a[i][j] for i = 1..n, and back.
void gather_column(const matrix& a, int n, int j, float* column) {
  for (int i = 1; i <= n; ++i) column[i - 1] = a[i][j];
}

void scatter_column(const matrix& a, int n, int j, const float* column) {
  for (int i = 1; i <= n; ++i) a[i][j] = column[i - 1];
}

// Rows start..start+W-1 of the column (all below j, so all in the upper
// part): column[i] = column[i] - sum over k < i of a[i][k] * column[k], each
// step rounded. The steps with k < start are independent across the run;
// the remaining ones form a triangle in which row start+c takes the rows
// above it in the run as they are finished.
template <int W>
void reduce_upper_run(const matrix& a, int start, float* column) {
  float sums[W];
  const float* rows[W];
  for (int c = 0; c < W; ++c) {
    sums[c] = column[start + c - 1];
    rows[c] = &a[start + c][1];
  }
  chains::subtract_own_rows<W>(sums, rows, column, 0, start - 1);
  for (int t = 0; t < W; ++t) {
    int k = start + t - 1;
    column[k] = sums[t];
    ld finished = column[k];
    for (int c = t + 1; c < W; ++c)
      store_float_into(sums[c], static_cast<ld>(sums[c]) - static_cast<ld>(rows[c][k]) * finished);
  }
}

// Rows start..start+W-1, all at or below the diagonal of column j:
// column[i] = column[i] - sum over k < j of a[i][k] * column[k].
template <int W>
void reduce_lower_run(const matrix& a, int j, int start, float* column) {
  float sums[W];
  const float* rows[W];
  for (int c = 0; c < W; ++c) {
    sums[c] = column[start + c - 1];
    rows[c] = &a[start + c][1];
  }
  chains::subtract_own_rows<W>(sums, rows, column, 0, j - 1);
  for (int c = 0; c < W; ++c) column[start + c - 1] = sums[c];
}

// Computes column j of the factors in the gathered column: the upper part,
// then the diagonal and lower part.
void reduce_column(const matrix& a, int n, int j, float* column) {
  if (j > 2)
    chains::for_each_run(2, j - 1,
                         [&]<int W>(int start) { reduce_upper_run<W>(a, start, column); });
  if (j > 1)
    chains::for_each_run(j, n, [&]<int W>(int start) { reduce_lower_run<W>(a, j, start, column); });
}

// The row, from j to n, whose scaled candidate row_scale[i] * |column[i]|
// is largest (the last among equals). A candidate is compared exactly, the
// largest so far as stored.
int find_pivot(int n, int j, const float* column, const vector& row_scale) {
  float largest = 0.0f;
  int pivot_row = j;
  for (int i = j; i <= n; ++i) {
    // The exact product of two floats: held unrounded for the comparison.
    ld candidate = static_cast<ld>(row_scale[i]) * static_cast<ld>(std::fabs(column[i - 1]));
    if (candidate >= static_cast<ld>(largest)) {
      largest = store_float(candidate);
      pivot_row = i;
    }
  }
  return pivot_row;
}

void exchange_rows(const matrix& a, int n, int row, int other) {
  for (int k = 1; k <= n; ++k) std::swap(a[row][k], a[other][k]);
}

}  // namespace

void ludcmp(const matrix& a, int n, const ivector& pivot_rows, float& parity) {
  vector row_scale(1, n);
  parity = 1.0f;
  scale_rows(a, n, row_scale);
  vector gathered(1, n);
  float* column = gathered.block();
  for (int j = 1; j <= n; ++j) {
    gather_column(a, n, j, column);
    reduce_column(a, n, j, column);
    scatter_column(a, n, j, column);
    int pivot_row = find_pivot(n, j, column, row_scale);
    if (pivot_row != j) {
      exchange_rows(a, n, pivot_row, j);
      parity = -parity;
      row_scale[pivot_row] = row_scale[j];
    }
    pivot_rows[j] = static_cast<std::int16_t>(pivot_row);
    if (a[j][j] == 0.0f) a[j][j] = ZERO_PIVOT_SUBSTITUTE;
    if (j < n) {
      // Multipliers by the rounded reciprocal, not by division.
      float reciprocal = store_float(1.0L / static_cast<ld>(a[j][j]));
      for (int i = j + 1; i <= n; ++i)
        a[i][j] = store_float(static_cast<ld>(a[i][j]) * static_cast<ld>(reciprocal));
    }
  }
  release_vector(gathered, 1, n);
  release_vector(row_scale, 1, n);
}

}  // namespace halvorne
