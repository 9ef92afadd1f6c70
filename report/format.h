// Number formatting for the report: the exact text of "%W.Df" and "%Wd"
// without the C library's formatted output.
#pragma once

#include <cstddef>
#include <string>

namespace halvorne {

// Room for any fixed-point double with up to 9 decimals (309 digits before
// the point, sign, point, decimals) and the widest integer.
inline constexpr std::size_t FORMAT_ROOM = 340;

// Writes value as "%<width>.<decimals>f" would (right-aligned, minus sign
// when negative, negative zero included, correctly rounded with ties to
// even, widening the field when the number needs more room) and returns the
// number of characters. out must hold FORMAT_ROOM characters.
std::size_t format_fixed(char* out, double value, int width, int decimals);

// Writes value as "%<width>d" would and returns the number of characters.
std::size_t format_integer(char* out, long value, int width);

// Convenience forms for tests and messages.
std::string fixed_text(double value, int width, int decimals);
std::string integer_text(long value, int width);

}  // namespace halvorne
