// The bootstrap's reproducibility and its draws, the region's identity with
// the test, and the refusals of what cannot be analysed.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "tests/verdict/simulation.h"
#include "verdict/analysis.h"
#include "verdict/bootstrap.h"
#include "verdict/statistic.h"
#include "verdict/verdict.h"

namespace halvorne::verdict {
namespace {

using namespace simulation;

// Holds the bootstrap, the region and the group analysis to properties that need no outside
// reference values. Apart from the refusals, whose input is written out, a test builds a
// population with chosen eigenvalues, draws a seeded sample covariance from it and passes that to
// the analysis or the routines beneath it. It then compares two routes to one result, or a result
// with a known value. The seeds are fixed, so a run repeats exactly. This helper makes the
// comparison of doubles strict: == would take 0.0 and -0.0 for equal.
std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

TEST(VerdictBootstrap, ReplicatesAreTheSameBitsOnAnyNumberOfThreads) {
  population pop = population_with({5.0, 1.0, 0.7, 0.5, 0.3, 0.2});
  Eigen::MatrixXd S = sample_covariance(pop, 30, 7, 0, 0);
  std::vector<bootstrap_task> tasks{{S, pop.isometric, 30, 0}, {2.0 * S, pop.isometric, 45, 2}};
  auto one = replicate_statistics(tasks, 301, 99, 1, nullptr);
  // None of these counts divides 301 (the remainders are 1, 1, 5 and 1), so the replicates of a
  // task cannot be dealt out in equal shares.
  for (int threads : {2, 3, 8, 15}) {
    long long calls = 0;
    auto many = replicate_statistics(tasks, 301, 99, threads, [&](long long, long long) { ++calls; });
    ASSERT_EQ(many.size(), one.size());
    for (std::size_t t = 0; t < one.size(); ++t)
      for (std::size_t r = 0; r < one[t].size(); ++r)
        ASSERT_EQ(bits(many[t][r]), bits(one[t][r])) << threads << " threads, task " << t << ", replicate " << r;
    EXPECT_GE(calls, 1);
  }
  // Another seed gives other replicates.
  auto other = replicate_statistics(tasks, 301, 100, 4, nullptr);
  EXPECT_NE(bits(other[0][0]), bits(one[0][0]));
}

TEST(VerdictBootstrap, TheWholeAnalysisIsTheSameOnAnyNumberOfThreads) {
  population pop = population_with({3.0, 1.0, 0.5});
  Eigen::MatrixXd S = sample_covariance(pop, 20, 3, 0, 0);
  options chosen;
  chosen.bootstrap = 999;
  chosen.threads = 1;
  test_result a = analyse(as_sample(S, 20), as_vector(pop.isometric), chosen);
  chosen.threads = 6;
  test_result b = analyse(as_sample(S, 20), as_vector(pop.isometric), chosen);
  ASSERT_TRUE(a.bootstrap && b.bootstrap);
  EXPECT_EQ(a.bootstrap->exceed, b.bootstrap->exceed);
  EXPECT_EQ(bits(a.bootstrap->p_value), bits(b.bootstrap->p_value));
}

// The observed statistic and a replicate's go through the same routine: a
// replicate whose S* is S itself gives T back exactly.
TEST(VerdictBootstrap, NullCovarianceHasBAsAnEigenvectorAndKeepsTheRest) {
  population pop = population_with({4.0, 2.0, 1.0, 0.5});
  Eigen::MatrixXd S = sample_covariance(pop, 25, 11, 0, 0);
  Eigen::VectorXd b = pop.isometric;
  Eigen::MatrixXd S0 = null_covariance(S, b);
  Eigen::VectorXd Sb = S0 * b;
  // S0 b must equal (b'Sb) b: b becomes an eigenvector whose eigenvalue is the variance of S along
  // b. The formula takes this form because b has unit length.
  EXPECT_LT((Sb - b.dot(S * b) * b).norm(), 1e-12);
  // P removes the part of a vector along b; here it has 0.75 on the diagonal and -0.25 elsewhere.
  // Equal products below mean that S0 keeps S unchanged in the directions orthogonal to b.
  Eigen::MatrixXd P = Eigen::MatrixXd::Identity(4, 4) - b * b.transpose();
  EXPECT_LT((P * S0 * P - P * S * P).norm(), 1e-12);
  statistic_value at_null = statistic_of(S0, b, 25);
  EXPECT_NEAR(at_null.T, 0.0, 1e-10);
}

// E[S*] = Sigma_0 for Wishart draws by Bartlett's decomposition: the mean
// of 4000 draws within 5 standard errors, elementwise (Var(S*_ij) =
// (s_ij^2 + s_ii s_jj)/(N - 1)).
TEST(VerdictBootstrap, BartlettDrawsHaveTheScaleAsTheirMean) {
  population pop = population_with({3.0, 1.0, 0.4});
  const long long N = 12;
  const int draws_wanted = 4000;
  Eigen::MatrixXd sum = Eigen::MatrixXd::Zero(3, 3);
  for (int r = 0; r < draws_wanted; ++r) {
    stream draws(5, 0, static_cast<std::uint64_t>(r));
    sum += wishart_draw(pop.L, N, draws);
  }
  Eigen::MatrixXd mean = sum / draws_wanted;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = pop.Sigma(i, j);
      // On the diagonal this is s sqrt(2 / 11 / 4000), about 0.0067 s, so the mean may be off by
      // about 0.034 s. Comparing with Sigma itself also requires wishart_draw to have divided by N
      // - 1 already.
      double se = std::sqrt((s * s + pop.Sigma(i, i) * pop.Sigma(j, j)) / (N - 1) / draws_wanted);
      EXPECT_NEAR(mean(i, j), s, 5.0 * se) << i << "," << j;
    }
}

// b lies outside the region exactly when the test rejects: on random
// covariances and random b (near a component or not), the region's
// position T/c exceeds 1 exactly when T > c, and it is T/c.
TEST(VerdictRegion, BOutsideTheRegionExactlyWhenTheTestRejects) {
  int rejected = 0, kept = 0;
  for (int r = 0; r < 400; ++r) {
    stream draws(2027, 77, static_cast<std::uint64_t>(r));
    const int p = 2 + r % 7;
    std::vector<double> l(static_cast<std::size_t>(p));
    for (int i = 0; i < p; ++i) l[static_cast<std::size_t>(i)] = 0.1 + 4.0 * draws.uniform();
    // Sorted descending because population_with gives the first eigenvalue to the isometric
    // vector, which is thereby the leading component.
    std::sort(l.rbegin(), l.rend());
    population pop = population_with(l);
    long long N = p + 2 + static_cast<long long>(60.0 * draws.uniform());
    Eigen::MatrixXd S = sample_covariance(pop, N, 2027, 5, static_cast<std::uint64_t>(r));
    Eigen::VectorXd b = pop.isometric;
    // The noise has a standard deviation of up to 0.4 per element: a small one leaves b near the
    // leading component, a large one carries it away. b is not rescaled to unit length afterwards.
    double spread = 0.4 * draws.uniform();
    for (int i = 0; i < p; ++i) b[i] += spread * draws.normal();
    options chosen;
    chosen.bootstrap = 0;
    chosen.level = 0.5 + 0.49 * draws.uniform();
    test_result t = analyse(as_sample(S, N), as_vector(b), chosen);
    EXPECT_EQ(t.region_position > 1.0, t.rejected) << "case " << r;
    EXPECT_NEAR(t.region_position, t.statistic / t.critical, 1e-9 * (1.0 + t.statistic / t.critical)) << "case " << r;
    (t.rejected ? rejected : kept)++;
  }
  // Both sides of the boundary were reached.
  EXPECT_GT(rejected, 40);
  EXPECT_GT(kept, 40);
}

TEST(VerdictRegion, APoorlySeparatedComponentIsTold) {
  // l1/l2 = 1.2 and a small N: the half-angle toward component 2 is wide.
  population pop = population_with({1.2, 1.0, 0.3, 0.1});
  Eigen::MatrixXd S = sample_covariance(pop, 25, 1, 0, 0);
  options chosen;
  chosen.bootstrap = 0;
  test_result t = analyse(as_sample(S, 25), as_vector(pop.isometric), chosen);
  ASSERT_FALSE(t.poorly_separated_from.empty());
  // With eigenvalues this close, the sample component nearest to b may be either of the first two,
  // so the neighbour expected is the other one: 1 when t.component is 0, otherwise 0.
  EXPECT_EQ(t.poorly_separated_from[0], t.component == 0 ? 1 : 0);
  // Well separated: none.
  population apart = population_with({10.0, 1.0, 0.3, 0.1});
  test_result u = analyse(as_sample(sample_covariance(apart, 100, 1, 0, 0), 100), as_vector(apart.isometric), chosen);
  EXPECT_TRUE(u.poorly_separated_from.empty());
}

TEST(VerdictRefusals, WhatCannotBeAnalysedIsRefused) {
  options chosen;
  chosen.bootstrap = 0;
  // A row is meant to break one precondition. N = 2 with p = 2 shows that N must exceed p
  // strictly, and the matrix of four ones is singular, with eigenvalues 2 and 0.
  struct refused_case {
    const char* what;
    sample s;
    std::vector<double> b;
  } table[] = {
      {"one variable", {1, 10, {1.0}}, {1.0}},
      {"N not above p", {2, 2, {1.0, 0.0, 0.0, 1.0}}, {1.0, 0.0}},
      {"not positive definite", {2, 10, {1.0, 1.0, 1.0, 1.0}}, {1.0, 1.0}},
      {"not symmetric", {2, 10, {1.0, 0.5, 0.4, 1.0}}, {1.0, 1.0}},
      {"b of another size", {2, 10, {1.0, 0.0, 0.0, 1.0}}, {1.0, 1.0, 1.0}},
      {"b zero", {2, 10, {1.0, 0.0, 0.0, 1.0}}, {0.0, 0.0}},
      {"S of another size", {2, 10, {1.0, 0.0, 0.0}}, {1.0, 1.0}},
  };
  for (const refused_case& c : table) EXPECT_THROW(analyse(c.s, c.b, chosen), std::invalid_argument) << c.what;
  // The group itself is acceptable (positive definite, N = 10, p = 2), so what is refused is a
  // list with a single group.
  std::vector<group_sample> one_group{{"a", {2, 10, {1.0, 0.0, 0.0, 2.0}}}};
  EXPECT_THROW(analyse_groups(one_group, {1.0, 1.0}, chosen), std::invalid_argument);
}

TEST(VerdictGroups, TheCombinedStatisticSumsTheGroupsAndThePooledMatrixIsWeighted) {
  population pop = population_with({4.0, 1.0, 0.5});
  Eigen::MatrixXd A = sample_covariance(pop, 20, 3, 1, 0), B = sample_covariance(pop, 35, 3, 2, 0);
  std::vector<group_sample> groups{{"f", as_sample(A, 20)}, {"m", as_sample(B, 35)}};
  options chosen;
  chosen.bootstrap = 199;
  group_test_result g = analyse_groups(groups, as_vector(pop.isometric), chosen);
  EXPECT_DOUBLE_EQ(g.statistic, g.groups[0].statistic + g.groups[1].statistic);
  // Each of the two groups adds p - 1 = 2 degrees of freedom.
  EXPECT_EQ(g.df, 4);
  // The pooled matrix has 19 + 34 = 53 degrees of freedom, and N is one more, so that N - 1 is
  // again its divisor.
  EXPECT_EQ(g.pooled.N, 54);
  Eigen::MatrixXd pooled = (19.0 * A + 34.0 * B) / 53.0;
  test_result direct = analyse(as_sample(pooled, 54), as_vector(pop.isometric), [] {
    options o;
    o.bootstrap = 0;
    return o;
  }());
  EXPECT_NEAR(g.pooled.statistic, direct.statistic, 1e-10 * (1.0 + direct.statistic));
  ASSERT_TRUE(g.bootstrap && g.groups[0].bootstrap && g.groups[1].bootstrap && g.pooled.bootstrap);
  // Group g draws from the streams of analysis 1 + g, the pooled matrix
  // from those of 0; the combined test counts the replicates' sums.
  Eigen::VectorXd b = pop.isometric;
  // The replicate count must match chosen.bootstrap, and the seed is the default because chosen
  // sets none. One thread is enough, as the thread count does not alter the replicates.
  auto T = replicate_statistics({{A, b, 20, 1}, {B, b, 35, 2}, {pooled, b, 54, 0}}, 199, DEFAULT_SEED, 1, {});
  EXPECT_EQ(g.groups[0].bootstrap->exceed, bootstrap_probability(g.groups[0].statistic, T[0], 0).exceed);
  EXPECT_EQ(g.groups[1].bootstrap->exceed, bootstrap_probability(g.groups[1].statistic, T[1], 0).exceed);
  EXPECT_EQ(g.pooled.bootstrap->exceed, bootstrap_probability(g.pooled.statistic, T[2], 0).exceed);
  long long exceed = 0;
  // Replicate r of one group is paired with replicate r of the other, and a sum equal to the
  // observed statistic counts as exceeding it.
  for (int r = 0; r < 199; ++r) exceed += T[0][r] + T[1][r] >= g.statistic ? 1 : 0;
  EXPECT_EQ(g.bootstrap->exceed, exceed);
  EXPECT_EQ(g.bootstrap->replicates, 199);
}

}  // namespace
}  // namespace halvorne::verdict
