// The software extended arithmetic: exact results of the cases that define
// it, then agreement with the x87 bit for bit (results and the exceptions
// that trap) on a table of edge operands, on seeded random operands and on
// chains, then the program's end on a trapped exception, which must be the
// hardware's end.
#include "platform/extended/soft_extended.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/exit_path.h"
#include "platform/extended/fp_env.h"
#include "platform/extended/soft_extended_trapped.h"
#include "tests/platform/extended/extended_agreement.h"
#include "tests/platform/extended/x87_probe.h"
#include "tests/support/exact_expectations.h"

namespace halvorne {
namespace {

using extended_agreement::hex;
using extended_agreement::same;
using soft::ext80;
using testing_support::exactly;
using testing_support::trap_line;

// Feeds tables of 80-bit operands, each given as a raw bit pattern, to the software arithmetic and
// checks both the resulting bits and the exception flags. The rows with known answers come first;
// the same named operands are then crossed with one another and compared with the processor
// through a shared tally, which must end with no disagreements. For the trap cases a masked
// hardware run yields the flags, the flags choose the expected text and exit status, and two child
// processes, one hardware and one software, must both end that way.
constexpr ext80 bits(std::uint16_t sign_exponent, std::uint64_t significand) {
  return ext80{significand, sign_exponent};
}

// Flag sets are compared whole, so a row that expects NONE also fails on an unexpected flag.
// Rounding alone has no flag here: 1 / 3 is inexact and still expects NONE.
constexpr unsigned NONE = 0;
constexpr unsigned INVALID = soft::RAISED_INVALID;
constexpr unsigned ZERO_DIVIDE = soft::RAISED_ZERO_DIVIDE;
constexpr unsigned OVERFLOW_RAISED = soft::RAISED_OVERFLOW;

// Named operands. Extended values as sign_exponent:significand.
constexpr ext80 PLUS_ZERO = bits(0x0000, 0);
// The sign is the top bit of the 16-bit field, so -0 differs from +0 only by 0x8000 there.
constexpr ext80 MINUS_ZERO = bits(0x8000, 0);
// The exponent is biased by 0x3FFF and the leading 1 of the significand is stored, not implied.
// One is therefore exponent 0x3FFF with only bit 63 set.
constexpr ext80 ONE = bits(0x3FFF, 0x8000000000000000);
constexpr ext80 MINUS_ONE = bits(0xBFFF, 0x8000000000000000);
// The lowest significand bit weighs 2^-63 at this exponent. The last bit is odd, so adding half a
// unit must round up to the even ...02, whereas the same addition to ONE rounds back down.
constexpr ext80 ONE_AND_ULP = bits(0x3FFF, 0x8000000000000001);
// Every significand bit is set, so rounding up carries out of the top and has to give
// 0x8000000000000000 with the exponent one higher.
constexpr ext80 TWO_LESS_ULP = bits(0x3FFF, 0xFFFFFFFFFFFFFFFF);
// 0xC000000000000000 reads as 1.5, and exponent 0x4000 doubles it: 1.5 * 2 = 3.
constexpr ext80 THREE = bits(0x4000, 0xC000000000000000);
constexpr ext80 HALF_ULP_OF_ONE = bits(0x3FBF, 0x8000000000000000);  // 2^-64
constexpr ext80 LARGEST = bits(0x7FFE, 0xFFFFFFFFFFFFFFFF);
// A unit in the last place lies 63 exponents below the value and half of it 64 below: 0x7FFE -
// 0x40 = 0x7FBE.
constexpr ext80 HALF_ULP_OF_LARGEST = bits(0x7FBE, 0x8000000000000000);
constexpr ext80 SMALLEST_NORMAL = bits(0x0001, 0x8000000000000000);
// Exponent field 0 has the same scale as field 1, so this is exactly one unit below
// SMALLEST_NORMAL. Their difference is the smallest denormal, with no gap between the two ranges.
constexpr ext80 LARGEST_DENORMAL = bits(0x0000, 0x7FFFFFFFFFFFFFFF);
constexpr ext80 SMALLEST_DENORMAL = bits(0x0000, 0x0000000000000001);
// Infinity keeps the stored leading bit; any further bit set below it makes the value a NaN.
constexpr ext80 PLUS_INFINITY = bits(0x7FFF, 0x8000000000000000);
constexpr ext80 MINUS_INFINITY = bits(0xFFFF, 0x8000000000000000);
// Bit 62 marks a NaN as quiet: the leading hex digit is C or E for the quiet ones here, and 8 or A
// for the signalling ones.
constexpr ext80 QUIET_NAN = bits(0x7FFF, 0xC000000000000001);
// Has the significand of QUIET_NAN with the other sign, so that the sign alone decides which of
// the two an operation returns.
constexpr ext80 MINUS_QUIET_NAN = bits(0xFFFF, 0xC000000000000001);
constexpr ext80 LARGER_QUIET_NAN = bits(0xFFFF, 0xE000000000000000);
constexpr ext80 SIGNALLING_NAN = bits(0x7FFF, 0x8000000000000001);
// Made quiet, this becomes 0xE000000000000000, larger than QUIET_NAN. The sum of the two must
// still be QUIET_NAN, which shows that a quiet operand wins over a signalling one before
// significands are compared.
constexpr ext80 LARGER_SIGNALLING_NAN = bits(0x7FFF, 0xA000000000000000);
// Exponent 127 above the bias and 24 one bits, the width of a float's significand; the low 40 bits
// are zero.
constexpr ext80 FLOAT_MAX = bits(0x407E, 0xFFFFFF0000000000);
// Bit 39 is half of the last float bit. The kept bits end in 1, so the tie goes up to even,
// carries to 2^128 and overflows.
constexpr ext80 FLOAT_MAX_AND_HALF_ULP = bits(0x407E, 0xFFFFFF8000000000);
// One extended unit below the tie, so it must store as float max. Rounded to double first it would
// become the tie itself and then overflow, which is why a float store has to round once, straight
// from 64 bits.
constexpr ext80 BELOW_FLOAT_MAX_AND_HALF_ULP = bits(0x407E, 0xFFFFFF7FFFFFFFFF);
constexpr ext80 FLOAT_SMALLEST_NORMAL = bits(0x3F81, 0x8000000000000000);
constexpr ext80 FLOAT_SMALLEST_DENORMAL = bits(0x3F6A, 0x8000000000000000);  // 2^-149
constexpr ext80 HALF_FLOAT_SMALLEST_DENORMAL = bits(0x3F69, 0x8000000000000000);
// One extended unit above the tie, so it goes up to 2^-149. Rounding through double would drop
// that unit, leave the tie and end at zero.
constexpr ext80 ABOVE_HALF_FLOAT_SMALLEST_DENORMAL = bits(0x3F69, 0x8000000000000001);
// The double counterpart: exponent 1023 above the bias and 53 one bits, leaving the low 11 bits
// clear. Half a unit is then bit 10, which turns ...F800 into ...FC00.
constexpr ext80 DOUBLE_MAX = bits(0x43FE, 0xFFFFFFFFFFFFF800);
constexpr ext80 DOUBLE_MAX_AND_HALF_ULP = bits(0x43FE, 0xFFFFFFFFFFFFFC00);
constexpr ext80 BELOW_DOUBLE_MAX_AND_HALF_ULP = bits(0x43FE, 0xFFFFFFFFFFFFFBFF);
constexpr ext80 DOUBLE_SMALLEST_DENORMAL = bits(0x3BCD, 0x8000000000000000);  // 2^-1074
constexpr ext80 HALF_DOUBLE_SMALLEST_DENORMAL = bits(0x3BCC, 0x8000000000000000);
constexpr ext80 ONE_AND_HALF_FLOAT_ULP = bits(0x3FFF, 0x8000008000000000);  // tie at bit 24
// Bits 40 and 39 are set: the last kept float bit is odd and the rest is exactly half, so it
// rounds up to 0x3F800002. The preceding constant has an even last bit and rounds down.
constexpr ext80 ONE_ULP_AND_HALF_FLOAT_ULP = bits(0x3FFF, 0x8000018000000000);

struct binary_row {
  const char* name;
  // A plain function pointer, so one loop can drive all four operations. The last parameter
  // receives the flags.
  soft::ext80 (*operation)(ext80, ext80, unsigned&);
  ext80 a, b;
  ext80 expected;
  unsigned expected_raised;
};

// What the format and the x87 define, worked out by hand.
const binary_row KNOWN_BINARY_RESULTS[] = {
    {"1 + 2^-64: tie, to even (down)", soft::add, ONE, HALF_ULP_OF_ONE, ONE, NONE},
    {"(1 + ulp) + 2^-64: tie, to even (up)", soft::add, ONE_AND_ULP, HALF_ULP_OF_ONE,
     bits(0x3FFF, 0x8000000000000002), NONE},
    {"(2 - ulp) + 2^-64: carry into the exponent", soft::add, TWO_LESS_ULP, HALF_ULP_OF_ONE,
     bits(0x4000, 0x8000000000000000), NONE},
    {"1 - 1 = +0", soft::subtract, ONE, ONE, PLUS_ZERO, NONE},
    {"-0 + -0 = -0", soft::add, MINUS_ZERO, MINUS_ZERO, MINUS_ZERO, NONE},
    {"-0 - +0 = -0", soft::subtract, MINUS_ZERO, PLUS_ZERO, MINUS_ZERO, NONE},
    {"+0 + -0 = +0", soft::add, PLUS_ZERO, MINUS_ZERO, PLUS_ZERO, NONE},
    {"1 - (1 + ulp) = -2^-63", soft::subtract, ONE, ONE_AND_ULP, bits(0xBFC0, 0x8000000000000000),
     NONE},
    {"largest + half its ulp: tie, up, overflow", soft::add, LARGEST, HALF_ULP_OF_LARGEST,
     PLUS_INFINITY, OVERFLOW_RAISED},
    {"largest * 2: overflow", soft::multiply, LARGEST, bits(0x4000, 0x8000000000000000), PLUS_INFINITY,
     OVERFLOW_RAISED},
    {"smallest normal - largest denormal", soft::subtract, SMALLEST_NORMAL, LARGEST_DENORMAL,
     SMALLEST_DENORMAL, NONE},
    {"largest denormal + smallest denormal: normal", soft::add, LARGEST_DENORMAL, SMALLEST_DENORMAL,
     SMALLEST_NORMAL, NONE},
    {"smallest normal * 0.5: denormal, exact", soft::multiply, SMALLEST_NORMAL,
     bits(0x3FFE, 0x8000000000000000), bits(0x0000, 0x4000000000000000), NONE},
    {"smallest denormal * 0.5: tie, to even (zero)", soft::multiply, SMALLEST_DENORMAL,
     bits(0x3FFE, 0x8000000000000000), PLUS_ZERO, NONE},
    {"smallest denormal * 0.75: up to smallest", soft::multiply, SMALLEST_DENORMAL,
     bits(0x3FFE, 0xC000000000000000), SMALLEST_DENORMAL, NONE},
    {"1 / 3", soft::divide, ONE, THREE, bits(0x3FFD, 0xAAAAAAAAAAAAAAAB), NONE},
    {"-1 / 3", soft::divide, MINUS_ONE, THREE, bits(0xBFFD, 0xAAAAAAAAAAAAAAAB), NONE},
    {"1 / 0: division by zero", soft::divide, ONE, PLUS_ZERO, PLUS_INFINITY, ZERO_DIVIDE},
    {"-1 / +0 = -infinity", soft::divide, MINUS_ONE, PLUS_ZERO, MINUS_INFINITY, ZERO_DIVIDE},
    {"0 / 0: invalid", soft::divide, PLUS_ZERO, PLUS_ZERO, soft::INDEFINITE, INVALID},
    {"infinity / infinity: invalid", soft::divide, PLUS_INFINITY, MINUS_INFINITY, soft::INDEFINITE,
     INVALID},
    {"infinity / 0: infinity, nothing raised", soft::divide, PLUS_INFINITY, PLUS_ZERO, PLUS_INFINITY,
     NONE},
    {"1 / infinity = +0", soft::divide, ONE, PLUS_INFINITY, PLUS_ZERO, NONE},
    {"0 * infinity: invalid", soft::multiply, MINUS_ZERO, PLUS_INFINITY, soft::INDEFINITE, INVALID},
    {"infinity - infinity: invalid", soft::subtract, PLUS_INFINITY, PLUS_INFINITY, soft::INDEFINITE,
     INVALID},
    {"infinity + infinity", soft::add, PLUS_INFINITY, PLUS_INFINITY, PLUS_INFINITY, NONE},
    {"quiet NaN + 1: the NaN, nothing raised", soft::add, QUIET_NAN, ONE, QUIET_NAN, NONE},
    {"1 - quiet NaN: the NaN as it is", soft::subtract, ONE, MINUS_QUIET_NAN, MINUS_QUIET_NAN, NONE},
    {"signalling NaN * 1: invalid, made quiet", soft::multiply, SIGNALLING_NAN, ONE,
     bits(0x7FFF, 0xC000000000000001), INVALID},
    {"two quiet NaNs: the larger significand", soft::add, QUIET_NAN, LARGER_QUIET_NAN,
     LARGER_QUIET_NAN, NONE},
    {"equal significands: the positive one", soft::divide, MINUS_QUIET_NAN, QUIET_NAN, QUIET_NAN,
     NONE},
    {"signalling and quiet NaN: the quiet one", soft::add, LARGER_SIGNALLING_NAN, QUIET_NAN,
     QUIET_NAN, INVALID},
    {"two signalling NaNs: the larger, made quiet", soft::multiply, SIGNALLING_NAN,
     LARGER_SIGNALLING_NAN, bits(0x7FFF, 0xE000000000000000), INVALID},
};

// To check a row by hand, take 1 / 3: it is 1.333... * 2^-2, so the exponent is 0x3FFF - 2 =
// 0x3FFD. The significand is a run of hex A digits whose discarded part also starts with A, more
// than half, so the last digit rounds up to B.
TEST(SoftExtended, OperationsGiveTheKnownResults) {
  for (const binary_row& row : KNOWN_BINARY_RESULTS) {
    // Starts from zero for each row, so that a flag from one row cannot satisfy or fail the next.
    unsigned raised = 0;
    ext80 result = row.operation(row.a, row.b, raised);
    // Floating-point equality would not do here: a NaN is not equal to itself, and -0 equals +0,
    // yet several rows turn on exactly those differences.
    EXPECT_TRUE(same(result, row.expected)) << row.name << ": got " << hex(result);
    EXPECT_EQ(raised, row.expected_raised) << row.name;
  }
}

// Float and double have separate expected flags because one value can overflow the narrower format
// only. Float max plus half a unit overflows as float but is an ordinary double.
struct store_row {
  const char* name;
  ext80 value;
  // Expected values are bit patterns, so that the sign of zero and the payload of a NaN are
  // checked too.
  std::uint32_t expected_float;
  std::uint64_t expected_double;
  unsigned raised_float;
  unsigned raised_double;
};

// Exponents can be checked by hand: 2^-149 as a double has the field 1023 - 149 = 874 = 0x36A, a
// normal number, while as a float it is the lowest denormal bit. Losing a value to zero raises
// none of the three flags.
const store_row KNOWN_STORES[] = {
    {"1", ONE, 0x3F800000, 0x3FF0000000000000, NONE, NONE},
    {"-0", MINUS_ZERO, 0x80000000, 0x8000000000000000, NONE, NONE},
    {"1 + half a float ulp: tie, to even", ONE_AND_HALF_FLOAT_ULP, 0x3F800000, 0x3FF0000010000000,
     NONE, NONE},
    {"1 + 1.5 float ulps: tie, to even (up)", ONE_ULP_AND_HALF_FLOAT_ULP, 0x3F800002,
     0x3FF0000030000000, NONE, NONE},
    {"float max", FLOAT_MAX, 0x7F7FFFFF, 0x47EFFFFFE0000000, NONE, NONE},
    {"float max + half ulp: overflow as float", FLOAT_MAX_AND_HALF_ULP, 0x7F800000,
     0x47EFFFFFF0000000, OVERFLOW_RAISED, NONE},
    {"just below float max + half ulp", BELOW_FLOAT_MAX_AND_HALF_ULP, 0x7F7FFFFF, 0x47EFFFFFF0000000,
     NONE, NONE},
    {"float smallest normal", FLOAT_SMALLEST_NORMAL, 0x00800000, 0x3810000000000000, NONE, NONE},
    {"2^-149: the smallest float denormal", FLOAT_SMALLEST_DENORMAL, 0x00000001, 0x36A0000000000000,
     NONE, NONE},
    {"2^-150: tie, to even (zero)", HALF_FLOAT_SMALLEST_DENORMAL, 0x00000000, 0x3690000000000000,
     NONE, NONE},
    {"just above 2^-150: up to 2^-149", ABOVE_HALF_FLOAT_SMALLEST_DENORMAL, 0x00000001,
     0x3690000000000000, NONE, NONE},
    {"double max + half ulp: overflow as double", DOUBLE_MAX_AND_HALF_ULP, 0x7F800000,
     0x7FF0000000000000, OVERFLOW_RAISED, OVERFLOW_RAISED},
    {"just below double max + half ulp", BELOW_DOUBLE_MAX_AND_HALF_ULP, 0x7F800000,
     0x7FEFFFFFFFFFFFFF, OVERFLOW_RAISED, NONE},
    {"2^-1075: tie, to even (zero)", HALF_DOUBLE_SMALLEST_DENORMAL, 0x00000000, 0x0000000000000000,
     NONE, NONE},
    {"extended denormal: zero", SMALLEST_DENORMAL, 0x00000000, 0x0000000000000000, NONE, NONE},
    {"-infinity", MINUS_INFINITY, 0xFF800000, 0xFFF0000000000000, NONE, NONE},
    {"indefinite", soft::INDEFINITE, 0xFFC00000, 0xFFF8000000000000, NONE, NONE},
    {"signalling NaN: invalid, made quiet", LARGER_SIGNALLING_NAN, 0x7FE00000, 0x7FFC000000000000,
     INVALID, INVALID},
};

TEST(SoftExtended, StoresGiveTheKnownResults) {
  for (const store_row& row : KNOWN_STORES) {
    unsigned raised = 0;
    float as_float = soft::to_float(row.value, raised);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(as_float), row.expected_float) << row.name;
    EXPECT_EQ(raised, row.raised_float) << row.name << " (float)";
    // Cleared between the two stores, otherwise an overflow from the float store could be taken
    // for one from the double store.
    raised = 0;
    double as_double = soft::to_double(row.value, raised);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(as_double), row.expected_double) << row.name;
    EXPECT_EQ(raised, row.raised_double) << row.name << " (double)";
  }
}

