// The report names of a whole batch with a report directory, decided before
// any job is opened: a job whose report would replace a job file of the run,
// or the report of an earlier job, is refused.
#pragma once

#include <string>
#include <vector>

namespace halvorne {

// For each of jobs, in order, the reason it must not be analysed into
// directory (empty when its report name is its own): its report is its own
// job file, the job file of another job of the run, or the report of an
// earlier job that keeps it. Names are compared by the file they designate
// (through links and other spellings), or by their normalised path for
// files that do not exist yet.
std::vector<std::string> report_name_conflicts(const std::vector<std::string>& jobs,
                                               const std::string& directory);

}  // namespace halvorne
