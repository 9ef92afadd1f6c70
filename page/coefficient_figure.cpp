// The coefficients figure: per variable, the coefficient with its interval
// against the value that means "as b" (the line of isometry, 1, for the
// isometric b), coloured and shaped by its mark; and the same drawn in one
// panel per group on one scale.
#include <algorithm>
#include <cmath>

#include "page/figure_parts.h"
#include "page/figures.h"
#include "page/palette.h"

namespace halvorne::page {

namespace {

// Draws each variable as a row holding its name, its interval and a marker at the estimate, either
// in a single panel or in one panel per group. Both entry points first measure everything, the
// widest name, the range of values and the total height, because the SVG writer is given its size
// before anything is drawn. Both then pass the ticks to draw_panel, which does the drawing and
// counts the marks. The heights they reserve repeat draw_panel's own spacing, so a change to one
// has to be made in the other.
constexpr double ROW_HEIGHT = 22.0;
constexpr std::size_t LONGEST_NAME = 24;  // characters shown of a variable's name

// Panel and legend both take their look from here, so a mark has the same colour and shape in
// each.
struct mark_look {
  const char* colour;
  marker shape;
  const char* meaning;
};

mark_look look_of(char mark) {
  if (mark == '+') return {palette::vermillion, marker::up, "+ above"};
  if (mark == '-') return {palette::blue, marker::down, "\xE2\x88\x92 below"};
  // Any character other than + and - gets the look of an interval that covers the reference.
  return {palette::black, marker::circle, "= covers"};
}

// A name longer than LONGEST_NAME bytes keeps its start and its end, where
// names of one family (humerus_left, humerus_right) differ, around an
// ellipsis.
std::string shown_name(const std::string& name) {
  if (name.size() <= LONGEST_NAME) return name;
  // In UTF-8 the bytes after a character's first have the form 10xxxxxx. Cutting in front of one
  // would split the character and leave invalid text in the SVG.
  auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80; };
  // The head moves back and the tail moves forward to a character's start, so both parts can only
  // get shorter. A 30-byte ASCII name keeps bytes 0 to 10 and 18 to 29, which with the ellipsis
  // makes 24 characters.
  std::size_t head = LONGEST_NAME / 2 - 1;
  while (head > 0 && continuation(head)) --head;
  std::size_t tail = name.size() - LONGEST_NAME / 2;
  while (tail < name.size() && continuation(tail)) ++tail;
  return name.substr(0, head) + "\xE2\x80\xA6" + name.substr(tail);
}

// True promises at least one row, so callers may then read rows.front(). The comparison is exact,
// and a NaN reference makes it false, since NaN differs from itself.
bool common_reference(const coefficient_values& values) {
  for (const coefficient_row& row : values.rows)
    if (row.reference != values.rows.front().reference) return false;
  return !values.rows.empty();
}

// Starts inverted, so the first finite value sets both ends. A range that is still inverted after
// widen met no finite value.
struct value_range {
  double low = HUGE_VAL;
  double high = -HUGE_VAL;
};

// Only widens, so calling it for one panel after another collects a common scale. The reference is
// included to keep its line on the axis even when no interval comes near it.
void widen(value_range& range, const coefficient_values& values) {
  for (const coefficient_row& row : values.rows)
    for (double value : {row.low, row.high, row.estimate, row.reference})
      if (std::isfinite(value)) {
        range.low = std::min(range.low, value);
        range.high = std::max(range.high, value);
      }
}

// Measures the shortened names, the same text that draw_panel writes.
double names_width(const coefficient_values& values) {
  std::vector<std::string> names;
  for (const coefficient_row& row : values.rows) names.push_back(shown_name(row.name));
  return widest(names, TICK_FONT);
}

std::vector<legend_entry> mark_legend(const coefficient_values& values) {
  // With one shared reference the legend reads like "+ above 1"; with differing ones, or no rows,
  // it reads "+ above b".
  std::string what = common_reference(values) ? short_number(values.rows.front().reference) : "b";
  std::vector<legend_entry> entries;
  for (char mark : {'+', '-', '='}) {
    mark_look look = look_of(mark);
    entries.push_back({legend_entry::kind::point, look.colour, look.shape,
                       std::string(look.meaning) + " " + what});
  }
  return entries;
}

// One panel: the rows from top, the reference line, the axis at the bottom;
// returns the y under the axis labels.
double draw_panel(svg_writer& svg, const coefficient_values& values, const axis_ticks& ticks,
                  double left, double right, double top, const std::string& axis_label,
                  figure& made) {
  double bottom = top + ROW_HEIGHT * static_cast<double>(values.rows.size()) + 6.0;
  bool one_line = common_reference(values);
  // The shared line is drawn before the rows, so intervals and markers lie over it.
  if (one_line) {
    double x = position_on(ticks, values.rows.front().reference, left, right);
    svg.line(x, top - 4.0, x, bottom, {{"stroke", palette::axis}, {"stroke-dasharray", "5 3"}});
  }
  for (std::size_t i = 0; i < values.rows.size(); ++i) {
    const coefficient_row& row = values.rows[i];
    mark_look look = look_of(row.mark);
    // The middle of the row: 11 units under top for the first, 55 for the third.
    double y = top + ROW_HEIGHT * (static_cast<double>(i) + 0.5);
    svg.text(left - 8.0, y + 0.35 * TICK_FONT, shown_name(row.name), TICK_FONT, anchor::end);
    // Only the group carries the class mark, not the lines and marker inside it, so a row counts
    // once. data-name keeps the full name where the label may be shortened.
    svg.open_group({{"class", "mark"}, {"data-name", row.name}, {"data-mark", std::string(1, row.mark)},
                    {"data-estimate", short_number(row.estimate, 9)}});
    double x_low = position_on(ticks, row.low, left, right);
    double x_high = position_on(ticks, row.high, left, right);
    svg.line(x_low, y, x_high, y, {{"stroke", look.colour}, {"stroke-width", "2"}});
    svg.line(x_low, y - 4, x_low, y + 4, {{"stroke", look.colour}, {"stroke-width", "1.5"}});
    svg.line(x_high, y - 4, x_high, y + 4, {{"stroke", look.colour}, {"stroke-width", "1.5"}});
    // Without a shared reference, each row gets a short dashed stroke at its own value.
    if (!one_line) {
      double x = position_on(ticks, row.reference, left, right);
      svg.line(x, y - 7, x, y + 7, {{"stroke", palette::axis}, {"stroke-dasharray", "2 2"}});
    }
    draw_marker(svg, look.shape, position_on(ticks, row.estimate, left, right), y, 10, look.colour);
    svg.close_group();
    ++made.marks;
  }
  draw_horizontal_axis(svg, ticks, left, right, bottom, top - 4.0, axis_label);
  // The result is 22.8 units under bottom without an axis label and 41 with one.
  return bottom + 1.4 * TICK_FONT + (axis_label.empty() ? 6.0 : 1.4 * LABEL_FONT + 6.0);
}

std::string axis_label_of(const coefficient_values& values) {
  return values.quantity + " of PC " + std::to_string(values.tested + 1) + ", " +
         short_number(100.0 * values.level) + "% interval";
}

}  // namespace

