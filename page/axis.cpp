// Round ticks and the positions of values on linear and logarithmic axes.
#include "page/axis.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "page/svg.h"

namespace halvorne::page {

namespace {

// 10^e exactly for 0 <= e <= 22.
double power_of_ten(int e) {
  double value = 1.0;
  for (int i = 0; i < e; ++i) value *= 10.0;
  return value;
}

// The nearest double to multiple x mantissa x 10^exponent.
double decimal_value(long long multiple, int mantissa, int exponent) {
  // A negative exponent divides by the exact 10^-exponent instead of multiplying by an inexact
  // fraction, so the result is rounded once while whole is exact: 3 x 10^-1 is 3 / 10, the double
  // that the literal 0.3 gives, where 3 * 0.1 is one unit higher.
  double whole = static_cast<double>(multiple * mantissa);
  return exponent >= 0 ? whole * power_of_ten(exponent) : whole / power_of_ten(-exponent);
}

std::string exponent_label(int mantissa, int exponent) {
  return std::to_string(mantissa) + "e" + std::to_string(exponent);
}

}  // namespace

std::string tick_label(double value, int decimals) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  // A small negative value can round to zeros but keep its sign: -0.004 with 2 decimals prints
  // "-0.00", which holds nothing but '-', '0' and '.', and so becomes "0.00".
  if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-') text.erase(0, 1);
  return text;
}

axis_ticks round_ticks(double low, double high, int most) {
  // Two ticks cannot cover a range about 0 (it needs -step, 0, step).
  most = std::max(most, 3);
  if (!(high > low)) {
    // A tenth of the magnitude on each side (50 becomes 45 to 55); 0 has no magnitude to scale, so
    // it takes 1.
    double widen = low == 0.0 ? 1.0 : std::fabs(low) * 0.1;
    low -= widen;
    high += widen;
  }
  double span = high - low;
  // At most most ticks leave most - 1 gaps, so a step that fits exceeds span / most. Starting a
  // decade below that quotient cannot skip the smallest fitting step, and the search only goes up
  // from here.
  int exponent = static_cast<int>(std::floor(std::log10(span / most))) - 1;
  // power_of_ten is exact only up to 22, in either direction.
  exponent = std::max(exponent, -22);
  for (;; ++exponent) {
    if (exponent > 22) {  // beyond the decimal steps held exactly: the range itself
      axis_ticks ticks;
      ticks.values = {low, high};
      ticks.labels = {tick_label(low, 0), tick_label(high, 0)};
      ticks.low = low;
      ticks.high = high;
      return ticks;
    }
    for (int mantissa : {1, 2, 5}) {
      double step = decimal_value(1, mantissa, exponent);
      // Multiples beyond 2^53 are not told apart (nor held in a long long).
      if (std::fabs(low / step) > 0x1p53 || std::fabs(high / step) > 0x1p53) continue;
      // Candidate ends in multiples of the step. The checks below compare the ticks' actual values
      // with the range: 0.3 / 0.1 comes out just under 3, so floor gives 2, and since 3 / 10 <=
      // low, first moves up to 3 and no needless tick is added.
      auto first = static_cast<long long>(std::floor(low / step));
      auto last = static_cast<long long>(std::ceil(high / step));
      // floor and ceil of a quotient that rounded across an integer.
      if (decimal_value(first + 1, mantissa, exponent) <= low) ++first;
      if (decimal_value(first, mantissa, exponent) > low) --first;
      if (decimal_value(last - 1, mantissa, exponent) >= high) --last;
      if (decimal_value(last, mantissa, exponent) < high) ++last;
      // Steps are tried in increasing order, so the first one that passes is the smallest. For 3
      // to 97 with most = 11, step 5 needs 21 ticks (0 to 100) and step 10 needs 11, which is
      // taken.
      if (last - first + 1 > most) continue;
      axis_ticks ticks;
      int decimals = std::max(0, -exponent);
      for (long long i = first; i <= last; ++i) {
        double value = decimal_value(i, mantissa, exponent);
        ticks.values.push_back(value);
        ticks.labels.push_back(tick_label(value, decimals));
      }
      ticks.low = ticks.values.front();
      ticks.high = ticks.values.back();
      return ticks;
    }
  }
}

