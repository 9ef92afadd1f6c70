// Round ticks: steps of 1, 2 or 5 times a power of ten, covering the range,
// labels with the decimals the step needs and never touching.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "page/axis.h"
#include "page/svg.h"

namespace halvorne::page {
namespace {

// Joins a whole axis into one string, so a single comparison with a literal checks the number,
// order and decimals of the labels. No separator is added while the text is still empty.
std::string joined(const std::vector<std::string>& labels) {
  std::string text;
  for (const std::string& label : labels) text += (text.empty() ? "" : " ") + label;
  return text;
}

TEST(RoundTicks, TableOfRanges) {
  struct row { double low, high; int most; const char* wanted; };
  // Some ranges come twice with the limit one tick apart, to pin where the step changes. From
  // 0.745 to 1.153, steps of 0.05 run from 0.70 to 1.20 in 11 ticks, so a limit of 10 falls back
  // to steps of 0.1.
  const row rows[] = {
      {0, 1, 6, "0.0 0.2 0.4 0.6 0.8 1.0"},
      {0, 1, 11, "0.0 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.0"},
      {0, 1, 3, "0.0 0.5 1.0"},
      {0.81, 1.13, 6, "0.8 0.9 1.0 1.1 1.2"},
      {0.745, 1.153, 10, "0.7 0.8 0.9 1.0 1.1 1.2"},
      {0.745, 1.153, 11, "0.70 0.75 0.80 0.85 0.90 0.95 1.00 1.05 1.10 1.15 1.20"},
      {-3.2, 7.9, 8, "-4 -2 0 2 4 6 8"},
      {0, 26.6, 6, "0 10 20 30"},
      {0, 26.6, 7, "0 5 10 15 20 25 30"},
      {0, 90, 10, "0 10 20 30 40 50 60 70 80 90"},
      {0, 5.5, 8, "0 1 2 3 4 5 6"},
      {1234, 98765, 5, "0 50000 100000"},
      {0.00031, 0.00118, 5, "0.0000 0.0005 0.0010 0.0015"},
      {-1e-3, 1e-3, 5, "-0.0010 -0.0005 0.0000 0.0005 0.0010"},
      {-1e-3, 1e-3, 4, "-0.001 0.000 0.001"},
      {-0.0127, 0.0198, 2, "-0.02 0.00 0.02"},
      {5, 5, 5, "4.5 5.0 5.5"},
      {0, 0, 3, "-1 0 1"},
      // Far from 0 and narrow: no step finer than the doubles there.
      {1e15, 1e15 + 0.25, 5, "1000000000000000.0 1000000000000000.2"},
  };
  for (const row& r : rows) {
    axis_ticks ticks = round_ticks(r.low, r.high, r.most);
    EXPECT_EQ(joined(ticks.labels), r.wanted) << r.low << " to " << r.high << ", at most " << r.most;
  }
}

// The mantissa of a step: 1, 2 or 5, or 0 when it is none of them.
int step_mantissa(double step) {
  // The step is a difference of two ticks and carries rounding. A step a hair under 0.001 has a
  // logarithm just below -3, which floors to -4 and leaves a mantissa near 10 instead of 1. That
  // is why 10 is among the candidates and is returned as 1.
  double exponent = std::floor(std::log10(step));
  double mantissa = step / std::pow(10.0, exponent);
  for (int m : {1, 2, 5, 10})
    if (std::fabs(mantissa - m) < 1e-9 * m) return m == 10 ? 1 : m;
  return 0;
}

TEST(RoundTicks, CoverEveryRangeWithEvenRoundSteps) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> exponent(-6.0, 6.0), share(0.0, 1.0);
  for (int trial = 0; trial < 5000; ++trial) {
    double scale = std::pow(10.0, exponent(random));
    // The last term keeps high above low even when the random share is 0. The range starts within
    // half a scale of 0 on either side, so many trials straddle 0.
    double low = (share(random) - 0.5) * scale, high = low + share(random) * scale + 1e-12 * scale;
    int most = 3 + static_cast<int>(share(random) * 8);
    axis_ticks ticks = round_ticks(low, high, most);
    SCOPED_TRACE(std::to_string(low) + " to " + std::to_string(high) + ", at most " + std::to_string(most));
    ASSERT_LE(static_cast<int>(ticks.values.size()), most);
    // Fatal on failure, because the step below is read from the first two ticks.
    ASSERT_GE(ticks.values.size(), 2u);
    EXPECT_LE(ticks.low, low);
    EXPECT_GE(ticks.high, high);
    double step = ticks.values[1] - ticks.values[0];
    EXPECT_NE(step_mantissa(step), 0) << "step " << step;
    for (std::size_t i = 1; i < ticks.values.size(); ++i) {
      EXPECT_NEAR(ticks.values[i] - ticks.values[i - 1], step, 1e-9 * step);
      EXPECT_NE(ticks.labels[i], ticks.labels[i - 1]);
    }
    // The next smaller round step would need more ticks than allowed.
    int mantissa = step_mantissa(step);
    // Going down the series 1, 2, 5: from 5 to 2 is a factor of 0.4, while 2 to 1 and 1 to 0.5 are
    // halvings. A step of 50 is tried against 20, a step of 20 against 10.
    double smaller = mantissa == 5 ? 0.4 * step : 0.5 * step;
    // The first and last multiples of the smaller step that cover the range. For 0.3 to 9.7 and a
    // smaller step of 1 they are 0 and 10, which makes 11 ticks. The factors next to 1 keep a
    // positive quotient that rounding moved just off a whole number from gaining an extra tick.
    double first = std::floor(low / smaller * (1 + 1e-12)), last = std::ceil(high / smaller * (1 - 1e-12));
    EXPECT_GT(last - first + 1, most - 1e-9) << "step " << step << " where " << smaller << " fits";
  }
}

TEST(FittedTicks, LabelsNeverTouchSideBySideOrStacked) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> exponent(-5.0, 5.0), share(0.0, 1.0);
  for (int trial = 0; trial < 3000; ++trial) {
    double scale = std::pow(10.0, exponent(random));
    double low = (share(random) - 0.3) * scale, high = low + (0.01 + share(random)) * scale;
    double length = 60.0 + 500.0 * share(random);
    bool stacked = trial % 2 == 1;
    axis_ticks ticks = fitted_ticks(low, high, length, 12.0, stacked);
    SCOPED_TRACE(std::to_string(low) + " to " + std::to_string(high) + " on " + std::to_string(length));
    for (std::size_t i = 1; i < ticks.values.size(); ++i) {
      // Pixels between neighbours: their difference as a share of the axis from ticks.low to
      // ticks.high, which can be wider than the data's range.
      double apart = length * (ticks.values[i] - ticks.values[i - 1]) / (ticks.high - ticks.low);
      // Side by side, labels centred on their ticks each reach half their width toward the other.
      // Stacked, only the font's height of 12 counts.
      double needed = stacked ? 12.0
                              : 0.5 * (estimated_text_width(ticks.labels[i], 12.0) +
                                       estimated_text_width(ticks.labels[i - 1], 12.0));
      // An axis of two ticks is exempt, since it has no tick to give up.
      if (ticks.values.size() > 2) {
        EXPECT_GE(apart, needed) << ticks.labels[i - 1] << " " << ticks.labels[i];
      }
    }
  }
}

