// One sample's analysis: the statistic, the region, the coefficients, poor
// separation, and the sample size.
#include "verdict/analysis.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "verdict/distributions.h"
#include "verdict/statistic.h"

namespace halvorne::verdict {
namespace {

constexpr double DEGREES = 180.0 / std::numbers::pi;
// The search in power_of gives up here. The bound keeps the doubling far from overflow, and every
// size up to it is exact as a double.
constexpr long long LARGEST_N = 1000000000000LL;

// The angle in degrees, 0 to 90, between the lines of b and of the unit
// vector e: atan2 of the part of b off e over the part along it.
double angle_degrees_between(const Eigen::VectorXd& b, const Eigen::VectorXd& e) {
  // atan2 stays accurate at small angles, where the cosine rounds to 1 and an arccosine would give
  // 0. For b = (0.6, 0.8) and e = (1, 0), along is 0.6, off is 0.8 and the angle 53.13 degrees.
  double along = b.dot(e);
  double off = (b - along * e).norm();
  return std::atan2(off, std::fabs(along)) * DEGREES;
}

// The region's half-angles toward every j != k, b's lean toward each, poor
// separation, and b's position (sum of (b . e_j)^2 / sin2_j); e_k with
// b . e_k >= 0.
void fill_region(test_result& result, const spectrum& s, const Eigen::VectorXd& b,
                 const Eigen::VectorXd& e_k) {
  const int k = result.component;
  const double l_k = result.lambda;
  const double along = b.dot(e_k);
  double position = 0.0;
  for (int j = 0; j < result.p; ++j) {
    if (j == k) continue;
    half_angle h;
    h.component = j;
    h.eigenvalue = s.values[j];
    double gap = l_k - h.eigenvalue;
    // With N = 41, l_k = 4 and l_j = 1 the weight is 40 * 9 / 4 = 90; a critical value of 5.99 (df
    // 2, level 0.95) gives sin2 = 0.0666, a half-angle of about 15 degrees.
    double weight = static_cast<double>(result.N - 1) * gap * gap / (l_k * h.eigenvalue);
    // Equal eigenvalues give weight 0: no direction between the two is ruled out, so sin2 is
    // infinite and the half-angle becomes 90 degrees.
    h.sin2 = weight > 0.0 ? result.critical / weight : std::numeric_limits<double>::infinity();
    h.determined = h.sin2 <= 1.0;
    h.degrees = h.determined ? std::asin(std::sqrt(h.sin2)) * DEGREES : 90.0;
    h.b_component = b.dot(s.vectors.col(j));
    // Signed, unlike the angle of the whole b: as along is not negative, it lies between -90 and
    // 90 degrees.
    h.b_degrees = std::atan2(h.b_component, along) * DEGREES;
    h.poorly_separated = !h.determined || h.degrees >= POOR_SEPARATION_DEGREES;
    if (h.poorly_separated) result.poorly_separated_from.push_back(j);
    // A b that leans toward e_j alone reaches 1 just where its squared component equals sin2.
    // Along a tied e_j, any part of b makes the position infinite.
    position += weight > 0.0 ? h.b_component * h.b_component / h.sin2
                             : (h.b_component != 0.0 ? std::numeric_limits<double>::infinity() : 0.0);
    result.region.push_back(h);
  }
  result.region_position = position;
}

// The coefficients with their standard errors and intervals: ratios
// e_k,i / b_i, or the elements of e_k where some b_i is 0.
void fill_coefficients(test_result& result, const spectrum& s, const Eigen::VectorXd& b,
                       const Eigen::VectorXd& e_k) {
  const int p = result.p, k = result.component;
  const double l_k = result.lambda;
  // Two-sided: level 0.95 asks for the 0.975 quantile, about 1.96.
  const double z = normal_quantile(0.5 * (1.0 + result.level));
  result.elements = false;
  // A single zero in b switches all the coefficients to elements, so that one table never mixes
  // ratios and elements.
  for (int i = 0; i < p; ++i) result.elements = result.elements || b[i] == 0.0;
  for (int i = 0; i < p; ++i) {
    double variance = 0.0;
    for (int j = 0; j < p; ++j) {
      if (j == k) continue;
      double l_j = s.values[j], gap = l_k - l_j, e = s.vectors(i, j);
      // Close eigenvalues widen the interval: the factor is 4 / 9 = 0.44 for l_k = 4 and l_j = 1,
      // but 12 for l_j = 3.
      variance += l_k * l_j / (gap * gap) * e * e;
    }
    variance /= static_cast<double>(result.N - 1);
    coefficient c;
    if (result.elements) {
      c.estimate = e_k[i];
      c.std_error = std::sqrt(variance);
      c.null_value = b[i];
    } else {
      c.estimate = e_k[i] / b[i];
      c.std_error = std::sqrt(variance) / std::fabs(b[i]);
      c.null_value = 1.0;
    }
    c.conf_low = c.estimate - z * c.std_error;
    c.conf_high = c.estimate + z * c.std_error;
    // An interval from 1.05 to 1.20 around a null value of 1 gets '+'. One that merely touches the
    // null value gets '='.
    c.mark = c.conf_low > c.null_value ? '+' : c.conf_high < c.null_value ? '-' : '=';
    result.coefficients.push_back(c);
  }
}

}  // namespace

test_result observed_analysis(const Eigen::MatrixXd& S, const Eigen::VectorXd& b, long long N,
                              double level) {
  const int p = static_cast<int>(S.rows());
  if (p < 2) throw std::invalid_argument("the test needs at least 2 variables");
  if (S.cols() != p || b.size() != p) throw std::invalid_argument("S and b disagree in size");
  if (N <= p) throw std::invalid_argument("N must be above p");
  // Written as a negation so that NaN is refused as well.
  if (!(level > 0.0 && level < 1.0)) throw std::invalid_argument("the level must lie between 0 and 1");
  test_result result;
  result.p = p;
  result.N = N;
  result.level = level;
  result.df = p - 1;
  spectrum s = spectrum_of(S);
  statistic_value value = statistic_of(S, s, b, N);
  if (!value.computed || !(s.values[p - 1] > 0.0))
    throw std::invalid_argument("S is not positive definite");
  result.component = value.component;
  result.lambda = value.lambda;
  result.statistic = value.T;
  Eigen::VectorXd e_k = s.vectors.col(value.component);
  // The sign of an eigenvector is arbitrary. Turned toward b, it gives ratios near 1 and not -1
  // when the hypothesis holds; it is written back so that the stored eigenvectors agree with the
  // coefficients.
  if (b.dot(e_k) < 0.0) e_k = -e_k;
  s.vectors.col(value.component) = e_k;
  result.eigenvalues.assign(s.values.data(), s.values.data() + p);
  // Stored by rows: element i of component j is at i * p + j, so a component is a column.
  result.eigenvectors.resize(static_cast<std::size_t>(p) * static_cast<std::size_t>(p));
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j)
      result.eigenvectors[static_cast<std::size_t>(i * p + j)] = s.vectors(i, j);
  result.b.assign(b.data(), b.data() + p);
  result.angle_degrees = angle_degrees_between(b, e_k);
  result.p_value = chi_square_upper_tail(result.statistic, result.df);
  result.critical = chi_square_quantile(level, result.df);
  result.rejected = result.statistic > result.critical;
  // Both steps read component, lambda, N and level or critical from result, so those must be set
  // first.
  fill_region(result, s, b, e_k);
  fill_coefficients(result, s, b, e_k);
  return result;
}

