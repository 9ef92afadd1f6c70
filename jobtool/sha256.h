// The SHA-256 digest of a text, through nettle.
#pragma once

#include <string>

namespace halvorne::jobtool {

// The digest in lower-case hexadecimal, 64 characters.
std::string sha256_hex(const std::string& bytes);

}  // namespace halvorne::jobtool
