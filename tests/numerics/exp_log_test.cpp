// The program's exponential and logarithm: the special arguments behave as
// the C library's do (value and the exceptions that can trap), seeded
// samples of every range the program can reach are correctly rounded
// (judged by the 256-bit reference) with the double-double value inside
// the error bound the rounding test relies on, the slow path agrees with
// the fast one, and the results' digests are the same on every machine.
#include "numerics/exp_log.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "tests/numerics/exp_log_arguments.h"
#include "tests/numerics/wide_reference.h"
#include "tests/platform/extended/extended_operands.h"

namespace halvorne {
namespace {

using extended_agreement::random_bits;

// Each table row names its function with this, so one test loop can serve both exp and log.
enum class function { exponential, logarithm };

double program_value(function f, double x) {
  return f == function::exponential ? correctly_rounded_exp(x) : correctly_rounded_log(x);
}

double library_value(function f, double x) { return f == function::exponential ? std::exp(x) : std::log(x); }

// The exceptions that trap in the program.
constexpr int TRAPPING = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// Exceptions holds just the flags in TRAPPING, so a difference in inexact or underflow, as for
// exp(-740), goes unreported.
struct raised {
  double value;
  int exceptions;
};

// The flags are sticky: without the clearing first, an overflow left by an earlier row would be
// charged to this one. They are read only after evaluate has returned, so they belong to that call
// alone.
raised evaluated(const std::function<double()>& evaluate) {
  std::feclearexcept(FE_ALL_EXCEPT);
  double value = evaluate();
  return {value, std::fetestexcept(TRAPPING)};
}

struct special_row {
  const char* name;
  function f;
  double x;
};

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

const special_row SPECIAL[] = {
    {"exp 0", function::exponential, 0.0},
    {"exp -0", function::exponential, -0.0},
    {"exp 1", function::exponential, 1.0},
    {"exp -1", function::exponential, -1.0},
    {"exp of a tiny positive", function::exponential, 1e-300},
    {"exp of a tiny negative", function::exponential, -1e-300},
    {"exp of the smallest denormal", function::exponential, 0x1p-1074},
    {"exp just below ln 2", function::exponential, 0x1.62e42fefa39eep-1},
    {"exp of the largest finite result", function::exponential, 709.78},
    {"exp just past the largest double", function::exponential, 709.7828},
    {"exp far past it", function::exponential, 1000.0},
    {"exp at the normal boundary", function::exponential, -708.39},
    {"exp with a denormal result", function::exponential, -740.0},
    {"exp with the smallest denormal result", function::exponential, -745.1},
    {"exp below every denormal", function::exponential, -745.2},
    {"exp of -1000", function::exponential, -1000.0},
    {"exp of +inf", function::exponential, INFINITY},
    {"exp of -inf", function::exponential, -INFINITY},
    {"exp of NaN", function::exponential, NOT_A_NUMBER},
    {"log 1", function::logarithm, 1.0},
    {"log 2", function::logarithm, 2.0},
    {"log 0.5", function::logarithm, 0.5},
    {"log 10", function::logarithm, 10.0},
    {"log just above 1", function::logarithm, 0x1.0000000000001p+0},
    {"log just below 1", function::logarithm, 0x1.fffffffffffffp-1},
    {"log of the smallest denormal", function::logarithm, 0x1p-1074},
    {"log of the smallest normal", function::logarithm, 0x1p-1022},
    {"log of the largest double", function::logarithm, 0x1.fffffffffffffp+1023},
    {"log of +inf", function::logarithm, INFINITY},
    {"log of 0", function::logarithm, 0.0},
    {"log of -0", function::logarithm, -0.0},
    {"log of -1", function::logarithm, -1.0},
    {"log of -inf", function::logarithm, -INFINITY},
    {"log of NaN", function::logarithm, NOT_A_NUMBER},
};

TEST(ExpLog, SpecialArgumentsGiveTheCLibrarysValueAndTraps) {
  for (const special_row& row : SPECIAL) {
    raised ours = evaluated([&] { return program_value(row.f, row.x); });
    raised library = evaluated([&] { return library_value(row.f, row.x); });
    // NaN compares unequal to itself, and its sign and payload may differ between libraries, so
    // any NaN is accepted for a NaN.
    if (std::isnan(library.value)) {
      EXPECT_TRUE(std::isnan(ours.value)) << row.name;
    } else {
      // Comparing bits tells -0 from 0, which == would not, and allows no difference even in the
      // last place.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(ours.value), std::bit_cast<std::uint64_t>(library.value))
          << row.name << ": " << std::hexfloat << ours.value << " against " << library.value;
    }
    // Checked for NaN results too: log of -1 must raise invalid, while a quiet NaN argument raises
    // nothing.
    EXPECT_EQ(ours.exceptions, library.exceptions) << row.name;
  }
}

struct decision_row {
  const char* name;
  double_double::pair value;
  bool decided;
};

TEST(ExpLog, TheRoundingIsDecidedOnlyClearOfAMidpoint) {
  // Doubles just above 1.5 are 2^-52 apart, so a midpoint lies 2^-53 away. A low part 2^-88 short
  // of it is farther off than the error bound of about 2^-90 relative, and is decided. Below 1 the
  // spacing is 2^-53 and the midpoint 2^-54 away: stopping 2^-95 short is inside the bound and
  // undecided. The same 2^-54 above 1 is only halfway to the midpoint.
  const decision_row ROWS[] = {
      {"exactly a double", {1.5, 0.0}, true},
      {"well inside, above", {1.5, 0x1p-60}, true},
      {"well inside, below", {1.5, -0x1p-60}, true},
      {"near the midpoint above", {1.5, 0x1p-53 - 0x1p-145}, false},
      {"near the midpoint below", {1.5, -0x1p-53 + 0x1p-145}, false},
      {"clear of the midpoint by more than the bound", {1.5, 0x1p-53 - 0x1p-88}, true},
      // Below a power of two the gap is half as wide.
      {"below 1, near its narrower midpoint", {1.0, -0x1p-54 + 0x1p-95}, false},
      {"below 1, well inside", {1.0, -0x1p-56}, true},
      {"above 1, where the gap is wider", {1.0, 0x1p-54}, true},
  };
  for (const decision_row& row : ROWS) EXPECT_EQ(rounding_is_decided(row.value), row.decided) << row.name;
}

// Seeded arguments of one range.
struct sample_row {
  const char* name;
  function f;
  // Takes the generator by reference, so that successive draws advance one stream instead of
  // repeating a value.
  std::function<double(random_bits&)> draw;
};

// The shift keeps 53 bits, which a double holds exactly, and 0x1p-53 scales them to a fraction in
// [0, 1). A draw of 2^63 becomes 2^52, the fraction 0.5, and so 704.89 for the range 700 to
// 709.78.
double uniform(random_bits& random, double low, double high) {
  return low + (high - low) * static_cast<double>(random.next() >> 11) * 0x1p-53;
}

// A double with random bits, redrawn until accept holds.
double random_double(random_bits& random, const std::function<bool(double)>& accept) {
  // Ends only if accept holds for some bit patterns. NaNs come up among the draws, so accept has
  // to be false for them, as ordered comparisons are.
  for (;;) {
    double x = std::bit_cast<double>(random.next());
    if (accept(x)) return x;
  }
}

// The order of the rows matters: EXPECTED in the last test is matched to them by index. The
// denormal row keeps 52 random bits under a zero exponent field, and sets the lowest bit so that
// the argument is never 0.
const sample_row SAMPLES[] = {
    {"exp over its whole range", function::exponential, [](random_bits& r) { return uniform(r, -745.1, 709.78); }},
    {"exp of small magnitudes", function::exponential,
     [](random_bits& r) { return random_double(r, [](double x) { return std::fabs(x) < 1.0; }); }},
    {"exp with denormal results", function::exponential, [](random_bits& r) { return uniform(r, -745.13, -707.7); }},
    {"exp near overflow", function::exponential, [](random_bits& r) { return uniform(r, 700.0, 709.78); }},
    {"log of positive doubles", function::logarithm,
     [](random_bits& r) { return random_double(r, [](double x) { return x > 0.0 && x < INFINITY; }); }},
    {"log of positive floats", function::logarithm,
     [](random_bits& r) {
       // Negative values, zeros, infinities and NaNs are redrawn; widening a float to double is
       // exact.
       for (;;) {
         float x = std::bit_cast<float>(static_cast<std::uint32_t>(r.next()));
         if (x > 0.0f && x < INFINITY) return static_cast<double>(x);
       }
     }},
    {"log near 1", function::logarithm, [](random_bits& r) { return 1.0 + uniform(r, -0x1p-20, 0x1p-20); }},
    {"log of denormals", function::logarithm,
     [](random_bits& r) { return std::bit_cast<double>((r.next() >> 12) | 1u); }},
};

// The digest test has its own literal count, so this can change without new digests.
constexpr int SAMPLE_SIZE = 20000;

// Starts a fresh generator each time, so a row, count and seed fix the arguments and their order;
// a smaller count gives a prefix of the same sequence.
std::vector<double> arguments_of(const sample_row& row, int count, std::uint64_t seed) {
  random_bits random(seed);
  std::vector<double> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(row.draw(random));
  return arguments;
}

wide_reference::wide exact_value(function f, double x) {
  return f == function::exponential ? wide_reference::exponential(wide_reference::from_double(x))
                                    : wide_reference::logarithm(x);
}

// |(hi + lo) - exact| / |exact| < 2^-96, six bits inside the bound.
bool pair_within_bound(const double_double::pair& value, const wide_reference::wide& exact) {
  using namespace wide_reference;
  // A magnitude with exponent e lies in [2^(e-1), 2^e). For an exact value in [1, 2), e is 1, so
  // the error's exponent must be at most -96, which puts the error below 2^-96. Zero is tested
  // apart, having no leading bit to place.
  wide error = difference(sum(from_double(value.hi), from_double(value.lo)), exact);
  return is_zero(error) || error.exponent < exact.exponent - 96;
}

TEST(ExpLog, SeededSamplesAreCorrectlyRounded) {
  for (const sample_row& row : SAMPLES) {
    int wrong = 0, outside_bound = 0;
    for (double x : arguments_of(row, SAMPLE_SIZE, 7)) {
      wide_reference::wide exact = exact_value(row.f, x);
      double value = program_value(row.f, x);
      // An undecided verdict fails as a wrong one does. The margins are 200 bits relative and, for
      // log, 215 bits absolute for results near zero; 100000 leaves exp practically no absolute
      // margin, as its results reach down to the denormals.
      bool correct = x == 1.0 ? value == 0.0
                              : wide_reference::judge(value, exact, 200, row.f == function::logarithm ? 215 : 100000) ==
                                    wide_reference::verdict::correctly_rounded;
      // Every failure is counted but only the first three of a row are listed; the total shows in
      // the check after the loop.
      if (!correct && ++wrong <= 3) ADD_FAILURE() << row.name << ": " << std::hexfloat << x << " gives " << value;
      // The pair is checked for exp only strictly between -600 and 709, and for log except at 1,
      // where the exact value is 0 and a relative error has no meaning.
      bool has_pair = row.f == function::logarithm ? x != 1.0 : (x > -600.0 && x < 709.0);
      if (has_pair) {
        double_double::pair pair = row.f == function::exponential ? exp_as_pair(x) : log_as_pair(x);
        if (!pair_within_bound(pair, exact) && ++outside_bound <= 3)
          ADD_FAILURE() << row.name << ": the double-double value of " << std::hexfloat << x
                        << " is outside its error bound";
      }
    }
    EXPECT_EQ(wrong, 0) << row.name;
    EXPECT_EQ(outside_bound, 0) << row.name;
  }
}

TEST(ExpLog, TheSlowPathGivesTheFastPathsResults) {
  for (const sample_row& row : SAMPLES) {
    for (double x : arguments_of(row, 300, 11)) {
      double fast = program_value(row.f, x);
      // Newton's start a few units in the last place off.
      double slow = row.f == function::exponential
                        ? exp_from_wide(x)
                        : log_from_wide(x, std::nextafter(std::nextafter(fast, INFINITY), INFINITY));
      // The start handed to log_from_wide is two doubles above the fast result, so returning it
      // uncorrected would fail here.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(slow), std::bit_cast<std::uint64_t>(fast))
          << row.name << ": " << std::hexfloat << x;
    }
  }
}

// The digests of 20000 results per range, computed on x86-64; a machine
// that gave other bits (another processor, compiler or C library) fails
// here.
TEST(ExpLog, TheSameBitsOnEveryMachine) {
  // Each digest depends on the row's draw, the seed 13, the count and the order of the arguments;
  // changing any of these calls for new values.
  const std::uint64_t EXPECTED[] = {
      0x6e7d51176173a17c, 0x7629dc4646f6343e, 0xb56a02f191eb9728, 0xbff8a5cc32c05d76,
      0x5669e905ad4dd515, 0xad037094d2a90ebd, 0x4eea6f3a53dad22b, 0xa1a00893eb62d4bc,
  };
  // Catches a row added without its digest, but not two rows swapped.
  static_assert(std::size(EXPECTED) == std::size(SAMPLES));
  for (std::size_t i = 0; i < std::size(SAMPLES); ++i) {
    std::uint64_t digest = exp_log_arguments::results_digest(
        arguments_of(SAMPLES[i], 20000, 13), [&](double x) { return program_value(SAMPLES[i].f, x); });
    // The message prints the digest obtained in hexadecimal, the form used in EXPECTED.
    EXPECT_EQ(digest, EXPECTED[i]) << SAMPLES[i].name << ": 0x" << std::hex << digest;
  }
}

}  // namespace
}  // namespace halvorne
