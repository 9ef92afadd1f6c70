// The check of a batch's report names against each other and the job files.
#include "run/report_names.h"

#include <cstddef>

#include "platform/file_key.h"
#include "platform/printable.h"
#include "run/batch_job.h"

namespace halvorne {
namespace {

// The reason report (of job) collides with a job file, or "".
std::string job_file_conflict(const std::vector<std::string>& jobs,
                              const std::vector<file_key>& job_keys, std::size_t job,
                              const std::string& report, const file_key& report_key) {
  if (same_file(report_key, job_keys[job]))
    return quoted_name(report) + " is the job file itself; the report would destroy it";
  for (std::size_t other = 0; other < jobs.size(); ++other)
    if (other != job && same_file(report_key, job_keys[other]))
      return quoted_name(jobs[job]) + ": its report " + quoted_name(report) +
             " is the job file " + quoted_name(jobs[other]);
  return "";
}

}  // namespace

std::vector<std::string> report_name_conflicts(const std::vector<std::string>& jobs,
                                               const std::string& directory) {
  std::vector<file_key> job_keys, report_keys;
  std::vector<std::string> reports;
  for (const std::string& job : jobs) {
    job_keys.push_back(key_of(job));
    reports.push_back(report_path_in(directory, job));
    report_keys.push_back(key_of(reports.back()));
  }
  std::vector<std::string> conflicts(jobs.size());
  for (std::size_t job = 0; job < jobs.size(); ++job) {
    conflicts[job] = job_file_conflict(jobs, job_keys, job, reports[job], report_keys[job]);
    for (std::size_t earlier = 0; earlier < job && conflicts[job].empty(); ++earlier)
      if (conflicts[earlier].empty() && same_file(report_keys[job], report_keys[earlier]))
        conflicts[job] = quoted_name(jobs[job]) + ": its report " + quoted_name(reports[job]) +
                         " is already the report of " + quoted_name(jobs[earlier]);
  }
  return conflicts;
}

}  // namespace halvorne