// One flag word serves the whole group of ordinary loads and must still be zero after it.
// Denormals of the narrower formats become normal extended values, since the wider exponent range
// holds them: 2^-149 gets exponent field 0x3F6A.
TEST(SoftExtended, LoadsAreExactAndQuietenSignallingNans) {
  unsigned raised = 0;
  EXPECT_TRUE(same(soft::from_float(1.0f, raised), ONE));
  EXPECT_TRUE(same(soft::from_float(0x1p-149f, raised), FLOAT_SMALLEST_DENORMAL));
  EXPECT_TRUE(same(soft::from_double(0x1p-1074, raised), DOUBLE_SMALLEST_DENORMAL));
  EXPECT_TRUE(same(soft::from_double(-0.0, raised), MINUS_ZERO));
  // Integer loads take no flag argument, since every 64-bit integer fits the 64-bit significand
  // exactly.
  EXPECT_TRUE(same(soft::from_integer(-3), bits(0xC000, 0xC000000000000000)));
  EXPECT_TRUE(same(soft::from_integer(0), PLUS_ZERO));
  // Has to stand before the signalling load below, which sets a flag in the same variable.
  EXPECT_EQ(raised, NONE);
  // The float's lowest fraction bit lands on bit 40 of the significand (63 - 23 = 40), giving
  // 0x0000010000000000. The stored leading bit and the quiet bit add 0xC000000000000000.
  EXPECT_TRUE(same(soft::from_float(std::bit_cast<float>(0xFF800001u), raised),
                   bits(0xFFFF, 0xC000010000000000)));
  EXPECT_EQ(raised, INVALID);
}

