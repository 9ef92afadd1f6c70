// Fixed-point and integer fields: up to three decimals by exact integer
// arithmetic on the binary value, otherwise through std::to_chars.
#include "report/format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace halvorne {
namespace {

// Moves the len characters at out right so that they fill width, padding
// with blanks on the left.
std::size_t pad_left(char* out, std::size_t len, int width) {
  if (width <= 0 || len >= static_cast<std::size_t>(width)) return len;
  std::size_t pad = static_cast<std::size_t>(width) - len;
  std::memmove(out + pad, out, len);
  std::memset(out, ' ', pad);
  return static_cast<std::size_t>(width);
}

constexpr std::uint64_t POWERS_OF_TEN[] = {1, 10, 100, 1000};
constexpr int FAST_DECIMALS = 3;

// |value| * 10^decimals rounded to the nearest integer, ties to even, exactly
// as fixed-point output rounds it. False when the value is not finite or the
// result would not fit 64 bits; decimals is at most FAST_DECIMALS, so the
// significand times the power of ten always does.
bool scaled_magnitude(double value, int decimals, std::uint64_t& scaled) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0x7FF) return false;
  std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent;
  if (biased == 0) {
    exponent = -1074;
  } else {
    significand |= std::uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  std::uint64_t product = significand * POWERS_OF_TEN[decimals];  // below 2^63
  if (exponent >= 0) {
    if (exponent >= 64 || (exponent > 0 && (product >> (64 - exponent)) != 0)) return false;
    scaled = product << exponent;
    return true;
  }
  int shift = -exponent;
  if (shift >= 64) {
    scaled = 0;  // product < 2^63 <= half of 2^shift
    return true;
  }
  std::uint64_t quotient = product >> shift;
  std::uint64_t remainder = product & ((std::uint64_t{1} << shift) - 1);
  std::uint64_t half = std::uint64_t{1} << (shift - 1);
  // Without a branch: which way a value rounds is as good as random.
  bool above = remainder > half;
  bool tie_to_odd = remainder == half && (quotient & 1) != 0;
  scaled = quotient + static_cast<std::uint64_t>(above | tie_to_odd);
  return true;
}

// "00" to "99".
struct digit_pairs {
  char text[200];
  constexpr digit_pairs() : text() {
    for (int v = 0; v < 100; ++v) {
      text[2 * v] = static_cast<char>('0' + v / 10);
      text[2 * v + 1] = static_cast<char>('0' + v % 10);
    }
  }
};
constexpr digit_pairs DIGIT_PAIRS;

int decimal_digits(std::uint64_t value) {
  int digits = 1;
  while (value >= 10000) {
    value /= 10000;
    digits += 4;
  }
  if (value >= 10) ++digits;
  if (value >= 100) ++digits;
  if (value >= 1000) ++digits;
  return digits;
}

// Writes the decimal digits of value backwards, ending at end.
void whole_digits_backwards(char* end, std::uint64_t value) {
  char* at = end;
  while (value >= 100) {
    at -= 2;
    std::memcpy(at, DIGIT_PAIRS.text + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10)
    std::memcpy(at - 2, DIGIT_PAIRS.text + 2 * value, 2);
  else
    at[-1] = static_cast<char>('0' + value);
}

constexpr char BLANKS[] = "                ";
// Fields up to this width are blanked by one fixed-size copy.
constexpr std::size_t BLANKED_WIDTH = sizeof BLANKS - 1;

}  // namespace

std::size_t format_fixed(char* out, double value, int width, int decimals) {
  std::uint64_t scaled;
  if (decimals >= 0 && decimals <= FAST_DECIMALS && scaled_magnitude(value, decimals, scaled)) {
    std::uint64_t whole = scaled / POWERS_OF_TEN[decimals];
    std::uint64_t fraction = scaled % POWERS_OF_TEN[decimals];
    bool negative = std::signbit(value);
    int whole_digits = decimal_digits(whole);
    std::size_t length = static_cast<std::size_t>(negative) +
                         static_cast<std::size_t>(whole_digits) +
                         static_cast<std::size_t>(decimals > 0 ? decimals + 1 : 0);
    std::size_t field = width > 0 && static_cast<std::size_t>(width) > length
                            ? static_cast<std::size_t>(width)
                            : length;
    if (field <= BLANKED_WIDTH)
      std::memcpy(out, BLANKS, BLANKED_WIDTH);
    else
      std::memset(out, ' ', field - length);
    char* at = out + field;
    for (int d = 0; d < decimals; ++d) {
      *--at = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    if (decimals > 0) *--at = '.';
    whole_digits_backwards(at, whole);
    if (negative) at[-whole_digits - 1] = '-';
    return field;
  }
  auto result = std::to_chars(out, out + FORMAT_ROOM, value, std::chars_format::fixed, decimals);
  return pad_left(out, static_cast<std::size_t>(result.ptr - out), width);
}

std::size_t format_integer(char* out, long value, int width) {
  auto result = std::to_chars(out, out + FORMAT_ROOM, value);
  return pad_left(out, static_cast<std::size_t>(result.ptr - out), width);
}

std::string fixed_text(double value, int width, int decimals) {
  char buffer[FORMAT_ROOM];
  return std::string(buffer, format_fixed(buffer, value, width, decimals));
}

std::string integer_text(long value, int width) {
  char buffer[FORMAT_ROOM];
  return std::string(buffer, format_integer(buffer, value, width));
}

}  // namespace halvorne
