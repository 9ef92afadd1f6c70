// The reader's and the report's own conversions against the C library's:
// every real that the reader stores must be the float that "%f" would
// store, and every field that the report formats must be the text that
// "%8.3f", "%7.3f", "%10.9f" or "%8d" would write. Compared over values
// drawn from several families (random bit patterns, typical figures, exact
// ties between two floats or two decimal roundings and the values just
// beside them, zeros of both signs, the ends of the range), text for text
// and bit for bit.
//
// HALVORNE_IO_SAMPLES sets how many values each comparison draws; the
// default keeps make test quick, make bench runs it with many millions.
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
#include "run/job.h"
#include "run/job_reader.h"

namespace halvorne {
namespace {

long samples() {
  const char* text = std::getenv("HALVORNE_IO_SAMPLES");
  long count = text != nullptr ? std::atol(text) : 0;
  return count > 0 ? count : 200000;
}

std::string printed(const char* format, double value) {
  char text[1024];
  int length = std::snprintf(text, sizeof text, format, value);
  return std::string(text, static_cast<std::size_t>(length));
}

std::string printed(const char* format, int precision, double value) {
  char text[1024];
  int length = std::snprintf(text, sizeof text, format, precision, value);
  return std::string(text, static_cast<std::size_t>(length));
}

std::string printed_integer(const char* format, long value) {
  char text[64];
  int length = std::snprintf(text, sizeof text, format, value);
  return std::string(text, static_cast<std::size_t>(length));
}

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// ----- Text to float -------------------------------------------------------

// Draws decimal texts that the reader takes (optional sign, digits with an
// optional point, optional exponent) and that lie within the float range.
class real_texts {
 public:
  explicit real_texts(unsigned seed) : rng_(seed) {}

  std::string next() {
    for (;;) {
      std::string text = draw();
      float value;
      if (std::sscanf(text.c_str(), "%f", &value) == 1 && std::isfinite(value)) return text;
    }
  }

 private:
  std::uint32_t any_bits() { return static_cast<std::uint32_t>(rng_()); }
  int below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  float any_finite_float() {
    for (;;) {
      float value = std::bit_cast<float>(any_bits());
      if (std::isfinite(value)) return value;
    }
  }

  // The text, with a minus sign in front half of the time.
  std::string signed_text(const std::string& magnitude) {
    std::string text = below(2) ? "-" : "";
    text += magnitude;
    return text;
  }

  // The exact decimal text of a double, in the shortest exact %g form.
  static std::string exact(double value) { return printed("%.800g", value); }

  std::string draw() {
    switch (below(7)) {
      case 0: {  // any float, to a random number of significant digits
        float value = any_finite_float();
        const char* formats[] = {"%.*g", "%.*e", "%.*E"};
        return printed(formats[below(3)], 1 + below(12), value);
      }
      case 1: {  // a figure as covariance matrices hold them
        double mantissa = std::uniform_real_distribution<double>(0.1, 1.0)(rng_);
        double magnitude = std::pow(10.0, below(12) - 5) * mantissa;
        if (below(2)) magnitude = -magnitude;
        if (below(2)) return printed("%.*f", below(9), magnitude);
        return printed("%.*g", 1 + below(9), magnitude);
      }
      case 2: {  // a tie between two floats, or the doubles just beside it
        float low = std::fabs(any_finite_float());
        float high = std::nextafter(low, INFINITY);
        if (!std::isfinite(high)) return "1";
        double tie = (static_cast<double>(low) + static_cast<double>(high)) / 2;
        int side = below(3);
        if (side == 1) tie = std::nextafter(tie, INFINITY);
        if (side == 2) tie = std::nextafter(tie, 0.0);
        return signed_text(exact(tie));
      }
      case 3: {  // random digits, point and exponent
        std::string text = below(4) == 0 ? (below(2) ? "-" : "+") : "";
        int digits = 1 + below(30);
        int point = below(digits + 2) - 1;
        for (int d = 0; d < digits; ++d) {
          if (d == point) text += '.';
          text += static_cast<char>('0' + below(10));
        }
        if (point == digits) text += '.';
        if (below(2)) {
          text += below(2) ? 'e' : 'E';
          int exponent = below(80) - 45;
          if (exponent >= 0 && below(2)) text += '+';
          text += std::to_string(exponent);
        }
        return text;
      }
      case 4: {  // a float printed to round-trip
        return printed("%.9g", any_finite_float());
      }
      case 5: {  // near the ends of the range
        const float ends[] = {FLT_MAX, FLT_MIN, FLT_TRUE_MIN, FLT_MIN * 0.75f};
        float end = ends[below(4)];
        double beside = static_cast<double>(end) * (1.0 + (below(2001) - 1000) * 1e-9);
        if (end == FLT_MAX) beside = std::fmin(beside, static_cast<double>(FLT_MAX) * (1 + 5.9e-8));
        return signed_text(printed("%.*e", 3 + below(15), beside));
      }
      default: {  // fixed forms with long runs of zeros
        const char* fixed[] = {"0",     "-0",      "+0",          "0.0",    "-0.0e0",
                               ".5",    "5.",      "+.5e-3",      "1e0",    "1E+1",
                               "1e-50", "-1e-50",  "000001.5",    "1.e1",   "-.0",
                               "0.000000000000000000000000000000000000000000001401298464324817",
                               "0.0000000000000000000000000000000000000000000007006492321624085",
                               "0.0000000000000000000000000000000000000000000007006492321624086",
                               "340282356779733661637539395458142568447.999",
                               "123456789012345678901234567890",
                               "16777217", "16777219", "0.1", "0.3", "2.5e-3"};
        return fixed[below(static_cast<int>(sizeof fixed / sizeof fixed[0]))];
      }
    }
  }