TEST(SoftExtended, ComparisonsOrderZerosAsEqualAndSignalOnNans) {
  struct row {
    const char* name;
    ext80 a, b;
    // True for the relational operators, where a quiet NaN raises invalid, and false for equality,
    // where it does not. A signalling NaN raises invalid even when this is false.
    bool quiet_nan_signals;
    soft::ordering expected;
    unsigned expected_raised;
  };
  // The numeric rows cover what a comparison of raw bits would get wrong: zeros of different sign
  // are equal, the sign outranks magnitude, and for two negatives the larger magnitude is the
  // lesser value.
  const row rows[] = {
      {"-0 and +0", MINUS_ZERO, PLUS_ZERO, true, soft::ordering::equal, NONE},
      {"-1 and smallest denormal", MINUS_ONE, SMALLEST_DENORMAL, true, soft::ordering::less, NONE},
      {"-1 and -infinity", MINUS_ONE, MINUS_INFINITY, true, soft::ordering::greater, NONE},
      {"largest denormal and smallest normal", LARGEST_DENORMAL, SMALLEST_NORMAL, true,
       soft::ordering::less, NONE},
      {"quiet NaN, relational", QUIET_NAN, ONE, true, soft::ordering::unordered, INVALID},
      {"quiet NaN, equality", QUIET_NAN, ONE, false, soft::ordering::unordered, NONE},
      {"signalling NaN, equality", ONE, SIGNALLING_NAN, false, soft::ordering::unordered, INVALID},
  };
  for (const row& r : rows) {
    unsigned raised = 0;
    EXPECT_EQ(soft::compare(r.a, r.b, r.quiet_nan_signals, raised), r.expected) << r.name;
    EXPECT_EQ(raised, r.expected_raised) << r.name;
  }
}

