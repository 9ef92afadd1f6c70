// Entry point: console and arithmetic traps set up, then the dialogue.
#include "platform/console.h"
#include "platform/exit_path.h"
#include "platform/fp_env.h"
#include "run/main_loop.h"

int main() {
  // Before the console, so that a handler the console sets for a terminal
  // takes precedence.
  halvorne::end_on_terminating_signals();
  halvorne::console::start();
  halvorne::enable_arithmetic_traps();
  return halvorne::run_dialogue();
}
