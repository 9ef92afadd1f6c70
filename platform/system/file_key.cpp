// Keys of file names: identity by stat(2), or a normalised path.
#include "platform/system/file_key.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace halvorne {

// Builds keys that match when two names lead to one file: device and inode if stat succeeds,
// otherwise a normalised path.
file_key key_of(const std::string& name) {
  file_key key;
  struct stat status;
  // stat would stop at an embedded NUL and look up a shorter name.
  if (name.find('\0') == std::string::npos && ::stat(name.c_str(), &status) == 0) {
    key.exists = true;
    key.identity = {status.st_dev, status.st_ino};
    return key;
  }
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(name, error);
  if (error) return key;  // no path either: equal to nothing
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  // weakly_canonical resolves links only in the leading part that exists; if it fails, the purely
  // lexical form is kept.
  key.path = (error ? absolute.lexically_normal() : resolved).string();
  return key;
}

bool same_file(const file_key& one, const file_key& other) {
  if (one.exists != other.exists) return false;
  if (one.exists)
    return one.identity.device == other.identity.device &&
           one.identity.inode == other.identity.inode;
  return !one.path.empty() && one.path == other.path;
}

}  // namespace halvorne
