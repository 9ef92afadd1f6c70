// Summary records in TSV and JSON Lines.
#include "run/summary.h"

#include <cstdio>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvorne {
namespace {

constexpr const char* FIELD_NAMES[] = {"file",       "title", "p",           "N",
                                       "lambda",     "b_length", "chi_square", "df",
                                       "probability", "outcome", "message"};

// A field's text, or nothing when the job never reached it; strings are
// marked so that JSON quotes them.
struct field {
  std::optional<std::string> text;
  bool is_string = false;
};

// value printed with a printf format of one conversion.
std::string formatted(const char* format, double value) {
  char text[40];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A real field in format, or an empty field.
template <typename T>
field number(const std::optional<T>& value, const char* format) {
  if (!value) return {};
  return {formatted(format, static_cast<double>(*value)), false};
}

// A whole-number field, or an empty field.
field whole_number(const std::optional<int>& value) {
  if (!value) return {};
  return {std::to_string(*value), false};
}

// A text field, or an empty field.
field string_field(std::optional<std::string> text) { return {std::move(text), true}; }

// The record's fields in the order of FIELD_NAMES; df follows from p, and
// the message is empty for a job analysed completely.
std::vector<field> fields_of(const job_record& record) {
  std::optional<int> degrees_of_freedom;
  if (record.p) degrees_of_freedom = *record.p - 1;
  std::optional<std::string> message;
  if (record.outcome != job_outcome::ok) message = record.message;
  return {string_field(record.file),
          string_field(record.title),
          whole_number(record.p),
          whole_number(record.n_individuals),
          number(record.lambda, "%.9g"),
          number(record.b_length, "%.17g"),
          number(record.chi_square, "%.9g"),
          whole_number(degrees_of_freedom),
          number(record.probability, "%.9g"),
          string_field(std::string(outcome_name(record.outcome))),
          string_field(message)};
}

// text with tab, line feed, carriage return and backslash escaped as \t,
// \n, \r and \\, and every other C0 control (NUL included) and DEL as
// \xHH, so that no byte of a field can end or cut its record.
std::string tsv_escaped(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string escaped;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\t':
        escaped += "\\t";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          escaped += "\\x";
          escaped.push_back(hex[byte >> 4u]);
          escaped.push_back(hex[byte & 15u]);
        } else {
          escaped.push_back(c);
        }
    }
  }
  return escaped;
}

// text as a JSON string, an invalid UTF-8 byte replaced by U+FFFD.
std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string tsv_header() {
  std::string header;
  for (const char* name : FIELD_NAMES) {
    if (!header.empty()) header.push_back('\t');
    header += name;
  }
  return header + "\n";
}

std::string tsv_line(const job_record& record) {
  std::string line;
  bool first = true;
  for (const field& item : fields_of(record)) {
    if (!first) line.push_back('\t');
    first = false;
    if (item.text) line += tsv_escaped(*item.text);
  }
  return line + "\n";
}

// Numbers are written as their "%.9g" text rather than through the
// library's own float printing, so that both forms hold the same digits;
// the library does all string escaping.
std::string json_line(const job_record& record) {
  std::string line = "{";
  std::size_t index = 0;
  for (const field& item : fields_of(record)) {
    if (index > 0) line.push_back(',');
    line += json_string(FIELD_NAMES[index++]) + ":";
    if (!item.text)
      line += "null";
    else if (item.is_string)
      line += json_string(*item.text);
    else
      line += *item.text;
  }
  return line + "}\n";
}

}  // namespace halvorne