// --- Agreement with the x87 ---

const ext80 EDGE_OPERANDS[] = {
    PLUS_ZERO, MINUS_ZERO, ONE, MINUS_ONE, ONE_AND_ULP, TWO_LESS_ULP, THREE, HALF_ULP_OF_ONE,
    LARGEST, HALF_ULP_OF_LARGEST, SMALLEST_NORMAL, LARGEST_DENORMAL, SMALLEST_DENORMAL,
    PLUS_INFINITY, MINUS_INFINITY, soft::INDEFINITE, QUIET_NAN, MINUS_QUIET_NAN,
    LARGER_QUIET_NAN, SIGNALLING_NAN, LARGER_SIGNALLING_NAN, FLOAT_MAX, FLOAT_MAX_AND_HALF_ULP,
    BELOW_FLOAT_MAX_AND_HALF_ULP, FLOAT_SMALLEST_NORMAL, FLOAT_SMALLEST_DENORMAL,
    HALF_FLOAT_SMALLEST_DENORMAL, ABOVE_HALF_FLOAT_SMALLEST_DENORMAL, DOUBLE_MAX,
    DOUBLE_MAX_AND_HALF_ULP, BELOW_DOUBLE_MAX_AND_HALF_ULP, DOUBLE_SMALLEST_DENORMAL,
    HALF_DOUBLE_SMALLEST_DENORMAL, ONE_AND_HALF_FLOAT_ULP, ONE_ULP_AND_HALF_FLOAT_ULP,
    bits(0x7FFE, 0x8000000000000000), bits(0x0001, 0xFFFFFFFFFFFFFFFF),
    bits(0xBFFE, 0xFFFFFFFFFFFFFFFF), bits(0x3FFE, 0x8000000000000000),
    bits(0x0000, 0x4000000000000000), bits(0x403E, 0x8000000000000000),
    bits(0x3FC0, 0x8000000000000001),
};

