// e^x and ln x correctly rounded: a double-double evaluation whose error is
// bounded well below 2^-90 relative, kept when it decides the rounding,
// else the 256-bit evaluation rounded.
#include "numerics/exp_log.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "numerics/double_double.h"
#include "numerics/wide_real.h"

namespace halvorne {
namespace {

using double_double::pair;

// ln 2 = LN2_HI + LN2_MID + LN2_LO to about 160 bits, each the nearest
// double to what remains of the series value (numerics/wide_real).
constexpr double LN2_HI = 0x1.62e42fefa39efp-1;
constexpr double LN2_MID = 0x1.abc9e3b39803fp-56;
constexpr double LN2_LO = 0x1.7b57a079a1934p-111;
constexpr double INVERSE_LN2 = 0x1.71547652b82fep+0;

// A bound on the relative error of the double-double values below, with
// a wide margin: their own errors are a few times 2^-100.
constexpr double FAST_PATH_ERROR = 0x1p-90;

// Terms of the series: e^r to r^24 / 24! (|r| <= 0.35: the rest is below
// 2^-120); ln m = 2 atanh s to s^45 / 45 (|s| <= 0.172: below 2^-115).
constexpr int EXP_TERMS = 24;
constexpr int ATANH_TERMS = 22;

// Where exp's result leaves the normal doubles (2^-1021 ln 2 and
// 2^1024 ln 2, rounded outward), and where it is surely +inf or zero.
constexpr double EXP_NORMAL_BELOW = -707.7;
constexpr double EXP_OVERFLOWS_ABOVE = 709.79;
constexpr double EXP_ZERO_BELOW = -745.2;

// Results computed at run time, so that the operation raises its
// exceptions whatever the compiler knows.
double raised_overflow() {
  volatile double huge = 0x1p1023;
  return huge * huge;
}
double raised_underflow_to_zero() {
  volatile double tiny = 0x1p-1022;
  return tiny * tiny;
}
double raised_division_by_zero() {
  volatile double zero = 0.0;
  return -1.0 / zero;
}
double raised_invalid(double x) {
  volatile double difference = x - x;  // NaN from -inf already raises it
  return difference / difference;
}

// 2^k for the normal exponents, -1022 <= k <= 1023.
double power_of_two(int k) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// e^r for |r| <= 0.35 by Horner's rule on the nested Taylor series
// 1 + r (1 + r/2 (1 + r/3 (...))).
pair exp_near_zero(pair r) {
  pair value{1.0, 0.0};
  for (int n = EXP_TERMS; n >= 1; --n)
    value = double_double::add({1.0, 0.0}, double_double::divide(double_double::multiply(r, value), n));
  return value;
}

// ln m for m in [sqrt(1/2), sqrt(2)): 2 atanh s with s = (m - 1)/(m + 1),
// m - 1 exact.
pair log_near_one(double m) {
  pair s = double_double::divide(pair{m - 1.0, 0.0}, double_double::two_sum(m, 1.0));
  pair s_squared = double_double::multiply(s, s);
  pair series = double_double::divide(pair{1.0, 0.0}, 2 * ATANH_TERMS + 1);
  for (int k = ATANH_TERMS - 1; k >= 0; --k)
    series = double_double::add(double_double::divide(pair{1.0, 0.0}, 2 * k + 1),
                                double_double::multiply(s_squared, series));
  pair half = double_double::multiply(s, series);
  return {2.0 * half.hi, 2.0 * half.lo};
}

// e ln 2 for an integer |e| <= 1100 (e ln2_hi and e ln2_mid exact), with
// an error of a few 2^-106 of itself.
pair multiple_of_ln2(double e) {
  pair sum = double_double::add(double_double::two_product(e, LN2_HI), double_double::two_product(e, LN2_MID));
  return double_double::add(sum, {e * LN2_LO, 0.0});
}

// e^x = 2^k e^r: x = k ln 2 + r with |r| <= ln 2 / 2 (plus a hair). r is
// formed from the exact x - k ln2_hi down, so its error is a few 2^-106 of
// r itself. Returns e^r and sets exponent to k.
pair exp_of_remainder(double x, int& exponent) {
  double k = std::floor(x * INVERSE_LN2 + 0.5);
  pair k_ln2_hi = double_double::two_product(k, LN2_HI);
  pair r = double_double::add(double_double::two_sum(x, -k_ln2_hi.hi), {-k_ln2_hi.lo, 0.0});
  r = double_double::add(r, double_double::negated(double_double::two_product(k, LN2_MID)));
  r = double_double::add(r, {-k * LN2_LO, 0.0});
  exponent = static_cast<int>(k);
  return exp_near_zero(r);
}

}  // namespace

// lo stays, by more than the error bound, short of half the gap from hi to
// its neighbour on lo's side.
bool rounding_is_decided(pair value) {
  if (value.lo == 0.0) return true;
  double neighbour = std::nextafter(value.hi, value.lo > 0.0 ? INFINITY : -INFINITY);
  double half_gap = std::fabs(neighbour - value.hi) * 0.5;
  return half_gap - std::fabs(value.lo) > std::fabs(value.hi) * FAST_PATH_ERROR;
}

double exp_from_wide(double x) { return wide_real::nearest_double(wide_real::exponential(wide_real::from_double(x))); }

double log_from_wide(double x, double start) { return wide_real::nearest_double(wide_real::logarithm(x, start)); }

pair exp_as_pair(double x) {
  int exponent;
  pair value = exp_of_remainder(x, exponent);
  double scale_first = power_of_two(exponent - exponent / 2), scale_second = power_of_two(exponent / 2);
  return {value.hi * scale_first * scale_second, value.lo * scale_first * scale_second};
}

pair log_as_pair(double x) {
  // x = m 2^e with m in [sqrt(1/2), sqrt(2)), exactly (frexp takes the
  // denormals too).
  int e;
  double m = std::frexp(x, &e);
  if (m < 0x1.6a09e667f3bcdp-1) {
    m *= 2.0;
    --e;
  }
  pair value = log_near_one(m);
  // |e ln 2| >= ln 2 whenever e is not 0, and |ln m| <= ln 2 / 2: no
  // cancellation.
  if (e != 0) value = double_double::add(multiple_of_ln2(e), value);
  return value;
}

double correctly_rounded_exp(double x) {
  if (std::isnan(x)) return x + x;
  if (x == INFINITY) return x;
  if (x > EXP_OVERFLOWS_ABOVE) return raised_overflow();
  if (x < EXP_ZERO_BELOW) return raised_underflow_to_zero();
  if (x == 0.0) return 1.0;
  if (x < EXP_NORMAL_BELOW) return exp_from_wide(x);
  int exponent;
  pair value = exp_of_remainder(x, exponent);
  if (!rounding_is_decided(value)) return exp_from_wide(x);
  // Times 2^k in two exact steps, since 2^1024 has no double; an overflow
  // is raised by the product itself.
  return value.hi * power_of_two(exponent - exponent / 2) * power_of_two(exponent / 2);
}

double correctly_rounded_log(double x) {
  if (std::isnan(x)) return x + x;
  if (x == 0.0) return raised_division_by_zero();
  if (x < 0.0) return raised_invalid(x);
  if (x == INFINITY) return x;
  if (x == 1.0) return 0.0;
  pair value = log_as_pair(x);
  return rounding_is_decided(value) ? value.hi : log_from_wide(x, value.hi);
}

}  // namespace halvorne