  std::mt19937 rng_;
};

// A job file on disk, open for reading; removed at once.
int file_with(const std::string& text) {
  char name[] = "/tmp/halvorne_io_XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) return -1;
  ::unlink(name);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written <= 0) return -1;
    done += static_cast<std::size_t>(written);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// Reads jobs of p variables whose numbers are drawn texts, laid out with
// every kind of whitespace (carriage returns and tabs included), until
// `samples()` reals have been compared with "%f".
TEST(IoConversions, ReaderStoresTheFloatOfPercentF) {
  const long wanted = samples();
  const char* separators[] = {" ", "  ", "\t", "\n", "\r\n", " \t\n", "\n\n", "\r\n\r\n  "};
  real_texts texts(20261222);
  std::mt19937 layout(5);
  long compared = 0;
  for (int job_number = 0; compared < wanted; ++job_number) {
    long left = wanted - compared;
    int p = 1;
    while (p < 1400 && p + static_cast<long>(p) * (p + 1) / 2 < left) ++p;
    std::vector<std::string> values;
    std::string text = "Conversions " + std::to_string(job_number) + "\n" + std::to_string(p) +
                       " 10 " + texts.next() + "\n";
    for (long e = 0; e < p + static_cast<long>(p) * (p + 1) / 2; ++e) {
      values.push_back(texts.next());
      text += values.back();
      text += separators[layout() % 8];
    }
    int fd = file_with(text);
    ASSERT_GE(fd, 0);
    job_file in(fd, "conversions.job");
    job the_job;
    vector b(1, p);
    matrix S(1, p, 1, p);
    the_job.theoretical_vector = b;
    the_job.covariance = S;
    read_job_title(in, the_job);
    read_job_counts(in, the_job);
    ASSERT_EQ(the_job.n_variables, p);
    read_job_values(in, the_job);
    std::size_t next = 0;
    auto expect_scanned = [&](float stored) {
      const std::string& value_text = values[next++];
      float scanned;
      ASSERT_EQ(std::sscanf(value_text.c_str(), "%f", &scanned), 1);
      ASSERT_EQ(bits(stored), bits(scanned))
          << "\"" << value_text << "\" read as " << std::hexfloat << stored << ", %f gives "
          << scanned;
      ++compared;
    };
    for (int i = 1; i <= p; ++i) expect_scanned(b[i]);
    for (int i = 1; i <= p; ++i)
      for (int j = 1; j <= i; ++j) expect_scanned(S[i][j]);
    release_matrix(S, 1, p, 1, p);
    release_vector(b, 1, p);
  }
  RecordProperty("compared", static_cast<int>(compared));
}

// Layouts where the buffered path must leave the token to the character
// path: a carriage return inside or after a number (dropped as the file is
// read), a Ctrl-Z right after one (the end of the file), the last number
// without a line end.
TEST(IoConversions, BufferedPathDefersWhereCharactersAreDroppedOrTheFileEnds) {
  struct layout {
    const char* values;  // b1 and S11 of a job with p = 1
    float b1, s11;
  };
  const layout layouts[] = {
      {"0.5 2.25\n", 0.5f, 2.25f},      {"0.5\r\n2.25\r\n", 0.5f, 2.25f},
      {"0.\r5 2.2\r5\n", 0.5f, 2.25f}, {"0.5 2.25\x1a 7", 0.5f, 2.25f},
      {"0.5\t2.25", 0.5f, 2.25f},       {"+.5\r \r2.25e0\x1a", 0.5f, 2.25f},
  };
  for (const layout& l : layouts) {
    int fd = file_with(std::string("Layout\n1 10 2\n") + l.values);
    ASSERT_GE(fd, 0);
    job_file in(fd, "layout.job");
    job the_job;
    vector b(1, 1);
    matrix S(1, 1, 1, 1);
    the_job.theoretical_vector = b;
    the_job.covariance = S;
    read_job_title(in, the_job);
    read_job_counts(in, the_job);
    read_job_values(in, the_job);
    EXPECT_EQ(b[1], l.b1) << l.values;
    EXPECT_EQ(S[1][1], l.s11) << l.values;
    release_matrix(S, 1, 1, 1, 1);
    release_vector(b, 1, 1);
  }
}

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
TEST(MatrixPrinter, WritesTheFieldsOfPrintf) {
  float_values values(11);
  for (int n : {1, 2, 7, 8, 9, 16, 17, 23}) {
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
    report_stream out;
    print_matrix(out, m, n);
    EXPECT_EQ(out.text(), expected) << "order " << n;
    release_matrix(m, 1, n, 1, n);
  }
}

}  // namespace
}  // namespace halvorne