// The 42 operands give 1764 ordered pairs. Both orders are needed because subtraction and division
// are not symmetric, and the pairs include each operand with itself.
TEST(SoftExtendedAgainstX87, EveryPairOfEdgeOperands) {
  extended_agreement::tally counts;
  // Must live until the last comparison: many pairs raise invalid, zero-divide or overflow, which
  // would trap if unmasked. It also sets 64-bit precision and rounding to nearest, and its
  // destructor restores the earlier control word.
  x87_probe::masked_exceptions masked;
  for (ext80 a : EDGE_OPERANDS) {
    for (ext80 b : EDGE_OPERANDS) {
      for (const auto& op : extended_agreement::BINARY_OPERATIONS)
        extended_agreement::compare_binary(op, a, b, counts);
      extended_agreement::compare_ordering(a, b, counts);
    }
    // Operations on a single operand stand outside the inner loop, so they run once per operand
    // and not once per pair.
    extended_agreement::compare_sign_operations(a, counts);
    // Square root has no row in the known-result tables above, so here the x87 instruction
    // supplies the expected answer.
    extended_agreement::compare_square_root(a, counts);
    extended_agreement::compare_store_float(a, counts);
    extended_agreement::compare_store_double(a, counts);
  }
  // Checked once after all pairs, so a systematic error gives one failure with its first examples
  // instead of thousands.
  EXPECT_EQ(counts.disagreed, 0u) << counts.first_disagreements;
}

