// Entry point: console and arithmetic traps set up, then the dialogue.
#include "platform/console.h"
#include "platform/fp_env.h"
#include "run/main_loop.h"

int main() {
  halvorne::console::start();
  halvorne::enable_arithmetic_traps();
  return halvorne::run_dialogue();
}
