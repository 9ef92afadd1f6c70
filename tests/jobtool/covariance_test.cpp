// The one-pass covariance: exact where the data allow it, and stable for
// data far from zero, where sums of squares would lose every digit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "jobtool/covariance.h"

namespace halvorne::jobtool {
namespace {

// x = 0 1 2 3 4, y = 0 2 1 4 3 (S = [2.5 2; 2 2.5]), shifted by offset.
covariance_accumulator shifted_pairs(double offset) {
  covariance_accumulator sums(2);
  const double xs[] = {0, 1, 2, 3, 4}, ys[] = {0, 2, 1, 4, 3};
  for (int k = 0; k < 5; ++k) {
    double row[] = {offset + xs[k], offset + ys[k]};
    sums.add(row);
  }
  return sums;
}

TEST(Covariance, ExactForSmallWholeNumbersFarFromZero) {
  // 1e9 + k is exact in double, and so is every deviation from the running
  // mean here; a formula through sums of squares (1e18) would not be.
  for (double offset : {0.0, 1e9, -1e12}) {
    covariance_accumulator sums = shifted_pairs(offset);
    EXPECT_EQ(sums.rows(), 5);
    EXPECT_EQ(sums.covariance(0, 0), 2.5) << offset;
    EXPECT_EQ(sums.covariance(1, 1), 2.5) << offset;
    EXPECT_EQ(sums.covariance(1, 0), 2.0) << offset;
    EXPECT_EQ(sums.covariance(0, 1), 2.0) << offset;
    EXPECT_EQ(sums.means()[0], offset + 2.0) << offset;
  }
}

TEST(Covariance, ManyRowsFarFromZeroKeepTheirDigits) {
  // 10^6 rows of 1e8 + 0.001 k (k = 0..999, repeated): the variance of
  // 0.001 k over a whole number of periods is 1e-6 (1000^2 - 1)/12
  // (times n/(n - 1)).
  covariance_accumulator sums(1);
  const long long n = 1000000;
  for (long long i = 0; i < n; ++i) {
    double row[] = {1e8 + 0.001 * static_cast<double>(i % 1000)};
    sums.add(row);
  }
  double expected = 1e-6 * (1000.0 * 1000.0 - 1.0) / 12.0 * static_cast<double>(n) /
                    static_cast<double>(n - 1);
  EXPECT_NEAR(sums.covariance(0, 0), expected, 1e-6 * expected);
}

TEST(Covariance, BlocksMergeAsOneTwoPassOverEveryRow) {
  // Rows beyond one block (and a part of a block left over), far from
  // zero: the figures of two passes over all rows in extended precision.
  const std::size_t p = 3;
  const int n = 1000;
  std::vector<std::vector<double>> rows;
  unsigned long long state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  covariance_accumulator sums(static_cast<int>(p));
  for (int r = 0; r < n; ++r) {
    double common = next();
    std::vector<double> row = {1e6 + common, 1e6 + common + 0.1 * next(), -5e5 + next()};
    rows.push_back(row);
    sums.add(row.data());
  }
  auto mean_of = [&rows](std::size_t k) {
    long double sum = 0;
    for (const auto& row : rows) sum += row[k];
    return sum / n;
  };
  for (std::size_t i = 0; i < p; ++i) {
    const long double mean_i = mean_of(i);
    for (std::size_t j = 0; j <= i; ++j) {
      const long double mean_j = mean_of(j);
      long double sum = 0;
      for (const auto& row : rows) sum += (row[i] - mean_i) * (row[j] - mean_j);
      double expected = static_cast<double>(sum / (n - 1));
      const int a = static_cast<int>(i), c = static_cast<int>(j);
      // Relative to the variances: a covariance near 0 is as exact as they.
      double scale = std::sqrt(sums.covariance(a, a) * sums.covariance(c, c));
      EXPECT_NEAR(sums.covariance(a, c), expected, 1e-9 * scale) << i << ", " << j;
    }
    EXPECT_NEAR(sums.means()[i], static_cast<double>(mean_i), 1e-9);
  }
  EXPECT_EQ(sums.rows(), n);
}

}  // namespace
}  // namespace halvorne::jobtool
