// The file a command of halvorne-job writes what it made from a data file.
#pragma once

#include <string>

#include "platform/system/files.h"

namespace halvorne::jobtool {

// Opens name for writing as open_report_file does, so that a name that
// designates the data file (same device and inode, however it is spelled)
// is refused with the data intact; made names what would be written (the
// "job", the "page") in the refusal. Returns the descriptor; throws refusal.
int open_output_file(const std::string& name, const file_identity& data, const char* made);

}  // namespace halvorne::jobtool
