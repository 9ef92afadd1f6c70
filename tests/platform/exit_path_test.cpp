// The registry of shutdown steps.
#include "platform/exit_path.h"

#include <csignal>
#include <utility>

#include <gtest/gtest.h>

namespace halvorne {
namespace {

// Gives each N a function of its own, so that the death test can register nine distinct steps and
// expect an abort.
template <int N>
void step() {}

template <int... N>
void register_steps(std::integer_sequence<int, N...>) {
  (register_shutdown_step(&step<N>), ...);
}

TEST(ExitPathDeathTest, MoreStepsThanThereIsRoomForIsAProgrammingError) {
  // The abort happens in a child process, so this process's registry stays unfilled.
  EXPECT_EXIT(register_steps(std::make_integer_sequence<int, 9>{}),
              testing::KilledBySignal(SIGABRT), "too many shutdown steps registered");
}

}  // namespace
}  // namespace halvorne
