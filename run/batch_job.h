// One job of a batch, analysed in the process that calls it (a child of the
// batch): job opened, report destination opened, analysis, report closed.
#pragma once

#include <string>

#include "analysis/job_record.h"

namespace halvorne {

// Where a batch job's report goes.
struct report_target {
  enum class kind { standard_output, discarded, file, in_directory };
  kind where = kind::standard_output;
  std::string path;  // the file (-o) or the directory (-d)
};

// The report file's name for a job in a report directory: the job file's
// last path component with ".report" in place of its extension (the part
// from the last dot on, unless that dot begins the name).
std::string report_name_for(const std::string& job_name);

// The path of job_name's report in directory: directory, a slash unless it
// ends with one, and report_name_for(job_name).
std::string report_path_in(const std::string& directory, const std::string& job_name);

// Analyses job_name ("-": standard input) into target, telling sender what
// becomes known and how the job ended. Messages go to the error stream: a
// refusal exactly as the dialogue writes it (followed by a pointer to
// halvorne-job make when the job looks like a table of measurements), the
// others after "halvorne: ". On a terminal, a report to standard output
// shows controls as '?'.
// Returns 0 when the report was written completely, 2 when the job was
// refused or unreadable, its report could not be opened or was not written
// completely. A fatal numerical error or an arithmetic trap ends the
// process from inside (status 1 or 3).
int analyse_batch_job(const std::string& job_name, const report_target& target,
                      record_sender& sender);

}  // namespace halvorne
