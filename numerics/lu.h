// LU decomposition in place: Crout's method with partial pivoting and
// implicit scaling.
#pragma once

#include "numerics/arrays.h"

namespace halvorne {

// The single-precision number nearest to 1.0e-20 (bits 0x1E3CE508), put in
// place of an exactly zero pivot.
inline constexpr float ZERO_PIVOT_SUBSTITUTE = 1.0e-20f;

// Replaces a[1..n][1..n] by the LU factors of a row permutation of itself:
// multipliers of the unit lower factor below the diagonal, the upper factor
// on and above it. Rows are physically interchanged; pivot_rows[j] is the
// row exchanged with row j at column j (j itself when none was), parity is
// 1.0 or -1.0 by the number of interchanges.
//
// A candidate pivot is judged by its magnitude relative to the largest
// element of its row on entry; ties go to the highest row. Only a row of
// zeros is reported as singular ("Singular matrix in routine LUDCMP",
// through numerics_fatal). A zero pivot found later is replaced by
// ZERO_PIVOT_SUBSTITUTE and the factorisation goes on, so success here says
// nothing about whether the matrix is invertible.
//
// The work is shared among threads (none below order
// FEWEST_ROWS_FOR_THREADS, one per STEPS_PER_THREAD steps, at most
// available_threads(), or the number given); every element still receives
// its steps in the order above, each from the same operands and rounded, so
// the factors do not depend on the count. The
// work vectors (the row scales, a gathered column and a tile of the upper
// factor) are obtained by the caller's thread before any worker starts.
void ludcmp(const matrix& a, int n, const ivector& pivot_rows, float& parity);
void ludcmp(const matrix& a, int n, const ivector& pivot_rows, float& parity, int threads);

}  // namespace halvorne