figure coefficient_figure(const coefficient_values& values) {
  figure made;
  made.name = "coefficients";
  made.title = "Coefficients of PC " + std::to_string(values.tested + 1) + " per variable";
  double left = 8.0 + std::max(names_width(values), 30.0) + 8.0;
  double right = FIGURE_WIDTH - 14.0;
  std::vector<legend_entry> legend = mark_legend(values);
  double legend_top = 6.0;
  double top = legend_top + legend_height(legend, 8.0, FIGURE_WIDTH - 8.0) + 14.0;
  // Mirrors draw_panel: for 6 rows the image goes on 132 + 6 + 35 + 10 = 183 units below top.
  double height = top + ROW_HEIGHT * static_cast<double>(values.rows.size()) + 6.0 +
                  1.4 * TICK_FONT + 1.4 * LABEL_FONT + 10.0;
  value_range range;
  widen(range, values);
  axis_ticks ticks = fitted_ticks(range.low, range.high, right - left, TICK_FONT, false);

  svg_writer svg(FIGURE_WIDTH, height, "figure-coefficients", made.title);
  draw_legend(svg, legend, 8.0, FIGURE_WIDTH - 8.0, legend_top);
  draw_panel(svg, values, ticks, left, right, top, axis_label_of(values), made);
  made.svg = svg.finished();

  // The text on isometry appears only when every row has exactly 1 as its reference.
  bool isometric = common_reference(values) && values.rows.front().reference == 1.0;
  made.caption = "Each variable's " + values.quantity + " in PC " + std::to_string(values.tested + 1) +
                 " with its " + short_number(100.0 * values.level) + "% confidence interval. ";
  made.caption += isometric
      ? "The dashed line at 1 is isometry: a variable above it grows faster than overall size, "
        "one below it slower. "
      : "The dashed marks are the values b states. ";
  made.caption += "An interval wholly above the line is marked +, wholly below \xE2\x88\x92, and one "
                  "that covers it =.";
  return made;
}

