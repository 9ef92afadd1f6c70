// The theoretical-vector statistic: its two report lines, exactly, and how
// it ends the program.
//
// Expected texts: the exact-rounding emulation in reference_values.py,
// formatted with Python's "%7.3f" / "%10.9f".
#include "statistic/theoretical_vector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "numerics/inverse.h"
#include "numerics/lu.h"
#include "platform/extended/fp_env.h"
#include "report/report_stream.h"
#include "tests/support/exact_expectations.h"

namespace halvorne {
namespace {

using testing_support::exactly;
using testing_support::fatal_lines;
using testing_support::file_text;
using testing_support::trap_line;

// Every figure is computed with the traps of the program enabled.
using TheoreticalVectorTest = testing_support::arithmetic_traps_enabled;

// The arrays of one analysis, S and its inverse as the inversion steps
// leave them.
struct analysis {
  int p;
  vector b;
  matrix S, Sinv;

  analysis(const std::vector<float>& b_elements, const std::vector<float>& s_elements)
      : p(static_cast<int>(b_elements.size())), b(1, p), S(1, p, 1, p), Sinv(1, p, 1, p) {
    matrix working(1, p, 1, p);
    for (int i = 1; i <= p; ++i) {
      b[i] = b_elements[static_cast<std::size_t>(i - 1)];
      for (int j = 1; j <= p; ++j)
        S[i][j] = working[i][j] = s_elements[static_cast<std::size_t>((i - 1) * p + j - 1)];
    }
    ivector pivot_rows(1, p);
    vector unit_column(1, p);
    float parity;
    ludcmp(working, p, pivot_rows, parity);
    invert_by_columns(working, p, pivot_rows, unit_column, Sinv);
  }
  ~analysis() {
  }
};

// The identity matrix of p variables, row by row.
std::vector<float> identity(int p) {
  std::vector<float> elements(static_cast<std::size_t>(p) * static_cast<std::size_t>(p), 0.0f);
  for (std::size_t i = 0; i < static_cast<std::size_t>(p); ++i)
    elements[i * static_cast<std::size_t>(p) + i] = 1.0f;
  return elements;
}

// p equal elements: with element 1/sqrt(p) rounded, the isometric vector.
std::vector<float> equal_elements(int p, float element) {
  return std::vector<float>(static_cast<std::size_t>(p), element);
}

struct report_case {
  const char* name;
  float lambda;
  std::vector<float> b, S;
  int N;
  const char* text;
};

const report_case REPORT_CASES[] = {
    // chi-square 0x1.aaaaaep+1 = 3.3333337 (1.7 ulps from 10/3); p =
    // Q(0.5, 5/3) = erfc(sqrt(5/3)) = 0.06788915486 (math.erfc), the float
    // 0x1.1612ecp-4 is 2.1 ulps from it.
    {"10/3 example", 2, {1, 0}, {2, 1, 1, 2}, 11,
     "\n Chi-square value =   3.333, p = 0.067889139, 1 Degrees of Freedom"},
    // N = 1: chi-square 0 whatever the rest; Q(a, 0) = 1.
    {"N = 1", 2, {1, 0}, {2, 1, 1, 2}, 1,
     "\n Chi-square value =   0.000, p = 1.000000000, 1 Degrees of Freedom"},
    // b = (1, 1, 1)/sqrt(3) rounded to float is an eigenvector of S with
    // eigenvalue 8 up to rounding, which leaves chi-square a hair below 0;
    // the probability is taken at x = 0.
    {"a perfect fit a hair below zero", 8, {0.57735026f, 0.57735026f, 0.57735026f},
     {4, 2, 2, 2, 4, 2, 2, 2, 4}, 50,
     "\n Chi-square value =  -0.000, p = 1.000000000, 2 Degrees of Freedom"},
    // S = I and b the isometric vector (1/sqrt(p) rounded: 0.1f for p =
    // 100, 0x1.50b06ap-3 for p = 37), lambda = 1: a perfect fit whose
    // rounding noise grows with N. b'b sums to 1 - 4.2e-7 (p = 37) and
    // 1 - 6.6e-7 (p = 100); times 2 (N - 1), chi-square -0.025, -0.00052 and
    // -0.039, all taken at x = 0.
    {"isometric b, p = 37, N = 30000", 1, equal_elements(37, 0x1.50b06ap-3f), identity(37), 30000,
     "\n Chi-square value =  -0.025, p = 1.000000000, 36 Degrees of Freedom"},
    {"isometric b, p = 100, N = 400", 1, equal_elements(100, 0.1f), identity(100), 400,
     "\n Chi-square value =  -0.001, p = 1.000000000, 99 Degrees of Freedom"},
    {"isometric b, p = 100, N = 30000", 1, equal_elements(100, 0.1f), identity(100), 30000,
     "\n Chi-square value =  -0.039, p = 1.000000000, 99 Degrees of Freedom"},
    // b'b = 1 - 4.9949e-5: the bracket 2(b'b - 1) = -9.990e-5 just inside
    // 1e-4 of zero, chi-square -2.9968 above -1e-4 (N - 1) = -2.9999.
    {"bracket just inside 1e-4 of zero", 1, {0x1.fffcbap-1f, 0}, {1, 0, 0, 1}, 30000,
     "\n Chi-square value =  -2.997, p = 1.000000000, 1 Degrees of Freedom"},
};

TEST_F(TheoreticalVectorTest, WritesTheChiSquareAndProbabilityLines) {
  for (const auto& row : REPORT_CASES) {
    analysis job(row.b, row.S);
    report_stream out;
    theoretical_vector_test(out, row.lambda, job.b, job.S, job.Sinv, job.p, row.N);
    EXPECT_EQ(out.text(), row.text) << row.name;
  }
}

// The statistic at 1000 variables and a chi-square near its median, where
// the probability needs more than 100 series terms: S = I (its inverse is
// I exactly, so no inversion is needed), b = (b1, 0, ..., 0) with b1 =
// sqrt(1.5) rounded, b1^2 = 1.5000002, lambda = 1 and N = 991 give
// chi-square 990 (2 b1^2 - 2) = 0x1.ef0008p+9 = 990.00024. The upper tail of
// 999 degrees of freedom there is 0.57417855953 (80-digit series); the
// float 0x1.25f9b8p-1 is 129 ulps from it, the error of the stored
// ln Gamma(499.5).
TEST_F(TheoreticalVectorTest, ReportsTheProbabilityNearTheMedianOf999DegreesOfFreedom) {
  constexpr int p = 1000;
  vector b(1, p);
  matrix S(1, p, 1, p), Sinv(1, p, 1, p);
  for (int i = 1; i <= p; ++i) {
    b[i] = i == 1 ? 0x1.3988e2p+0f : 0.0f;
    for (int j = 1; j <= p; ++j) S[i][j] = Sinv[i][j] = i == j ? 1.0f : 0.0f;
  }
  report_stream out;
  theoretical_vector_test(out, 1, b, S, Sinv, p, 991);
  EXPECT_EQ(out.text(),
            "\n Chi-square value = 990.000, p = 0.574170828, 999 Degrees of Freedom");
}

struct ending_case {
  const char* name;
  float lambda;
  std::vector<float> b, S;
  int N;
  int status;
  std::string error_text;
  const char* report_text;  // what reaches the report file
};

const ending_case ENDING_CASES[] = {
    // a = (p - 1) / 2 = 0 after the chi-square line.
    {"p = 1", 2, {2}, {2}, 11, 1, fatal_lines("Invalid arguments in routine GAMMP"),
     "\n Chi-square value =  60.000,"},
    // A negative chi-square, after its line.
    {"lambda = -2", -2, {1, 0}, {2, 1, 1, 2}, 11, 1,
     fatal_lines("Invalid arguments in routine GAMMP"), "\n Chi-square value = -43.333,"},
    // A b a little shorter than unit: a chi-square below -0.0005 is refused.
    {"b short of unit length", 8, {0.5773f, 0.5773f, 0.5773f}, {4, 2, 2, 2, 4, 2, 2, 2, 4}, 50,
     1, fatal_lines("Invalid arguments in routine GAMMP"), "\n Chi-square value =  -0.017,"},
    // One step of b1 lower: b'b = 1 - 5.0068e-5, the bracket -1.0014e-4 just
    // beyond 1e-4 of zero; chi-square -3.0040 is below -1e-4 (N - 1).
    {"bracket just beyond 1e-4 of zero", 1, {0x1.fffcb8p-1f, 0}, {1, 0, 0, 1}, 30000, 1,
     fatal_lines("Invalid arguments in routine GAMMP"), "\n Chi-square value =  -3.004,"},
    // 1 / lambda traps before anything is written.
    {"lambda = 0", 0, {1, 0}, {2, 1, 1, 2}, 11, 3, trap_line("Singularity (or div by zero)."),
     ""},
};

// The report goes to a file, so that what it had received when the program
// ended can be read afterwards.
TEST(TheoreticalVectorDeathTest, EndsWithTheMessageAfterWhatWasWritten) {
  for (const auto& row : ENDING_CASES) {
    std::string path = testing::TempDir() + "halvorne_statistic_XXXXXX";
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    unlink(path.c_str());
    analysis job(row.b, row.S);
    EXPECT_EXIT(
        {
          enable_arithmetic_traps();
          report_stream out(report_stream::sink::descriptor, fd, false);
          theoretical_vector_test(out, row.lambda, job.b, job.S, job.Sinv, job.p, row.N);
        },
        testing::ExitedWithCode(row.status), exactly(row.error_text))
        << row.name;
    EXPECT_EQ(file_text(fd), row.report_text) << row.name;
    close(fd);
  }
}

}  // namespace
}  // namespace halvorne
