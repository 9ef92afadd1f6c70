// Incomplete gamma function: series, continued fraction, log-gamma, the
// front routine's branch and tail, and the failures.
//
// Every pinned value comes from the exact-rounding emulation in
// reference_values.py; beside it stands the mathematical value it was
// checked against and its distance in single-precision ulps.
#include "numerics/gamma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/extended/fp_env.h"
#include "tests/support/exact_expectations.h"

namespace halvorne {
namespace {

using testing_support::exactly;
using testing_support::fatal_lines;
using testing_support::same_float;
using testing_support::as_long_double;
using testing_support::same_long_double;

// Every figure is computed with the traps of the program enabled.
using IncompleteGamma = testing_support::arithmetic_traps_enabled;
using LogGamma = testing_support::arithmetic_traps_enabled;
using Gammp = testing_support::arithmetic_traps_enabled;

enum class method { series, continued_fraction };

struct gamma_case {
  const char* name;
  method by;
  double a, x;
  float value, lng;
};

const gamma_case GAMMA_CASES[] = {
    // 1 - e^-0.5 = 0.39346934029 (math.expm1): 0.22 ulps. ln Gamma(1) = 0; the
    // six-term series gives -3.4e-11 for it.
    {"gser(1, 0.5)", method::series, 1, 0.5, 0x1.92e9ap-2f, -0x1.2c44p-35f},
    // erf(sqrt(0.5)) = 0.68268949214 (math.erf): 0.93 ulps; ln Gamma(0.5) =
    // 0.57236494292 (math.lgamma): 0.28 ulps.
    {"gser(0.5, 0.5)", method::series, 0.5, 0.5, 0x1.5d897cp-1f, 0x1.250d04p-1f},
    // x = 0 gives exactly 0; ln Gamma(2.5) = 0.28468287047: 0.02 ulps.
    {"gser(2.5, 0)", method::series, 2.5, 0, 0.0f, 0x1.2383e8p-2f},
    // e^-2 = 0.13533528324 (math.exp): 0.12 ulps.
    {"gcf(1, 2)", method::continued_fraction, 1, 2, 0x1.152aaap-3f, -0x1.2c44p-35f},
    // e^-10 = 4.5399929762e-5 (math.exp): 1.33 ulps. Using num_new / den_new
    // in place of the rounded convergent g would give 0x1.7cd79cp-15.
    {"gcf(1, 10)", method::continued_fraction, 1, 10, 0x1.7cd79ep-15f, -0x1.2c44p-35f},
    // P(2.5, 2) = erf(sqrt 2) - 2 sqrt(2 / pi) e^-2 (1 + 4/3) = 0.45058404865
    // (math.erf, math.exp): 1.82 ulps.
    {"gser(2.5, 2)", method::series, 2.5, 2, 0x1.cd65e4p-2f, 0x1.2383e8p-2f},
    // erfc(sqrt(fl(1.9207294))) = 0.05000000069 (math.erfc): 3.01 ulps.
    {"gcf(0.5, 1.9207294)", method::continued_fraction, 0.5, 1.9207294, 0x1.9999ap-5f,
     0x1.250d04p-1f},
    // P(300, 300) = 0.50767778889 (60-digit series); the stored ln Gamma(300)
    // is 4.1e-5 low, which scales it by e^4.1e-5 to 0.50769865651: 8.0 ulps.
    {"gser(300, 300) converges", method::series, 300, 300, 0x1.03f104p-1f, 0x1.604ceep+10f},
    // Q(3000, 3001) = 0.49029027431 (80-digit series, 1 - P); the stored
    // ln Gamma(3000) is 9.1e-4 low: 0.49073534250, 3.7 ulps.
    {"gcf(3000, 3001) converges", method::continued_fraction, 3000, 3001, 0x1.f6834cp-2f,
     0x1.486012p+14f},
    // e^-800 lies far below the single-precision range: 0, no message.
    {"gcf(1, 800) underflows", method::continued_fraction, 1, 800, 0.0f, -0x1.2c44p-35f},
    // Near the median with many degrees of freedom, where the series takes
    // more than 100 terms (154 here). P(1000, 1000) = 0.50420524418 (80-digit
    // series); times e^(ln Gamma(1000) - lng) 0.50431031407: 19 ulps.
    {"gser(1000, 1000) converges", method::series, 1000, 1000, 0x1.0234dp-1f, 0x1.711386p+12f},
    // 999 degrees of freedom, chi-square 990 (108 terms): P = 0.42581928643;
    // with the stored lng 0.42582757685, 20 ulps.
    {"gser(499.5, 495) converges", method::series, 499.5, 495, 0x1.b40bfcp-2f, 0x1.45404cp+11f},
    // 1999 degrees of freedom, chi-square 1939 and 1999: P = 0.17156120092 and
    // 0.50420629590; with the stored lng 0.17153218397 and 0.50412101711,
    // 19 and 17 ulps.
    {"gser(999.5, 969.5) converges", method::series, 999.5, 969.5, 0x1.5f4c1ep-3f,
     0x1.70dc46p+12f},
    {"gser(999.5, 999.5) converges", method::series, 999.5, 999.5, 0x1.021c04p-1f,
     0x1.70dc46p+12f},
    // The largest a of a job (32767 variables), at x = a: P = 0.50103894425;
    // the stored lng is 3.1e-3 low, which makes it 0.50259557148: 60 ulps.
    {"gser(16383, 16383) converges", method::series, 16383, 16383, 0x1.0153bcp-1f,
     0x1.1680d8p+17f},
    // And at x = a + 1, by the continued fraction: Q = 0.49584436675; with the
    // stored lng 0.49738485547, 137 ulps.
    {"gcf(16383, 16384) converges", method::continued_fraction, 16383, 16384, 0x1.fd5386p-2f,
     0x1.1680d8p+17f},
    // 135 steps. Q(20000, 20001) = 0.49623884163; with the stored lng
    // 0.49599060873, 62 ulps.
    {"gcf(20000, 20001) converges", method::continued_fraction, 20000, 20001, 0x1.fbe572p-2f,
     0x1.5bc8dcp+17f},
};

TEST_F(IncompleteGamma, SeriesAndContinuedFractionAreExact) {
  for (const auto& row : GAMMA_CASES) {
    float value = -1.0f, lng = -1.0f;
    if (row.by == method::series)
      gser(value, row.a, row.x, lng);
    else
      gcf(value, row.a, row.x, lng);
    EXPECT_TRUE(same_float(value, row.value)) << row.name << ", value";
    EXPECT_TRUE(same_float(lng, row.lng)) << row.name << ", lng";
  }
}

struct log_gamma_case {
  double z;
  long double exact;  // emulation
  double ln_gamma;    // math.lgamma / math.log(24)
};

const log_gamma_case LOG_GAMMA_CASES[] = {
    {0.5, 0x24a1a091cc27p-46L, 0.5723649429247004},
    {1, -0x4b11p-49L, 0.0},
    {2, -0x2afc1p-51L, 0.0},
    {5, 0x32d94ef91984d5p-52L, 3.1780538303479458},
};

// The six-term series is within 2e-10 of ln Gamma: ten decimals.
TEST_F(LogGamma, LanczosSeriesIsExactAndWithinTenDecimals) {
  for (const auto& row : LOG_GAMMA_CASES) {
    long double result = as_long_double(log_gamma(row.z));
    EXPECT_TRUE(same_long_double(result, row.exact)) << "log_gamma(" << row.z << ")";
    EXPECT_LT(std::fabs(static_cast<double>(result) - row.ln_gamma), 2e-10)
        << "log_gamma(" << row.z << ")";
  }
}

// gammp reports the upper tail on both sides of x = a + 1: the continued
// fraction from x = a + 1 on, 1 - (series) below it.
TEST_F(Gammp, ChoosesTheMethodAtAPlusOneAndReportsTheUpperTail) {
  const float below = std::nextafter(2.0f, 0.0f);  // 2 - 2^-23
  float series, continued, lng;

  gcf(continued, 1, 2, lng);
  EXPECT_TRUE(same_float(static_cast<float>(gammp(1, 2)), continued)) << "x = a + 1";
  // 1 - gser(1, 2) would give 0x1.152aap-3.
  EXPECT_TRUE(same_float(static_cast<float>(gammp(1, 2)), 0x1.152aaap-3f)) << "x = a + 1";

  gser(series, 1, below, lng);
  EXPECT_TRUE(same_float(static_cast<float>(gammp(1, below)), store_float(widen(1) - widen(series))))
      << "x just below a + 1";
  // e^-(2 - 2^-23) = 0.13533529937: 1.8 ulps. gcf there gives 0x1.152aaep-3.
  EXPECT_TRUE(same_float(static_cast<float>(gammp(1, below)), 0x1.152abp-3f))
      << "x just below a + 1";

  // e^-fl(1.999) = 0.13547069254: 0.28 ulps; no jump to the lower tail.
  EXPECT_TRUE(same_float(static_cast<float>(gammp(1, 1.999)), 0x1.1571a8p-3f)) << "x = 1.999";
  EXPECT_LT(std::fabs(gammp(1, 1.999) - gammp(1, 2.0)), 2e-4);

  // Q(a, 0) = 1 exactly.
  EXPECT_EQ(gammp(0.5, 0), 1.0) << "x = 0";
}

// Every a of a job (a = (p - 1) / 2 for p = 2..32767 variables, and one
// beyond, 16383.5) at the x where each method is slowest: the series at the
// largest float below a + 1, the continued fraction at a + 1 and the next
// float. Both converge before ITMAX: the series takes at most 575 terms,
// the continued fraction here at most 167 steps. make gamma-terms-check
// takes x more widely.
TEST_F(IncompleteGamma, ConvergesWithinTheBoundForEveryAOfAJob) {
  int most_terms = 0, most_steps = 0;
  for (int p = 2; p <= 32768; ++p) {
    double a = static_cast<double>(static_cast<float>(p - 1)) / 2.0;
    float a_plus_1 = static_cast<float>(a + 1);
    gamma_evaluation series = series_evaluation(a, std::nextafter(a_plus_1, 0.0f));
    ASSERT_TRUE(series.converged && series.terms < ITMAX) << "series, a = " << a;
    most_terms = std::max(most_terms, series.terms);
    for (float x : {a_plus_1, std::nextafter(a_plus_1, 2 * a_plus_1)}) {
      gamma_evaluation fraction = continued_fraction_evaluation(a, x);
      ASSERT_TRUE(fraction.converged && fraction.terms < ITMAX)
          << "continued fraction, a = " << a << ", x = " << x;
      most_steps = std::max(most_steps, fraction.terms);
    }
  }
  EXPECT_EQ(most_terms, 575);
  EXPECT_EQ(most_steps, 167);
}

struct probability_case {
  int degrees_of_freedom;
  float chi_square;
  float p;  // upper tail, as the statistic reports it
};

// Chi-squares near their median, the likeliest values when the hypothesis
// holds, from the degrees of freedom where the series needed more than 100
// terms up to the most a job can have. True upper tails (80-digit series):
// 0.57418071357, 0.82843879908, 0.49579370410, 0.49896105575 and
// 0.49584436675; the distance is the stored lng's, as above.
const probability_case PROBABILITY_CASES[] = {
    {999, 990, 0x1.25fa02p-1f},
    {1999, 1939, 0x1.a82cf8p-1f},
    {1999, 1999, 0x1.fbc7f8p-2f},
    {32766, 32766, 0x1.fd5888p-2f},
    {32766, 32768, 0x1.fd5386p-2f},
};

TEST_F(Gammp, ConvergesNearTheMedianAtManyDegreesOfFreedom) {
  for (const auto& row : PROBABILITY_CASES) {
    double a = static_cast<double>(row.degrees_of_freedom) / 2.0;
    EXPECT_TRUE(same_float(static_cast<float>(gammp(a, row.chi_square / 2.0)), row.p))
        << row.degrees_of_freedom << " degrees of freedom, chi-square " << row.chi_square;
  }
}

struct failure_case {
  const char* name;
  void (*evaluate)();
  const char* message;
};

const failure_case FAILURE_CASES[] = {
    // Far beyond the a of any job: 1347 terms, 1093 steps would be needed.
    {"gser(100000, 100000)",
     [] {
       float value, lng;
       gser(value, 100000, 100000, lng);
     },
     "a too large, ITMAX too small in routine GSER"},
    {"gcf(10000000, 10000001)",
     [] {
       float value, lng;
       gcf(value, 1e7, 1e7 + 1, lng);
     },
     "a too large, ITMAX too small in routine GCF"},
    {"gser(1, -0.5)",
     [] {
       float value, lng;
       gser(value, 1, -0.5, lng);
     },
     "x less than 0 in routine GSER"},
    {"gammp(0, 1)", [] { gammp(0, 1); }, "Invalid arguments in routine GAMMP"},
    {"gammp(-1, 1)", [] { gammp(-1, 1); }, "Invalid arguments in routine GAMMP"},
    {"gammp(1, -1e-30)", [] { gammp(1, -1e-30); }, "Invalid arguments in routine GAMMP"},
    {"gammp(0, -1)", [] { gammp(0, -1); }, "Invalid arguments in routine GAMMP"},
};

TEST(IncompleteGammaDeathTest, FailuresEndWithTheirMessage) {
  for (const auto& row : FAILURE_CASES)
    EXPECT_EXIT((enable_arithmetic_traps(), row.evaluate()), testing::ExitedWithCode(1),
                exactly(fatal_lines(row.message)))
        << row.name;
}

}  // namespace
}  // namespace halvorne