TEST(FittedTicks, TheMostThatFit) {
  // 0 to 1 on 400 px: 0.0 ... 1.0 in tenths fit (labels 3 characters, 40 px apart).
  EXPECT_EQ(joined(fitted_ticks(0, 1, 400, 12, false).labels), "0.0 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.0");
  // On 100 px only the halves do.
  EXPECT_EQ(joined(fitted_ticks(0, 1, 100, 12, false).labels), "0.0 0.5 1.0");
  // Stacked labels need only the font's height: fifths on 100 px.
  EXPECT_EQ(joined(fitted_ticks(0, 1, 100, 12, true).labels), "0.0 0.2 0.4 0.6 0.8 1.0");
}

TEST(LogTicks, DecadesWithTwosAndFivesWhereTheyFit) {
  struct row { double low, high, length; const char* wanted; };
  // The ends go out to whole decades. The first range spans four of them, 55 px each on 220 px and
  // 150 px each on 600 px, where the twos and fives appear. A range of a single value still gets a
  // full decade.
  const row rows[] = {
      {0.00077, 0.39, 220, "0.0001 0.001 0.01 0.1 1"},
      {0.00077, 0.39, 600, "0.0001 0.0002 0.0005 0.001 0.002 0.005 0.01 0.02 0.05 0.1 0.2 0.5 1"},
      {3, 70, 200, "1 2 5 10 20 50 100"},
      {1e-9, 1e-7, 200, "1e-9 2e-9 5e-9 1e-8 2e-8 5e-8 1e-7"},
      {0.5, 0.5, 200, "0.1 0.2 0.5 1"},
  };
  for (const row& r : rows) {
    axis_ticks ticks = log_ticks(r.low, r.high, r.length, 12);
    EXPECT_EQ(joined(ticks.labels), r.wanted) << r.low << " to " << r.high;
    EXPECT_TRUE(ticks.logarithmic);
    EXPECT_LE(ticks.low, r.low);
    EXPECT_GE(ticks.high, r.high);
  }
}

TEST(PositionOn, LinearAndLogarithmic) {
  axis_ticks linear = round_ticks(0, 10, 6);
  // On an axis from 0 to 10, 5 lies halfway between 100 and 300. The next check swaps the two
  // ends, as a vertical axis with pixels growing downward needs.
  EXPECT_DOUBLE_EQ(position_on(linear, 5, 100, 300), 200);
  EXPECT_DOUBLE_EQ(position_on(linear, 0, 300, 100), 300);
  axis_ticks logarithmic = log_ticks(0.001, 1, 40, 12);
  // Three decades share 300 px, so 0.01, one decade above 0.001, lies at 100.
  EXPECT_DOUBLE_EQ(position_on(logarithmic, 0.01, 0, 300), 100);
  EXPECT_DOUBLE_EQ(position_on(logarithmic, 1, 0, 300), 300);
}

TEST(TickLabel, NeverNegativeZero) {
  EXPECT_EQ(tick_label(-0.0, 0), "0");
  // The sign has to be judged after rounding: -0.0001 at two decimals has only zeros left.
  EXPECT_EQ(tick_label(-0.0001, 2), "0.00");
  EXPECT_EQ(tick_label(-0.5, 1), "-0.5");
}

}  // namespace
}  // namespace halvorne::page
