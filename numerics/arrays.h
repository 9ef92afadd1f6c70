// One-offset vectors and matrices: arrays indexed directly from a lower
// bound chosen by the caller, with their allocation and release.
//
// A handle is a plain value (copying it does not copy the elements) that
// keeps the start of its block and its lower bound, and subtracts the bound
// at each access, so no pointer is ever formed outside the block. No array
// records its size: the owner releases it with the bounds it was made with.
// Allocation failures, zero-element and negative-size requests all end the
// program through numerics_fatal with the member's message.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvorne {

// A contiguous block indexed from `lowest`.
template <class T>
class offset_block {
 public:
  offset_block() = default;
  offset_block(T* block, int lowest) : block_(block), lowest_(lowest) {}

  T& operator[](int index) const { return block_[index - lowest_]; }
  // The first element, and the bound it stands for.
  T* block() const { return block_; }
  int lowest() const { return lowest_; }

 private:
  T* block_ = nullptr;
  int lowest_ = 0;
};

// A row table with one block per row, indexed by (row, column).
template <class T>
class offset_table {
 public:
  offset_table() = default;
  offset_table(T** rows, int first_row, int first_column)
      : rows_(rows), first_row_(first_row), first_column_(first_column) {}

  offset_block<T> operator[](int row) const {
    return offset_block<T>(rows_[row - first_row_], first_column_);
  }
  // Start of a row's block (the element of the first column), for walking a
  // row as contiguous storage.
  T* row_start(int row) const { return rows_[row - first_row_]; }
  T** table() const { return rows_; }
  int first_row() const { return first_row_; }
  int first_column() const { return first_column_; }

 private:
  T** rows_ = nullptr;
  int first_row_ = 0;
  int first_column_ = 0;
};

// Single-precision vector: vector(lowest, highest) allocates.
class vector : public offset_block<float> {
 public:
  vector() = default;
  vector(int lowest, int highest);
};

// 16-bit integer vector.
class ivector : public offset_block<std::int16_t> {
 public:
  ivector() = default;
  ivector(int lowest, int highest);
};

// Double-precision vector.
class dvector : public offset_block<double> {
 public:
  dvector() = default;
  dvector(int lowest, int highest);
};

// Single-precision matrix: a row table, then one block per row, each row
// requested (and tested) in turn. Also the type of the views below.
class matrix : public offset_table<float> {
 public:
  matrix() = default;
  matrix(int first_row, int last_row, int first_column, int last_column);
  matrix(float** rows, int first_row, int first_column)
      : offset_table<float>(rows, first_row, first_column) {}
};

class dmatrix : public offset_table<double> {
 public:
  dmatrix() = default;
  dmatrix(int first_row, int last_row, int first_column, int last_column);
};

class imatrix : public offset_table<std::int16_t> {
 public:
  imatrix() = default;
  imatrix(int first_row, int last_row, int first_column, int last_column);
};

// A view of source rows first..last from column first_source_column on,
// re-indexed from (new_first_row, new_first_column). Owns its row table only.
matrix submatrix(const matrix& source, int first_source_row, int last_source_row,
                 int first_source_column, int last_source_column, int new_first_row,
                 int new_first_column);

// A matrix-shaped view of a flat array stored row after row. Owns its row
// table only.
matrix convert_matrix(float* flat, int first_row, int last_row, int first_column,
                      int last_column);

// to[i][j] = from[i][j] for i, j = 1..n: the element values only, into a
// matrix of its own (the two must not share rows).
void copy_matrix(const matrix& from, const matrix& to, int n);

void release_vector(const vector& v, int lowest, int highest);
void release_ivector(const ivector& v, int lowest, int highest);
void release_dvector(const dvector& v, int lowest, int highest);
// Rows from the last down to the first, then the row table.
void release_matrix(const matrix& m, int first_row, int last_row, int first_column,
                    int last_column);
void release_dmatrix(const dmatrix& m, int first_row, int last_row, int first_column,
                     int last_column);
void release_imatrix(const imatrix& m, int first_row, int last_row, int first_column,
                     int last_column);
// The row table only; the storage it points into is not touched.
void release_submatrix(const matrix& view, int first_row, int last_row, int first_column,
                       int last_column);
void release_convert_matrix(const matrix& view, int first_row, int last_row,
                            int first_column, int last_column);

}  // namespace halvorne
