// Recognising a table of measurements given where a job was due.
#include "run/table_hint.h"

#include <cstddef>
#include <vector>

#include "platform/system/printable.h"

namespace halvorne {
namespace {

constexpr std::size_t LINES_LOOKED_AT = 3;

// The first complete lines of head (up to LINES_LOOKED_AT), without their
// line ends; a last line without an end is left out, as it may be cut.
std::vector<std::string_view> first_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  while (lines.size() < LINES_LOOKED_AT) {
    std::size_t end = head.find('\n');
    if (end == std::string_view::npos) break;
    std::string_view line = head.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    head.remove_prefix(end + 1);
  }
  return lines;
}

// The fields that separator makes of line.
std::size_t fields_of(std::string_view line, char separator) {
  std::size_t fields = 1;
  for (char c : line)
    if (c == separator) ++fields;
  return fields;
}

}  // namespace

bool looks_like_a_table(std::string_view head) {
  std::vector<std::string_view> lines = first_lines(head);
  if (lines.size() < 2) return false;
  for (char separator : {'\t', ';', ','}) {
    std::size_t fields = fields_of(lines[0], separator);
    if (fields < 2) continue;
    bool same = true;
    for (std::string_view line : lines) same = same && fields_of(line, separator) == fields;
    if (same) return true;
  }
  return false;
}

std::string table_hint(const std::string& job_name) {
  return quoted_name(job_name) +
         " looks like a table of measurements; halvorne-job make turns a table into a job";
}

}  // namespace halvorne
