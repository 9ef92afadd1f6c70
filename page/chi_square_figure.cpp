// The chi-square figure: the large-sample density of the statistic under
// the hypothesis, the bootstrap replicates' histogram over it on the same
// (density) scale, and the observed statistic and the critical value.
#include <algorithm>
#include <cmath>

#include "page/figure_parts.h"
#include "page/figures.h"
#include "page/palette.h"

namespace halvorne::page {

namespace {

// Builds one SVG plot from the observed statistic, the critical value and the bootstrap
// replicates, if there are some. The steps form a chain: the statistics set the reach of the x
// axis, that axis sets the bin width, bars and curve together set the peak, the peak sets the y
// axis, and the width of its labels fixes the plot's left edge. Drawing starts only then, the
// histogram first so that the curve and the two vertical lines lie over it.
constexpr double HEIGHT = 320.0;
constexpr int CURVE_POINTS = 160;
constexpr int MOST_BINS = 40;

// The natural logarithm of Gamma(df / 2), from Gamma(1) = 1 and
// Gamma(1/2) = sqrt(pi) by Gamma(a + 1) = a Gamma(a).
double log_gamma_of_half(int df) {
  // Since a and df / 2 differ by whole numbers, the margin of 0.5 ends the loop without testing
  // doubles for equality. For df = 5 it adds log 0.5 and log 1.5 to 0.5 log pi, giving log
  // Gamma(2.5); for df = 1 or 2 it adds nothing.
  double a = df % 2 == 0 ? 1.0 : 0.5;
  double value = df % 2 == 0 ? 0.0 : 0.5 * std::log(M_PI);
  for (; a + 0.5 < 0.5 * df; a += 1.0) value += std::log(a);
  return value;
}

// The value below which the share q of the sorted values lies.
double quantile_of_sorted(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0.0;
  // The cast rounds down and nothing is interpolated: with 1000 values and q = 0.995 the position
  // is 994.005, so sorted[994] is returned. q must lie in 0 to 1 to stay inside the vector.
  auto at = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1));
  return sorted[at];
}

}  // namespace

double chi_square_density(double x, int df) {
  if (x < 0.0 || df < 1) return 0.0;
  double half = 0.5 * df;
  // Zero is settled before the formula, because log(0) is minus infinity and for df = 2 its factor
  // half - 1 is zero, which would give NaN. For df = 1 the result is infinite, and callers have to
  // allow for that.
  if (x == 0.0) return df == 2 ? 0.5 : (df == 1 ? HUGE_VAL : 0.0);
  return std::exp((half - 1.0) * std::log(x) - 0.5 * x - half * std::log(2.0) -
                  log_gamma_of_half(df));
}

