// One-offset vectors and matrices: arrays indexed directly from a lower
// bound chosen by the caller, which own their storage.
//
// An array gives its storage back when it goes out of scope (a matrix its
// rows from the last down to the first, then its row table); it can be
// moved, never copied. A handle (offset_block, offset_table) is a plain
// value that reaches the elements of an array owned elsewhere. Both keep
// the start of the block and its lower bound and subtract the bound at each
// access, so no pointer is ever formed outside the block. Allocation
// failures, zero-element and negative-size requests all end the program
// through numerics_fatal with the kind's message.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvorne {

// A contiguous block indexed from `lowest`; does not own it.
template <class T>
class offset_block {
 public:
  offset_block() = default;
  offset_block(T* block, int lowest) : block_(block), lowest_(lowest) {}

  T& operator[](int index) const { return block_[index - lowest_]; }
  // The first element, and the bound it stands for.
  T* block() const { return block_; }
  int lowest() const { return lowest_; }

 protected:
  T* block_ = nullptr;
  int lowest_ = 0;
};

// A row table with one block per row, indexed by (row, column); does not
// own them.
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

 protected:
  T** rows_ = nullptr;
  int first_row_ = 0;
  int first_column_ = 0;
};

// A vector that owns its block: one request of (highest - lowest + 1)
// elements; failure_message names the kind.
template <class T>
class owned_block : public offset_block<T> {
 public:
  owned_block() = default;
  owned_block(int lowest, int highest, const char* failure_message);
  owned_block(owned_block&& other) noexcept : offset_block<T>(other) { other.block_ = nullptr; }
  owned_block& operator=(owned_block&& other) noexcept;
  owned_block(const owned_block&) = delete;
  owned_block& operator=(const owned_block&) = delete;
  ~owned_block();

  // A handle to the elements, for a holder that does not own them.
  offset_block<T> handle() const { return *this; }
};

// A matrix that owns its row table and rows: the table is requested first,
// then each row in increasing order, each tested before the next.
template <class T>
class owned_table : public offset_table<T> {
 public:
  owned_table() = default;
  owned_table(int first_row, int last_row, int first_column, int last_column,
              const char* table_message, const char* row_message);
  owned_table(owned_table&& other) noexcept
      : offset_table<T>(other), row_count_(other.row_count_) {
    other.rows_ = nullptr;
  }
  owned_table& operator=(owned_table&& other) noexcept;
  owned_table(const owned_table&) = delete;
  owned_table& operator=(const owned_table&) = delete;
  ~owned_table();

  offset_table<T> handle() const { return *this; }

 private:
  long long row_count_ = 0;
};

// Single-precision vector: vector(lowest, highest) allocates.
class vector : public owned_block<float> {
 public:
  vector() = default;
  vector(int lowest, int highest);
};

// 16-bit integer vector.
class ivector : public owned_block<std::int16_t> {
 public:
  ivector() = default;
  ivector(int lowest, int highest);
};

// Single-precision matrix.
class matrix : public owned_table<float> {
 public:
  matrix() = default;
  matrix(int first_row, int last_row, int first_column, int last_column);
};

// Handles to a vector's and a matrix's elements.
using vector_handle = offset_block<float>;
using matrix_handle = offset_table<float>;

// to[i][j] = from[i][j] for i, j = 1..n: the element values only, into a
// matrix of its own (the two must not share rows).
void copy_matrix(const matrix& from, const matrix& to, int n);

extern template class owned_block<float>;
extern template class owned_block<std::int16_t>;
extern template class owned_table<float>;

}  // namespace halvorne
