// Classification and conversion of number tokens.
#include "job/number_token.h"

#include <cassert>
#include <cfloat>
#include <charconv>
#include <cstdint>

namespace halvorne {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_whole_number(std::string_view s) {
  assert(!s.empty());
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (!is_digit(s[i])) return false;
  return true;
}

bool is_decimal_number(std::string_view s) {
  assert(!s.empty());
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  return is_exponent_or_nothing(s, i);
}

// For a decimal number that from_chars found outside the single-precision
// range: whether it lies below the range (magnitude under 1, so its nearest
// float is a zero) rather than above it. Decided by the decimal exponent of
// its first significant digit, the written exponent and the place of the
// point both counted, so that neither long runs of digits nor an exponent
// too large for any type mislead it.
bool underflows(const char* first, const char* last) {
  constexpr long long SATURATED = 1000000;
  const char* c = first;
  if (c < last && (*c == '+' || *c == '-')) ++c;
  long long digit_index = 0;
  long long first_significant = -1;
  long long digits_before_point = 0;
  bool after_point = false;
  for (; c < last && *c != 'e' && *c != 'E'; ++c) {
    if (*c == '.') {
      after_point = true;
      continue;
    }
    if (!after_point) ++digits_before_point;
    if (*c != '0' && first_significant < 0) first_significant = digit_index;
    ++digit_index;
  }
  if (first_significant < 0) return true;
  long long written = 0;
  if (c < last) {
    ++c;
    bool negative = c < last && *c == '-';
    if (c < last && (*c == '+' || *c == '-')) ++c;
    for (; c < last; ++c)
      if (written < SATURATED) written = written * 10 + (*c - '0');
    if (negative) written = -written;
  }
  return digits_before_point - 1 - first_significant + written < 0;
}

// Single-precision arithmetic is done in single precision (SSE), which the
// short path below relies on.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to single precision");

constexpr float EXACT_POWERS_OF_TEN[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                         1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr int SHORT_DIGITS = 8;
constexpr std::uint32_t SHORT_LIMIT = 1u << 24;

// A short decimal: at most eight significant digits forming a whole number
// w of at most 2^24, and a power of ten 10^e with |e| <= 10. Both are exact
// in single precision, so w * 10^e or w / 10^-e, one correctly rounded
// operation, is the nearest float to the text, as a full conversion gives
// it. False for any other text, which the full conversion then takes.
bool short_decimal(const char* first, const char* last, float& value) {
  const char* c = first;
  bool negative = *c == '-';
  if (*c == '+' || *c == '-') ++c;
  std::uint32_t whole = 0;
  int significant = 0;
  int scale = 0;
  bool any_digit = false;
  bool after_point = false;
  for (; c < last; ++c) {
    if (*c == '.' && !after_point) {
      after_point = true;
      continue;
    }
    if (!is_digit(*c)) break;
    any_digit = true;
    if (after_point) --scale;
    if (whole == 0 && *c == '0') continue;
    if (++significant > SHORT_DIGITS) return false;
    whole = whole * 10 + static_cast<std::uint32_t>(*c - '0');
  }
  if (!any_digit) return false;
  if (c < last && (*c == 'e' || *c == 'E')) {
    ++c;
    bool negative_exponent = c < last && *c == '-';
    if (c < last && (*c == '+' || *c == '-')) ++c;
    int exponent = 0;
    int exponent_digits = 0;
    for (; c < last && is_digit(*c); ++c) {
      if (++exponent_digits > 3) return false;
      exponent = exponent * 10 + (*c - '0');
    }
    if (exponent_digits == 0) return false;
    scale += negative_exponent ? -exponent : exponent;
  }
  if (c != last || whole > SHORT_LIMIT || scale < -10 || scale > 10) return false;
  float magnitude = static_cast<float>(whole);
  magnitude = scale < 0 ? magnitude / EXACT_POWERS_OF_TEN[-scale]
                        : magnitude * EXACT_POWERS_OF_TEN[scale];
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

bool is_exponent_or_nothing(std::string_view token, std::size_t from) {
  std::size_t i = from;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < token.size() && is_digit(token[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == token.size();
}

number_class number_form(std::string_view token) {
  if (token.empty() || token.size() > TOKEN_LIMIT) return number_class::malformed;
  if (is_whole_number(token)) return number_class::whole_number;
  if (is_decimal_number(token)) return number_class::decimal_real;
  return number_class::malformed;
}

real_reading read_real_token(std::string_view token) {
  if (token.empty() || token.size() > TOKEN_LIMIT) return {};
  const char* first = token.data();
  const char* last = first + token.size();
  real_reading reading{number_class::decimal_real, 0.0f};
  if (short_decimal(first, last, reading.value)) return reading;
  if (number_form(token) == number_class::malformed) return {};
  if (*first == '+') ++first;
  auto result = std::from_chars(first, last, reading.value);
  if (result.ec == std::errc::result_out_of_range) {
    const char* digits = first + (*first == '-' ? 1 : 0);
    if (!underflows(digits, last)) return {number_class::above_range, 0.0f};
    return {number_class::below_range, *first == '-' ? -0.0f : 0.0f};
  }
  if (result.ec != std::errc() || result.ptr != last) return {};
  return reading;
}

}  // namespace halvorne
