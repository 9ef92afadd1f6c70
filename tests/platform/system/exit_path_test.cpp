// The registry of shutdown steps.
#include "platform/system/exit_path.h"

#include <unistd.h>

#include <csignal>
#include <utility>

#include <gtest/gtest.h>

namespace halvorne {
namespace {

template <int N>
void step() {}

template <int... N>
void register_steps(std::integer_sequence<int, N...>) {
  (register_shutdown_step(&step<N>), ...);
}

void step_a() { write_error_text("a "); }
void step_b() { write_error_text("b "); }
void final_step() { write_error_text("final "); }
void note(bool after_unended_line) { write_error_text(after_unended_line ? "\nnote " : "note "); }

// Final steps run after every ordinary one, whenever they were registered;
// a step registered twice runs once; the notes come after the steps, once
// however often the shutdown runs.
TEST(ExitPathDeathTest, StepsInTheirOrderThenTheNotesOnce) {
  EXPECT_EXIT(
      {
        register_shutdown_step(&step_a);
        register_final_shutdown_step(&final_step);
        register_shutdown_step(&step_b);
        register_shutdown_step(&step_a);
        register_shutdown_note(&note);
        run_shutdown_steps();
        write_error_text("| ");
        write_shutdown_notes(true);
        run_shutdown();
        _exit(0);
      },
      testing::ExitedWithCode(0), "^a b final \\| \nnote a b final $");
}

TEST(ExitPathDeathTest, MoreStepsThanThereIsRoomForIsAProgrammingError) {
  EXPECT_EXIT(register_steps(std::make_integer_sequence<int, 9>{}),
              testing::KilledBySignal(SIGABRT), "too many shutdown steps registered");
}

}  // namespace
}  // namespace halvorne
