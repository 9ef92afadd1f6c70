// The vector path of the running-sum step against the extended arithmetic,
// bit for bit: constructed operands at every place where the double result
// cannot decide the float (float midpoints after the 53-bit and after the
// 64-bit rounding, subnormal results, the edges of the float range, signed
// zeros, special operands), the traps, and a seeded random sweep.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>

#include "numerics/simd_steps.h"
#include "platform/extended/fp_env.h"
#include "tests/numerics/simd_sweep.h"

namespace halvorne {
namespace {

using sweep::kernel;

// Switches the vector path on for a test, and back to what it was after.
class VectorPath : public ::testing::Test {
 protected:
  void SetUp() override {
    was_active_ = simd::active();
    if (!simd::use_vector_path(true)) GTEST_SKIP() << "this processor has no vector path";
  }
  void TearDown() override { simd::use_vector_path(was_active_); }

 private:
  bool was_active_ = false;
};

float power_of_two(int exponent) { return std::ldexp(1.0f, exponent); }

struct step_case {
  const char* name;
  kernel k;
  float s, a, b;
  bool undecidable;  // whether the vector path must hand the step over
  std::uint32_t expected_bits;
};

const float ONE_UP = 1.0f + power_of_two(-23);
const float QUIET_NAN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

const step_case STEP_CASES[] = {
    // s - a b = 1 + 2^-24 exactly, a midpoint: to even, 1.
    {"exact midpoint", kernel::subtract_shared, ONE_UP, power_of_two(-24), 1.0f, true,
     bits(1.0f)},
    {"exact midpoint, accumulated", kernel::accumulate_shared, 1.0f, power_of_two(-24), 1.0f,
     true, bits(1.0f)},
    // 1 + 2^-24 + 2^-60: the double rounds it onto the midpoint (and a plain
    // conversion would give 1), the extended does not: up.
    {"midpoint after the 53-bit rounding", kernel::subtract_shared, ONE_UP,
     power_of_two(-24) + power_of_two(-42), 1.0f - power_of_two(-18), true, bits(ONE_UP)},
    // 1 + 2^-24 + 2^-70: both round onto the midpoint; the extended then to
    // even, 1, where the exact value would round up.
    {"midpoint after the 64-bit rounding", kernel::subtract_shared, ONE_UP,
     power_of_two(-24) + power_of_two(-47), 1.0f - power_of_two(-23), true, bits(1.0f)},
    // 1 + 2^-24 + 2^-40: near a midpoint, decided.
    {"near a midpoint", kernel::subtract_shared, ONE_UP, power_of_two(-24) + power_of_two(-32),
     1.0f - power_of_two(-8), false, bits(ONE_UP)},
    // Either side of a midpoint, by 2^-40, and across a binade: a rounding
    // that took the wrong neighbour, or lost the carry into the exponent,
    // shows here.
    {"just below a midpoint", kernel::subtract_shared, ONE_UP,
     power_of_two(-24) + power_of_two(-40), 1.0f, false, bits(1.0f)},
    {"just above a midpoint, up to a power of two", kernel::subtract_shared, 2.0f,
     power_of_two(-24) - power_of_two(-40), 1.0f, false, bits(2.0f)},
    {"negative, just beyond a midpoint", kernel::subtract_shared, -ONE_UP,
     power_of_two(-40) - power_of_two(-24), 1.0f, false, bits(-ONE_UP)},
    {"negative midpoint", kernel::subtract_shared, -ONE_UP, -power_of_two(-24), 1.0f, true,
     bits(-1.0f)},
    {"exact power of two", kernel::accumulate_shared, 1.0f, 1.0f, 1.0f, false, bits(2.0f)},
    // FLT_MIN + 2^-160 and FLT_MIN - 2^-160: both give FLT_MIN, the second
    // from below the normal range, undecidable.
    {"just above the smallest normal", kernel::subtract_shared, FLT_MIN, power_of_two(-80),
     -power_of_two(-80), false, bits(FLT_MIN)},
    {"just below the smallest normal", kernel::subtract_shared, FLT_MIN, power_of_two(-80),
     power_of_two(-80), true, bits(FLT_MIN)},
    {"subnormal result", kernel::subtract_shared, FLT_MIN, power_of_two(-64), power_of_two(-63),
     true, bits(power_of_two(-127))},
    // 0 - (-1.5 (1 + 2^-23) 2^-149): above the subnormal midpoint, up.
    {"subnormal result rounded", kernel::subtract_shared, 0.0f,
     power_of_two(-75) * ONE_UP, -3.0f * power_of_two(-75), true, bits(power_of_two(-148))},
    {"largest subnormal result", kernel::subtract_shared, FLT_MIN, power_of_two(-149), 1.0f,
     true, bits(FLT_MIN - power_of_two(-149))},
    {"smallest normal result", kernel::subtract_shared, power_of_two(-125), power_of_two(-63),
     power_of_two(-63), false, bits(FLT_MIN)},
    // FLT_MAX + 2^102, below the overflow threshold: FLT_MAX, no trap.
    {"above the largest float", kernel::subtract_shared, FLT_MAX, power_of_two(51),
     -power_of_two(51), true, bits(FLT_MAX)},
    {"at the largest float", kernel::subtract_shared, FLT_MAX, 1.0f, 1.0f, false, bits(FLT_MAX)},
    // FLT_MAX - 2^100: FLT_MAX, decided (from 2^127 (2 - 2^-20) up the block
    // is taken again, this step decided there).
    {"just below the largest float", kernel::subtract_shared, FLT_MAX, power_of_two(50),
     power_of_two(50), false, bits(FLT_MAX)},
    // 1.5 2^127 + 2^103 + 2^83: up to 1.5 2^127 + 2^104, in the top binade.
    {"large, rounded up", kernel::subtract_shared, 1.5f * power_of_two(127), power_of_two(83),
     -(power_of_two(20) + 1.0f), false, bits(1.5f * power_of_two(127) + power_of_two(104))},
    {"zero pivot row", kernel::subtract_own_rows, 0.0f, 0.0f, 5.0f, false, bits(0.0f)},
    {"-0 - +0", kernel::subtract_shared, -0.0f, 0.0f, 1.0f, false, bits(-0.0f)},
    {"-0 - -0", kernel::subtract_shared, -0.0f, -0.0f, 1.0f, false, bits(0.0f)},
    {"+0 - -0", kernel::subtract_own_rows, 0.0f, -0.0f, 1.0f, false, bits(0.0f)},
    {"exact cancellation", kernel::subtract_shared, -1.0f, -1.0f, 1.0f, false, bits(0.0f)},
    {"-0 + -0", kernel::accumulate_shared, -0.0f, -0.0f, 1.0f, false, bits(-0.0f)},
    {"-0 + +0", kernel::accumulate_shared, -0.0f, 0.0f, 1.0f, false, bits(0.0f)},
    {"cancellation, accumulated", kernel::accumulate_shared, -1.0f, 1.0f, 1.0f, false,
     bits(0.0f)},
    {"infinite sum", kernel::subtract_shared, INF, 1.0f, 1.0f, true, bits(INF)},
    {"infinite factor", kernel::subtract_own_rows, 1.0f, INF, 2.0f, true, bits(-INF)},
    {"quiet NaN", kernel::accumulate_shared, QUIET_NAN, 1.0f, 1.0f, true, bits(QUIET_NAN)},
};

// Runs one step of kernel k with the case in sum `lane` of `width` sums.
// The other sums start at 1; in the shared kernels a is the shared factor
// and they take 1 - a * 0 (or 1 - a * 1 when a is infinite, which is then
// undecidable too), in the own-rows kernel b is shared and they take
// 1 - 0.25 * b. Returns how many of the other sums are undecidable.
int one_step(kernel k, int width, int lane, float s, float a, float b, float* sums) {
  float x[1], y[16], own[16];
  const float* rows[16];
  bool infinite = std::isinf(a);
  for (int c = 0; c < width; ++c) {
    sums[c] = 1.0f;
    y[c] = infinite ? 1.0f : 0.0f;
    own[c] = 0.25f;
    rows[c] = &own[c];
  }
  sums[lane] = s;
  int others_undecidable = 0;
  if (k == kernel::subtract_own_rows) {
    own[lane] = a;
    x[0] = b;
  } else {
    x[0] = a;
    y[lane] = b;
    if (infinite) others_undecidable = width - 1;
  }
  switch (k) {
    case kernel::subtract_shared: simd::subtract_shared(sums, width, x, y, 0, 1); break;
    case kernel::accumulate_shared: simd::accumulate_shared(sums, width, x, y, 0, 1); break;
    case kernel::subtract_own_rows: simd::subtract_own_rows(sums, width, rows, x, 0, 1); break;
  }
  return others_undecidable;
}

using VectorStep = VectorPath;

TEST_F(VectorStep, ConstructedOperandsInEveryLane) {
  for (const step_case& row : STEP_CASES) {
    SCOPED_TRACE(row.name);
    // The table's expectation is the extended arithmetic's own.
    EXPECT_EQ(bits(sweep::reference_step(row.k, row.s, row.a, row.b)), row.expected_bits);
    for (int width : {4, 8, 16})
      for (int lane = 0; lane < width; ++lane) {
        SCOPED_TRACE("lane " + std::to_string(lane) + " of " + std::to_string(width));
        float sums[16];
        long long before = simd::exact_path_steps();
        int others = one_step(row.k, width, lane, row.s, row.a, row.b, sums);
        EXPECT_EQ(bits(sums[lane]), row.expected_bits);
        EXPECT_EQ(simd::exact_path_steps() - before, (row.undecidable ? 1 : 0) + others);
      }
  }
}

// An overflow or an invalid operation in a step ends the program with the
// extended arithmetic's message and status, on either path.
struct trap_case {
  const char* name;
  float s, a, b;
  const char* message;
};

const trap_case TRAP_CASES[] = {
    // FLT_MAX + 2^103: the overflow threshold, a midpoint, rounds up to 2^128.
    {"overflow at the threshold", FLT_MAX, power_of_two(51), -power_of_two(52),
     "^Floating point error: Overflow\\.$"},
    {"0 times infinity", 1.0f, INF, 0.0f, "^Floating point error: Domain\\.$"},
    {"infinity less infinity", INF, INF, 1.0f, "^Floating point error: Domain\\.$"},
};

TEST(VectorStepDeathTest, TrapsAsTheExtendedArithmetic) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const trap_case& row : TRAP_CASES)
    for (bool vector : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (vector ? " on the vector path" : " without it"));
      EXPECT_EXIT(
          {
            enable_arithmetic_traps();
            simd::use_vector_path(vector);
            float sums[16];
            if (simd::active()) {
              one_step(kernel::subtract_shared, 16, 5, row.s, row.a, row.b, sums);
            } else {
              sums[0] = sweep::reference_step(kernel::subtract_shared, row.s, row.a, row.b);
            }
            _exit(0);
          },
          ::testing::ExitedWithCode(3), row.message);
    }
}

// The seeded sweep: 10^7 steps of each kernel (make simd-steps-long runs
// 10^9).
constexpr long long SWEEP_STEPS = 10'000'000;

TEST_F(VectorStep, RandomSweepMatchesTheExtendedArithmetic) {
  for (kernel k : {kernel::subtract_shared, kernel::accumulate_shared, kernel::subtract_own_rows}) {
    SCOPED_TRACE(sweep::kernel_name(k));
    long long before = simd::exact_path_steps();
    sweep::result outcome = sweep::run(k, SWEEP_STEPS, 20270101 + static_cast<int>(k));
    EXPECT_GE(outcome.steps, SWEEP_STEPS);
    EXPECT_EQ(outcome.mismatches, 0) << std::hex << "first: vector " << outcome.vector_bits
                                     << ", extended " << outcome.reference_bits;
    // The operands reach the undecidable steps often enough to test them.
    EXPECT_GT(simd::exact_path_steps() - before, SWEEP_STEPS / 10000);
  }
}

}  // namespace
}  // namespace halvorne
