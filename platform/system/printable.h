// Bytes of outside text (file names, tokens of a job file) made safe to
// show in a message.
#pragma once

#include <string>

namespace halvorne {

// Text with control and non-ASCII bytes shown as \xHH.
std::string printable(const std::string& text);

// A file name for a message: printable, between double quotes.
std::string quoted_name(const std::string& name);

}  // namespace halvorne
