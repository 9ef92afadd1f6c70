// The fatal numerical error.
#include "numerics/fatal.h"

#include <cstdlib>

#include "platform/exit_path.h"

namespace halvorne {

void numerics_fatal(const char* message) {
  // The report goes out first, so that on a shared screen it stands above
  // the error lines.
  run_shutdown();
  write_error_text("Numerical run-time error...\n");
  write_error_text(message);
  write_error_text("\n");
  write_error_text("...now exiting to system...\n");
  std::exit(1);
}

}  // namespace halvorne
