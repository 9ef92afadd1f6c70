// What the report page shows, as plain values: the verdict, the program's
// own figures beside the double-precision ones, the figures' values, the
// data, the method and the provenance; and the page and its figures made
// from them. Each number shown carries the place of the same value in the
// test's JSON (a JSON pointer), so that a reader can check one against the
// other.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "page/figures.h"

namespace halvorne::page {

// A value and where the test's JSON holds it ("/p.value",
// "/bootstrap/p.value"); shown with the digits given.
struct quoted {
  double value = 0.0;
  std::string key;
};

struct verdict_summary {
  std::string hypothesis;  // what b is, in words: "the isometric vector (1/√8 in every element)"
  std::string method;      // one line: what was tested
  int component = 0;       // from 0
  long long N = 0;
  int p = 0;
  quoted statistic;
  int df = 0;
  quoted p_value;
  quoted angle;            // degrees
  double level = 0.95;
  // The decision: by the bootstrap probability where there is one, else by
  // the large-sample one.
  bool rejected = false;
  bool large_sample_rejects = false;
  // The test that b is the direction in every group (the component and the
  // angle are then the pooled matrix's).
  bool every_group = false;
  bool has_bootstrap = false;
  long long replicates = 0;
  quoted bootstrap_p;
  quoted bootstrap_error;
  // The program's own report figures, as printed, and how it ended.
  bool has_program = false;
  std::string program_ending;  // "figures" when they were printed
  std::string program_statistic;
  std::string program_p_value;
  std::string program_message;
  std::string program_key;  // where the JSON holds the program's block: "/program" or "/pooled/program"
  quoted program_double_statistic;  // the same statistic in double precision
  quoted program_double_p_value;
  std::vector<int> poorly_separated_from;  // from 0
  bool has_power = false;
  std::string n_for_80, n_for_90;  // "" when never
  quoted power_at_n;
};

struct data_summary {
  std::string table_name;
  std::string sha256;
  long long rows_used = 0;
  long long rows_dropped = 0;
  std::string transform;  // "natural logarithms", "none", ...
  std::vector<std::string> variables;
  std::string group_column;  // empty without groups
};

struct provenance_summary {
  std::string program;
  std::string version;
  std::vector<std::pair<std::string, std::string>> options;  // as given and as defaulted
  std::string seed;
  std::string written;  // a date only when asked for (SOURCE_DATE_EPOCH), else empty
};

// One group's verdict in a grouped run.
struct group_line {
  std::string label;
  long long N = 0;
  quoted statistic;
  quoted p_value;
  quoted angle;
  bool rejected = false;
};

struct page_document {
  std::string title;
  // What the scree, coefficient and region figures and the program's
  // figures are of, when not the whole sample: "the pooled within-group matrix".
  std::string analysed;
  verdict_summary verdict;
  data_summary data;
  provenance_summary provenance;
  scree_values scree;
  coefficient_values coefficients;
  region_values region;
  chi_square_values chi_square;
  // With groups: each group's line and the panels (each group, then pooled).
  std::vector<group_line> groups;
  std::vector<group_panel> group_panels;
};

// The figures of the page, in the order shown.
std::vector<figure> page_figures(const page_document& document);

// The whole page: one HTML file that needs nothing else.
std::string report_page(const page_document& document);

// A number as the page shows it: digits significant digits, plain decimals
// between 1e-5 and 1e6, else with an exponent ("2.5e-12").
std::string shown_number(double value, int digits);

}  // namespace halvorne::page
