// A page document of plain values shaped like the README's example (eight
// log-measurements of 40 specimens, isometry rejected), and a variant with
// two groups, a poorly separated neighbour and a region not determined
// toward one component, for the tests of the figures and of the page.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "page/page_document.h"

namespace halvorne::page::fixture {

// The order matters: example_coefficients pairs these names by position with its arrays of eight
// estimates and eight errors, so a name added here without a value there would read past their
// ends.
inline const std::vector<std::string> NAMES = {"skull_length", "skull_width", "snout_length",
                                               "mandible_length", "humerus", "radius", "femur", "tibia"};

inline coefficient_values example_coefficients(double shift) {
  const double estimates[] = {0.98, 0.93, 0.81, 0.97, 1.06, 1.09, 1.07, 1.08};
  const double errors[] = {0.020, 0.025, 0.035, 0.022, 0.018, 0.021, 0.019, 0.020};
  coefficient_values values;
  for (std::size_t i = 0; i < NAMES.size(); ++i) {
    // The shift moves the estimate but not its error, so a panel's intervals slide without
    // changing width, while the marks are worked out afresh.
    double estimate = estimates[i] + shift;
    double low = estimate - 1.96 * errors[i], high = estimate + 1.96 * errors[i];
    // The mark says where the whole interval lies relative to 1. For humerus, 1.06 - 1.96 * 0.018
    // = 1.025 is above 1, which gives +. An interval that contains or touches 1 gives =.
    char mark = low > 1.0 ? '+' : high < 1.0 ? '-' : '=';
    values.rows.push_back({NAMES[i], estimate, low, high, 1.0, mark});
  }
  return values;
}

inline std::vector<double> seeded_replicates(int count, int df) {
  // A sum of df squared uniform deviates scaled to chi-square's mean and
  // spread: a plain stand-in, the same on every machine.
  std::vector<double> values;
  unsigned long long state = 20270101;
  for (int i = 0; i < count; ++i) {
    double sum = 0.0;
    for (int j = 0; j < 12; ++j) {
      // Relies on unsigned arithmetic wrapping modulo 2^64, which the language defines, so the
      // sequence does not depend on a library's generator.
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // The shift leaves the top 53 bits, which a double holds exactly. Dividing by 2^53 gives a
      // number from 0 up to but not including 1.
      sum += static_cast<double>(state >> 11) / 9007199254740992.0;
    }
    // Twelve such numbers sum to 6 on average with variance 1, so sum - 6 is close to a standard
    // normal deviate. For df = 7 the values centre on 7 with a spread of 1.1 * sqrt(14) = 4.1, and
    // the few that would be negative become 0.
    values.push_back(std::fmax(0.0, df + (sum - 6.0) * std::sqrt(2.0 * df) * 1.1));
  }
  return values;
}

inline page_document example_document(bool with_groups = false) {
  page_document document;
  document.title = "Isometry test: skull_and_limb_measurements.csv";
  // A reference into the document, so the changes made for the groups further down reach the same
  // verdict.
  verdict_summary& verdict = document.verdict;
  // The literal is split because a hexadecimal escape takes in every hexadecimal digit that
  // follows, and the 8 would become part of it.
  verdict.hypothesis = "the isometric vector (1/\xE2\x88\x9A" "8 in every element)";
  verdict.component = 0;
  verdict.N = 40;
  verdict.p = 8;
  verdict.df = 7;
  verdict.statistic = {21.310077, "/statistic"};
  verdict.p_value = {0.0033373512, "/p.value"};
  verdict.angle = {4.0906, "/estimate"};
  verdict.level = 0.95;
  verdict.rejected = true;
  verdict.has_bootstrap = true;
  verdict.replicates = 999;
  verdict.bootstrap_p = {0.006, "/bootstrap/p.value"};
  verdict.bootstrap_error = {0.00244, "/bootstrap/std.error"};
  verdict.has_program = true;
  verdict.program_ending = "figures";
  verdict.program_statistic = "21.310";
  verdict.program_p_value = "0.003337280";
  verdict.program_key = "/program";
  // Copied from the fields set above, so these two lines must stay after them.
  verdict.program_double_statistic = verdict.statistic;
  verdict.program_double_p_value = verdict.p_value;
  verdict.large_sample_rejects = true;

  document.data = {"skull_and_limb_measurements.csv",
                   "0f3c5e1d2b4a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff",
                   40, 0, "natural logarithms", NAMES, ""};
  document.provenance = {"halvorne-job", "1.06", {{"level", "0.95"}, {"bootstrap", "999"}, {"scale", "log"}},
                         "20270101", ""};
  document.scree.eigenvalues = {0.195609431, 0.0039635862, 0.0027, 0.0021, 0.0016, 0.0012, 0.00095,
                                0.000772554196};
  document.scree.tested = 0;
  document.coefficients = example_coefficients(0.0);
  document.region.tested = 0;
  document.region.b_angle = 4.09;
  // One entry for each component from 1 to 7. The tested component 0 has no row, hence the index j
  // - 1 in the loop.
  const double half_angles[] = {5.0, 4.1, 3.6, 3.1, 2.7, 2.4, 2.2};
  const double b_angles[] = {1.2, -0.8, 2.9, 0.7, -1.6, 1.1, 2.4};
  for (int j = 1; j < 8; ++j)
    document.region.rows.push_back({j, true, half_angles[j - 1], b_angles[j - 1]});
  document.chi_square = {7, 21.310077, 14.067140, 0.95, seeded_replicates(999, 7)};

  if (with_groups) {
    document.data.group_column = "sex";
    // Replaces rows the loop above has already added, so this must come after it. Row 0 describes
    // component 1 and row 1 component 2.
    document.region.rows[0] = {1, false, 90.0, 1.2};
    document.region.rows[1] = {2, true, 34.0, 0.8};
    verdict.poorly_separated_from = {1, 2};
    // The two groups of 20 make up the 40 specimens. One is rejected at the 5% level and the other
    // is not, and the second name holds characters that must be escaped in markup.
    document.groups = {{"female", 20, {9.1, "/groups/0/statistic"}, {0.245, "/groups/0/p.value"},
                        {4.4, "/groups/0/estimate"}, false},
                       {"male <&>", 20, {14.9, "/groups/1/statistic"}, {0.037, "/groups/1/p.value"},
                        {4.0, "/groups/1/estimate"}, true}};
    document.group_panels = {{"female", example_coefficients(-0.02)},
                             {"male <&>", example_coefficients(0.03)},
                             {"pooled within groups", example_coefficients(0.0)}};
  }
  return document;
}

}  // namespace halvorne::page::fixture
