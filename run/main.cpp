// Entry point: the standard descriptors made safe; without arguments the
// dialogue (console and arithmetic traps set up first), with arguments the
// command line (help, version, batch).
#include "platform/console.h"
#include "platform/files.h"
#include "platform/fp_env.h"
#include "run/command_line.h"
#include "run/main_loop.h"

int main(int argc, char** argv) {
  halvorne::fill_closed_standard_descriptors();
  if (argc > 1) return halvorne::run_command_line(argc, argv);
  halvorne::console::start();
  halvorne::enable_arithmetic_traps();
  return halvorne::run_dialogue();
}
