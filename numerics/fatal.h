// The fatal numerical error through which every detected failure ends.
#pragma once

namespace halvorne {

// Writes "Numerical run-time error...", the message and "...now exiting to
// system..." as three lines on the error stream (after the report written so
// far has been flushed and closed), then, when the report was not taken
// whole, the line that says so, and ends the program with status 1.
// The message is written as plain text. When a handler has been set (see
// below), the handler is called with the message instead.
[[noreturn]] void numerics_fatal(const char* message);

// A replacement for the ending above, for harnesses that run the analysis
// many times in one process (a fuzzer): it must leave by throwing or by a
// jump, never return. If it returns all the same, the program ends as
// without it. Everything the failing routine still held is abandoned, as it
// would be by the real ending.
using numerics_fatal_handler = void (*)(const char* message);

// Sets the handler (nullptr for the real ending) and returns the previous one.
numerics_fatal_handler set_numerics_fatal_handler(numerics_fatal_handler handler);

}  // namespace halvorne
