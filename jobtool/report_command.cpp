// halvorne-job report: the test's results turned into the page's plain
// values (the numbers keyed by their place in test's JSON), and the page
// and its figures written.
#include "jobtool/report_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <nlohmann/json.hpp>

#include "jobtool/numbers.h"
#include "jobtool/output_file.h"
#include "jobtool/refusal.h"
#include "jobtool/tool_status.h"
#include "jobtool/verdict_output.h"
#include "platform/system/files.h"
#include "verdict/distributions.h"

namespace halvorne::jobtool {
namespace {

using page::quoted;

// Analyses a table, maps the results onto a page document and writes the page, plus one SVG file
// per figure when a folder is named. report_table drives this: it settles the date, gets the
// report from analysed_table, lets page_document_of fill the document and renders it. Without
// groups, test and figures come from the one analysis; with groups, the test comes from the
// grouped result, and the angle, coefficients and region from the pooled one. Numbers carry a key,
// their path in test's JSON, built from a prefix. Failed writes end in a refusal.
std::string transform_of(scaling scale) {
  return scale == scaling::natural_log ? "natural logarithms"
         : scale == scaling::log10     ? "base-10 logarithms"
                                       : "none (the values as given)";
}

page::coefficient_values coefficients_of(const verdict::test_result& r, const std::vector<std::string>& names) {
  page::coefficient_values values;
  values.level = r.level;
  values.tested = r.component;
  values.quantity = r.elements ? "element of the component" : "coefficient";
  for (std::size_t i = 0; i < r.coefficients.size(); ++i) {
    const verdict::coefficient& c = r.coefficients[i];
    // A coefficient beyond the known names is numbered from one: with two names, the third row is
    // called "variable 3".
    values.rows.push_back({i < names.size() ? names[i] : "variable " + std::to_string(i + 1), c.estimate,
                           c.conf_low, c.conf_high, c.null_value, c.mark});
  }
  return values;
}

// The figures of one analysis: scree, coefficients, region and chi-square.
void draw_analysis(page::page_document& document, const verdict::test_result& r,
                   const std::vector<std::string>& names) {
  document.scree = {r.eigenvalues, r.component};
  document.coefficients = coefficients_of(r, names);
  document.region.tested = r.component;
  document.region.level = r.level;
  document.region.b_angle = r.angle_degrees;
  document.region.poor_separation = verdict::POOR_SEPARATION_DEGREES;
  for (const verdict::half_angle& h : r.region)
    document.region.rows.push_back({h.component, h.determined, h.degrees, h.b_degrees});
  // Without a bootstrap the list of replicate statistics is empty, and the curve's df, statistic
  // and critical value stand alone.
  document.chi_square = {r.df, r.statistic, r.critical, r.level,
                         r.bootstrap ? r.bootstrap->statistics : std::vector<double>{}};
}

// The verdict's numbers of one analysis, keyed under prefix ("" or "/pooled").
void tell_analysis(page::verdict_summary& verdict, const analysed_sample& one, const std::string& prefix) {
  const verdict::test_result& r = one.result;
  verdict.component = r.component;
  verdict.N = r.N;
  verdict.p = r.p;
  // The prefix says where this analysis sits in the JSON: "" gives "/estimate", "/pooled" gives
  // "/pooled/estimate".
  verdict.angle = {r.angle_degrees, prefix + "/estimate"};
  verdict.level = r.level;
  verdict.poorly_separated_from = r.poorly_separated_from;
  verdict.has_program = true;
  verdict.program_ending = ending_name(one.program.how);
  // These are the texts as the program's report prints them, empty for a figure it did not store;
  // the double-precision values of the same test follow below with their own keys.
  verdict.program_statistic = one.program.shown_chi_square;
  verdict.program_p_value = one.program.shown_probability;
  verdict.program_message = one.program.message;
  verdict.program_key = prefix + "/program";
  verdict.program_double_statistic = {r.statistic, prefix + "/statistic"};
  verdict.program_double_p_value = {r.p_value, prefix + "/p.value"};
  if (r.power) {
    verdict.has_power = true;
    // An empty text stands for a sample size that the power result does not hold.
    verdict.n_for_80 = r.power->n_for_80 ? std::to_string(*r.power->n_for_80) : "";
    verdict.n_for_90 = r.power->n_for_90 ? std::to_string(*r.power->n_for_90) : "";
    verdict.power_at_n = {r.power->power_at_n, prefix + "/power/power"};
  }
}

// Kept apart from tell_analysis because a grouped page takes the two from different results: the
// angle from the pooled analysis, the test from the comparison of all groups.
void tell_test(page::verdict_summary& verdict, double statistic, int df, double p_value,
               const std::optional<verdict::bootstrap_result>& boot, double level, const std::string& prefix) {
  verdict.statistic = {statistic, prefix + "/statistic"};
  verdict.df = df;
  verdict.p_value = {p_value, prefix + "/p.value"};
  verdict.has_bootstrap = boot.has_value();
  // At level 0.95 the bound is 0.05, so a p-value of 0.03 rejects and 0.2 does not.
  verdict.large_sample_rejects = p_value <= 1.0 - level;
  if (boot) {
    verdict.replicates = boot->replicates;
    verdict.bootstrap_p = {boot->p_value, prefix + "/bootstrap/p.value"};
    verdict.bootstrap_error = {boot->mc_std_error, prefix + "/bootstrap/std.error"};
  }
  // As test decides: by the bootstrap probability where there is one.
  double deciding = boot ? boot->p_value : p_value;
  // The two decisions may differ: at level 0.95, a large-sample p of 0.04 with a bootstrap p of
  // 0.06 sets large_sample_rejects but leaves rejected false.
  verdict.rejected = deciding <= 1.0 - level;
}

std::string option_text(const nlohmann::ordered_json& value) {
  // dump would put quotation marks around a string, so strings are taken out directly.
  if (value.is_string()) return value.get<std::string>();
  // The replace handler puts a replacement character where a value holds invalid UTF-8; the
  // default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The provenance as test's JSON writes it, options in its order.
page::provenance_summary provenance_of(const test_report& report, const std::string& written) {
  // Reading back the text that verdict_json writes keeps the page's provenance equal to test's
  // output, and ordered_json preserves the order of the options.
  nlohmann::ordered_json provenance = nlohmann::ordered_json::parse(verdict_json(report))["provenance"];
  page::provenance_summary summary;
  summary.program = provenance["program"].get<std::string>();
  summary.version = provenance["version"].get<std::string>();
  summary.seed = option_text(provenance["seed"]);
  for (const auto& [name, value] : provenance["options"].items()) summary.options.push_back({name, option_text(value)});
  summary.written = written;
  return summary;
}

int open_page(const std::string& name, const std::string& data) {
  file_identity read_from;
  struct stat status;
  // Standard input has no name to look up, so read_from then stays as constructed, as it does when
  // stat fails. Otherwise device and inode let open_output_file recognise the data under another
  // spelling.
  if (data != "-" && ::stat(data.c_str(), &status) == 0) read_from = {status.st_dev, status.st_ino};
  return open_output_file(name, read_from, "page");
}

void write_file(const std::string& name, const std::string& text, const std::string& data) {
  int fd = open_page(name, data);
  bool written = write_fully(fd, text.data(), text.size());
  // Saved before close, which may change errno.
  int error = errno;
  // close can report a write error that was delayed until then. It counts only if the write itself
  // succeeded, so that the first error is the one told.
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) throw refusal("cannot write " + quoted_name(name) + ": " + std::strerror(error));
}

}  // namespace

page::page_document page_document_of(const test_report& report, const std::string& written) {
  // Needs report.made and report.options to be set, at least one analysis when there are no
  // groups, and a pooled analysis when there are.
  const made_table& made = *report.made;
  const std::vector<std::string>& names = made.table.names;
  page::page_document document;
  document.title = "The test of b: " + made.title;
  page::verdict_summary& verdict = document.verdict;
  verdict.hypothesis = made.vector_described;
  if (!report.grouped) {
    const analysed_sample& whole = report.analyses[0];
    tell_analysis(verdict, whole, "");
    tell_test(verdict, whole.result.statistic, whole.result.df, whole.result.p_value, whole.result.bootstrap,
              whole.result.level, "");
    draw_analysis(document, whole.result, names);
  } else {
    const verdict::group_test_result& grouped = *report.grouped;
    const verdict::test_result& pooled = report.pooled->result;
    tell_analysis(verdict, *report.pooled, "/pooled");
    // The empty prefix is deliberate: the grouped test's numbers stand at the top of the JSON,
    // while the angle and the program's figures were just keyed under "/pooled".
    tell_test(verdict, grouped.statistic, grouped.df, grouped.p_value, grouped.bootstrap, pooled.level, "");
    verdict.every_group = true;
    document.analysed = "the pooled within-group matrix";
    draw_analysis(document, pooled, names);
    // Has to follow draw_analysis, which filled chi_square from the pooled analysis. The grouped
    // test has its own df, so its critical value is computed anew at the pooled level.
    document.chi_square = {grouped.df, grouped.statistic,
                           verdict::chi_square_quantile(pooled.level, grouped.df), pooled.level,
                           grouped.bootstrap ? grouped.bootstrap->statistics : std::vector<double>{}};
    for (std::size_t g = 0; g < report.analyses.size(); ++g) {
      const analysed_sample& one = report.analyses[g];
      // Counted from zero in the order of report.analyses: the first group's statistic gets
      // "/groups/0/statistic".
      std::string key = "/groups/" + std::to_string(g);
      document.groups.push_back({one.label, one.result.N, {one.result.statistic, key + "/statistic"},
                                 {one.result.p_value, key + "/p.value"},
                                 {one.result.angle_degrees, key + "/estimate"}, one.result.rejected});
      document.group_panels.push_back({one.label, coefficients_of(one.result, names)});
    }
    // Added after the loop, so the pooled panel comes last, behind those of the groups.
    document.group_panels.push_back({"pooled within groups", coefficients_of(pooled, names)});
  }
  document.data = {made.shown, report.sha256, made.table.rows_used, made.table.rows_dropped,
                   transform_of(report.options->make.table.scale), names, report.options->make.table.group};
  document.provenance = provenance_of(report, written);
  return document;
}

std::string date_asked_for() {
  const char* given = std::getenv("SOURCE_DATE_EPOCH");
  // An unset and an empty variable both mean that no date was asked for.
  if (given == nullptr || *given == '\0') return "";
  std::string text = given;
  // Eighteen digits always fit a long long, and allowing digits alone keeps out signs and blanks,
  // so stoll below cannot throw.
  if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    throw refusal("SOURCE_DATE_EPOCH is " + quoted_text(text, 40) + ", not a number of seconds");
  std::time_t seconds = static_cast<std::time_t>(std::stoll(text));
  std::tm utc{};
  // gmtime_r returns null when the year does not fit its int field, which eighteen digits of
  // seconds can bring about.
  if (::gmtime_r(&seconds, &utc) == nullptr)
    throw refusal("SOURCE_DATE_EPOCH is " + quoted_text(text, 40) + ", beyond the dates this machine can tell");
  char date[64];
  // 86400 seconds become "1970-01-02T00:00:00Z", in UTC whatever the local time zone.
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return date;
}

int report_table(const std::string& data, const report_options& options) {
  // Comes first so that a bad date is refused before the analysis is run or an output opened.
  std::string written = date_asked_for();
  made_table made;
  test_report report = analysed_table(data, options.test, made);
  page::page_document document = page_document_of(report, written);
  // The page is complete in memory before its file is opened, so a refusal during the analysis
  // leaves an existing file as it was.
  std::string html = page::report_page(document);
  if (options.output.empty()) {
    if (!write_fully(STDOUT_FILENO, html.data(), html.size()))
      throw refusal(std::string("cannot write standard output: ") + std::strerror(errno));
  } else {
    write_file(options.output, html, data);
  }
  if (!options.svg_directory.empty()) {
    // A folder that already exists is used as it is. mkdir makes only the last part of the path,
    // so its parents must exist. The page is already written by now and stays if this fails.
    if (::mkdir(options.svg_directory.c_str(), 0777) != 0 && errno != EEXIST)
      throw refusal("cannot make the folder " + quoted_name(options.svg_directory) + ": " +
                    std::strerror(errno));
    for (const page::figure& made_figure : page::page_figures(document))
      write_file(options.svg_directory + "/" + made_figure.name + ".svg", page::svg_file(made_figure), data);
  }
  return status_code(tool_status::success);
}

}  // namespace halvorne::jobtool
