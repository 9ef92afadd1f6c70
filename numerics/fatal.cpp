// The fatal numerical error.
#include "numerics/fatal.h"

#include <cstdlib>

#include "platform/system/ending_lines.h"
#include "platform/system/exit_path.h"
#include "platform/system/exit_status.h"

namespace halvorne {
namespace {

// The ending of a protected call, thrown by numerics_fatal to the innermost
// run_protected of its thread.
struct fatal_ending {
  const char* message;
};

thread_local int protected_depth = 0;

}  // namespace

protected_ending run_protected(const std::function<void()>& fn) {
  struct depth_scope {
    depth_scope() { ++protected_depth; }
    ~depth_scope() { --protected_depth; }
  };
  try {
    depth_scope within;
    fn();
  } catch (const fatal_ending& ending) {
    return {true, ending.message};
  }
  return {};
}

void numerics_fatal(const char* message) {
  if (protected_depth > 0) throw fatal_ending{message};
  // The report goes out first, so that on a shared screen it stands above
  // the error lines.
  run_shutdown_steps();
  write_ending_heading();
  write_error_text(NUMERICAL_ERROR_OPENING);
  write_error_text("\n");
  write_error_text(message);
  write_error_text("\n");
  write_error_text(NUMERICAL_ERROR_CLOSING);
  write_error_text("\n");
  write_shutdown_notes(false);
  std::exit(status_code(exit_status::fatal));
}

}  // namespace halvorne
