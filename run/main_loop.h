// The run: passes of dialogue and analysis until the user declines another.
#pragma once

namespace halvorne {

// Runs passes until the user answers the continue prompt with anything but
// Y, or input ends; returns the exit status: 0, or 2 when a job of the run
// was refused or a report of the run was not written completely. Fatal
// numerical errors and arithmetic traps end the program from inside, with
// status 1 or 3.
int run_dialogue();

}  // namespace halvorne
