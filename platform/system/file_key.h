// Which file a name designates, for comparing names that may be spelled
// differently or lead through links: the file's identity where it exists,
// a normalised absolute path where it does not exist yet.
#pragma once

#include <string>

#include "platform/system/files.h"

namespace halvorne {

struct file_key {
  bool exists = false;
  file_identity identity;  // when exists: the file reached through every link
  std::string path;        // otherwise: the absolute path, links of its folders
                           // resolved, "." and ".." and repeated slashes gone
};

// The key of name, looked up now.
file_key key_of(const std::string& name);

// Whether both keys designate the same file: the same identity, or (for
// two names of files that do not exist) the same normalised path.
bool same_file(const file_key& one, const file_key& other);

}  // namespace halvorne