TEST(SoftExtendedAgainstX87, EdgeLoads) {
  extended_agreement::tally counts;
  x87_probe::masked_exceptions masked;
  // Patterns, not literals, because signalling NaNs and exact denormals are wanted. 0x7F800001 and
  // 0xFFBFFFFF have the quiet bit clear with the lowest and the highest payload; 0x807FFFFF is the
  // negative denormal of largest magnitude.
  const std::uint32_t float_bits[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000,
                                      0x7F7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00001,
                                      0x7F800001, 0xFFBFFFFF, 0x3F800000, 0x3EAAAAAB};
  for (std::uint32_t b : float_bits) extended_agreement::compare_load_float(std::bit_cast<float>(b), counts);
  // The same kinds of edge in the double layout, where the quiet bit is bit 51: 0xFFF7FFFFFFFFFFFF
  // has every fraction bit but that one.
  const std::uint64_t double_bits[] = {0x0000000000000001, 0x800FFFFFFFFFFFFF, 0x0010000000000000,
                                       0x7FEFFFFFFFFFFFFF, 0x7FF0000000000000, 0x7FF8000000000000,
                                       0x7FF0000000000001, 0xFFF7FFFFFFFFFFFF, 0x3FF0000000000000};
  for (std::uint64_t b : double_bits) extended_agreement::compare_load_double(std::bit_cast<double>(b), counts);
  // INT64_MAX needs 63 significant bits, more than a double holds, so a load that passed through
  // double would show up here. INT64_MIN has a magnitude of 2^63, which does not fit a signed
  // 64-bit integer.
  const std::int64_t integers[] = {0, 1, -1, 32767, -32768, 2147483647, INT64_MIN, INT64_MAX};
  for (std::int64_t n : integers) extended_agreement::compare_load_integer(n, counts);
  EXPECT_EQ(counts.disagreed, 0u) << counts.first_disagreements;
}

