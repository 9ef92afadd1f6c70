// The reader's conversion against the C library's: every real that the
// reader stores must be the float that "%f" would store. Compared over
// decimal texts drawn from several families (random bit patterns, typical
// figures, exact ties between two floats and the values just beside them,
// zeros of both signs, the ends of the range), bit for bit, in every layout
// of whitespace the buffered path and the character path share.
//
// HALVORNE_IO_SAMPLES sets how many values the comparison draws.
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

#include "job/job.h"
#include "job/reader.h"
#include "numerics/arrays.h"
#include "tests/support/printf_reference.h"

namespace halvorne {
namespace {

using reference::bits;
using reference::printed;
using reference::samples;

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
    the_job.theoretical_vector = b.handle();
    the_job.covariance = S.handle();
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
  }
  RecordProperty("compared", static_cast<int>(compared));
}

// Layouts where the buffered path must leave the token to the character
// path: a carriage return inside or after a number (dropped as the file is
// read), a Ctrl-Z right after one (the end of the file), the last number
// without a line end.
TEST(IoConversions, BufferedPathDefersAtDroppedBytesAndEnd) {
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
    the_job.theoretical_vector = b.handle();
    the_job.covariance = S.handle();
    read_job_title(in, the_job);
    read_job_counts(in, the_job);
    read_job_values(in, the_job);
    EXPECT_EQ(b[1], l.b1) << l.values;
    EXPECT_EQ(S[1][1], l.s11) << l.values;
  }
}

}  // namespace
}  // namespace halvorne
