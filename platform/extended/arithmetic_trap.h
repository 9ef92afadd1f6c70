// The end of the program on an arithmetic trap, shared by the hardware trap
// handler and the software arithmetic's checks.
#pragma once

namespace halvorne {

// What ended the program; the message names it.
enum class arithmetic_trap { invalid_operation, division_by_zero, overflow };

// Flushes and closes the report through the exit path, gives the terminal
// back, writes "Floating point error: " and "Domain.", "Singularity (or div
// by zero)." or "Overflow." (no line end) to the error stream, then, when
// the report was not taken whole, a line end and the line that says so, and
// ends the process with status 3. Async-signal-safe; never returns.
[[noreturn]] void end_with_arithmetic_trap(arithmetic_trap cause) noexcept;

}  // namespace halvorne
