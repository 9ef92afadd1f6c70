// The verdict on a hypothesised eigenvector: the test statistic, the
// confidence region of the population's component, the coefficients per
// variable with their intervals, poor separation, the parametric-bootstrap
// probability, groups and the sample size, all in double precision from the
// unrounded sample covariance. Seeded and reproducible to the bit whatever
// the number of threads. No input or output here: the callers (halvorne-job
// test, the R package) print or return the result.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halvorne::verdict {

inline constexpr std::uint64_t DEFAULT_SEED = 20270101;
inline constexpr int DEFAULT_BOOTSTRAP = 9999;
// A half-angle of the region at or above this many degrees (or one not
// determined) toward a neighbouring component: poorly separated.
inline constexpr double POOR_SEPARATION_DEGREES = 30.0;

// One sample: S is p x p, row by row (symmetric; both triangles are read),
// the sample covariance with divisor N - 1, of N individuals.
struct sample {
  int p = 0;
  long long N = 0;
  std::vector<double> S;
};

// Called now and then from the calling thread while the bootstrap runs:
// replicates done of the total (summed over the analyses of a grouped run).
using progress_callback = std::function<void(long long done, long long total)>;

struct options {
  double level = 0.95;                 // of the region, the intervals and the test (alpha = 1 - level)
  int bootstrap = DEFAULT_BOOTSTRAP;   // B replicates; 0: no bootstrap
  std::uint64_t seed = DEFAULT_SEED;
  int threads = 0;                     // 0: every CPU this process may use; never changes a figure
  bool power = false;                  // the sample size and the power
  progress_callback progress;          // may be empty
};

// The region's extent toward one other component j.
struct half_angle {
  int component = 0;            // j, from 0 (0 the largest eigenvalue)
  double eigenvalue = 0.0;      // l_j
  // c / ((N - 1)(l_k - l_j)^2 / (l_k l_j)): sin^2 of the half-angle when at
  // most 1; infinite when l_j = l_k.
  double sin2 = 0.0;
  bool determined = false;      // sin2 <= 1
  double degrees = 0.0;         // asin(sqrt(sin2)) in degrees; 90 when not determined
  double b_component = 0.0;     // b . e_j, with e_k's sign taken so that b . e_k >= 0
  double b_degrees = 0.0;       // atan2(b . e_j, b . e_k) in degrees: b's lean toward e_j
  bool poorly_separated = false;  // degrees >= POOR_SEPARATION_DEGREES or not determined
};

// One variable's coefficient. ratio: e_k,i / b_i (for the isometric b,
// sqrt(p) e_k,i), hypothesised value 1; element (some b_i is 0): e_k,i itself,
// hypothesised value b_i. Standard errors from the large-sample covariance of
// e_k, (1/(N - 1)) sum_{j != k} l_k l_j / (l_k - l_j)^2 e_j e_j'.
struct coefficient {
  double estimate = 0.0;
  double std_error = 0.0;
  double conf_low = 0.0;        // estimate -+ z std_error, z the normal (1 + level)/2 quantile
  double conf_high = 0.0;
  double null_value = 1.0;      // 1 (ratio) or b_i (element)
  char mark = '=';              // '+' interval above null_value, '-' below, '=' covering it
};

struct bootstrap_result {
  int replicates = 0;           // B
  std::uint64_t seed = 0;
  long long exceed = 0;         // #{T* >= T}
  double p_value = 0.0;         // (1 + exceed) / (B + 1)
  double mc_std_error = 0.0;    // sqrt(p_value (1 - p_value) / B)
  std::vector<double> statistics;  // T* of each replicate, in replicate order (for the page's histogram)
};

struct power_result {
  // The smallest N' (above p) at which the test rejects at alpha with
  // probability 0.8 / 0.9, the population taken as the sample: non-central
  // chi-square, p - 1 degrees of freedom, non-centrality T (N' - 1)/(N - 1).
  // Empty when never (T = 0) or above 10^12.
  std::optional<long long> n_for_80;
  std::optional<long long> n_for_90;
  double power_at_n = 0.0;      // at the sample's own N
};

// The analysis of one sample.
struct test_result {
  int p = 0;
  long long N = 0;
  double level = 0.95;
  int df = 0;                       // p - 1
  std::vector<double> eigenvalues;  // l_1 >= ... >= l_p
  std::vector<double> eigenvectors; // p x p, column j (element i at i * p + j) is e_j, unit length
  std::vector<double> b;            // unit length (as given, divided by its length)
  int component = 0;                // k, from 0: the eigenvector nearest b
  double lambda = 0.0;              // l_k
  double angle_degrees = 0.0;       // between the lines of b and e_k, 0 to 90
  double statistic = 0.0;           // T = (N - 1)(l_k b'S^-1 b + b'S b / l_k - 2)
  double p_value = 0.0;             // upper tail of chi-square with df degrees of freedom
  double critical = 0.0;            // c, the level quantile of that chi-square
  bool rejected = false;            // T > c
  // sum_j (b . e_j)^2 / sin2_j = T / c: b lies outside the region exactly
  // when this exceeds 1, i.e. when the test rejects.
  double region_position = 0.0;
  std::vector<half_angle> region;   // every j != k, in the order of j
  bool elements = false;            // coefficients are elements (some b_i = 0), not ratios
  std::vector<coefficient> coefficients;  // one per variable
  std::vector<int> poorly_separated_from; // the j with poorly_separated, in the order of j
  std::optional<bootstrap_result> bootstrap;
  std::optional<power_result> power;
};

// One group's sample and its label.
struct group_sample {
  std::string label;
  sample data;
};

struct group_test_result {
  std::vector<std::string> labels;
  std::vector<test_result> groups;  // in the order given
  // The pooled within-group matrix sum_g (n_g - 1) S_g / (N - G), analysed
  // with N - G + 1 as its N.
  test_result pooled;
  // b the direction in every group: sum_g T_g (each with its own l_k),
  // G (p - 1) degrees of freedom; its bootstrap sums the groups' replicates.
  double statistic = 0.0;
  int df = 0;
  double p_value = 0.0;
  std::optional<bootstrap_result> bootstrap;
};

// The analysis of one sample; b of p elements, not zero, divided by its
// length. Throws std::invalid_argument when p < 2, N <= p, S is not
// positive definite or the sizes disagree.
test_result analyse(const sample& data, const std::vector<double>& b, const options& chosen);

// Every group (each N_g > p), the pooled matrix and the combined test.
// Throws std::invalid_argument as analyse does, or for fewer than 2 groups.
group_test_result analyse_groups(const std::vector<group_sample>& groups,
                                 const std::vector<double>& b, const options& chosen);

}  // namespace halvorne::verdict
