// Number texts as the program reads them: a decimal point, never a comma.
#pragma once

#include <string>
#include <string_view>

namespace halvorne::jobtool {

// Optional sign, digits with an optional point (at least one digit), an
// optional exponent: decided by the job reader's own classifier.
bool is_decimal_number(std::string_view text);

// A number written with a decimal comma (1,5 or -0,25e3), or with a comma
// between groups of digits (1,234): what a comma-decimal locale writes.
bool is_comma_decimal(std::string_view text);

// The value of a decimal number as the nearest double; false for any other
// text and for a value outside the double range.
bool parse_decimal(std::string_view text, double& value);

namespace text_of {
// A value as "%.*g" with digits significant digits writes it.
std::string g(double value, int digits = 6);
// A value as "%.*f" with decimals decimals writes it.
std::string fixed(double value, int decimals);
}  // namespace text_of

// The text without blanks (spaces and tabs) at either end.
std::string_view trimmed(std::string_view text);

}  // namespace halvorne::jobtool
