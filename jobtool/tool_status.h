// The exit statuses of halvorne-job, named once for its subcommands. They
// are the tool's own, not the program's (platform/system/exit_status.h):
// for check, 1 is an answer (a finding), not a failure.
#pragma once

namespace halvorne::jobtool {

enum class tool_status : int {
  // make: the job was written; test, report: the verdict or the page was
  // written; check: no job has a finding; the help or the version.
  success = 0,
  // make: no job could be made or written; test, report: the table cannot
  // be read or analysed; check: a job has a finding.
  not_done_or_finding = 1,
  // A wrong command line; check: a job that cannot be read.
  usage_or_unreadable = 2,
};

constexpr int status_code(tool_status status) { return static_cast<int>(status); }

}  // namespace halvorne::jobtool
