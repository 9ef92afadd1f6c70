// The figures: their marks counted, the values they draw, names escaped,
// the chi-square density, and the same bytes on every run.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "fixture.h"
#include "page/figures.h"
#include "page/svg.h"

namespace halvorne::page {
namespace {

int count_of(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Elements whose class list holds "mark".
int marks_in(const std::string& svg) {
  // Matches only where mark comes first in the attribute: "mark bin" counts, "share tested" does
  // not, and neither would a longer word that merely begins with mark.
  std::regex mark_class("class=\"(mark|mark [^\"]*)\"");
  return static_cast<int>(std::distance(std::sregex_iterator(svg.begin(), svg.end(), mark_class),
                                        std::sregex_iterator()));
}

TEST(Figures, MarksCountedAsDrawn) {
  page_document document = fixture::example_document(true);
  struct row { figure made; int wanted; };
  figure chi = chi_square_figure(document.chi_square);
  // The figure chooses its own number of bins, so the expected count is taken from its SVG. The 3
  // added to it below are the marks drawn even without a histogram.
  int bins = count_of(chi.svg, "class=\"mark bin\"");
  // Eight eigenvalues, eight variables, the seven components other than the tested one, and three
  // panels of eight variables each.
  const row rows[] = {
      {scree_figure(document.scree), 8},
      {coefficient_figure(document.coefficients), 8},
      {region_figure(document.region), 7},
      {chi, bins + 3},
      {group_figure(document.group_panels), 24},
  };
  for (const row& r : rows) {
    // The count the figure reports and the elements in its SVG are checked separately, so neither
    // can drift from the other.
    EXPECT_EQ(r.made.marks, r.wanted) << r.made.name;
    EXPECT_EQ(marks_in(r.made.svg), r.wanted) << r.made.name;
  }
  // Without this, a figure with no histogram at all would pass the row above as 0 + 3.
  EXPECT_GT(bins, 5);
}

TEST(ChiSquareFigure, EveryReplicateInABin) {
  // 999 replicates plus the one at 500 make the 1000 expected below; the NaN must appear neither
  // in a bin nor in the stated number of replicates.
  chi_square_values values{7, 21.31, 14.067, 0.95, fixture::seeded_replicates(999, 7)};
  values.replicates.push_back(500.0);  // far beyond the axis: in the last bin
  values.replicates.push_back(NAN);    // not a statistic: left out
  figure made = chi_square_figure(values);
  std::regex count("data-count=\"([0-9]+)\"");
  long long total = 0;
  for (auto it = std::sregex_iterator(made.svg.begin(), made.svg.end(), count); it != std::sregex_iterator(); ++it)
    total += std::stoll((*it)[1]);
  EXPECT_EQ(total, 1000);
  EXPECT_NE(made.svg.find("data-replicates=\"1000\""), std::string::npos);
}

TEST(ChiSquareFigure, WithoutBootstrapNoHistogram) {
  // With no replicates the three other marks remain, and neither the SVG nor the caption may
  // mention what was not drawn.
  figure made = chi_square_figure({3, 2.5, 7.81, 0.95, {}});
  EXPECT_EQ(made.marks, 3);
  EXPECT_EQ(made.svg.find("bin"), std::string::npos);
  EXPECT_EQ(made.caption.find("bootstrap"), std::string::npos);
}

TEST(ChiSquareFigure, FarObservedDrawnAtTheRightEnd) {
  figure made = chi_square_figure({7, 480.0, 14.067, 0.95, {}});
  // The escaped bytes are a right arrow in UTF-8, which shows that the value of 480 lies beyond
  // the end of the axis.
  EXPECT_NE(made.svg.find("observed 480 \xE2\x86\x92"), std::string::npos);
}

TEST(ChiSquareDensity, AgainstIndependentValues) {
  // exp((k/2 - 1) log x - x/2 - (k/2) log 2 - lgamma(k/2)) in Python's math.
  struct row { double x; int df; double wanted; };
  // The last three rows are the edges. At x = 0 the formula's log x is infinite, and with 2
  // degrees of freedom it is multiplied by 0, which gives NaN instead of the density 0.5. Below 0
  // the density is 0.
  const row rows[] = {
      {1, 1, 0.24197072451914325},   {0.5, 3, 0.21969564473386125}, {5, 7, 0.12204152134938744},
      {21.31, 7, 0.0013148303684751726}, {3, 4, 0.1673476201113224}, {10, 30, 0.00023586815148161566},
      {0, 2, 0.5}, {0, 3, 0.0}, {-1, 3, 0.0},
  };
  for (const row& r : rows)
    EXPECT_NEAR(chi_square_density(r.x, r.df), r.wanted, 1e-13 * (1 + r.wanted)) << r.x << ", " << r.df;
}

TEST(CoefficientFigure, NamesEscapedAndLongOnesShortened) {
  coefficient_values values = fixture::example_coefficients(0);
  values.rows[0].name = "<b>&\"width\"";
  // The drawn name keeps 11 bytes in front of the ellipsis and 12 after it.
  values.rows[1].name = "a_very_long_variable_name_of_forty_characters";
  // The same 11 and 12 bytes, but the first and last accented letters fall in the kept parts and
  // take two bytes each, so 10 and 11 characters remain.
  values.rows[2].name = "\xC3\xA9paisseur_de_la_cr\xC3\xAAte_sagittale_\xC3\xA0_gauche";
  figure made = coefficient_figure(values);
  EXPECT_EQ(made.svg.find("<b>"), std::string::npos);
  EXPECT_NE(made.svg.find("&lt;b&gt;&amp;&quot;width&quot;"), std::string::npos);
  EXPECT_NE(made.svg.find(">a_very_long\xE2\x80\xA6y_characters</text>"), std::string::npos) << made.svg;
  // Cut between characters, never inside one.
  EXPECT_NE(made.svg.find(">\xC3\xA9paisseur_\xE2\x80\xA6le_\xC3\xA0_gauche</text>"), std::string::npos);
  // The full name stays in the mark's data.
  EXPECT_NE(made.svg.find("data-name=\"a_very_long_variable_name_of_forty_characters\""), std::string::npos);
}

TEST(CoefficientFigure, EachMarkItsColour) {
  // With no shift the intervals of the three variables checked are 0.74 to 0.88 for snout_length,
  // 1.05 to 1.13 for radius and 0.94 to 1.02 for skull_length, against a reference of 1.
  figure made = coefficient_figure(fixture::example_coefficients(0));
  // snout_length is below 1, radius above, skull_length covers it.
  std::regex row("data-name=\"([a-z_]+)\" data-mark=\"(.)\"[^>]*>\\n[^\\n]*stroke=\"(#[0-9A-F]{6})\"");
  // Keyed by name, each with its mark and the stroke colour from the line after the element's
  // opening tag. The pattern depends on that line break in the SVG.
  std::map<std::string, std::pair<std::string, std::string>> seen;
  for (auto it = std::sregex_iterator(made.svg.begin(), made.svg.end(), row); it != std::sregex_iterator(); ++it)
    seen[(*it)[1]] = {(*it)[2], (*it)[3]};
  // Fatal, because looking up a missing name below would insert an empty pair and hide that the
  // pattern failed to match.
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen["snout_length"], std::make_pair(std::string("-"), std::string("#0072B2")));
  EXPECT_EQ(seen["radius"], std::make_pair(std::string("+"), std::string("#D55E00")));
  EXPECT_EQ(seen["skull_length"], std::make_pair(std::string("="), std::string("#000000")));
}

TEST(GroupFigure, EveryPanelOnOneScale) {
  // Panels far apart: drawn each on its own scale, each would put its own
  // rows across the whole width and the line of 1 at different places.
  const double shifts[] = {-0.3, 0.0, 0.4};
  std::vector<group_panel> panels;
  for (double shift : shifts) panels.push_back({"shifted", fixture::example_coefficients(shift)});
  figure made = group_figure(panels);
  // Finds the line of 1 in each panel by its dash pattern. Only its first x coordinate is used.
  std::regex reference("<line x1=\"([0-9.]+)\" y1=\"[0-9.]+\" x2=\"([0-9.]+)\"[^>]*stroke-dasharray=\"5 3\"");
  std::vector<double> at_one;
  for (auto it = std::sregex_iterator(made.svg.begin(), made.svg.end(), reference); it != std::sregex_iterator(); ++it)
    at_one.push_back(std::stod((*it)[1]));
  // Three lines, one for each panel, must be there before they are indexed.
  ASSERT_EQ(at_one.size(), 3u);
  EXPECT_EQ(at_one[0], at_one[1]);
  EXPECT_EQ(at_one[0], at_one[2]);
  // The interval of one variable moves with its panel's shift on one scale.
  std::regex low("data-name=\"skull_length\"[^>]*>\\n *<line x1=\"([0-9.]+)\"");
  std::vector<double> lows;
  for (auto it = std::sregex_iterator(made.svg.begin(), made.svg.end(), low); it != std::sregex_iterator(); ++it)
    lows.push_back(std::stod((*it)[1]));
  ASSERT_EQ(lows.size(), 3u);
  // On one scale, distances in pixels are proportional to the shifts: (0.4 + 0.3) / (0.0 + 0.3) =
  // 2.33. Taking a ratio removes the unknown scale and origin, and the tolerance leaves room for
  // rounding in the written coordinates.
  EXPECT_NEAR((lows[2] - lows[0]) / (lows[1] - lows[0]), (shifts[2] - shifts[0]) / (shifts[1] - shifts[0]), 0.01);
}

TEST(RegionFigure, UndeterminedAndPoorlySeparatedMarked) {
  page_document document = fixture::example_document(true);
  // The figure receives only the region, not the verdict's list of close components, so both notes
  // have to follow from the region itself.
  figure made = region_figure(document.region);
  EXPECT_EQ(count_of(made.svg, "data-determined=\"no\""), 1);
  EXPECT_NE(made.svg.find("poorly separated"), std::string::npos);
  EXPECT_NE(made.caption.find("not determined"), std::string::npos);
  // The axis reaches 90 degrees for the undetermined direction.
  EXPECT_NE(made.svg.find(">90</text>"), std::string::npos);
}

TEST(ScreeFigure, SharesAndNeighbours) {
  figure made = scree_figure(fixture::example_document().scree);
  // The eigenvalues sum to about 0.20890, so the first has 0.19561 / 0.20890 = 93.6%, the fourth
  // 1.0% and the last 0.37%. The ratio checked further down is 0.19561 / 0.0039636 = 49.4.
  EXPECT_NE(made.svg.find(">93.6%</text>"), std::string::npos) << made.svg;
  EXPECT_NE(made.svg.find(">1.0%</text>"), std::string::npos);
  EXPECT_NE(made.svg.find(">0.37%</text>"), std::string::npos);
  EXPECT_NE(made.svg.find("PC 1 / PC 2: eigenvalues 49.4 times apart"), std::string::npos);
  // A middle component has both neighbours.
  scree_values middle = fixture::example_document().scree;
  // Indices count from 0, so 3 is PC 4, with PC 3 and PC 5 on either side. The first component has
  // a neighbour on one side only.
  middle.tested = 3;
  figure second = scree_figure(middle);
  EXPECT_NE(second.svg.find("PC 3 / PC 4"), std::string::npos);
  EXPECT_NE(second.svg.find("PC 4 / PC 5"), std::string::npos);
}

TEST(ScreeFigure, ShareOfANarrowBarStaysOffTheAxisLabels) {
  // 30 components: the first bar's slot is narrower than its share's label.
  scree_values values;
  // The first eigenvalue holds about 99% of the sum, so a wide label stands over the leftmost bar,
  // right beside the axis.
  for (int j = 1; j <= 30; ++j) values.eigenvalues.push_back(j == 1 ? 30.0 : 0.1 / j);
  figure made = scree_figure(values);
  std::smatch share;
  ASSERT_TRUE(std::regex_search(made.svg, share,
                                std::regex("<text x=\"([0-9.]+)\"[^>]*text-anchor=\"middle\" class=\"share tested\">([^<]*)<")));
  // The share is centred on its x, so its left edge is half the estimated width before it. The
  // tick labels are anchored at their end, so their x is already their right edge and the two can
  // be compared directly.
  double share_left = std::stod(share[1]) - 0.5 * estimated_text_width(share[2].str(), 12);
  std::regex tick_label("<text x=\"([0-9.]+)\"[^>]*text-anchor=\"end\" fill=\"#333333\">");
  int ticks = 0;
  for (auto it = std::sregex_iterator(made.svg.begin(), made.svg.end(), tick_label); it != std::sregex_iterator(); ++it) {
    EXPECT_GT(share_left, std::stod((*it)[1])) << share[2];
    ++ticks;
  }
  // Keeps the loop from passing because the pattern matched no tick label.
  EXPECT_GE(ticks, 3);
}

TEST(Figures, SameBytesEveryRun) {
  page_document document = fixture::example_document(true);
  std::vector<figure> first = page_figures(document), second = page_figures(document);
  // Equal lengths first, since the loop indexes both lists by the length of one.
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].svg, second[i].svg);
}

}  // namespace
}  // namespace halvorne::page
