// The program's exit statuses, named once for every part that ends the
// process or passes a status on.
#pragma once

namespace halvorne {

enum class exit_status : int {
  // Every job of the run analysed and every report written completely;
  // the help or the version taken whole.
  success = 0,
  // A fatal numerical error (numerics_fatal); also, as a command line
  // tool's failure, the help or the version not taken whole by standard
  // output.
  fatal = 1,
  // Trouble short of the analysis: a job refused or unreadable, a report
  // not written completely, a child ended by a signal, a wrong command
  // line, a report directory or a summary that cannot be written.
  trouble = 2,
  // An arithmetic trap (end_with_arithmetic_trap).
  arithmetic_trap = 3,
};

// The number that exit() and main() hand to the system.
constexpr int status_code(exit_status status) { return static_cast<int>(status); }

// The status of a process that ends itself after signal_number could not
// end it by its default action: 128 + n, as a shell reports a signalled
// child.
constexpr int signalled_status(int signal_number) { return 128 + signal_number; }

}  // namespace halvorne