// A few seconds' worth; the long run (soft_extended_long) does the same
// with hundreds of millions of operands per operation.
TEST(SoftExtendedAgainstX87, SeededRandomOperands) {
  extended_agreement::tally counts;
  extended_agreement::compare_random(20261224, 1500000, counts);
  EXPECT_EQ(counts.disagreed, 0u) << counts.first_disagreements;
  // Zero disagreements would also be the result of a run that compared nothing. The floor is ten
  // times the 1,500,000 passed above, so the average must exceed ten comparisons for each.
  EXPECT_GT(counts.compared, 15000000u) << "every operation of every round compared";
}

TEST(SoftExtendedAgainstX87, SeededChainsOfOperations) {
  extended_agreement::tally counts;
  extended_agreement::compare_chains(20261225, 60000, 100, counts);
  EXPECT_EQ(counts.disagreed, 0u) << counts.first_disagreements;
}

// --- The end of the program on a trapped exception ---

volatile float float_sink;
// The sinks are volatile so that the stores have to be made; otherwise a result nobody reads could
// be dropped together with the operation whose trap is being tested.
volatile double double_sink;
volatile bool bool_sink;

// Each hardware operation is the x87 instruction with the traps unmasked as
// the program has them; the software one is the trapped interface.
struct trap_row {
  // Both functions take two operands so that one type fits every row; stores and loads ignore what
  // they do not need, and ONE merely fills the place.
  const char* name;
  ext80 a, b;
  void (*software)(ext80, ext80);
  // The result is discarded, but the probe's instructions are volatile assembly and are executed
  // all the same.
  void (*hardware)(ext80, ext80);
};

// The lambdas capture nothing, which lets them convert to plain function pointers. No row states
// its outcome: that comes from the masked hardware run. Some rows must not trap, such as quiet NaN
// == 1 beside quiet NaN < 1, so a trap too many is caught as well as a missing one.
const trap_row TRAP_ROWS[] = {
    {"0 / 0", PLUS_ZERO, PLUS_ZERO, [](ext80 a, ext80 b) { float_sink = soft::store_float(a / b); },
     [](ext80 a, ext80 b) { x87_probe::divide(a, b); }},
    {"1 / 0", ONE, MINUS_ZERO, [](ext80 a, ext80 b) { float_sink = soft::store_float(a / b); },
     [](ext80 a, ext80 b) { x87_probe::divide(a, b); }},
    {"infinity - infinity", PLUS_INFINITY, PLUS_INFINITY,
     [](ext80 a, ext80 b) { float_sink = soft::store_float(a - b); },
     [](ext80 a, ext80 b) { x87_probe::subtract(a, b); }},
    {"largest * 2", LARGEST, bits(0x4000, 0x8000000000000000),
     [](ext80 a, ext80 b) { float_sink = soft::store_float(a * b); },
     [](ext80 a, ext80 b) { x87_probe::multiply(a, b); }},
    {"largest + half its ulp", LARGEST, HALF_ULP_OF_LARGEST,
     [](ext80 a, ext80 b) { float_sink = soft::store_float(a + b); },
     [](ext80 a, ext80 b) { x87_probe::add(a, b); }},
    {"largest + less than half its ulp", LARGEST, bits(0x7FBE, 0xFFFFFFFFFFFFFFFF),
     [](ext80 a, ext80 b) { bool_sink = soft::is_nan(a + b); },
     [](ext80 a, ext80 b) { x87_probe::add(a, b); }},
    {"store of float max + half ulp", FLOAT_MAX_AND_HALF_ULP, ONE,
     [](ext80 a, ext80) { float_sink = soft::store_float(a); },
     [](ext80 a, ext80) { x87_probe::to_float(a); }},
    {"store of just below float max + half ulp", BELOW_FLOAT_MAX_AND_HALF_ULP, ONE,
     [](ext80 a, ext80) { float_sink = soft::store_float(a); },
     [](ext80 a, ext80) { x87_probe::to_float(a); }},
    {"store of double max + half ulp", DOUBLE_MAX_AND_HALF_ULP, ONE,
     [](ext80 a, ext80) { double_sink = soft::store_double(a); },
     [](ext80 a, ext80) { x87_probe::to_double(a); }},
    {"store of just below double max + half ulp", BELOW_DOUBLE_MAX_AND_HALF_ULP, ONE,
     [](ext80 a, ext80) { double_sink = soft::store_double(a); },
     [](ext80 a, ext80) { x87_probe::to_double(a); }},
    {"store of a float denormal", ABOVE_HALF_FLOAT_SMALLEST_DENORMAL, ONE,
     [](ext80 a, ext80) { float_sink = soft::store_float(a); },
     [](ext80 a, ext80) { x87_probe::to_float(a); }},
    {"store of a signalling NaN", SIGNALLING_NAN, ONE,
     [](ext80 a, ext80) { float_sink = soft::store_float(a); },
     [](ext80 a, ext80) { x87_probe::to_float(a); }},
    {"store of a quiet NaN", QUIET_NAN, ONE, [](ext80 a, ext80) { float_sink = soft::store_float(a); },
     [](ext80 a, ext80) { x87_probe::to_float(a); }},
    {"quiet NaN < 1", QUIET_NAN, ONE, [](ext80 a, ext80 b) { bool_sink = a < b; },
     [](ext80 a, ext80 b) { x87_probe::compare(a, b, true); }},
    {"quiet NaN == 1", QUIET_NAN, ONE, [](ext80 a, ext80 b) { bool_sink = a == b; },
     [](ext80 a, ext80 b) { x87_probe::compare(a, b, false); }},
    {"load of a signalling float NaN", ONE, ONE,
     [](ext80, ext80) { bool_sink = soft::is_nan(soft::widen(std::bit_cast<float>(0x7F800001u))); },
     [](ext80, ext80) { x87_probe::from_float(std::bit_cast<float>(0x7F800001u)); }},
};

