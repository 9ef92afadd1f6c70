// Bytes of outside text (file names, tokens of a job file) made safe to
// show in a message.
#pragma once

#include <cstddef>
#include <string>

namespace halvorne {

// Text with control and non-ASCII bytes shown as \xHH.
std::string printable(const std::string& text);

// Text of a file (a token, a label, a title) for a message: printable, cut
// after limit bytes ("..." added), between double quotes.
std::string quoted_text(const std::string& text, std::size_t limit = 40);

// A file name for a message: printable, whole, between double quotes.
std::string quoted_name(const std::string& name);

}  // namespace halvorne
