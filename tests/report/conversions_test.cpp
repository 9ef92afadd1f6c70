// The report's own conversions against the C library's: every field that
// the report formats must be the text that "%8.3f", "%7.3f", "%10.9f" or
// "%8d" would write, over floats drawn from several families (random bit
// patterns, typical figures, exact ties between two decimal roundings and
// the values just beside them, zeros of both signs, the ends of the range).
//
// HALVORNE_IO_SAMPLES sets how many values each comparison draws.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "numerics/arrays.h"
#include "report/format.h"
#include "report/report.h"
#include "report/report_stream.h"
#include "tests/support/printf_reference.h"

namespace halvorne {
namespace {

using reference::bits;
using reference::printed;
using reference::printed_integer;
using reference::samples;

// ----- Float to text -------------------------------------------------------

// Floats from the families that matter for fixed-point output.
class float_values {
 public:
  explicit float_values(unsigned seed) : rng_(seed) {}

  float next(int decimals) {
    switch (below(6)) {
      case 0:  // any bit pattern but NaN and infinity
        for (;;) {
          float value = std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
          if (std::isfinite(value)) return value;
        }
      case 1: {  // a typical figure
        float magnitude = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng_);
        return magnitude * static_cast<float>(std::pow(10.0, below(9) - 4));
      }
      case 2: {  // an exact tie of the decimal rounding, or the float beside it
        // Odd multiples of 2^-(decimals+1) * 5^-... are ties only where
        // binary allows: k + 1/2 units of 10^-decimals is dyadic when it is
        // an odd multiple of 2^-(decimals+1).
        float unit = std::ldexp(1.0f, -(decimals + 1));
        float tie = static_cast<float>(2 * (rng_() % (1u << 20)) + 1) * unit;
        if (below(2)) tie = -tie;
        int side = below(3);
        if (side == 1) tie = std::nextafter(tie, INFINITY);
        if (side == 2) tie = std::nextafter(tie, -INFINITY);
        return tie;
      }
      case 3: {  // small values that round to zero of either sign
        float value = std::ldexp(half_to_one(), -below(40));
        return below(2) ? -value : value;
      }
      case 4: {  // values that need more than the field's width
        float value = std::ldexp(half_to_one(), below(128));
        return below(2) ? -value : value;
      }
      default: {
        const float fixed[] = {0.0f,    -0.0f,   FLT_MAX, -FLT_MAX,     FLT_MIN,   -FLT_TRUE_MIN,
                               1e20f,   -1e20f,  0.0005f, -0.0005f,     0.9995f,   9999.9995f,
                               99999.9f, -999.9995f, 0.05f, 1.0f / 3.0f, 16777216.0f, 0.0625f};
        return fixed[below(static_cast<int>(sizeof fixed / sizeof fixed[0]))];
      }
    }
  }

 private:
  int below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  float half_to_one() { return std::uniform_real_distribution<float>(0.5f, 1.0f)(rng_); }
  std::mt19937 rng_;
};

struct fixed_format {
  const char* text;
  int width;
  int decimals;
};

void PrintTo(const fixed_format& f, std::ostream* os) { *os << f.text; }

class FixedFields : public ::testing::TestWithParam<fixed_format> {};

TEST_P(FixedFields, AreTheTextOfPrintf) {
  const fixed_format format = GetParam();
  float_values values(static_cast<unsigned>(100 * format.width + format.decimals));
  const long count = samples();
  char field[FORMAT_ROOM];
  for (long n = 0; n < count; ++n) {
    float value = values.next(format.decimals);
    std::string expected = printed(format.text, static_cast<double>(value));
    std::size_t length =
        format_fixed(field, static_cast<double>(value), format.width, format.decimals);
    ASSERT_EQ(std::string(field, length), expected) << std::hexfloat << value;
  }
}

// The report's formats first, then others that the same routine serves.
INSTANTIATE_TEST_SUITE_P(Formats, FixedFields,
                         ::testing::Values(fixed_format{"%8.3f", 8, 3}, fixed_format{"%7.3f", 7, 3},
                                           fixed_format{"%10.9f", 10, 9},
                                           fixed_format{"%.0f", 0, 0}, fixed_format{"%5.1f", 5, 1},
                                           fixed_format{"%12.2f", 12, 2},
                                           fixed_format{"%20.3f", 20, 3},
                                           fixed_format{"%.6f", 0, 6}));

TEST(FixedFields, NonFiniteValuesAreTheTextOfPrintf) {
  char field[FORMAT_ROOM];
  for (double value : {static_cast<double>(INFINITY), -static_cast<double>(INFINITY)}) {
    std::size_t length = format_fixed(field, value, 8, 3);
    EXPECT_EQ(std::string(field, length), printed("%8.3f", value));
  }
}

TEST(IntegerFields, AreTheTextOfPrintf) {
  std::mt19937 rng(3);
  char field[FORMAT_ROOM];
  const long count = samples();
  for (long n = 0; n < count; ++n) {
    long value = n < 70000 ? n - 2000 : static_cast<long>(static_cast<std::int32_t>(rng()));
    ASSERT_EQ(std::string(field, format_integer(field, value, 0)), printed_integer("%ld", value));
    ASSERT_EQ(std::string(field, format_integer(field, value, 8)), printed_integer("%8ld", value));
  }
}

// print_matrix, field by field and line by line, against the same layout
// built with snprintf, for orders around the block width and elements
// drawn as above (so wide fields move the rest of their line).
// On one thread and on several (the pieces of a block, and blocks, split
// among threads and written in order).
TEST(MatrixPrinter, WritesTheFieldsOfPrintf) {
  float_values values(11);
  for (int n : {1, 2, 7, 8, 9, 16, 17, 23, 64, 65, 129, 200}) {
    matrix m(1, n, 1, n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) m[i][j] = values.next(3);
    std::string expected = "\n";
    for (int first = 1; first <= n; first += 8) {
      int last = first + 7 < n ? first + 7 : n;
      for (int k = first; k <= last; ++k) expected += printed_integer("%8ld ", k);
      expected += "\n\n";
      for (int i = 1; i <= n; ++i) {
        for (int j = first; j <= last; ++j)
          expected += printed("%8.3f ", static_cast<double>(m[i][j]));
        expected += "\n";
      }
      expected += "\n\n";
    }
    for (int threads : {1, 2, 3, 7, 16}) {
      report_stream out;
      print_matrix(out, m, n, threads);
      EXPECT_EQ(out.text(), expected) << "order " << n << " on " << threads << " threads";
    }
    report_stream out;
    print_matrix(out, m, n);
    EXPECT_EQ(out.text(), expected) << "order " << n << " on the default number of threads";
  }
}

}  // namespace
}  // namespace halvorne