// How the process ends: the trap line and status 3, or a marker and 0.
const char* const NOT_TRAPPED = "not trapped";

// Turns flags into the text the process must leave behind, taking the first match in the order
// invalid, zero-divide, overflow. It receives status-word bits but tests them with the software's
// constants, so the two must keep the same bit values. For 1 / 0 only zero-divide is set, which
// gives the "Singularity" line.
std::string expected_end(unsigned raised) {
  if (raised & INVALID) return trap_line("Domain.");
  if (raised & ZERO_DIVIDE) return trap_line("Singularity (or div by zero).");
  if (raised & OVERFLOW_RAISED) return trap_line("Overflow.");
  return NOT_TRAPPED;
}

// The exceptions that the masked x87 reports for a row's operation, which
// is what the trapped one must end on.
unsigned raised_by_hardware(const trap_row& row) {
  // Lets the operation finish in the test process itself, with the exception only recorded in the
  // status word. The destructor clears the flags, so they have to be read while this object is
  // alive.
  x87_probe::masked_exceptions masked;
  unsigned short status;
  asm volatile("fnclex");
  // The row's function returns nothing, so the flags are read again from the status word. They are
  // sticky and remain set after the probe has popped its registers.
  row.hardware(row.a, row.b);
  asm volatile("fnstsw %0" : "=m"(status));
  // Drops the condition codes and the untrapped exceptions. Storing a float denormal, for
  // instance, sets underflow and inexact, yet yields 0 here and so counts as not trapped.
  return status & x87_probe::TRAPPED_FLAGS;
}

TEST(SoftExtendedTrapDeathTest, EndsAsTheHardwareTrapDoes) {
  for (const trap_row& row : TRAP_ROWS) {
    // Worked out in the parent before either child starts, so both are held to the same text and
    // status.
    std::string end = expected_end(raised_by_hardware(row));
    int status = end == NOT_TRAPPED ? 0 : 3;
    // Runs in a child process, so neither the unmasked traps nor the exit reach the test program.
    // The x87 reports an unmasked exception only at its next waiting instruction; a store is
    // followed by none in the probe, so without the fwait the marker could be written before the
    // trap arrives. The marker and _exit(0) are reached only when nothing trapped.
    EXPECT_EXIT(
        {
          enable_arithmetic_traps();
          row.hardware(row.a, row.b);
          asm volatile("fwait");
          write_error_text(NOT_TRAPPED);
          _exit(0);
        },
        testing::ExitedWithCode(status), exactly(end))
        << "x87: " << row.name;
    // The software child does not turn on the hardware traps itself; it must reach the same text
    // and exit status through the trapped interface. An operation that fails to trap falls through
    // to the marker and status 0, which does not match a row that expects 3.
    EXPECT_EXIT(
        {
          row.software(row.a, row.b);
          write_error_text(NOT_TRAPPED);
          _exit(0);
        },
        testing::ExitedWithCode(status), exactly(end))
        << "software: " << row.name;
  }
}

}  // namespace
}  // namespace halvorne
