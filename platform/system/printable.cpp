// Escaping of outside text for messages.
#include "platform/system/printable.h"

namespace halvorne {

// Turns outside bytes into plain ASCII for messages; both quoting functions pass their text
// through printable.
std::string printable(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char byte : text) {
    // A plain char may be negative, which would break the range test and the index into hex.
    auto c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(hex[c >> 4u]);
      out.push_back(hex[c & 15u]);
    }
  }
  return out;
}

std::string quoted_text(const std::string& text, std::size_t limit) {
  bool cut = text.size() > limit;
  std::string quoted(1, '"');
  // The cut counts raw bytes before escaping, so 40 bytes can show as 160 characters.
  quoted += printable(cut ? text.substr(0, limit) : text);
  quoted += cut ? "...\"" : "\"";
  return quoted;
}

std::string quoted_name(const std::string& name) {
  std::string text(1, '"');
  text.append(printable(name)).push_back('"');
  return text;
}

}  // namespace halvorne
