// The file a command writes.
#include "jobtool/output_file.h"

#include "jobtool/refusal.h"
#include "platform/system/printable.h"

namespace halvorne::jobtool {

// Opens the output through open_report_file and turns a failure into a refusal, worded separately
// when is_job_file says that the name leads to the data itself.
int open_output_file(const std::string& name, const file_identity& data, const char* made) {
  report_file_handle file;
  std::string reason;
  if (open_report_file(name, data, file, reason)) return file.fd;
  if (file.is_job_file)
    throw refusal(quoted_name(name) + " is the data file itself; the " + made +
                  " would destroy it");
  throw refusal("cannot write " + quoted_name(name) + ": " + reason);
}

}  // namespace halvorne::jobtool
