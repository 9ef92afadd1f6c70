// The scree figure: the eigenvalues of S as bars on a logarithmic scale,
// each with its share of the variance, the tested component singled out and
// the ratios to its neighbours above the plot.
#include <algorithm>
#include <cmath>

#include "page/figure_parts.h"
#include "page/figures.h"
#include "page/palette.h"

namespace halvorne::page {

namespace {

// Lays the figure out from the top down: ratio notes, legend, plot, component numbers and axis
// title within a fixed height, so more notes leave a shorter plot. The vertical ticks are chosen
// from the plot's height first, because the left margin depends on how wide their labels are. Bars
// then share the remaining width in equal slots, and the slot width decides which shares and
// component numbers are written. The eigenvalues must come largest first, and tested must be a
// valid index into them.
constexpr double HEIGHT = 320.0;

// One decimal from 1% on ("93.6%", "1.0%"), two below ("0.77%").
std::string share_text(double value, double total) {
  // The number of decimals goes by the unrounded percentage: 2 of 200 is 1 and gets one decimal,
  // 1.54 of 200 is 0.77 and gets two.
  double percent = 100.0 * value / total;
  return tick_label(percent, percent >= 1.0 ? 1 : 2) + "%";
}

// The neighbours' ratios, one line each: "l1 / l2 = 49.4".
std::vector<std::string> separation_lines(const scree_values& values) {
  std::vector<std::string> lines;
  int k = values.tested;
  int p = static_cast<int>(values.eigenvalues.size());
  for (int j : {k - 1, k + 1}) {
    // The first and last components have one neighbour, so they give one line; a single eigenvalue
    // gives none.
    if (j < 0 || j >= p) continue;
    // In descending order the lower index holds the larger eigenvalue, so the ratio is at least 1
    // on either side: with 98.8 and 2 the line reads 49.4 times apart.
    int larger = std::min(j, k), smaller = std::max(j, k);
    lines.push_back("PC " + std::to_string(larger + 1) + " / PC " + std::to_string(smaller + 1) +
                    ": eigenvalues " +
                    short_number(values.eigenvalues[static_cast<std::size_t>(larger)] /
                                 values.eigenvalues[static_cast<std::size_t>(smaller)]) +
                    " times apart");
  }
  return lines;
}

// Every how many components a number fits under the bars: 1, 2, 5, 10, ...
int label_every(int p, double slot, const std::string& widest_label) {
  // Half a font size is added as the gap between adjacent numbers.
  double needed = estimated_text_width(widest_label, TICK_FONT) + 0.5 * TICK_FONT;
  // Takes the first step whose slots together hold a label: slots of 4 and a needed width of 20
  // give 5. A step of p or more is accepted regardless of width, as hardly any numbers are then
  // left to collide.
  for (int every : {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000})
    if (slot * every >= needed || every >= p) return every;
  // Reached only with more than 10000 components whose slots are too narrow for every step in the
  // list.
  return p;
}

}  // namespace

figure scree_figure(const scree_values& values) {
  const std::vector<double>& eigenvalues = values.eigenvalues;
  int p = static_cast<int>(eigenvalues.size());
  double total = 0.0, largest = 0.0, smallest = HUGE_VAL;
  for (double value : eigenvalues) {
    total += value;
    largest = std::max(largest, value);
    // Zero and negative eigenvalues have no logarithm, so they don't count towards the lower end
    // of the axis.
    if (value > 0.0) smallest = std::min(smallest, value);
  }
  // Without a positive eigenvalue both ends fall back to 1, so log_ticks still receives a positive
  // range, 1 to 2.
  if (!(smallest < HUGE_VAL)) smallest = largest > 0.0 ? largest : 1.0;
  if (!(largest > 0.0)) largest = 1.0;

  figure made;
  made.name = "scree";
  made.title = "Eigenvalues of S";
  svg_writer svg(FIGURE_WIDTH, HEIGHT, "figure-scree", made.title);

  std::vector<std::string> notes = separation_lines(values);
  double y = 4.0;
  for (const std::string& note : notes) {
    y += 1.4 * TICK_FONT;
    svg.text(FIGURE_WIDTH - 8, y, note, TICK_FONT, anchor::end, {{"class", "note"}});
  }
  double legend_top = y + 6.0;
  double top = legend_top + 1.5 * TICK_FONT + 2.2 * LABEL_FONT;
  double bottom = HEIGHT - 2.6 * LABEL_FONT - 6.0;
  // Doubling the largest value leaves headroom above the tallest bar for its share label.
  axis_ticks ticks = log_ticks(smallest, 2.0 * largest, bottom - top, TICK_FONT);
  double left = 10.0 + widest(ticks.labels, TICK_FONT) + 8.0;
  double right = FIGURE_WIDTH - 8.0;

  draw_legend(svg,
              {{legend_entry::kind::swatch, palette::vermillion, marker::circle,
                "tested: PC " + std::to_string(values.tested + 1)},
               {legend_entry::kind::hatched, palette::axis, marker::circle, "other components"}},
              left, right, legend_top);
  draw_vertical_axis(svg, ticks, bottom, top, left, right, "eigenvalue (log scale)", 8.0);

  // The maximum with 1 avoids a division by zero when there are no eigenvalues.
  double slot = (right - left) / std::max(p, 1);
  // A bar takes 70% of its slot, 28 of 40, but never less than 1, so that it stays visible with
  // very many components.
  double bar = std::max(1.0, 0.7 * slot);
  int every = label_every(p, slot, std::to_string(p));
  std::vector<std::string> shares;
  for (double value : eigenvalues) shares.push_back(share_text(value, total));
  // All or none: if the widest share doesn't fit its slot, only the tested component keeps its
  // label, and the caption says so.
  bool shares_fit = widest(shares, TICK_FONT) + 2.0 <= slot;
  for (int i = 0; i < p; ++i) {
    double value = eigenvalues[static_cast<std::size_t>(i)];
    double middle = left + slot * (i + 0.5);
    // y grows downward, so the maximum with top stops a bar from rising above the plot. A value
    // that isn't positive gets a bar of no height.
    double bar_top = value > 0.0 ? std::max(top, position_on(ticks, value, bottom, top)) : bottom;
    bool tested = i == values.tested;
    attributes look = tested ? attributes{{"fill", palette::vermillion}}
                             : attributes{{"fill", palette::muted}, {"stroke", palette::axis},
                                          {"stroke-width", "0.6"}, {"stroke-dasharray", "3 2"}};
    look.push_back({"class", "mark"});
    // Nine digits, so that the mark carries the eigenvalue more finely than the bar's height can
    // show it.
    look.push_back({"data-value", short_number(value, 9)});
    svg.rect(middle - 0.5 * bar, bar_top, bar, bottom - bar_top, look);
    ++made.marks;
    if (shares_fit || tested) {
      // Kept within the plot: a label wider than its slot would reach over
      // the axis's labels.
      const std::string& share = shares[static_cast<std::size_t>(i)];
      double half = 0.5 * estimated_text_width(share, TICK_FONT);
      // With left at 60 and a label 36 wide, a bar centred at 65 has its label moved to 80, just
      // clear of the axis.
      double at = std::clamp(middle, left + half + 2.0, right - half);
      svg.text(at, bar_top - 3.0, share, TICK_FONT, anchor::middle,
               {{"class", tested ? "share tested" : "share"}});
    }
    // Number 1 is written whatever the step: a step of 5 gives 1, 5, 10, 15.
    if ((i + 1) % every == 0 || i == 0)
      svg.text(middle, bottom + 1.4 * TICK_FONT, std::to_string(i + 1), TICK_FONT, anchor::middle,
               {{"fill", palette::axis}});
  }
  svg.line(left, bottom, right, bottom, {{"stroke", palette::axis}});
  svg.text(0.5 * (left + right), bottom + 1.4 * TICK_FONT + 1.4 * LABEL_FONT,
           "principal component", LABEL_FONT, anchor::middle);
  made.svg = svg.finished();

  made.caption = "The eigenvalues of S, largest first, on a logarithmic scale, with the share of "
                 "the total variance of each";
  made.caption += shares_fit ? "" : " (shown for the tested component)";
  made.caption += ". The tested component, PC " + std::to_string(values.tested + 1) +
                  ", is the one whose eigenvector is nearest b. The further its eigenvalue is from "
                  "its neighbours', the better its direction is determined by the sample.";
  return made;
}

}  // namespace halvorne::page
