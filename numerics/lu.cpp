// LU decomposition with implicit scaling.
#include "numerics/lu.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "numerics/fatal.h"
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

// s = a[i][j] - sum over k < limit of a[i][k] * a[k][j], stored after every
// step; the result is stored into a[i][j] and returned.
float reduce(const matrix& a, int i, int j, int limit) {
  float s = a[i][j];
  for (int k = 1; k < limit; ++k)
    s = store_float(static_cast<ld>(s) - static_cast<ld>(a[i][k]) * static_cast<ld>(a[k][j]));
  a[i][j] = s;
  return s;
}

// Computes the diagonal and lower part of column j and returns the row whose
// scaled candidate is largest (the last among equals).
int reduce_lower_and_find_pivot(const matrix& a, int n, int j, const vector& row_scale) {
  float largest = 0.0f;
  int pivot_row = j;
  for (int i = j; i <= n; ++i) {
    float s = reduce(a, i, j, j);
    // The exact product of two floats: held unrounded for the comparison.
    ld candidate = static_cast<ld>(row_scale[i]) * static_cast<ld>(std::fabs(s));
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
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) reduce(a, i, j, i);
    int pivot_row = reduce_lower_and_find_pivot(a, n, j, row_scale);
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
  release_vector(row_scale, 1, n);
}

}  // namespace halvorne
