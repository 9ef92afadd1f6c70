// Entry point: the standard descriptors made safe; without arguments the
// dialogue (console and arithmetic traps set up first), with arguments the
// command line (help, version, batch).
#include <unistd.h>

#include "platform/terminal/console.h"
#include "platform/system/exit_path.h"
#include "platform/system/files.h"
#include "platform/extended/fp_env.h"
#include "run/command_line.h"
#include "run/main_loop.h"

int main(int argc, char** argv) {
  halvorne::fill_closed_standard_descriptors();
  if (argc > 1) return halvorne::run_command_line(argc, argv);
  halvorne::console::start();
  // A shell prompt after the trap's line starts on a row of its own; into a
  // file the line keeps its bytes.
  halvorne::set_unended_ending_lines_ended(::isatty(STDERR_FILENO) == 1);
  halvorne::enable_arithmetic_traps();
  return halvorne::run_dialogue();
}
