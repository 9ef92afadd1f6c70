// A batch: the jobs of the command line analysed one after another, each in
// a child process of its own, with their reports and an optional summary.
#pragma once

#include "run/command_line.h"

namespace halvorne {

// Runs every job of request in turn: a child process per job, so that a
// fatal numerical error or an arithmetic trap ends that job alone, its
// error-stream lines relayed unchanged under a line naming the job. With a
// report directory, a job whose report name is a job file of the run or an
// earlier job's report is refused before anything is opened. Writes the
// summary records (when asked for) to standard output as each job ends.
// Returns 0 when every job was analysed completely, otherwise the status of
// the first that was not (2 refused or unreadable, 1 fatal, 3 trap, 2 report
// incomplete or the child ended by a signal the batch did not send), or 2
// when the report directory cannot be used or the reader of the reports on
// standard output went away (the batch stops after that job). A terminating
// signal ends the child that runs and then the batch, by the same signal;
// a child ends when the batch does, however the batch ends.
int run_batch(const batch_request& request);

}  // namespace halvorne