figure chi_square_figure(const chi_square_values& values) {
  figure made;
  made.name = "chi_square";
  made.title = "The statistic against chi-square with " + std::to_string(values.df) +
               " degrees of freedom";
  std::vector<double> sorted;
  // Non-finite replicates go before the sort, since NaN breaks the ordering std::sort relies on;
  // the bar heights and the caption count only what is left.
  for (double value : values.replicates)
    if (std::isfinite(value)) sorted.push_back(value);
  std::sort(sorted.begin(), sorted.end());

  // The plot reaches past the critical value and the bulk of the replicates;
  // an observed statistic far beyond them is drawn at the right end.
  double typical = std::max({values.critical, quantile_of_sorted(sorted, 0.995),
                             static_cast<double>(values.df) + 4.0 * std::sqrt(2.0 * values.df)});
  // With df = 5, a critical value of 11.07 and no replicates, typical is 5 + 4 sqrt(10) = 17.65.
  // An observed 30 stretches the reach from 22.06 to 32.4; an observed 50 exceeds 2.5 times
  // typical, 44.1, so the reach returns to 22.06.
  double reach = std::max(1.25 * typical, 1.08 * values.observed);
  bool observed_beyond = values.observed > 2.5 * typical;
  if (observed_beyond) reach = 1.25 * typical;

  std::vector<legend_entry> legend = {
      {legend_entry::kind::line, palette::blue, marker::circle,
       "chi-square, " + std::to_string(values.df) + " df"},
      {legend_entry::kind::line, palette::vermillion, marker::circle, "observed"},
      {legend_entry::kind::dashed, palette::black, marker::circle,
       "critical at " + short_number(100.0 * values.level) + "%"}};
  if (!sorted.empty())
    legend.push_back({legend_entry::kind::swatch, palette::muted, marker::circle, "bootstrap"});
  double legend_top = 6.0;
  // The three label heights, 39 units, hold the two value labels even when one is stacked above
  // the other.
  double top = legend_top + legend_height(legend, 8.0, FIGURE_WIDTH - 8.0) + 3.0 * LABEL_FONT;
  double bottom = HEIGHT - 2.6 * LABEL_FONT - 6.0;
  axis_ticks x_ticks = fitted_ticks(0.0, reach, FIGURE_WIDTH - 80.0, TICK_FONT, false);

  // The histogram: bins of a round width, the last one taking every value
  // beyond the axis.
  axis_ticks bin_grid = round_ticks(0.0, x_ticks.high, MOST_BINS);
  double bin = bin_grid.values[1] - bin_grid.values[0];
  std::size_t bins = bin_grid.values.size() - 1;
  std::vector<long long> counts(bins, 0);
  for (double value : sorted) {
    auto at = static_cast<std::size_t>(std::max(0.0, std::floor(value / bin)));
    counts[std::min(at, bins - 1)]++;
  }
  double peak = 0.0;
  // Starts at 1 because the density at zero is infinite for df = 1.
  for (int i = 1; i <= CURVE_POINTS; ++i)
    peak = std::max(peak, chi_square_density(x_ticks.high * i / CURVE_POINTS, values.df));
  // A bar's area is its share of the replicates: 60 of 1000 in a bin 0.5 wide stand 0.12 high.
  for (long long count : counts)
    if (!sorted.empty())
      peak = std::max(peak, static_cast<double>(count) / (static_cast<double>(sorted.size()) * bin));
  // For df = 1 the curve climbs without bound near zero, so the scale is capped here, and taller
  // bars and curve points are cut off at the plot's top by the std::max(top, ...) calls below.
  if (values.df <= 2) peak = std::min(peak, 0.6);

  axis_ticks y_ticks = fitted_ticks(0.0, 1.05 * peak, bottom - top, TICK_FONT, true);
  double left = 10.0 + widest(y_ticks.labels, TICK_FONT) + 8.0;
  double right = FIGURE_WIDTH - 14.0;
  svg_writer svg(FIGURE_WIDTH, HEIGHT, "figure-chi-square", made.title);
  draw_legend(svg, legend, 8.0, FIGURE_WIDTH - 8.0, legend_top);
  draw_vertical_axis(svg, y_ticks, bottom, top, left, right, "", 8.0);

  if (!sorted.empty()) {
    svg.open_group({{"class", "histogram"}, {"data-replicates", std::to_string(sorted.size())}});
    for (std::size_t i = 0; i < bins; ++i) {
      if (counts[i] == 0) continue;
      double height_of = static_cast<double>(counts[i]) / (static_cast<double>(sorted.size()) * bin);
      double y = std::max(top, position_on(y_ticks, height_of, bottom, top));
      double x0 = position_on(x_ticks, bin_grid.values[i], left, right);
      double x1 = position_on(x_ticks, bin_grid.values[i + 1], left, right);
      svg.rect(x0, y, x1 - x0, bottom - y,
               {{"fill", palette::muted}, {"stroke", "#FFFFFF"}, {"stroke-width", "0.5"},
                {"class", "mark bin"}, {"data-count", std::to_string(counts[i])}});
      ++made.marks;
    }
    svg.close_group();
  }

  std::vector<std::pair<double, double>> curve;
  for (int i = 0; i <= CURVE_POINTS; ++i) {
    double x = x_ticks.high * i / CURVE_POINTS;
    double density = chi_square_density(x, values.df);
    double y = std::isfinite(density) ? position_on(y_ticks, density, bottom, top) : top;
    curve.push_back({position_on(x_ticks, x, left, right), std::max(top, y)});
  }
  svg.polyline(curve, {{"stroke", palette::blue}, {"stroke-width", "2"}, {"class", "mark density"}});
  ++made.marks;

  double x_critical = position_on(x_ticks, values.critical, left, right);
  svg.line(x_critical, top, x_critical, bottom,
           {{"stroke", palette::black}, {"stroke-width", "1.5"}, {"stroke-dasharray", "5 3"},
            {"class", "mark critical"}, {"data-value", short_number(values.critical, 9)}});
  ++made.marks;
  // At the right edge the line no longer shows the value's position, but data-value still carries
  // the statistic itself.
  double x_observed =
      observed_beyond ? right : position_on(x_ticks, values.observed, left, right);
  svg.line(x_observed, top, x_observed, bottom,
           {{"stroke", palette::vermillion}, {"stroke-width", "2.5"}, {"class", "mark observed"},
            {"data-value", short_number(values.observed, 9)}});
  ++made.marks;

  // The two values' labels above the plot, kept apart.
  std::string observed_text = (observed_beyond ? "observed " : "") + short_number(values.observed, 4) +
                              (observed_beyond ? " \xE2\x86\x92" : "");
  std::string critical_text = short_number(values.critical, 4);
  double label_y = top - 0.5 * LABEL_FONT;
  double observed_width = estimated_text_width(observed_text, TICK_FONT);
  double critical_width = estimated_text_width(critical_text, TICK_FONT);
  // std::clamp needs its lower bound not above its upper one, so a label must be narrower than the
  // plot.
  double observed_at = std::clamp(x_observed, left + 0.5 * observed_width, right - 0.5 * observed_width);
  double critical_at = std::clamp(x_critical, left + 0.5 * critical_width, right - 0.5 * critical_width);
  double apart = 0.5 * (observed_width + critical_width) + 6.0;
  double critical_y = label_y;
  // Labels 40 and 30 units wide need centres 41 apart; closer than that, the critical one moves up
  // by 15.6 units.
  if (std::fabs(observed_at - critical_at) < apart) critical_y = label_y - 1.3 * TICK_FONT;
  svg.text(observed_at, label_y, observed_text, TICK_FONT, anchor::middle,
           {{"fill", palette::vermillion}, {"font-weight", "bold"}});
  svg.text(critical_at, critical_y, critical_text, TICK_FONT, anchor::middle);

  // Passing bottom as grid_top as well leaves out the vertical grid lines.
  draw_horizontal_axis(svg, x_ticks, left, right, bottom, bottom, "statistic");
  made.svg = svg.finished();

  made.caption = "The density of chi-square with " + std::to_string(values.df) +
                 " degrees of freedom (the vertical axis), the statistic's large-sample distribution when b is the "
                 "population's component";
  made.caption += sorted.empty()
      ? ". "
      : ", and the histogram of " + std::to_string(sorted.size()) +
            " bootstrap statistics drawn from a population in which it is (its small-sample "
            "distribution). ";
  made.caption += "The observed statistic beyond the dashed critical value rejects b at the " +
                  short_number(100.0 * (1.0 - values.level)) + "% level";
  made.caption += sorted.empty() ? "." : "; where the histogram lies right of the curve, the "
                                         "large-sample probability is too small.";
  return made;
}

}  // namespace halvorne::page
