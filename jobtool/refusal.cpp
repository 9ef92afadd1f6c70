// Quoting what a file holds, for messages.
#include "jobtool/refusal.h"

#include "platform/system/printable.h"

namespace halvorne::jobtool {

std::string quoted_text(const std::string& text, std::size_t limit) {
  bool cut = text.size() > limit;
  std::string quoted(1, '"');
  quoted += printable(cut ? text.substr(0, limit) : text);
  quoted += cut ? "...\"" : "\"";
  return quoted;
}

}  // namespace halvorne::jobtool
