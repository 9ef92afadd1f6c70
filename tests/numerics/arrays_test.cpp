// One-offset arrays: indexing from the bound, rows, ownership, refused
// requests.
#include "numerics/arrays.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "numerics/fatal.h"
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

TEST(Vector, IndexesFromItsLowerBoundAndIsGivenBackWhole) {
  for (const auto& row : VECTOR_CASES) {
    float* block;
    {
      vector v(row.lowest, row.highest);
      block = v.block();
      for (int i = row.lowest; i <= row.highest; ++i) v[i] = static_cast<float>(10 + i);
      for (int k = 0; k <= row.highest - row.lowest; ++k)
        EXPECT_EQ(block[k], static_cast<float>(10 + row.lowest + k))
            << row.name << ", element " << k;
    }
    if (SANITIZED) continue;
    std::size_t bytes = sizeof(float) * static_cast<std::size_t>(row.highest - row.lowest + 1);
    std::set<void*> again = next_blocks(bytes, 1);
    EXPECT_EQ(again, std::set<void*>{block}) << row.name << ": block not given back";
    give_back(again);
  }
}

TEST(Vector, SixteenBitElementsIndexTheSameWay) {
  static_assert(sizeof(ivector{}[0]) == 2);
  ivector iv(1, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(&iv[k + 1], iv.block() + k);
}

// A move hands the block over: the moved-from vector gives nothing back,
// the one moved into gives its own block back before taking the new one.
TEST(Vector, MovingHandsTheBlockOver) {
  vector target(1, 3);
  float* old_block = target.block();
  float* moved_block;
  {
    vector source(1, 5);
    moved_block = source.block();
    source[5] = 5.0f;
    target = std::move(source);
    EXPECT_EQ(source.block(), nullptr);
  }
  EXPECT_EQ(target.block(), moved_block);
  EXPECT_EQ(target[5], 5.0f);
  if (SANITIZED) return;
  std::set<void*> again = next_blocks(3 * sizeof(float), 1);
  EXPECT_EQ(again, std::set<void*>{old_block}) << "the replaced block not given back";
  give_back(again);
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
    m = matrix();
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
}

struct unwound_case {
  const char* name;
  void (*request)();
  const char* message;
  std::size_t first_block;  // bytes of the first block the request obtains
};

// Requests refused within a protected call, after others had been served:
// everything obtained is given back, and the ending names the refusal.
const unwound_case UNWOUND_CASES[] = {
    {"a matrix row refused after its table", [] { matrix(1, 3, 1, 0); },
     "allocation failure 2 in matrix()", 3 * sizeof(float*)},
    {"a vector refused after a vector and a matrix",
     [] {
       vector kept(1, 100);
       matrix held(1, 4, 1, 4);
       ivector refused(1, 0);
     },
     "allocation failure in ivector()", 100 * sizeof(float)},
};

// A block of the first block's size is freed just before the request, so
// the request obtains that very block (the allocator serves the block freed
// last of a size first); given back, it is the next one served again.
TEST(Arrays, RefusedWithinAProtectedCallGiveBackWhatWasObtained) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizer's own leak check tells instead";
  for (const auto& row : UNWOUND_CASES) {
    void* probe = std::malloc(row.first_block);
    std::free(probe);
    protected_ending ending = run_protected(row.request);
    std::set<void*> again = next_blocks(row.first_block, 1);
    EXPECT_EQ(again, std::set<void*>{probe}) << row.name << ": its first block not given back";
    give_back(again);
    EXPECT_TRUE(ending.fatal) << row.name;
    EXPECT_EQ(ending.message, row.message) << row.name;
  }
}

// The request is a plain function pointer, which a lambda converts to only if it captures nothing;
// what a request needs must be global or made inside it.
struct refused_case {
  const char* name;
  void (*request)();
  const char* message;
};

// Requests for nothing or for a negative count, each with its member's
// message.
const refused_case REFUSED_CASES[] = {
    {"vector(1, 0)", [] { vector(1, 0); }, "allocation failure in vector()"},
    {"vector(5, 1)", [] { vector(5, 1); }, "allocation failure in vector()"},
    {"ivector(1, 0)", [] { ivector(1, 0); }, "allocation failure in ivector()"},
    {"matrix(1, 0, 1, 5)", [] { matrix(1, 0, 1, 5); }, "allocation failure 1 in matrix()"},
    {"matrix(1, 2, 1, 0)", [] { matrix(1, 2, 1, 0); }, "allocation failure 2 in matrix()"},
    {"matrix(4, 1, 1, 0)", [] { matrix(4, 1, 1, 0); }, "allocation failure 1 in matrix()"},
    {"matrix(1, 2, 3, 1)", [] { matrix(1, 2, 3, 1); }, "allocation failure 2 in matrix()"},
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
