// The fatal numerical error.
#include "numerics/fatal.h"

#include <cstdlib>

#include "platform/exit_path.h"

namespace halvorne {
namespace {

numerics_fatal_handler replacement = nullptr;

}  // namespace

numerics_fatal_handler set_numerics_fatal_handler(numerics_fatal_handler handler) {
  numerics_fatal_handler previous = replacement;
  replacement = handler;
  return previous;
}

void numerics_fatal(const char* message) {
  if (replacement != nullptr) replacement(message);
  // The report goes out first, so that on a shared screen it stands above
  // the error lines.
  run_shutdown_steps();
  write_ending_heading();
  write_error_text("Numerical run-time error...\n");
  write_error_text(message);
  write_error_text("\n");
  write_error_text("...now exiting to system...\n");
  write_shutdown_notes(false);
  std::exit(1);
}

}  // namespace halvorne
