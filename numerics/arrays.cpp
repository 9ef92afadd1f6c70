// Allocation and release of the one-offset arrays and views.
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

template <class T>
T* obtain_block(int lowest, int highest, const char* failure_message) {
  return static_cast<T*>(obtain(extent(lowest, highest), sizeof(T), failure_message));
}

// Row table first, then each row in increasing order, each tested before the
// next is requested. Nothing is given back on failure: the program ends.
template <class T>
T** obtain_table(int first_row, int last_row, int first_column, int last_column,
                 const char* table_message, const char* row_message) {
  long long rows = extent(first_row, last_row);
  T** table = static_cast<T**>(obtain(rows, sizeof(T*), table_message));
  long long columns = extent(first_column, last_column);
  // The table is filled from 0 whatever first_row is; offset_table subtracts the bound on access.
  // An empty column range is caught here, on the first row, and so ends with row_message.
  for (long long r = 0; r < rows; ++r)
    table[r] = static_cast<T*>(obtain(columns, sizeof(T), row_message));
  return table;
}

// The row count is worked out again from the bounds, so they must span the same number of rows as
// at allocation. The table goes last because it holds the only pointers to the rows.
template <class T>
void give_back_table(T** table, int first_row, int last_row) {
  for (long long r = extent(first_row, last_row) - 1; r >= 0; --r) std::free(table[r]);
  std::free(table);
}

}  // namespace

// vector(1, 10) obtains 10 floats, and v[1] is the first element of the block.
vector::vector(int lowest, int highest)
    : offset_block<float>(
          obtain_block<float>(lowest, highest, "allocation failure in vector()"), lowest) {}

ivector::ivector(int lowest, int highest)
    : offset_block<std::int16_t>(
          obtain_block<std::int16_t>(lowest, highest, "allocation failure in ivector()"),
          lowest) {}

dvector::dvector(int lowest, int highest)
    : offset_block<double>(
          obtain_block<double>(lowest, highest, "allocation failure in dvector()"), lowest) {}

// matrix(1, 3, 1, 4) makes a table of 3 pointers and 3 separate blocks of 4 floats, so walking
// past the end of a row does not reach the next one.
matrix::matrix(int first_row, int last_row, int first_column, int last_column)
    : offset_table<float>(obtain_table<float>(first_row, last_row, first_column, last_column,
                                              "allocation failure 1 in matrix()",
                                              "allocation failure 2 in matrix()"),
                          first_row, first_column) {}

dmatrix::dmatrix(int first_row, int last_row, int first_column, int last_column)
    : offset_table<double>(obtain_table<double>(first_row, last_row, first_column,
                                                last_column, "allocation failure 1 in dmatrix()",
                                                "allocation failure 2 in dmatrix()"),
                           first_row, first_column) {}

imatrix::imatrix(int first_row, int last_row, int first_column, int last_column)
    : offset_table<std::int16_t>(
          obtain_table<std::int16_t>(first_row, last_row, first_column, last_column,
                                     "allocation failure 1 in imatrix()",
                                     "allocation failure 2 in imatrix()"),
          first_row, first_column) {}

// No element is copied: writes through the view change the source, and the view must not be used
// once the source's rows are released. The last column is ignored, so the caller must keep within
// it.
matrix submatrix(const matrix& source, int first_source_row, int last_source_row,
                 int first_source_column, int /*last_source_column*/, int new_first_row,
                 int new_first_column) {
  long long rows = extent(first_source_row, last_source_row);
  float** table =
      static_cast<float**>(obtain(rows, sizeof(float*), "allocation failure in submatrix()"));
  // View column new_first_column is source column first_source_column: the
  // row handle starts there, inside the source row's block.
  int skipped = first_source_column - source.first_column();
  // With source columns from 1 and first_source_column 3, skipped is 2, so each handle points at
  // the row's third element.
  for (long long r = 0; r < rows; ++r)
    table[r] = source.row_start(first_source_row + static_cast<int>(r)) + skipped;
  // The three-argument constructor only wraps the table; it allocates nothing.
  return matrix(table, new_first_row, new_first_column);
}

matrix convert_matrix(float* flat, int first_row, int last_row, int first_column,
                      int last_column) {
  long long rows = extent(first_row, last_row);
  long long columns = extent(first_column, last_column);
  float** table = static_cast<float**>(
      obtain(rows, sizeof(float*), "allocation failure in convert_matrix()"));
  // Columns 2..4 make rows of 3, so the second row starts at flat + 3. The flat array stays the
  // caller's and must outlive the view.
  for (long long r = 0; r < rows; ++r) table[r] = flat + columns * r;
  return matrix(table, first_row, first_column);
}

// Indices run from 1 whatever the lower bounds are, so both matrices must cover 1..n in rows and
// columns. Nothing is copied for n below 1.
void copy_matrix(const matrix& from, const matrix& to, int n) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) to[i][j] = from[i][j];
}

// The bounds are not needed, since the handle keeps the pointer malloc returned. Copies of the
// handle share that block, so only one may be released.
void release_vector(const vector& v, int, int) { std::free(v.block()); }
void release_ivector(const ivector& v, int, int) { std::free(v.block()); }
void release_dvector(const dvector& v, int, int) { std::free(v.block()); }

void release_matrix(const matrix& m, int first_row, int last_row, int, int) {
  give_back_table(m.table(), first_row, last_row);
}
void release_dmatrix(const dmatrix& m, int first_row, int last_row, int, int) {
  give_back_table(m.table(), first_row, last_row);
}
void release_imatrix(const imatrix& m, int first_row, int last_row, int, int) {
  give_back_table(m.table(), first_row, last_row);
}

// Row pointers here may lie inside another block, so they must never be passed to free, as
// release_matrix would do.
void release_submatrix(const matrix& view, int, int, int, int) { std::free(view.table()); }
void release_convert_matrix(const matrix& view, int, int, int, int) {
  std::free(view.table());
}

}  // namespace halvorne
