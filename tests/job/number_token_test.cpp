// The classifier of number tokens, fed text directly: the form of a token
// and, for a real, its float or where it lies beside the single-precision
// range. Both reading paths of the job file decide through it.
#include "job/number_token.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "platform/extended/fp_env.h"

namespace halvorne {
namespace {

struct form_case {
  std::string token;
  number_class form;
};

TEST(NumberForm, TellsWholeNumbersDecimalsAndTheRest) {
  const form_case cases[] = {
      {"0", number_class::whole_number},
      {"+12", number_class::whole_number},
      {"-32768", number_class::whole_number},
      {"99999999999999999999999", number_class::whole_number},
      {"1.", number_class::decimal_real},
      {".5", number_class::decimal_real},
      {"-0.0", number_class::decimal_real},
      {"1e5", number_class::decimal_real},
      {"2.5E-3", number_class::decimal_real},
      {"+.5e+1", number_class::decimal_real},
      {"", number_class::malformed},
      {"+", number_class::malformed},
      {"-", number_class::malformed},
      {".", number_class::malformed},
      {"e5", number_class::malformed},
      {"1e", number_class::malformed},
      {"1e+", number_class::malformed},
      {"0,58", number_class::malformed},
      {"1.2.3", number_class::malformed},
      {"--1", number_class::malformed},
      {"nan", number_class::malformed},
      {"inf", number_class::malformed},
      {"-infinity", number_class::malformed},
      {"0x1p3", number_class::malformed},
      {"12abc", number_class::malformed},
      {"1 2", number_class::malformed},
      {std::string(TOKEN_LIMIT, '1'), number_class::whole_number},
      {std::string(TOKEN_LIMIT + 1, '1'), number_class::malformed},
  };
  for (const form_case& row : cases)
    EXPECT_EQ(number_form(row.token), row.form) << '"' << row.token.substr(0, 40) << '"';
}

struct real_case {
  std::string token;
  number_class kind;
  std::uint32_t bits;  // of the value, where kind gives one
};

TEST(ReadRealToken, GivesTheNearestFloatOrTheSideOfTheRange) {
  const real_case cases[] = {
      {"8", number_class::decimal_real, 0x41000000u},
      {"+0.58", number_class::decimal_real, std::bit_cast<std::uint32_t>(0.58f)},
      {"-0", number_class::decimal_real, 0x80000000u},
      {"0.1", number_class::decimal_real, 0x3DCCCCCDu},
      // Nine significant digits: past the short path, through the full one.
      {"0.100000001", number_class::decimal_real, 0x3DCCCCCDu},
      {"16777217", number_class::decimal_real, 0x4B800000u},  // a tie, to even
      {"3.4028235e38", number_class::decimal_real, 0x7F7FFFFFu},
      {"1.4e-45", number_class::decimal_real, 0x00000001u},
      {"1e39", number_class::above_range, 0},
      {"-1e39", number_class::above_range, 0},
      {"1e-50", number_class::below_range, 0x00000000u},
      {"-1e-50", number_class::below_range, 0x80000000u},
      {"0,58", number_class::malformed, 0},
      {"nan", number_class::malformed, 0},
      {"", number_class::malformed, 0},
  };
  traps_paused conversions;
  for (const real_case& row : cases) {
    real_reading reading = read_real_token(row.token);
    EXPECT_EQ(reading.kind, row.kind) << '"' << row.token << '"';
    if (row.kind == number_class::decimal_real || row.kind == number_class::below_range)
      EXPECT_EQ(std::bit_cast<std::uint32_t>(reading.value), row.bits) << '"' << row.token << '"';
  }
}

}  // namespace
}  // namespace halvorne
