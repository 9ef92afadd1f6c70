// Forward and back substitution, inverse by columns, matrix product.
#include "numerics/inverse.h"

#include "platform/fp_env.h"

namespace halvorne {
namespace {

using ld = long double;

}  // namespace

void lu_backsub(const matrix& a, int n, const ivector& pivot_rows, const vector& rhs) {
  int first_nonzero = 0;
  for (int i = 1; i <= n; ++i) {
    int q = pivot_rows[i];
    float s = rhs[q];
    rhs[q] = rhs[i];
    if (first_nonzero != 0) {
      for (int k = first_nonzero; k < i; ++k)
        s = store_float(static_cast<ld>(s) - static_cast<ld>(a[i][k]) * static_cast<ld>(rhs[k]));
    } else if (s != 0.0f) {
      first_nonzero = i;
    }
    rhs[i] = s;
  }
  for (int i = n; i >= 1; --i) {
    float s = rhs[i];
    for (int k = i + 1; k <= n; ++k)
      s = store_float(static_cast<ld>(s) - static_cast<ld>(a[i][k]) * static_cast<ld>(rhs[k]));
    rhs[i] = store_float(static_cast<ld>(s) / static_cast<ld>(a[i][i]));
  }
}

void invert_by_columns(const matrix& factors, int n, const ivector& pivot_rows,
                       const vector& unit_column, const matrix& inverse) {
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) unit_column[i] = 0.0f;
    unit_column[j] = 1.0f;
    lu_backsub(factors, n, pivot_rows, unit_column);
    for (int i = 1; i <= n; ++i) inverse[i][j] = unit_column[i];
  }
}

void mat_product(const matrix& left, const matrix& right, const matrix& product, int n) {
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      float s = 0.0f;
      for (int k = 1; k <= n; ++k)
        s = store_float(static_cast<ld>(left[i][k]) * static_cast<ld>(right[k][j]) +
                        static_cast<ld>(s));
      product[i][j] = s;
    }
  }
}

}  // namespace halvorne
