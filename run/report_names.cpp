// The check of a batch's report names against each other and the job files.
#include "run/report_names.h"

#include <cstddef>
#include <unordered_map>

#include "platform/system/file_key.h"
#include "platform/system/printable.h"
#include "run/batch_job.h"

namespace halvorne {
namespace {

// A text that is equal for two keys exactly when same_file holds, for
// looking keys up; "" for a key that is equal to nothing.
std::string lookup_text(const file_key& key) {
  if (key.exists)
    return "file " + std::to_string(key.identity.device) + " " +
           std::to_string(key.identity.inode);
  return key.path.empty() ? "" : "path " + key.path;
}

// The jobs whose file has each key: the first two, enough to find one that
// is not a given job.
struct jobs_with_key {
  std::size_t first = 0, second = 0;
  bool has_second = false;
};

}  // namespace

std::vector<std::string> report_name_conflicts(const std::vector<std::string>& jobs,
                                               const std::string& directory) {
  std::unordered_map<std::string, jobs_with_key> job_files;
  std::vector<std::string> job_keys;
  for (std::size_t job = 0; job < jobs.size(); ++job) {
    job_keys.push_back(lookup_text(key_of(jobs[job])));
    if (job_keys.back().empty()) continue;
    auto [found, added] = job_files.try_emplace(job_keys.back(), jobs_with_key{job});
    if (!added && !found->second.has_second) {
      found->second.second = job;
      found->second.has_second = true;
    }
  }
  std::unordered_map<std::string, std::size_t> reports_kept;  // key -> the job keeping it
  std::vector<std::string> conflicts(jobs.size());
  for (std::size_t job = 0; job < jobs.size(); ++job) {
    std::string report = report_path_in(directory, jobs[job]);
    std::string key = lookup_text(key_of(report));
    if (key.empty()) continue;
    auto as_job = job_files.find(key);
    if (!job_keys[job].empty() && key == job_keys[job]) {
      conflicts[job] = quoted_name(report) + " is the job file itself; the report would destroy it";
    } else if (as_job != job_files.end()) {
      std::size_t other = as_job->second.first != job ? as_job->second.first
                                                      : as_job->second.second;
      conflicts[job] = quoted_name(jobs[job]) + ": its report " + quoted_name(report) +
                       " is the job file " + quoted_name(jobs[other]);
    } else if (auto kept = reports_kept.find(key); kept != reports_kept.end()) {
      conflicts[job] = quoted_name(jobs[job]) + ": its report " + quoted_name(report) +
                       " is already the report of " + quoted_name(jobs[kept->second]);
    } else {
      reports_kept.emplace(key, job);
    }
  }
  return conflicts;
}

}  // namespace halvorne