namespace {

// Checks each pair of neighbours. Stacked labels need 1.5 font sizes between ticks; side by side,
// half of each label's width plus the gap, as for labels centred on their ticks.
bool labels_fit(const axis_ticks& ticks, double length, double font_size, bool one_above_the_other) {
  if (ticks.values.size() < 2) return true;
  double gap = 0.5 * font_size;
  double needed = font_size + gap;
  double span = std::log10(ticks.high / ticks.low);
  for (std::size_t i = 1; i < ticks.values.size(); ++i) {
    double apart;
    if (ticks.logarithmic)
      apart = length * std::log10(ticks.values[i] / ticks.values[i - 1]) / span;
    else
      apart = length * (ticks.values[i] - ticks.values[i - 1]) / (ticks.high - ticks.low);
    if (!one_above_the_other)
      needed = 0.5 * (estimated_text_width(ticks.labels[i], font_size) +
                      estimated_text_width(ticks.labels[i - 1], font_size)) + gap;
    if (apart < needed) return false;
  }
  return true;
}

}  // namespace

axis_ticks fitted_ticks(double low, double high, double length, double font_size,
                        bool one_above_the_other) {
  axis_ticks ticks;
  // After the last pass ticks holds the result for most = 3, whose ends the fallback below keeps.
  for (int most = 11; most >= 3; --most) {
    ticks = round_ticks(low, high, most);
    if (labels_fit(ticks, length, font_size, one_above_the_other)) return ticks;
  }
  // Not even three fit: the ends alone.
  ticks.values = {ticks.values.front(), ticks.values.back()};
  ticks.labels = {ticks.labels.front(), ticks.labels.back()};
  return ticks;
}

axis_ticks log_ticks(double low, double high, double length, double font_size) {
  int first = static_cast<int>(std::floor(std::log10(low)));
  int last = static_cast<int>(std::ceil(std::log10(high)));
  // A range that is a single power of ten, such as 100 to 100, would otherwise have no length to
  // divide by.
  if (last <= first) last = first + 1;
  auto label = [](int mantissa, int exponent) {
    if (exponent < -5 || exponent > 6) return exponent_label(mantissa, exponent);
    return tick_label(decimal_value(1, mantissa, exponent), std::max(0, -exponent));
  };
  auto build = [&](bool between) {
    axis_ticks ticks;
    ticks.logarithmic = true;
    for (int e = first; e <= last; ++e)
      for (int mantissa : {1, 2, 5}) {
        // The last decade gives only its power, so that the axis ends on it: 3 to 40 gives 1, 2,
        // 5, 10, 20, 50, 100.
        if (mantissa != 1 && (!between || e == last)) continue;
        ticks.values.push_back(decimal_value(1, mantissa, e));
        ticks.labels.push_back(label(mantissa, e));
      }
    ticks.low = ticks.values.front();
    ticks.high = ticks.values.back();
    return ticks;
  };
  axis_ticks between = build(true);
  if (labels_fit(between, length, font_size, true)) return between;
  return build(false);
}

// Interpolates between from and to, which may run either way: on a logarithmic axis of 1 to 100
// drawn from 300 to 100, the value 10 lands at 200. Values without a logarithm (0 or below) go one
// whole axis length before from, here 500.
double position_on(const axis_ticks& ticks, double value, double from, double to) {
  double share;
  if (ticks.logarithmic)
    share = value > 0.0 ? std::log10(value / ticks.low) / std::log10(ticks.high / ticks.low) : -1.0;
  else
    share = (value - ticks.low) / (ticks.high - ticks.low);
  return from + share * (to - from);
}

}  // namespace halvorne::page
