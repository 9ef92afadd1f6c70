// Quoting what a file holds, for messages.
#include "jobtool/refusal.h"

namespace halvorne::jobtool {

std::string quoted_text(const std::string& text, std::size_t limit) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "\"";
  std::size_t shown = text.size() > limit ? limit : text.size();
  for (std::size_t i = 0; i < shown; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  if (shown < text.size()) out += "...";
  return out + "\"";
}

}  // namespace halvorne::jobtool