figure group_figure(const std::vector<group_panel>& panels) {
  figure made;
  made.name = "groups";
  made.title = "Coefficients per group and pooled";
  value_range range;
  double names = 30.0;
  // The first pass over the panels finds one range and one name column for all of them, so that
  // equal values stand at the same x in each.
  for (const group_panel& panel : panels) {
    widen(range, panel.coefficients);
    names = std::max(names, names_width(panel.coefficients));
  }
  double left = 8.0 + names + 8.0;
  double right = FIGURE_WIDTH - 14.0;
  axis_ticks ticks = fitted_ticks(range.low, range.high, right - left, TICK_FONT, false);
  // The wording comes from the first panel's references and serves the whole figure; without
  // panels there is no front() to read.
  std::vector<legend_entry> legend =
      panels.empty() ? std::vector<legend_entry>{} : mark_legend(panels.front().coefficients);
  double legend_top = 6.0;
  double panel_heading = 1.6 * LABEL_FONT;
  double height = legend_top + legend_height(legend, 8.0, FIGURE_WIDTH - 8.0) + 8.0;
  // Adds up the same steps the drawing loop takes. A panel of 5 rows that is not the last needs
  // 30.8 + 110 + 6 + 16.8 + 6 + 4 = 173.6 units; the last needs 18.2 more for its axis label.
  for (std::size_t i = 0; i < panels.size(); ++i)
    height += panel_heading + 10.0 + ROW_HEIGHT * static_cast<double>(panels[i].coefficients.rows.size()) +
              6.0 + 1.4 * TICK_FONT + 6.0 + (i + 1 == panels.size() ? 1.4 * LABEL_FONT : 0.0) + 4.0;

  svg_writer svg(FIGURE_WIDTH, height, "figure-groups", made.title);
  double y = legend_top + draw_legend(svg, legend, 8.0, FIGURE_WIDTH - 8.0, legend_top) + 8.0;
  for (std::size_t i = 0; i < panels.size(); ++i) {
    svg.text(8.0, y + LABEL_FONT, panels[i].name, LABEL_FONT, anchor::start,
             {{"font-weight", "bold"}, {"class", "panel-name"}});
    y += panel_heading + 10.0;
    bool last = i + 1 == panels.size();
    y = draw_panel(svg, panels[i].coefficients, ticks, left, right, y,
                   last ? axis_label_of(panels[i].coefficients) : "", made) + 4.0;
  }
  made.svg = svg.finished();
  made.caption = "The coefficients of each group's tested component and of the pooled within-group "
                 "one, on one scale and with the variables in the same order, so that a variable "
                 "can be followed from panel to panel.";
  return made;
}

}  // namespace halvorne::page
