// Solving with the LU factors, the inverse by columns, and the check product.
#pragma once

#include "numerics/arrays.h"

namespace halvorne {

// Solves A x = rhs in place with the factors and pivot record that ludcmp
// left in a and pivot_rows (neither is changed). rhs is given in the row
// order of the matrix handed to ludcmp. Leading zeros of the unscrambled
// right-hand side cost no arithmetic.
void lu_backsub(const matrix& a, int n, const ivector& pivot_rows, const vector& rhs);

// Column j of inverse = the solution for the j-th unit vector, for j = 1..n,
// with unit_column as the work vector (left holding column n). The columns
// are shared among threads (none below order FEWEST_ROWS_FOR_THREADS, one
// per STEPS_PER_THREAD steps, at most
// available_threads(), or the number given); each column is solved whole by
// one thread, so the result does not depend on the count. The work vectors
// (the landing record, then one panel for every thread in one block) are
// obtained by the caller's thread before any worker starts.
void invert_by_columns(const matrix& factors, int n, const ivector& pivot_rows,
                       const vector& unit_column, const matrix& inverse);
void invert_by_columns(const matrix& factors, int n, const ivector& pivot_rows,
                       const vector& unit_column, const matrix& inverse, int threads);

// product = left * right, filled row by row; product must be distinct from
// both operands. As a check of an inverse this shows rounding only: it proves
// nothing about invertibility (a replaced zero pivot still gives a product).
// Each element is one running sum computed whole by one thread, whatever the
// number of threads (none below order FEWEST_ROWS_FOR_THREADS, one per
// STEPS_PER_THREAD steps, at most
// available_threads(), or the number given).
void mat_product(const matrix& left, const matrix& right, const matrix& product, int n);
void mat_product(const matrix& left, const matrix& right, const matrix& product, int n,
                 int threads);

}  // namespace halvorne
