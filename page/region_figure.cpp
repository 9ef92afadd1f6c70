// The confidence region figure: toward each other component, how far the
// region reaches (its half-angle) as a bar, and b's angle toward that
// component as a point; b lies outside the region where a point passes the
// end of its bar.
#include <algorithm>
#include <cmath>

#include "page/figure_parts.h"
#include "page/figures.h"
#include "page/palette.h"

namespace halvorne::page {

namespace {

// Draws one row per other component: a bar from 0 to the region's half-angle, and over it a
// diamond at the size of b's angle. A first pass over the rows finds the names, the axis range and
// whether a poorly separated entry is needed in the legend; margins and total height follow from
// these, and only then is the SVG writer made, since it takes its size at construction. The second
// pass draws the rows against the same ticks.
constexpr double ROW_HEIGHT = 20.0;

}  // namespace

figure region_figure(const region_values& values) {
  figure made;
  made.name = "region";
  made.title = "Confidence region of PC " + std::to_string(values.tested + 1);
  std::vector<std::string> names;
  // Starting at 1 degree keeps the axis from having zero length when there are no rows or every
  // angle is 0.
  double reach = 1.0;
  bool undetermined = false, poor = false;
  for (const region_row& row : values.rows) {
    names.push_back("toward PC " + std::to_string(row.component + 1));
    // b's angle is signed but drawn by its size: with half-angles 12 and 20 and a b angle of -35,
    // the axis has to reach 35.
    reach = std::max(reach, std::fabs(row.b_angle));
    if (row.determined) reach = std::max(reach, row.half_angle);
    undetermined = undetermined || !row.determined;
    // This is the same test as weak in the drawing loop, so the legend names the dashed style
    // exactly when some bar uses it. Change the two together.
    poor = poor || !row.determined || row.half_angle >= values.poor_separation;
  }
  // An undetermined row is drawn as a bar to 90 degrees, so the axis has to extend that far
  // whatever the other rows need.
  if (undetermined) reach = 90.0;
  double left = 8.0 + widest(names, TICK_FONT) + 8.0;
  double right = FIGURE_WIDTH - 14.0;
  axis_ticks ticks = fitted_ticks(0.0, std::min(reach, 90.0), right - left, TICK_FONT, false);

  std::vector<legend_entry> legend = {
      {legend_entry::kind::swatch, palette::sky_blue, marker::circle,
       "half-angle of the " + short_number(100.0 * values.level) + "% region"},
      {legend_entry::kind::point, palette::black, marker::diamond, "b's angle"}};
  if (poor)
    legend.push_back({legend_entry::kind::hatched, palette::vermillion, marker::circle,
                      "poorly separated (" + short_number(values.poor_separation) + "\xC2\xB0 or more)"});
  double legend_top = 6.0;
  // The legend may need more or less height depending on its entries, so it is measured first and
  // the rows start below it.
  double top = legend_top + legend_height(legend, 8.0, FIGURE_WIDTH - 8.0) + 12.0;
  double bottom = top + ROW_HEIGHT * static_cast<double>(values.rows.size()) + 4.0;
  double height = bottom + 1.4 * TICK_FONT + 1.4 * LABEL_FONT + 10.0;

  svg_writer svg(FIGURE_WIDTH, height, "figure-region", made.title);
  draw_legend(svg, legend, 8.0, FIGURE_WIDTH - 8.0, legend_top);
  for (std::size_t i = 0; i < values.rows.size(); ++i) {
    const region_row& row = values.rows[i];
    // The centre of the row: 10 below top for the first, 30 for the second. Bars are 12 high in
    // rows of 20, which leaves 8 between them.
    double y = top + ROW_HEIGHT * (static_cast<double>(i) + 0.5);
    svg.text(left - 8.0, y + 0.35 * TICK_FONT, names[i], TICK_FONT, anchor::end);
    svg.open_group({{"class", "mark"}, {"data-component", std::to_string(row.component + 1)},
                    {"data-determined", row.determined ? "yes" : "no"}});
    // half_angle is read only for determined rows; the others take the fixed 90.
    double end = position_on(ticks, row.determined ? row.half_angle : 90.0, left, right);
    // The limit itself counts as poor: with poor_separation at 45, a half-angle of 45 gets the
    // dashed bar and 44.9 the plain one.
    bool weak = !row.determined || row.half_angle >= values.poor_separation;
    if (weak)
      svg.rect(left, y - 6, end - left, 12,
               {{"fill", "#F6D5BF"}, {"stroke", palette::vermillion}, {"stroke-dasharray", "3 2"}});
    else
      svg.rect(left, y - 6, end - left, 12, {{"fill", palette::sky_blue}});
    // Drawn after the bar because SVG paints in document order; the other way round the bar would
    // cover the point.
    draw_marker(svg, marker::diamond, position_on(ticks, std::fabs(row.b_angle), left, right), y, 10,
                palette::black);
    svg.close_group();
    ++made.marks;
  }
  draw_horizontal_axis(svg, ticks, left, right, bottom, top - 4.0, "angle (degrees)");
  made.svg = svg.finished();

  made.caption = "The " + short_number(100.0 * values.level) + "% confidence region of the "
                 "population's PC " + std::to_string(values.tested + 1) + ": each bar is how far it "
                 "reaches toward another component, each point the size of b's angle toward that component "
                 "(b is " + short_number(values.b_angle) + "\xC2\xB0 from PC " +
                 std::to_string(values.tested + 1) + " in all). Where a point passes the end of its "
                 "bar, b lies outside the region; as the deviations toward the components add up, "
                 "b can lie outside it with every point inside its bar.";
  if (undetermined)
    made.caption += " A bar to 90\xC2\xB0 marks a direction in which the region is not determined.";
  return made;
}

}  // namespace halvorne::page
