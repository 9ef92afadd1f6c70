// Axes, markers and legends of the figures.
#include "page/figure_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "page/palette.h"

namespace halvorne::page {

// Draws the axes, markers and legends that the figures have in common, and formats their numbers.
// Coordinates are SVG units with y growing downward; position_on turns tick values into them, so
// an axis and the data agree as long as both use the same ticks and ends. A legend is measured and
// drawn from the same row layout, which lets a figure reserve its height before the SVG writer
// exists.
void draw_horizontal_axis(svg_writer& svg, const axis_ticks& ticks, double left, double right,
                          double y, double grid_top, const std::string& label) {
  for (std::size_t i = 0; i < ticks.values.size(); ++i) {
    double x = position_on(ticks, ticks.values[i], left, right);
    if (grid_top < y) svg.line(x, grid_top, x, y, {{"stroke", palette::grid}});
    svg.line(x, y, x, y + 4, {{"stroke", palette::axis}});
    svg.text(x, y + 1.4 * TICK_FONT, ticks.labels[i], TICK_FONT, anchor::middle,
             {{"fill", palette::axis}});
  }
  svg.line(left, y, right, y, {{"stroke", palette::axis}});
  if (!label.empty())
    svg.text(0.5 * (left + right), y + 1.4 * TICK_FONT + 1.4 * LABEL_FONT, label, LABEL_FONT,
             anchor::middle);
}

void draw_vertical_axis(svg_writer& svg, const axis_ticks& ticks, double bottom, double top,
                        double x, double grid_right, const std::string& label, double label_left) {
  for (std::size_t i = 0; i < ticks.values.size(); ++i) {
    // Passing bottom first and top second puts the low end of the ticks at the bottom, although y
    // grows downward.
    double y = position_on(ticks, ticks.values[i], bottom, top);
    if (grid_right > x) svg.line(x, y, grid_right, y, {{"stroke", palette::grid}});
    svg.line(x - 4, y, x, y, {{"stroke", palette::axis}});
    // The baseline lies 0.35 font sizes, 4.2 units, below the tick, which centres the digits on
    // it.
    svg.text(x - 6, y + 0.35 * TICK_FONT, ticks.labels[i], TICK_FONT, anchor::end,
             {{"fill", palette::axis}});
  }
  svg.line(x, bottom, x, top, {{"stroke", palette::axis}});
  if (!label.empty()) svg.text(label_left, top - 0.9 * LABEL_FONT, label, LABEL_FONT, anchor::start);
}

// Works on estimated widths, and gives 0 for an empty list.
double widest(const std::vector<std::string>& labels, double size) {
  double most = 0.0;
  for (const std::string& label : labels) most = std::max(most, estimated_text_width(label, size));
  return most;
}

void draw_marker(svg_writer& svg, marker shape, double x, double y, double size,
                 const std::string& colour, attributes extra) {
  double r = 0.5 * size;
  // extra is the function's own copy, so putting the fill in front leaves the caller's attributes
  // as they were.
  extra.insert(extra.begin(), {"fill", colour});
  switch (shape) {
    // At size 10 the circle has radius 4.25, while an upward triangle reaches 5 above y and 4
    // below it.
    case marker::circle: svg.circle(x, y, 0.85 * r, extra); break;
    case marker::up: svg.polygon({{x, y - r}, {x + r, y + 0.8 * r}, {x - r, y + 0.8 * r}}, extra); break;
    case marker::down: svg.polygon({{x, y + r}, {x + r, y - 0.8 * r}, {x - r, y - 0.8 * r}}, extra); break;
    case marker::diamond: svg.polygon({{x, y - r}, {x + r, y}, {x, y + r}, {x - r, y}}, extra); break;
  }
}

namespace {

constexpr double KEY_WIDTH = 18.0;
constexpr double ENTRY_GAP = 14.0;
// 18 units, for legend rows only; the coefficient panels have a constant of the same name with
// another value in their own file.
constexpr double ROW_HEIGHT = 1.5 * TICK_FONT;

// Must cover exactly what draw_legend puts down for an entry, the key, 5 units of space and the
// text, or the wrapping no longer fits the drawing.
double entry_width(const legend_entry& entry) {
  return KEY_WIDTH + 5.0 + estimated_text_width(entry.text, TICK_FONT);
}

// The row of each entry when they are laid out from left to right.
std::vector<int> legend_rows(const std::vector<legend_entry>& entries, double left, double right) {
  std::vector<int> rows;
  int row = 0;
  double x = left;
  for (const legend_entry& entry : entries) {
    double width = entry_width(entry);
    // The test x > left keeps an entry wider than the whole row from leaving an empty row before
    // it. Between 8 and 432, three entries 150 wide start at 8, 172 and 336; the third would end
    // at 486, so it goes to the next row.
    if (x > left && x + width > right) {
      ++row;
      x = left;
    }
    rows.push_back(row);
    x += width + ENTRY_GAP;
  }
  return rows;
}

void draw_key(svg_writer& svg, const legend_entry& entry, double x, double middle) {
  using kind = legend_entry::kind;
  switch (entry.look) {
    case kind::swatch:
      svg.rect(x, middle - 5, KEY_WIDTH, 10, {{"fill", entry.colour}});
      break;
    case kind::hatched:
      svg.rect(x, middle - 5, KEY_WIDTH, 10,
               {{"fill", "none"}, {"stroke", entry.colour}, {"stroke-dasharray", "3 2"}});
      break;
    case kind::line:
      svg.line(x, middle, x + KEY_WIDTH, middle, {{"stroke", entry.colour}, {"stroke-width", "2"}});
      break;
    case kind::dashed:
      svg.line(x, middle, x + KEY_WIDTH, middle,
               {{"stroke", entry.colour}, {"stroke-width", "2"}, {"stroke-dasharray", "5 3"}});
      break;
    case kind::point:
      // The line through the marker makes the key look like an interval with its estimate.
      svg.line(x, middle, x + KEY_WIDTH, middle, {{"stroke", entry.colour}, {"stroke-width", "2"}});
      draw_marker(svg, entry.shape, x + 0.5 * KEY_WIDTH, middle, 9, entry.colour);
      break;
  }
}

}  // namespace

double legend_height(const std::vector<legend_entry>& entries, double left, double right) {
  // back() on an empty vector is undefined, hence the early return. Row numbers never fall, so the
  // last one gives the count of rows.
  if (entries.empty()) return 0.0;
  return ROW_HEIGHT * (legend_rows(entries, left, right).back() + 1);
}

double draw_legend(svg_writer& svg, const std::vector<legend_entry>& entries, double left,
                   double right, double top) {
  if (entries.empty()) return 0.0;
  std::vector<int> rows = legend_rows(entries, left, right);
  svg.open_group({{"class", "legend"}});
  double x = left;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // x is advanced just as in legend_rows and returns to left where the row number changes; the
    // two must stay in step.
    if (i > 0 && rows[i] != rows[i - 1]) x = left;
    double middle = top + ROW_HEIGHT * rows[i] + 0.5 * ROW_HEIGHT;
    draw_key(svg, entries[i], x, middle);
    svg.text(x + KEY_WIDTH + 5.0, middle + 0.35 * TICK_FONT, entries[i].text, TICK_FONT,
             anchor::start);
    x += entry_width(entries[i]) + ENTRY_GAP;
  }
  svg.close_group();
  return ROW_HEIGHT * (rows.back() + 1);
}

std::string short_number(double value, int digits) {
  char buffer[64];
  // "%g" drops trailing zeros and turns to an exponent when the digits do not suffice: with 3
  // digits, 0.5 stays 0.5 and 12345 becomes 1.23e+04.
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
  std::string text = buffer;
  // Negative zero prints as -0, which would look odd on an axis.
  if (text == "-0") text = "0";
  return text;
}

}  // namespace halvorne::page