power_result power_of(double T, long long N, int p, int df, double critical) {
  power_result power;
  auto power_at = [&](long long n) {
    // The non-centrality grows in proportion to n - 1: T = 10 at N = 41 becomes 10 * 80 / 40 = 20
    // at n = 81.
    return noncentral_upper_tail(critical, df, T * static_cast<double>(n - 1) / static_cast<double>(N - 1));
  };
  power.power_at_n = power_at(N);
  auto smallest_n = [&](double target) -> std::optional<long long> {
    // Without a departure from the hypothesis, a larger sample brings no more power, so there is
    // no size to report.
    if (!(T > 0.0)) return std::nullopt;
    long long low = p + 1;
    if (power_at(low) >= target) return low;
    long long high = low;
    // Doubling to a size that reaches the target, then halving the gap.
    while (power_at(high) < target) {
      if (high >= LARGEST_N) return std::nullopt;
      low = high;
      high = std::min(high * 2, LARGEST_N);
    }
    // low misses the target and high reaches it throughout, so high is the smallest size once they
    // are adjacent. From p = 8 the doubling tries 9, 18, 36, 72. This relies on the power rising
    // with n.
    while (high - low > 1) {
      long long middle = low + (high - low) / 2;
      if (power_at(middle) >= target) high = middle;
      else low = middle;
    }
    return high;
  };
  power.n_for_80 = smallest_n(0.8);
  power.n_for_90 = smallest_n(0.9);
  return power;
}

bootstrap_result bootstrap_probability(double T, const std::vector<double>& replicates,
                                       std::uint64_t seed) {
  bootstrap_result boot;
  boot.replicates = static_cast<int>(replicates.size());
  boot.seed = seed;
  for (double t : replicates) boot.exceed += t >= T ? 1 : 0;
  // The added 1 keeps the probability above 0: 9 of 199 replicates at or above T give 10 / 200 =
  // 0.05.
  boot.p_value = static_cast<double>(1 + boot.exceed) / static_cast<double>(boot.replicates + 1);
  boot.mc_std_error =
      std::sqrt(boot.p_value * (1.0 - boot.p_value) / static_cast<double>(boot.replicates));
  boot.statistics = replicates;
  return boot;
}

}  // namespace halvorne::verdict
