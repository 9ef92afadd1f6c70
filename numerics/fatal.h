// The fatal numerical error through which every detected failure ends.
#pragma once

namespace halvorne {

// Writes "Numerical run-time error...", the message and "...now exiting to
// system..." as three lines on the error stream (after the report written so
// far has been flushed and closed), then ends the program with status 1.
// The message is written as plain text.
[[noreturn]] void numerics_fatal(const char* message);

}  // namespace halvorne
