// The protected call: a fatal ending within it ends the call, not the
// process, and is returned; outside one the ending is the real one.
#include "numerics/fatal.h"

#include <gtest/gtest.h>

#include <string>

#include "numerics/arrays.h"
#include "tests/support/exact_expectations.h"

namespace halvorne {
namespace {

using testing_support::exactly;
using testing_support::fatal_lines;

TEST(RunProtected, ReturnsTheEndingOfTheFailingRoutine) {
  protected_ending ending = run_protected([] { vector nothing(1, 0); });
  EXPECT_TRUE(ending.fatal);
  EXPECT_EQ(ending.message, "allocation failure in vector()");
}

TEST(RunProtected, ReturnsNoEndingWhenTheCallReturns) {
  int calls = 0;
  protected_ending ending = run_protected([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(ending.fatal);
  EXPECT_EQ(ending.message, "");
}

// The inner call takes its own ending; the outer call goes on after it.
TEST(RunProtected, NestedCallsEachTakeTheirOwnEnding) {
  protected_ending inner;
  protected_ending outer = run_protected([&] {
    inner = run_protected([] { numerics_fatal("Singular matrix in routine LUDCMP"); });
    numerics_fatal("Invalid arguments in routine GAMMP");
  });
  EXPECT_EQ(inner.message, "Singular matrix in routine LUDCMP");
  EXPECT_EQ(outer.message, "Invalid arguments in routine GAMMP");
}

// Other exceptions pass through, and the call after them is protected
// no longer.
TEST(RunProtectedDeathTest, AfterAnotherExceptionTheEndingIsRealAgain) {
  EXPECT_EXIT(
      {
        try {
          run_protected([] { throw std::string("not an ending"); });
        } catch (const std::string&) {
        }
        numerics_fatal("Singular matrix in routine LUDCMP");
      },
      testing::ExitedWithCode(1), exactly(fatal_lines("Singular matrix in routine LUDCMP")));
}

}  // namespace
}  // namespace halvorne
