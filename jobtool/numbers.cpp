// Number texts.
#include "jobtool/numbers.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "job/number_token.h"

namespace halvorne::jobtool {
namespace {

// Checks, reads and writes number texts. The checks lean on the job reader's routines: number_form
// judges a whole decimal text, and is_exponent_or_nothing judges what follows the digits of a
// comma form. parse_decimal runs the decimal check before it converts, so a malformed text never
// reaches from_chars. text_of goes the other way, from a double to text.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_decimal_number(std::string_view s) {
  return number_form(s) != number_class::malformed;
}

bool is_comma_decimal(std::string_view s) {
  if (s.empty()) return false;
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  std::size_t before = 0, after = 0, commas = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++before;
  while (i < s.size() && s[i] == ',') {
    ++i, ++commas;
    while (i < s.size() && is_digit(s[i])) ++i, ++after;
  }
  // A lone "," or "-," has no digit and fails here; "1,234" arrives with before 1, commas 1 and
  // after 3 and goes on to the exponent check.
  if (commas == 0 || before + after == 0) return false;
  return is_exponent_or_nothing(s, i);
}

bool parse_decimal(std::string_view s, double& value) {
  if (!is_decimal_number(s)) return false;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // from_chars reads a leading minus but not a leading plus.
  if (*first == '+') ++first;
  auto result = std::from_chars(first, last, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Below the range the nearest double is a zero; above it there is none.
    // from_chars tells neither apart, so look at the magnitude (strtod in
    // the "C" locale, which this program never leaves).
    std::string text(first, last);
    double probe = std::strtod(text.c_str(), nullptr);
    // "-1e-400" probes as zero and yields -0.0; "1e400" probes as infinity and is turned down.
    if (probe == 0.0) {
      value = text[0] == '-' ? -0.0 : 0.0;
      return true;
    }
    return false;
  }
  return result.ec == std::errc() && result.ptr == last;
}

namespace text_of {

std::string g(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace text_of

std::string_view trimmed(std::string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  // The view points into the caller's characters, which must outlive it.
  return text.substr(first, last - first);
}

}  // namespace halvorne::jobtool
