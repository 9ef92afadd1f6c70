// The fatal numerical error through which every detected failure ends.
#pragma once

#include <functional>
#include <string>

namespace halvorne {

// Writes "Numerical run-time error...", the message and "...now exiting to
// system..." as three lines on the error stream (after the report written so
// far has been flushed and closed), then, when the report was not taken
// whole, the line that says so, and ends the program with status 1.
// The message is written as plain text. Within run_protected (below) it
// ends the protected call instead.
[[noreturn]] void numerics_fatal(const char* message);

// How a protected call ended: returned, or by numerics_fatal with message.
struct protected_ending {
  bool fatal = false;
  std::string message;
};

// Calls fn; a numerics_fatal within it (on the calling thread) ends fn
// instead of the program and is returned as the ending. For harnesses that
// analyse many jobs in one process (a fuzzer, the job checker): the failing
// routine's frames are left by unwinding, so the arrays they own are given
// back. Calls may nest; each ending goes to the innermost.
protected_ending run_protected(const std::function<void()>& fn);

}  // namespace halvorne
