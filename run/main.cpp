// Entry point: the standard descriptors made safe, the console and the
// arithmetic traps set up, then the dialogue.
#include "platform/console.h"
#include "platform/files.h"
#include "platform/fp_env.h"
#include "run/main_loop.h"

int main() {
  halvorne::fill_closed_standard_descriptors();
  halvorne::console::start();
  halvorne::enable_arithmetic_traps();
  return halvorne::run_dialogue();
}
