// The verdict as text and as JSON (nlohmann-json, fields in a fixed order).
#include "jobtool/verdict_output.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "jobtool/numbers.h"
#include "jobtool/refusal.h"
#include "report/report.h"

namespace halvorne::jobtool {
namespace {

using nlohmann::ordered_json;
using text_of::fixed;
using text_of::g;

// Writes a finished test_report as plain text or as one JSON object, changing nothing in it. Both
// entry points, at the end, branch on report.grouped: without it analyses[0] is the whole result,
// with it the groups, the pooled matrix and the joint test follow in turn. One analysis goes
// through test_text or test_json, whichever of the three kinds it is. The report only points to
// the table and the options, so both must still exist during the call. Component numbers are
// zero-based in the results and one-based in everything written.
const char* const METHOD = "test of a hypothesised eigenvector of a covariance matrix";
const char* const GROUP_METHOD = "test of a hypothesised eigenvector in every group";

// A level as "95 %".
std::string percent(double level) { return g(100.0 * level, 4) + " %"; }

// printf into a string, at most 511 bytes.
std::string line_of(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf cuts a longer result to the buffer and still ends it with a null. The format attribute
// on the declaration lets the compiler check the arguments, which must be plain C types: callers
// pass strings through c_str().
std::string line_of(const char* format, ...) {
  char buffer[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  return buffer;
}

// The name of variable i from the table's header, or "variable N".
std::string name_of(const test_report& report, std::size_t i) {
  // The names may be fewer than the variables, so the index is checked first; with no names at
  // all, i = 0 gives "variable 1".
  const std::vector<std::string>& names = report.made->table.names;
  return i < names.size() ? names[i] : "variable " + std::to_string(i + 1);
}

// The scaling option as the JSON names it.
std::string scale_name(scaling scale) {
  return scale == scaling::natural_log ? "log" : scale == scaling::log10 ? "log10" : "none";
}

// --- Text ---------------------------------------------------------------------

std::string program_text(const program_outcome& program) {
  // The two figures are the strings the program showed, put in without reformatting, so their
  // digits stay those of the program.
  if (program.how == job_outcome::ok)
    return "the program's own figures (single precision): chi-square = " +
           program.shown_chi_square + ", p = " + program.shown_probability;
  // Any other ending is named, with its message after a colon if there is one. A job that could
  // not be written arrives here too: program_figures_of turns that refusal into an outcome with a
  // message instead of stopping the verdict.
  return "the program gives no figures on the job make writes (" +
         std::string(ending_name(program.how)) +
         (program.message.empty() ? std::string() : ": " + program.message) + ")";
}

// The bootstrap probability in a line.
std::string bootstrap_text(const verdict::bootstrap_result& boot) {
  return "parametric bootstrap (B = " + std::to_string(boot.replicates) + ", seed " +
         std::to_string(boot.seed) + "): p = " + g(boot.p_value, 4) +
         " (Monte-Carlo standard error " + g(boot.mc_std_error, 2) + ")";
}

// One analysis as text: the test, the region, the coefficients, the
// warnings and the sample size.
void test_text(std::string& out, const test_report& report, const analysed_sample& one) {
  const verdict::test_result& r = one.result;
  // k is for print only; indexing and comparisons below use the zero-based r.component.
  const int k = r.component + 1;
  const std::string level = percent(r.level);
  out += "  N = " + std::to_string(r.N) + ", p = " + std::to_string(r.p) + "; component " +
         std::to_string(k) + " (eigenvalue " + g(r.lambda, 9) + ") is nearest b, " +
         fixed(r.angle_degrees, 2) + " degrees from it\n";
  out += "  chi-square = " + g(r.statistic, 6) + ", " + std::to_string(r.df) +
         " degrees of freedom, p = " + g(r.p_value, 6) + " (double precision)\n";
  out += "  " + program_text(one.program) + "\n";
  if (r.bootstrap) out += "  " + bootstrap_text(*r.bootstrap) + "\n";
  // This line gives r.rejected as the analysis set it, beside the chi-square critical value. The
  // closing verdict compares a probability afresh in verdict_of and prefers the bootstrap's, so
  // the two can differ.
  out += "  at the " + level + " level (critical value " + g(r.critical, 6) + "): b is " +
         (r.rejected ? "rejected" : "not rejected") + "\n\n";

  out += "  The " + level + " confidence region of the population's component " + std::to_string(k) +
         " (the directions not rejected):\n  its half-angle toward each other component, and b's lean toward it\n";
  // The header and the rows below share their widths by hand: the last column is 10 wide here and
  // "%6s deg" there, 6 + 4 = 10. Change both together.
  out += line_of("  %9s  %-14s  %10s  %10s\n", "component", "eigenvalue", "half-angle", "b");
  for (const verdict::half_angle& h : r.region) {
    std::string half = h.determined ? fixed(h.degrees, 2) + " deg" : "not determined";
    out += line_of("  %9d  %-14s  %10s  %6s deg\n", h.component + 1, g(h.eigenvalue, 9).c_str(),
                   half.c_str(), fixed(h.b_degrees, 2).c_str());
  }
  // The position is the statistic divided by its critical value, so 1 is the boundary, and a b
  // exactly on it counts as inside, as in the JSON's b_inside.
  out += "  b lies " + std::string(r.region_position > 1.0 ? "outside" : "inside") +
         " the region (chi-square / critical value = " + g(r.region_position, 4) + ")\n\n";

  // The same coefficients array holds one of two quantities, and r.elements says which: the
  // eigenvector's elements, compared with b's, or their ratios to b's, compared with 1. The
  // heading must follow the flag, or the numbers and marks would be misread.
  if (r.elements)
    out += "  The elements of eigenvector " + std::to_string(k) + " beside b's, with " + level +
           " intervals\n  (+ above b's element, - below, = covering it)\n";
  else
    out += "  Coefficients e_" + std::to_string(k) + ",i / b_i (1: as b; above 1: grows faster than "
           "overall size),\n  with " + level + " intervals (+ above 1, - below, = covering 1)\n";
  out += line_of("  %-20s  %10s  %10s  %23s\n", "variable", "estimate", "std.error", "interval");
  for (std::size_t i = 0; i < r.coefficients.size(); ++i) {
    const verdict::coefficient& c = r.coefficients[i];
    std::string interval = fixed(c.conf_low, 4) + " to " + fixed(c.conf_high, 4);
    out += line_of("  %-20s  %10s  %10s  %23s  %c\n", name_of(report, i).c_str(),
                   fixed(c.estimate, 4).c_str(), fixed(c.std_error, 4).c_str(), interval.c_str(),
                   c.mark);
  }
  for (int j : r.poorly_separated_from) {
    // The region has no entry for the component itself, so entries after it sit one place lower.
    // With r.component = 1 of four, the region holds components 0, 2 and 3, and j = 3 is found at
    // index 2.
    const verdict::half_angle& h = r.region[static_cast<std::size_t>(j < r.component ? j : j - 1)];
    out += "\n  warning: component " + std::to_string(k) + " is poorly separated from component " +
           std::to_string(j + 1) + " (half-angle " +
           (h.determined ? fixed(h.degrees, 1) + " degrees" : std::string("not determined")) +
           "):\n  the large-sample probability is then unreliable; the bootstrap probability "
           "(--bootstrap) is the one to use\n";
  }
  if (r.power) {
    // An absent N has two meanings, told apart by the statistic: if it is positive, the N needed
    // is beyond 10^12; if it is zero, b is the sample's own eigenvector and no sample size would
    // lead to rejection.
    auto n_text = [&r](const std::optional<long long>& n) {
      return n ? std::to_string(*n)
               : r.statistic > 0.0 ? std::string("above 10^12")
                                   : std::string("never (b is the sample's eigenvector)");
    };
    // power_at_n is a fraction, so 0.8 is written as 80.0 %.
    out += "\n  Sample size, the population taken as the sample: power " +
           fixed(100.0 * r.power->power_at_n, 1) + " % at N = " + std::to_string(r.N) +
           ";\n  N for power 80 %: " + n_text(r.power->n_for_80) + ", for 90 %: " +
           n_text(r.power->n_for_90) + "\n";
  }
}

// The closing verdict: the bootstrap probability when there is one.
std::string verdict_of(const verdict::test_result& r) {
  const verdict::bootstrap_result* boot = r.bootstrap ? &*r.bootstrap : nullptr;
  double p = boot ? boot->p_value : r.p_value;
  std::string which = boot ? "bootstrap p = " : "p = ";
  // A probability equal to the limit rejects: at level 0.95 the limit is 0.05, and p = 0.05 gives
  // "b is rejected". The grouped verdict in verdict_text uses the same comparison; keep them
  // alike.
  bool reject = p <= 1.0 - r.level;
  // The level is named here by its complement: 0.95 reads "5 %" in this sentence but "95 %" in
  // test_text.
  return std::string(reject ? "b is rejected" : "b is not rejected") + " at the " +
         percent(1.0 - r.level) + " level (" + which + g(p, 4) + ")";
}

// --- JSON ---------------------------------------------------------------------

ordered_json number_or_null(double value) {
  // JSON has no way to write infinity or NaN, so such a value becomes null.
  return std::isfinite(value) ? ordered_json(value) : ordered_json(nullptr);
}

// The bootstrap object, or null without one.
ordered_json bootstrap_json(const std::optional<verdict::bootstrap_result>& boot) {
  // The null pointer becomes a JSON null, so the "bootstrap" key is present whether or not one was
  // run.
  if (!boot) return nullptr;
  ordered_json j;
  j["method"] = "parametric bootstrap";
  j["replicates"] = boot->replicates;
  j["seed"] = boot->seed;
  j["exceed"] = boot->exceed;
  j["p.value"] = boot->p_value;
  j["std.error"] = boot->mc_std_error;
  return j;
}

// The program's figures as an object.
ordered_json program_json(const program_outcome& program) {
  bool figures = program.how == job_outcome::ok;
  ordered_json j;
  j["ending"] = std::string(ending_name(program.how));
  // The statistic is also given after another ending, provided the program had shown a chi-square;
  // the probability below is given only when the ending is ok. A reader must therefore not take a
  // statistic as proof that the run succeeded.
  j["statistic"] = figures || !program.shown_chi_square.empty() ? ordered_json(program.chi_square)
                                                                : ordered_json(nullptr);
  j["p.value"] = figures ? ordered_json(program.probability) : ordered_json(nullptr);
  j["shown_statistic"] = program.shown_chi_square;
  j["shown_p.value"] = program.shown_probability;
  j["message"] = program.message;
  return j;
}

// One analysis as a test object (documented in halvorne-job(1)).
ordered_json test_json(const test_report& report, const analysed_sample& one) {
  const verdict::test_result& r = one.result;
  ordered_json j;
  // With an empty label, as for the whole table and the pooled matrix, the key is left out rather
  // than set to null.
  if (!one.label.empty()) j["label"] = one.label;
  j["method"] = METHOD;
  j["statistic"] = r.statistic;
  j["parameter"] = r.df;
  j["p.value"] = r.p_value;
  // The estimate is the angle in degrees between b and the component nearest to it, not a
  // coefficient.
  j["estimate"] = r.angle_degrees;
  j["level"] = r.level;
  j["critical"] = r.critical;
  j["rejected"] = r.rejected;
  j["n"] = r.N;
  j["p"] = r.p;
  ordered_json names = ordered_json::array();
  // The loop runs over p, not over the header's names, so the array has one entry per variable
  // even when name_of must make the names up.
  for (int i = 0; i < r.p; ++i) names.push_back(name_of(report, static_cast<std::size_t>(i)));
  j["variables"] = names;
  j["b"] = r.b;
  j["component"] = r.component + 1;
  j["lambda"] = r.lambda;
  j["eigenvalues"] = r.eigenvalues;
  ordered_json e = ordered_json::array();
  // The eigenvectors are a p by p matrix stored row by row, one eigenvector to a column. For p = 3
  // and component 1 this picks entries 1, 4 and 7.
  for (int i = 0; i < r.p; ++i)
    e.push_back(r.eigenvectors[static_cast<std::size_t>(i * r.p + r.component)]);
  j["eigenvector"] = e;
  ordered_json region;
  region["position"] = number_or_null(r.region_position);
  region["b_inside"] = r.region_position <= 1.0;
  ordered_json halves = ordered_json::array();
  for (const verdict::half_angle& h : r.region) {
    ordered_json a;
    a["component"] = h.component + 1;
    a["eigenvalue"] = h.eigenvalue;
    a["sin2"] = number_or_null(h.sin2);
    a["determined"] = h.determined;
    // An undetermined half-angle is null here, so that whatever number h.degrees holds is not
    // taken for a result.
    a["degrees"] = h.determined ? ordered_json(h.degrees) : ordered_json(nullptr);
    a["b_component"] = h.b_component;
    a["b_degrees"] = h.b_degrees;
    a["poorly_separated"] = h.poorly_separated;
    halves.push_back(a);
  }
  region["half_angles"] = halves;
  j["region"] = region;
  ordered_json poor = ordered_json::array();
  for (int c : r.poorly_separated_from) poor.push_back(c + 1);
  j["poor_separation"] = poor;
  ordered_json coefficients;
  // The kind tells a reader how to take the terms; each term also carries the value it is compared
  // with, as null.value.
  coefficients["kind"] = r.elements ? "element" : "ratio";
  coefficients["level"] = r.level;
  ordered_json terms = ordered_json::array();
  for (std::size_t i = 0; i < r.coefficients.size(); ++i) {
    const verdict::coefficient& c = r.coefficients[i];
    ordered_json t;
    t["term"] = name_of(report, i);
    t["estimate"] = c.estimate;
    t["std.error"] = c.std_error;
    t["conf.low"] = c.conf_low;
    t["conf.high"] = c.conf_high;
    t["null.value"] = c.null_value;
    // Made a one-character string because a bare char would be stored as a number.
    t["mark"] = std::string(1, c.mark);
    terms.push_back(t);
  }
  coefficients["terms"] = terms;
  j["coefficients"] = coefficients;
  j["bootstrap"] = bootstrap_json(r.bootstrap);
  if (r.power) {
    ordered_json power;
    // A null N does not say why it is absent; the statistic above tells the two cases apart, as
    // n_text does for the text.
    power["n.80"] = r.power->n_for_80 ? ordered_json(*r.power->n_for_80) : ordered_json(nullptr);
    power["n.90"] = r.power->n_for_90 ? ordered_json(*r.power->n_for_90) : ordered_json(nullptr);
    power["power"] = r.power->power_at_n;
    power["alpha"] = 1.0 - r.level;
    j["power"] = power;
  } else {
    j["power"] = nullptr;
  }
  j["program"] = program_json(one.program);
  return j;
}

// The separator option as the JSON names it.
std::string sep_name(separator sep) {
  // detect is no actual separator, so it is named here and only the others go to separator_name.
  return sep == separator::detect ? "detect" : separator_name(sep);
}

// Version, the table's name and SHA-256, the seed and every option.
ordered_json provenance_json(const test_report& report) {
  const test_options& o = *report.options;
  ordered_json j;
  j["program"] = "halvorne-job";
  j["version"] = halvorne::VERSION;
  ordered_json input;
  input["name"] = report.made->shown;
  input["sha256"] = report.sha256;
  j["input"] = input;
  j["seed"] = o.seed;
  // These are the options as requested, not what reading the table settled on: a separator left to
  // detection is written as "detect", and threads keeps the number asked for.
  ordered_json options;
  options["level"] = o.level;
  options["bootstrap"] = o.bootstrap;
  options["seed"] = o.seed;
  options["threads"] = o.threads;
  options["power"] = o.power;
  // An empty group name means no grouping, the same test by which analysed_table chooses its
  // branch.
  options["group"] = o.make.table.group.empty() ? ordered_json(nullptr) : ordered_json(o.make.table.group);
  options["sep"] = sep_name(o.make.table.sep);
  options["header"] = o.make.table.header == header_mode::present  ? "present"
                      : o.make.table.header == header_mode::absent ? "absent"
                                                                   : "detect";
  options["labels"] = o.make.table.labels == label_mode::present  ? "present"
                      : o.make.table.labels == label_mode::absent ? "absent"
                                                                  : "detect";
  options["columns"] = o.make.table.columns;
  options["drop_incomplete"] = o.make.table.drop_incomplete;
  options["scale"] = scale_name(o.make.table.scale);
  options["vector"] = o.make.vector;
  j["options"] = options;
  return j;
}

// The object as text, two blanks an indent, and a line end.
std::string dumped(const ordered_json& j) {
  // Names, labels and paths come from the user and may hold bytes that are not UTF-8. The replace
  // handler puts a replacement character in their place, where the default handler would throw and
  // no verdict would be written. Valid non-ASCII text is left unescaped.
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string verdict_text(const test_report& report) {
  const made_table& made = *report.made;
  std::string out;
  std::string scale = report.options->make.table.scale == scaling::natural_log ? " (natural logarithms)"
                      : report.options->make.table.scale == scaling::log10   ? " (base-10 logarithms)"
                                                                             : "";
  out += made.shown + ": " + std::to_string(made.table.rows_used) + " rows, " +
         std::to_string(made.table.used.size()) + " variables" + scale + "\n";
  out += "b: " + made.vector_described + "\n\n";
  if (!report.grouped) {
    // analysed_table stores exactly one analysis when there are no groups; a report built
    // elsewhere must do so too, since the index is not checked.
    test_text(out, report, report.analyses[0]);
    out += "\nVerdict: " + verdict_of(report.analyses[0].result) + "\n";
    return out;
  }
  const verdict::group_test_result& grouped = *report.grouped;
  for (const analysed_sample& one : report.analyses) {
    out += "Group " + quoted_text(one.label, 200) + ":\n";
    test_text(out, report, one);
    out += "\n";
  }
  // N here is the total over G groups, so three groups of 20 give 60 - 3 + 1 = 58. That keeps N -
  // 1 = 57 equal to N - G, the divisor analysed_table uses for the pooled matrix.
  out += "The pooled within-group matrix (N - G + 1 = " + std::to_string(report.pooled->result.N) + "):\n";
  // pooled is dereferenced unchecked: it must be set whenever grouped is, as analysed_table does.
  test_text(out, report, *report.pooled);
  out += "\nb the direction in every group: chi-square = " + g(grouped.statistic, 6) + ", " +
         std::to_string(grouped.df) + " degrees of freedom, p = " + g(grouped.p_value, 6) + "\n";
  if (grouped.bootstrap) out += "  " + bootstrap_text(*grouped.bootstrap) + "\n";
  // The joint verdict rests on the test over all groups, not on the groups' own verdicts or the
  // pooled one, and takes the bootstrap probability when there is one.
  double p = grouped.bootstrap ? grouped.bootstrap->p_value : grouped.p_value;
  double alpha = 1.0 - report.options->level;
  out += "\nVerdict: b is " + std::string(p <= alpha ? "rejected" : "not rejected") +
         " as the direction in every group at the " + percent(alpha) + " level (" +
         (grouped.bootstrap ? "bootstrap p = " : "p = ") + g(p, 4) + ")\n";
  return out;
}

std::string verdict_json(const test_report& report) {
  if (!report.grouped) {
    // Without groups the test object is itself the top level, with provenance added last; with
    // groups the same objects are nested under "groups" and "pooled". The presence of "groups"
    // tells a reader which layout it has.
    ordered_json j = test_json(report, report.analyses[0]);
    j["provenance"] = provenance_json(report);
    return dumped(j);
  }
  const verdict::group_test_result& grouped = *report.grouped;
  ordered_json j;
  j["method"] = GROUP_METHOD;
  j["statistic"] = grouped.statistic;
  j["parameter"] = grouped.df;
  j["p.value"] = grouped.p_value;
  j["bootstrap"] = bootstrap_json(grouped.bootstrap);
  j["group_column"] = report.options->make.table.group;
  ordered_json groups = ordered_json::array();
  for (const analysed_sample& one : report.analyses) groups.push_back(test_json(report, one));
  j["groups"] = groups;
  j["pooled"] = test_json(report, *report.pooled);
  j["provenance"] = provenance_json(report);
  return dumped(j);
}

}  // namespace halvorne::jobtool
