// A few seeded, fast cases of the claims docs/validation.md shows with
// many replications: bounds loose enough never to fail by chance at these
// seeds (and far from it at others: about 4 Monte-Carlo standard errors),
// tight enough to catch a wrong formula.
#include <gtest/gtest.h>

#include "tests/verdict/simulation.h"

namespace halvorne::verdict {
namespace {

using namespace simulation;

// The bootstrap test holds its level at a small N where the large-sample
// test is too liberal: p = 5, N = 15, 300 replications of B = 99.
TEST(VerdictSimulation, BootstrapSizeHoldsWhereTheLargeSampleTestIsLiberal) {
  population pop = population_with({0.2, 0.004, 0.0025, 0.002, 0.0015});
  size_result r = size_of(pop, 15, 300, 99, 41);
  EXPECT_GT(r.bootstrap.value(), 0.01);
  EXPECT_LT(r.bootstrap.value(), 0.105);
  // The large-sample test rejects far more often than 5 % here.
  EXPECT_GT(r.large_sample.value(), 0.12);
}

// At N = 400 the large-sample test is near its level.
TEST(VerdictSimulation, LargeSampleSizeNearTheLevelForALargeN) {
  population pop = population_with({0.2, 0.004, 0.0025});
  size_result r = size_of(pop, 400, 400, 0, 43);
  EXPECT_GT(r.large_sample.value(), 0.02);
  EXPECT_LT(r.large_sample.value(), 0.09);
}

// The 95 % intervals of the coefficients cover the population's
// coefficients about 95 % of the time at N = 100.
TEST(VerdictSimulation, CoefficientIntervalsCoverNearTheirLevel) {
  population pop = population_with({0.2, 0.01, 0.006, 0.004, 0.002});
  rate covered = coverage_of(pop, 100, 300, 47);
  EXPECT_GT(covered.value(), 0.91);
  EXPECT_LT(covered.value(), 0.98);
}

// The sample-size rule's power against the simulated rejection rate, at an
// alternative 4 degrees from b.
TEST(VerdictSimulation, PowerRuleAgreesWithSimulatedPower) {
  Eigen::VectorXd b;
  population pop = tilted({0.2, 0.01, 0.005}, 4.0, b);
  const long long N = 60;
  rate rejected;
  for (int r = 0; r < 400; ++r) {
    rejected.trials++;
    rejected.hits += rejected_once(pop, b, N, r, 53) ? 1 : 0;
  }
  double predicted = predicted_power(pop, b, N);
  EXPECT_GT(predicted, 0.2);
  EXPECT_LT(predicted, 0.95);
  EXPECT_NEAR(rejected.value(), predicted, 0.12);
}

// The test in every group holds its level with the bootstrap.
TEST(VerdictSimulation, GroupTestSizeWithTheBootstrap) {
  population pop = population_with({0.2, 0.004, 0.0025});
  size_result r = group_size_of(pop, {15, 20}, 200, 99, 59);
  EXPECT_GT(r.bootstrap.value(), 0.005);
  EXPECT_LT(r.bootstrap.value(), 0.11);
}

}  // namespace
}  // namespace halvorne::verdict
