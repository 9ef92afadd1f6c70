// The floating-point environment: rounding on store, the three trap
// messages, traps delivered at the faulting operation, underflow untrapped.
#include "platform/extended/fp_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfenv>
#include <cfloat>
#include <cmath>

#include "platform/system/exit_path.h"
#include "tests/support/exact_expectations.h"

namespace halvorne {
namespace {

using testing_support::exactly;
using testing_support::same_float;
using testing_support::trap_line;

// volatile, so that nothing is folded at compile time.
volatile long double extended_zero = 0.0L;
volatile long double extended_max = LDBL_MAX;
volatile long double beyond_float = 1e39L;
volatile long double beyond_double = 1e309L;
volatile double double_zero = 0.0;
volatile double double_max = DBL_MAX;
// Receives every result, so that no operation is left out as unused.
volatile float float_sink;
volatile double double_sink;

struct trap_case {
  const char* name;
  void (*operation)();
  const char* cause;
};

// x87 exceptions are delivered at the next x87 instruction, here the store
// itself; SSE ones at the operation.
const trap_case TRAP_CASES[] = {
    {"extended 0 / 0", [] { float_sink = store_float(extended_zero / extended_zero); }, "Domain."},
    {"extended 1 / 0", [] { float_sink = store_float(1.0L / extended_zero); },
     "Singularity (or div by zero)."},
    {"extended overflow", [] { float_sink = store_float(extended_max * 2.0L); }, "Overflow."},
    {"store_float(1e39)", [] { float_sink = store_float(beyond_float); }, "Overflow."},
    {"store_double(1e309)", [] { double_sink = store_double(beyond_double); }, "Overflow."},
    {"double 0 / 0", [] { double_sink = double_zero / double_zero; }, "Domain."},
    {"double 1 / 0", [] { double_sink = 1.0 / double_zero; }, "Singularity (or div by zero)."},
    {"double overflow", [] { double_sink = double_max * 2.0; }, "Overflow."},
};

// Anything written after the operation would show that the trap came late.
TEST(ArithmeticTrapDeathTest, EndsAtTheFaultingOperationWithItsCause) {
  for (const auto& row : TRAP_CASES)
    EXPECT_EXIT(
        {
          enable_arithmetic_traps();
          row.operation();
          write_error_text(" -- not trapped at the operation");
          _exit(0);
        },
        testing::ExitedWithCode(3), exactly(trap_line(row.cause)))
        << row.name;
}

using TrapsEnabled = testing_support::arithmetic_traps_enabled;

volatile long double tiny = 1e-30L;
volatile float tiny_float = 1e-30f;

TEST_F(TrapsEnabled, UnderflowGivesADenormalOrZeroWithoutATrap) {
  EXPECT_TRUE(same_float(store_float(0x1p-140L), 0x1p-140f)) << "exact denormal";
  // 0.75 of the smallest denormal rounds up to it; 0.25 of it to zero.
  EXPECT_TRUE(same_float(store_float(0x1.8p-150L), 0x1p-149f)) << "rounded denormal";
  EXPECT_TRUE(same_float(store_float(0x1p-151L), 0.0f)) << "below the denormals";
  EXPECT_TRUE(same_float(store_float(-0x1p-151L), -0.0f)) << "negative, below the denormals";
  EXPECT_TRUE(same_float(store_float(tiny * tiny), 0.0f)) << "1e-60 stored";
  EXPECT_EQ(store_double(0x1p-1070L), 0x1p-1070) << "double denormal";
  EXPECT_EQ(store_double(0x1p-1080L), 0.0) << "below the double denormals";
  tiny_float = tiny_float * tiny_float;
  EXPECT_TRUE(same_float(tiny_float, 0.0f)) << "single-precision product 1e-60";
  EXPECT_EQ(std::exp(-1000.0), 0.0) << "exp below its range";
}

TEST_F(TrapsEnabled, StoresRoundToNearestEven) {
  // 1 + 2^-24 is halfway between 1 and 1 + 2^-23: ties to the even 1.
  EXPECT_TRUE(same_float(store_float(1.0L + 0x1p-24L), 1.0f));
  EXPECT_TRUE(same_float(store_float(1.0L + 0x1.8p-23L), 1.0f + 0x1p-22f));
  EXPECT_TRUE(same_float(store_float(1.0L + 0x1p-24L + 0x1p-60L), 1.0f + 0x1p-23f));
  EXPECT_EQ(store_double(1.0L + 0x1p-53L), 1.0);
  EXPECT_EQ(store_double(1.0L + 0x1p-53L + 0x1p-63L), 1.0 + 0x1p-52);
}

// Inside traps_paused an overflow gives infinity; leaving it raises nothing
// (a pending exception would end the process at the next store).
TEST_F(TrapsEnabled, PausedTrapsLeaveNothingPending) {
  float result;
  {
    traps_paused paused;
    result = store_float(beyond_float);
  }
  EXPECT_EQ(result, HUGE_VALF);
  EXPECT_TRUE(same_float(store_float(2.0L), 2.0f));
  EXPECT_EQ(std::fetestexcept(FE_OVERFLOW), 0);
}

}  // namespace
}  // namespace halvorne
