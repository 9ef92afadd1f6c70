// The replaceable fatal ending: a handler that throws takes the message
// instead of the process ending; one that returns does not stop the ending.
#include "numerics/fatal.h"

#include <gtest/gtest.h>

#include <string>

#include "numerics/arrays.h"

namespace halvorne {
namespace {

struct ended {
  std::string message;
};

void throw_ended(const char* message) { throw ended{message}; }
void return_anyway(const char*) {}

// Restores the real ending however the test leaves.
class with_handler {
 public:
  explicit with_handler(numerics_fatal_handler handler)
      : previous_(set_numerics_fatal_handler(handler)) {}
  ~with_handler() { set_numerics_fatal_handler(previous_); }

 private:
  numerics_fatal_handler previous_;
};

TEST(FatalHandler, ThrowingHandlerReceivesTheAllocatorsMessage) {
  with_handler replaced(throw_ended);
  try {
    vector nothing(1, 0);
    FAIL() << "a vector of no elements was obtained";
  } catch (const ended& e) {
    EXPECT_EQ(e.message, "allocation failure in vector()");
  }
}

TEST(FatalHandler, SettingReturnsThePreviousHandler) {
  EXPECT_EQ(set_numerics_fatal_handler(throw_ended), nullptr);
  EXPECT_EQ(set_numerics_fatal_handler(nullptr), &throw_ended);
}

TEST(FatalHandlerDeathTest, HandlerThatReturnsStillEndsTheProgram) {
  EXPECT_EXIT(
      {
        set_numerics_fatal_handler(return_anyway);
        numerics_fatal("Singular matrix in routine LUDCMP");
      },
      testing::ExitedWithCode(1),
      "^Numerical run-time error...\nSingular matrix in routine LUDCMP\n"
      "...now exiting to system...\n$");
}

}  // namespace
}  // namespace halvorne
