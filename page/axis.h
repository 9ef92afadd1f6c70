// Axes: round tick values (steps of 1, 2 or 5 times a power of ten) over a
// range, as many as fit without their labels touching, on linear and on
// base-10 logarithmic scales, and the mapping from values to positions.
#pragma once

#include <string>
#include <vector>

namespace halvorne::page {

struct axis_ticks {
  double low = 0.0;   // the axis runs from low to high: the outer ticks,
  double high = 1.0;  // round values that cover the range asked for
  bool logarithmic = false;
  std::vector<double> values;       // ascending, low and high included
  std::vector<std::string> labels;  // one per value
};

// At most most ticks (3 when fewer are asked: a range about 0 needs three) at the multiples of the smallest step
// 1, 2 or 5 x 10^k that covers [low, high] with them; labels with the
// decimals the step needs. A range of one value is widened around it.
axis_ticks round_ticks(double low, double high, int most);

// The most ticks (up to 11) over [low, high] whose labels, at font_size px,
// stay at least half a font size apart along an axis of length px: side by
// side (a horizontal axis) or one above the other (a vertical one). Where
// not even three fit, the two ends alone.
axis_ticks fitted_ticks(double low, double high, double length, double font_size,
                        bool one_above_the_other);

// Ticks at the powers of ten covering [low, high] (both above 0), with 2 and
// 5 times each between when they fit one above the other on length px.
axis_ticks log_ticks(double low, double high, double length, double font_size);

// The position of value on an axis drawn from from (at ticks.low) to to (at
// ticks.high); values beyond the ends are placed beyond them.
double position_on(const axis_ticks& ticks, double value, double from, double to);

// A tick label: value with decimals fixed decimals, never "-0".
std::string tick_label(double value, int decimals);

}  // namespace halvorne::page
