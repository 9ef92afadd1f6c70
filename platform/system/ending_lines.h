// The fixed texts of the program's ending lines on the error stream, shared
// by the code that writes them and the code that recognises them in a
// child's error stream.
#pragma once

namespace halvorne {

// A fatal numerical error: the message stands on the line between these two.
inline constexpr char NUMERICAL_ERROR_OPENING[] = "Numerical run-time error...";
inline constexpr char NUMERICAL_ERROR_CLOSING[] = "...now exiting to system...";

// An arithmetic trap: the opening, then one cause, with no line end.
inline constexpr char ARITHMETIC_TRAP_OPENING[] = "Floating point error: ";
inline constexpr char TRAP_CAUSE_INVALID_OPERATION[] = "Domain.";
inline constexpr char TRAP_CAUSE_DIVISION_BY_ZERO[] = "Singularity (or div by zero).";
inline constexpr char TRAP_CAUSE_OVERFLOW[] = "Overflow.";

}  // namespace halvorne
