// Allocation and release of the one-offset arrays.
#include "numerics/arrays.h"

#include <cstdint>
#include <cstdlib>

#include "numerics/fatal.h"

namespace halvorne {
namespace {

// Obtains count elements of the given width, or ends the program with the
// message: a count below one, or a size in bytes that cannot be
// represented, is refused like exhausted memory, never served short.
void* obtain(long long count, std::size_t width, const char* failure_message) {
  // The lower test runs first, so the cast to unsigned never sees a negative count. The division
  // keeps the limit itself from overflowing: with a 64-bit PTRDIFF_MAX and a width of 8, the
  // largest count let through is 1152921504606846975.
  if (count < 1 || static_cast<unsigned long long>(count) > PTRDIFF_MAX / width)
    numerics_fatal(failure_message);
  // The product cannot wrap after the test above. The elements are left uninitialised, so callers
  // must write them before reading.
  void* block = std::malloc(static_cast<std::size_t>(count) * width);
  if (block == nullptr) numerics_fatal(failure_message);
  return block;
}

// Both bounds are inclusive, so 1..10 gives 10 and 0..-1 gives 0, which obtain refuses. Widening
// before the subtraction keeps bounds near the ends of int from overflowing.
long long extent(int lower, int upper) {
  return static_cast<long long>(upper) - static_cast<long long>(lower) + 1;
}

// Rows from the last down to the first, then the table.
template <class T>
void give_back_table(T** table, long long rows) {
  for (long long r = rows - 1; r >= 0; --r) std::free(table[r]);
  std::free(table);
}

// What a table under construction holds: given back if a request fails
// within a protected call (numerics_fatal then unwinds instead of ending).
template <class T>
struct partial_table {
  T** table;
  long long obtained = 0;
  ~partial_table() {
    if (table != nullptr) give_back_table(table, obtained);
  }
};

}  // namespace

template <class T>
owned_block<T>::owned_block(int lowest, int highest, const char* failure_message)
    : offset_block<T>(
          static_cast<T*>(obtain(extent(lowest, highest), sizeof(T), failure_message)), lowest) {}

template <class T>
owned_block<T>& owned_block<T>::operator=(owned_block&& other) noexcept {
  if (this != &other) {
    std::free(this->block_);
    this->block_ = other.block_;
    this->lowest_ = other.lowest_;
    other.block_ = nullptr;
  }
  return *this;
}

template <class T>
owned_block<T>::~owned_block() {
  std::free(this->block_);
}

template <class T>
owned_table<T>::owned_table(int first_row, int last_row, int first_column, int last_column,
                            const char* table_message, const char* row_message) {
  long long rows = extent(first_row, last_row);
  partial_table<T> partial{static_cast<T**>(obtain(rows, sizeof(T*), table_message))};
  long long columns = extent(first_column, last_column);
  for (; partial.obtained < rows; ++partial.obtained)
    partial.table[partial.obtained] = static_cast<T*>(obtain(columns, sizeof(T), row_message));
  this->rows_ = partial.table;
  this->first_row_ = first_row;
  this->first_column_ = first_column;
  row_count_ = rows;
  partial.table = nullptr;
}

template <class T>
owned_table<T>& owned_table<T>::operator=(owned_table&& other) noexcept {
  if (this != &other) {
    if (this->rows_ != nullptr) give_back_table(this->rows_, row_count_);
    this->rows_ = other.rows_;
    this->first_row_ = other.first_row_;
    this->first_column_ = other.first_column_;
    row_count_ = other.row_count_;
    other.rows_ = nullptr;
  }
  return *this;
}

template <class T>
owned_table<T>::~owned_table() {
  if (this->rows_ != nullptr) give_back_table(this->rows_, row_count_);
}

template class owned_block<float>;
template class owned_block<std::int16_t>;
template class owned_table<float>;

vector::vector(int lowest, int highest)
    : owned_block<float>(lowest, highest, "allocation failure in vector()") {}

ivector::ivector(int lowest, int highest)
    : owned_block<std::int16_t>(lowest, highest, "allocation failure in ivector()") {}

matrix::matrix(int first_row, int last_row, int first_column, int last_column)
    : owned_table<float>(first_row, last_row, first_column, last_column,
                         "allocation failure 1 in matrix()", "allocation failure 2 in matrix()") {}

// Indices run from 1 whatever the lower bounds are, so both matrices must cover 1..n in rows and
// columns. Nothing is copied for n below 1.
void copy_matrix(const matrix& from, const matrix& to, int n) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) to[i][j] = from[i][j];
}

}  // namespace halvorne
