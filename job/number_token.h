// The grammar of a number in a job file, decided in one place: a whole
// number (optional sign, digits), a decimal real (optional sign, digits with
// an optional point and at least one digit, an optional exponent), and for a
// real whether it lies within the single-precision range.
#pragma once

#include <cstddef>
#include <string_view>

namespace halvorne {

// Longest number token taken; a longer one is malformed.
inline constexpr std::size_t TOKEN_LIMIT = 4096;

enum class number_class { whole_number, decimal_real, below_range, above_range, malformed };

// The form of a token: whole_number, decimal_real or malformed (nan, inf,
// hexadecimal, a comma, an empty or over-long token). Converts nothing.
number_class number_form(std::string_view token);

// Whether token from position from on is empty or an exponent part (e or E,
// an optional sign, at least one digit) and nothing more: the tail of the
// decimal grammar, for grammars built on it.
bool is_exponent_or_nothing(std::string_view token, std::size_t from);

struct real_reading {
  number_class kind = number_class::malformed;
  float value = 0.0f;
};

// A token as a single-precision real: decimal_real with the nearest float
// (whole numbers included), below_range with a zero of the token's sign
// (its magnitude rounds below every float), above_range, or malformed. The
// library conversion may raise overflow on the way: call it with the
// arithmetic traps paused.
real_reading read_real_token(std::string_view token);

}  // namespace halvorne
