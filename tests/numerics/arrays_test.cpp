// One-offset arrays: indexing from the bound, rows, views, refused requests.
#include "numerics/arrays.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "tests/support/exact_expectations.h"

namespace halvorne {
namespace {

using testing_support::exactly;
using testing_support::fatal_lines;

#if defined(__SANITIZE_ADDRESS__)
// Checks arrays whose indices start at a chosen bound, by comparing the address or value reached
// through the index with the raw storage behind it. Tables of bounds drive most of the tests:
// build, compare, release with the same bounds, then see whether the allocator hands the same
// blocks out again. Views over a matrix or a flat array are checked for sharing storage with their
// source. Requests that must be refused end the process, so they run as death tests in a child.
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// The allocator gives a freed block of a size class out again before any
// other, so blocks obtained right after a release show what was given back.
// (Not so under the sanitizer's quarantine.)
std::set<void*> next_blocks(std::size_t size, int count) {
  // The blocks are all held until the set is complete, so malloc cannot hand out the same one
  // twice. Sets compare without regard to the order of insertion, so the order in which freed
  // blocks come back does not matter.
  std::set<void*> blocks;
  for (int i = 0; i < count; ++i) blocks.insert(std::malloc(size));
  return blocks;
}

void give_back(const std::set<void*>& blocks) {
  for (void* block : blocks) std::free(block);
}

struct vector_case {
  const char* name;
  int lowest, highest;
};

constexpr vector_case VECTOR_CASES[] = {
    {"vector(1, 1)", 1, 1},
    {"vector(0, 4)", 0, 4},
    {"vector(-2, 2)", -2, 2},
};

// Writes through the offset index and reads through the raw block, so each checks the other. For
// vector(-2, 2), v[-2] = 8 lies in block[0] and v[2] = 12 in block[4].
TEST(Vector, IndexesFromItsLowerBoundAndIsGivenBackWhole) {
  for (const auto& row : VECTOR_CASES) {
    vector v(row.lowest, row.highest);
    float* block = v.block();
    for (int i = row.lowest; i <= row.highest; ++i) v[i] = static_cast<float>(10 + i);
    for (int k = 0; k <= row.highest - row.lowest; ++k)
      EXPECT_EQ(block[k], static_cast<float>(10 + row.lowest + k)) << row.name << ", element " << k;
    release_vector(v, row.lowest, row.highest);
    if (SANITIZED) continue;
    // The probe asks for the vector's own size so that it falls in the same size class: 20 bytes
    // for the five floats of vector(0, 4).
    std::size_t bytes = sizeof(float) * static_cast<std::size_t>(row.highest - row.lowest + 1);
    std::set<void*> again = next_blocks(bytes, 1);
    EXPECT_EQ(again, std::set<void*>{block}) << row.name << ": block not given back";
    give_back(again);
  }
}

TEST(Vector, OtherElementTypesIndexTheSameWay) {
  // sizeof does not evaluate its operand, so no element of an empty array is touched.
  static_assert(sizeof(ivector{}[0]) == 2 && sizeof(dvector{}[0]) == 8);
  ivector iv(1, 3);
  dvector dv(0, 2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(&iv[k + 1], iv.block() + k);
    EXPECT_EQ(&dv[k], dv.block() + k);
  }
  release_ivector(iv, 1, 3);
  release_dvector(dv, 0, 2);
}

struct matrix_case {
  const char* name;
  int first_row, last_row, first_column, last_column;
};

constexpr matrix_case MATRIX_CASES[] = {
    {"matrix(1, 3, 1, 2)", 1, 3, 1, 2},
    {"matrix(1, 1, 1, 1)", 1, 1, 1, 1},
    {"matrix(0, 2, -1, 0)", 0, 2, -1, 0},
};

// Element (r, c) lies in row r's own block at c - first column; the rows are
// separate blocks, all given back with the row table.
TEST(Matrix, RowsAreSeparateBlocksIndexedFromTheBounds) {
  for (const auto& row : MATRIX_CASES) {
    matrix m(row.first_row, row.last_row, row.first_column, row.last_column);
    // Collects the row table and the start of each row. A set drops duplicates, so rows + 1
    // entries prove that no two coincide: matrix(0, 2, -1, 0) has three rows and must give four.
    std::set<void*> blocks{m.table()};
    for (int r = row.first_row; r <= row.last_row; ++r) {
      float* start = m.row_start(r);
      blocks.insert(start);
      EXPECT_EQ(m.table()[r - row.first_row], start) << row.name << ", row " << r;
      for (int c = row.first_column; c <= row.last_column; ++c)
        EXPECT_EQ(&m[r][c], start + (c - row.first_column)) << row.name << ", (" << r << ", " << c << ")";
    }
    int rows = row.last_row - row.first_row + 1;
    EXPECT_EQ(blocks.size(), static_cast<std::size_t>(rows + 1)) << row.name;
    release_matrix(m, row.first_row, row.last_row, row.first_column, row.last_column);
    if (SANITIZED) continue;
    // Rows of up to two floats and tables of up to three handles share the
    // allocator's smallest size class.
    std::set<void*> again = next_blocks(1, rows + 1);
    EXPECT_EQ(again, blocks) << row.name << ": not every block given back";
    give_back(again);
  }
}

TEST(Matrix, ElementThreeTwoIsTheSecondOfTheThirdRowsBlock) {
  matrix m(1, 3, 1, 2);
  m[3][2] = 7.0f;
  EXPECT_EQ(m.row_start(3)[1], 7.0f);
  release_matrix(m, 1, 3, 1, 2);
}

TEST(Matrix, OtherElementTypesIndexTheSameWay) {
  dmatrix dm(1, 2, 0, 1);
  imatrix im(0, 1, 1, 3);
  EXPECT_EQ(&dm[2][1], dm.row_start(2) + 1);
  EXPECT_EQ(&im[1][3], im.row_start(1) + 2);
  EXPECT_NE(dm.row_start(1), dm.row_start(2));
  release_dmatrix(dm, 1, 2, 0, 1);
  release_imatrix(im, 0, 1, 1, 3);
}

struct submatrix_case {
  const char* name;
  int source_first_row, source_first_column;  // of the 4 x 4 source
  int first_source_row, last_source_row, first_source_column, last_source_column;
  int new_first_row, new_first_column;
};

constexpr submatrix_case SUBMATRIX_CASES[] = {
    {"rows 2-3, columns 2-4 as (1, 1)", 1, 1, 2, 3, 2, 4, 1, 1},
    {"rows 1-4, columns 1-4 as (1, 1)", 1, 1, 1, 4, 1, 4, 1, 1},
    {"rows 3-4, column 4 as (5, 7)", 1, 1, 3, 4, 4, 4, 5, 7},
    {"zero-based source, rows 1-2, columns 0-1 as (1, 1)", 0, 0, 1, 2, 0, 1, 1, 1},
};

// View element (j, c) is source element (j - new first row + first source
// row, c - new first column + first source column), the same storage.
TEST(Submatrix, ViewsTheSourceElementsWithoutCopying) {
  for (const auto& row : SUBMATRIX_CASES) {
    matrix source(row.source_first_row, row.source_first_row + 3, row.source_first_column,
                  row.source_first_column + 3);
    matrix view = submatrix(source, row.first_source_row, row.last_source_row,
                            row.first_source_column, row.last_source_column, row.new_first_row,
                            row.new_first_column);
    int rows = row.last_source_row - row.first_source_row + 1;
    int columns = row.last_source_column - row.first_source_column + 1;
    for (int j = row.new_first_row; j < row.new_first_row + rows; ++j)
      for (int c = row.new_first_column; c < row.new_first_column + columns; ++c) {
        // For rows 3-4, column 4 as (5, 7), view element (6, 7) gives i = 6 - 5 + 3 = 4 and k = 7
        // - 7 + 4 = 4: source element (4, 4).
        int i = j - row.new_first_row + row.first_source_row;
        int k = c - row.new_first_column + row.first_source_column;
        EXPECT_EQ(&view[j][c], &source[i][k]) << row.name << ", view (" << j << ", " << c << ")";
      }
    // The view is released under its own bounds, not the source's, and before the source, so that
    // it never outlives the storage its rows point into.
    release_submatrix(view, row.new_first_row, row.new_first_row + rows - 1,
                      row.new_first_column, row.new_first_column + columns - 1);
    release_matrix(source, row.source_first_row, row.source_first_row + 3,
                   row.source_first_column, row.source_first_column + 3);
  }
}

TEST(Submatrix, WritingTheViewChangesTheSource) {
  matrix source(1, 4, 1, 4);
  // The value spells the position, row then column, so 34 read through the view can only have come
  // from source row 3, column 4.
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) source[r][c] = static_cast<float>(10 * r + c);
  matrix view = submatrix(source, 2, 3, 2, 4, 1, 1);
  EXPECT_EQ(view[1][1], 22.0f);
  EXPECT_EQ(view[2][3], 34.0f);
  view[1][2] = -1.0f;
  EXPECT_EQ(source[2][3], -1.0f);
  release_submatrix(view, 1, 2, 1, 3);
  // The source is untouched by the view's release.
  EXPECT_EQ(source[3][4], 34.0f);
  release_matrix(source, 1, 4, 1, 4);
}

struct convert_case {
  const char* name;
  int first_row, last_row, first_column, last_column;
};

// Each shape covers exactly six elements, the length of flat: 2 x 3, 3 x 2, 2 x 3 and 1 x 6. The
// last element of the view is therefore flat[5] in each case, which the write at the end of the
// test relies on.
constexpr convert_case CONVERT_CASES[] = {
    {"rows 1-2, columns 1-3", 1, 2, 1, 3},
    {"rows 1-3, columns 1-2", 1, 3, 1, 2},
    {"rows 0-1, columns -1-1", 0, 1, -1, 1},
    {"row 1, columns 1-6", 1, 1, 1, 6},
};

// View element (first row + i, first column + m) is flat element K i + m.
TEST(ConvertMatrix, ViewsAFlatArrayRowAfterRow) {
  for (const auto& row : CONVERT_CASES) {
    float flat[6] = {0, 1, 2, 3, 4, 5};
    matrix view = convert_matrix(flat, row.first_row, row.last_row, row.first_column,
                                 row.last_column);
    int columns = row.last_column - row.first_column + 1;
    // With rows 1-3 and columns 1-2, K is 2, so view element (2, 1) has i = 1, m = 0 and is
    // flat[2].
    for (int i = 0; i <= row.last_row - row.first_row; ++i)
      for (int m = 0; m < columns; ++m)
        EXPECT_EQ(&view[row.first_row + i][row.first_column + m], &flat[columns * i + m])
            << row.name << ", flat element " << columns * i + m;
    view[row.last_row][row.last_column] = -5.0f;
    EXPECT_EQ(flat[5], -5.0f) << row.name;
    // flat is a local array, not a heap block, so its elements are not for this call to free.
    release_convert_matrix(view, row.first_row, row.last_row, row.first_column, row.last_column);
  }
}

// The request is a plain function pointer, which a lambda converts to only if it captures nothing;
// what a request needs must be global or made inside it.
struct refused_case {
  const char* name;
  void (*request)();
  const char* message;
};

// At namespace scope so that a lambda without captures can name it.
float flat_storage[6];

// Requests for nothing or for a negative count, each with its member's
// message.
const refused_case REFUSED_CASES[] = {
    {"vector(1, 0)", [] { vector(1, 0); }, "allocation failure in vector()"},
    {"vector(5, 1)", [] { vector(5, 1); }, "allocation failure in vector()"},
    {"ivector(1, 0)", [] { ivector(1, 0); }, "allocation failure in ivector()"},
    {"dvector(3, 1)", [] { dvector(3, 1); }, "allocation failure in dvector()"},
    {"matrix(1, 0, 1, 5)", [] { matrix(1, 0, 1, 5); }, "allocation failure 1 in matrix()"},
    {"matrix(1, 2, 1, 0)", [] { matrix(1, 2, 1, 0); }, "allocation failure 2 in matrix()"},
    {"matrix(4, 1, 1, 0)", [] { matrix(4, 1, 1, 0); }, "allocation failure 1 in matrix()"},
    {"matrix(1, 2, 3, 1)", [] { matrix(1, 2, 3, 1); }, "allocation failure 2 in matrix()"},
    {"dmatrix(1, 0, 1, 5)", [] { dmatrix(1, 0, 1, 5); }, "allocation failure 1 in dmatrix()"},
    {"dmatrix(1, 2, 1, 0)", [] { dmatrix(1, 2, 1, 0); }, "allocation failure 2 in dmatrix()"},
    {"imatrix(1, 0, 1, 5)", [] { imatrix(1, 0, 1, 5); }, "allocation failure 1 in imatrix()"},
    {"imatrix(1, 2, 1, 0)", [] { imatrix(1, 2, 1, 0); }, "allocation failure 2 in imatrix()"},
    {"submatrix of rows 2-1",
     [] {
       matrix source(1, 2, 1, 2);
       submatrix(source, 2, 1, 1, 2, 1, 1);
     },
     "allocation failure in submatrix()"},
    {"convert_matrix of rows 1-0", [] { convert_matrix(flat_storage, 1, 0, 1, 3); },
     "allocation failure in convert_matrix()"},
};

// EXPECT_EXIT runs the request in a child process, so a refusal that exits does not end the test
// run; both the exit code and the error output have to match. matrix(4, 1, 1, 0) is wrong in both
// directions and expects message 1, which fixes that rows are refused before columns.
TEST(ArraysDeathTest, RefusedRequestsEndWithTheirMembersMessage) {
  for (const auto& row : REFUSED_CASES)
    EXPECT_EXIT(row.request(), testing::ExitedWithCode(1), exactly(fatal_lines(row.message)))
        << row.name;
}

// Leaves room for 256 MiB more than the process has mapped now, so that the
// requests below fail for want of memory on any machine.
void limit_address_space() {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  // abort ends the child by a signal, not with exit code 1, so a failed setup cannot pass for a
  // refusal.
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::abort();
  std::fclose(statm);
  // The first number in statm is the total mapped size in pages. With 2000 pages of 4096 bytes the
  // limit is 8192000 + 268435456 = 276627456 bytes.
  rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                 (rlim_t{256} << 20);
  rlimit address_space{limit, limit};
  if (setrlimit(RLIMIT_AS, &address_space) != 0) std::abort();
}

// Sizes that would wrap to a small or zero block in 32-bit arithmetic; they
// must fail, never be served short.
const refused_case TOO_LARGE_CASES[] = {
    {"vector(1, 2^30 + 1): 4 GiB + 4 bytes", [] { vector(1, (1 << 30) + 1); },
     "allocation failure in vector()"},
    {"ivector(INT_MIN, INT_MAX): 2^32 elements", [] { ivector(INT_MIN, INT_MAX); },
     "allocation failure in ivector()"},
    {"dvector(INT_MIN, INT_MAX): 32 GiB", [] { dvector(INT_MIN, INT_MAX); },
     "allocation failure in dvector()"},
    {"matrix(1, 2^28, 1, 1): 2 GiB row table", [] { matrix(1, 1 << 28, 1, 1); },
     "allocation failure 1 in matrix()"},
    {"matrix(1, 1, 1, 2^30 + 1): 4 GiB row", [] { matrix(1, 1, 1, (1 << 30) + 1); },
     "allocation failure 2 in matrix()"},
};

// The comma operator lowers the limit first and then makes the request, both in the child, so the
// parent keeps its address space. The smallest request, the 2 GiB row table, is still eight times
// the room left. For vector(1, 2^30 + 1) the size is 4 (2^30 + 1) = 2^32 + 4 bytes, which 32-bit
// arithmetic would cut to 4 and malloc would grant.
TEST(ArraysDeathTest, RequestsBeyondMemoryEndWithTheirMembersMessage) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
  for (const auto& row : TOO_LARGE_CASES)
    EXPECT_EXIT((limit_address_space(), row.request()), testing::ExitedWithCode(1),
                exactly(fatal_lines(row.message)))
        << row.name;
}

}  // namespace
}  // namespace halvorne
