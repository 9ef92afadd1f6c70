// The report page's sections from the document's values: the verdict in a
// sentence, the figures, the data, the method with its references, and the
// provenance.
#include "page/page_document.h"

#include <cmath>
#include <cstdio>

#include "page/page_template.h"
#include "page/svg.h"

namespace halvorne::page {

// Turns a finished document of values into the HTML report; the tests were run before, and here
// their results are only worded, rounded and laid out. report_page asks one function per section
// for a piece of HTML and hands the pieces to filled_page. Helpers for optional parts return an
// empty string when their part does not apply, so callers join them without asking. Text from the
// document passes through escaped_text on its way into the markup, while a figure's SVG goes in as
// it is.
std::string shown_number(double value, int digits) {
  // Infinities and NaN are answered first, because the logarithm below would give no digit count
  // that fits an int.
  if (!std::isfinite(value)) return std::isnan(value) ? "not determined" : (value > 0 ? "\xE2\x88\x9E" : "\xE2\x88\x92\xE2\x88\x9E");
  // Zero has no logarithm to count digits from; negative zero ends here too and loses its sign.
  if (value == 0.0) return "0";
  char buffer[64];
  double magnitude = std::fabs(value);
  if (magnitude >= 1e-5 && magnitude < 1e6) {
    // Decimals are chosen to give the wanted significant digits: 0.01234 with 3 digits has a
    // floored logarithm of -2, so 3 - 1 + 2 = 4 decimals and 0.0123. For 12345.6 the count would
    // be -2; it is held at 0, and the whole part is shown in full as 12346.
    int decimals = digits - 1 - static_cast<int>(std::floor(std::log10(magnitude)));
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals < 0 ? 0 : decimals, value);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, value);
  }
  return buffer;
}

namespace {

// A number of the document, marked with where the JSON holds it.
std::string number(const quoted& figure, int digits) {
  // The key is escaped as well, since it stands inside a quoted attribute.
  return "<span class=\"n\" data-key=\"" + escaped_text(figure.key) + "\">" +
         escaped_text(shown_number(figure.value, digits)) + "</span>";
}

std::string percent(double share) {
  char buffer[32];
  // The six significant digits of "%g" hide the rounding error of a difference: 1 - 0.95 is
  // slightly more than 0.05 in double, yet 5% is printed.
  std::snprintf(buffer, sizeof buffer, "%g", 100.0 * share);
  return std::string(buffer) + "%";
}

// Components are counted from 0 in the document and from 1 on the page.
std::string component_name(int k) { return "PC " + std::to_string(k + 1); }

// A text of the JSON, marked with where the JSON holds it.
std::string text_at(const std::string& text, const std::string& key) {
  return "<span class=\"t\" data-key=\"" + escaped_text(key) + "\">" + escaped_text(text) + "</span>";
}

std::string verdict_sentence(const verdict_summary& verdict) {
  // Both wordings of the hypothesis end in this same clause. The decision is taken from the
  // document as it stands and is not worked out again from the p-values printed after it.
  std::string decision = std::string(" is <strong>") + (verdict.rejected ? "rejected" : "not rejected") +
                         "</strong> at the " + percent(1.0 - verdict.level) + " level";
  std::string sentence = "<p class=\"sentence\">";
  if (verdict.every_group)
    sentence += "The hypothesis that b, " + escaped_text(verdict.hypothesis) +
                ", is the direction of the population's component in every group" + decision;
  else
    sentence += "The hypothesis that the population's " + component_name(verdict.component) +
                " has the direction of b, " + escaped_text(verdict.hypothesis) + "," + decision;
  sentence += ": T = " + number(verdict.statistic, 4) + " with " + std::to_string(verdict.df) +
              " degrees of freedom, large-sample p = " + number(verdict.p_value, 3);
  // With a bootstrap, its probability is given with its error and the number of replicates, and
  // the sentence names it as the basis of the decision.
  if (verdict.has_bootstrap)
    sentence += ", bootstrap p = " + number(verdict.bootstrap_p, 3) + " \xC2\xB1 " +
                number(verdict.bootstrap_error, 2) + " (" + std::to_string(verdict.replicates) +
                " replicates; the decision follows the bootstrap)";
  sentence += ". The " + std::string(verdict.every_group ? "pooled sample's " : "sample's ") +
              component_name(verdict.component) + " is " + number(verdict.angle, 3) + "\xC2\xB0 from b.</p>\n";
  return sentence;
}

std::string cautions(const verdict_summary& verdict) {
  std::string text;
  double alpha = 1.0 - verdict.level;
  if (!verdict.poorly_separated_from.empty()) {
    std::string from;
    // Joins the names as in prose: components 1, 2 and 3 become "PC 2, PC 3 and PC 4". The test
    // for i == 0 comes first, so a single name gets no "and".
    for (std::size_t i = 0; i < verdict.poorly_separated_from.size(); ++i)
      from += (i == 0 ? "" : i + 1 == verdict.poorly_separated_from.size() ? " and " : ", ") +
              component_name(verdict.poorly_separated_from[i]);
    // The 30 degrees are fixed text here, while the region figure has its own field,
    // poor_separation; a change of the threshold has to reach both, and whatever fills the list.
    text += "<p class=\"warning\">" + component_name(verdict.component) +
            " is poorly separated from " + from +
            ": the confidence region reaches 30\xC2\xB0 or more toward it, and the large-sample "
            "probability is then unreliable; the bootstrap probability is the one to quote.</p>\n";
  }
  // Speaks up only when a bootstrap was run and the two probabilities lead to different decisions.
  // The sentence after it depends on which way they differ.
  if (verdict.has_bootstrap && verdict.large_sample_rejects != verdict.rejected)
    text += std::string("<p class=\"warning\">The large-sample probability alone would ") +
            (verdict.large_sample_rejects ? "reject" : "not reject") + " b at the " + percent(alpha) +
            " level. " +
            (verdict.large_sample_rejects
                 ? "The large-sample test rejects too easily in small samples and when components "
                   "are close; the bootstrap probability is computed at this sample's size."
                 : "The bootstrap probability is computed at this sample's size, where the "
                   "large-sample distribution is only an approximation.") +
            "</p>\n";
  return text;
}

std::string program_table(const verdict_summary& verdict, const std::string& analysed) {
  if (!verdict.has_program) return "";
  std::string table = "<table class=\"program\">\n<caption>The program's own figures on the job make "
                      "writes" + (analysed.empty() ? "" : " for " + escaped_text(analysed)) +
                      "</caption>\n<tr><th></th><th>the program's report</th><th>double precision</th></tr>\n";
  const std::string& key = verdict.program_key;
  // The word figures means that the program printed results to compare. Any other ending gives a
  // single row with that ending and the program's message, beside the statistic in double
  // precision.
  if (verdict.program_ending == "figures") {
    // The program's own value is a string and is shown as it was given, whereas the double
    // precision value is rounded to 6 digits by number. The key suffixes must match the names in
    // the JSON.
    table += "<tr><td>chi-square</td><td class=\"number\"><code>" +
             text_at(verdict.program_statistic, key + "/shown_statistic") + "</code></td><td class=\"number\">" +
             number(verdict.program_double_statistic, 6) + "</td></tr>\n";
    table += "<tr><td>p</td><td class=\"number\"><code>" +
             text_at(verdict.program_p_value, key + "/shown_p.value") + "</code></td><td class=\"number\">" +
             number(verdict.program_double_p_value, 6) + "</td></tr>\n";
  } else {
    table += "<tr><td>chi-square</td><td>the program gave no figures (" +
             text_at(verdict.program_ending, key + "/ending") + "): " +
             escaped_text(verdict.program_message) + "</td><td class=\"number\">" +
             number(verdict.program_double_statistic, 6) + "</td></tr>\n";
  }
  return table + "</table>\n";
}

std::string power_text(const verdict_summary& verdict) {
  if (!verdict.has_power) return "";
  // The sample sizes arrive as text, and an empty one stands for a power that was not reached.
  auto n_text = [](const std::string& n) { return n.empty() ? std::string("not reached") : n; };
  return "<p>Sample size, were the population as the sample: N = " + escaped_text(n_text(verdict.n_for_80)) +
         " for power 0.8, N = " + escaped_text(n_text(verdict.n_for_90)) +
         " for power 0.9; the power at N = " + std::to_string(verdict.N) + " is " +
         number(verdict.power_at_n, 3) + ".</p>\n";
}

std::string group_table(const std::vector<group_line>& groups) {
  if (groups.empty()) return "";
  std::string table = "<table class=\"groups\">\n<tr><th>group</th><th>N</th><th>T</th><th>p</th>"
                      "<th>angle</th><th>decision</th></tr>\n";
  // The statistic, the probability and the angle go through number, so a value that is NaN reads
  // "not determined" in its cell instead of breaking the row.
  for (const group_line& group : groups)
    table += "<tr><td>" + escaped_text(group.label) + "</td><td class=\"number\">" +
             std::to_string(group.N) + "</td><td class=\"number\">" + number(group.statistic, 4) +
             "</td><td class=\"number\">" + number(group.p_value, 3) + "</td><td class=\"number\">" +
             number(group.angle, 3) + "\xC2\xB0</td><td>" +
             (group.rejected ? "rejected" : "not rejected") + "</td></tr>\n";
  return table + "</table>\n";
}

std::string verdict_section(const page_document& document) {
  const verdict_summary& verdict = document.verdict;
  // Only the sentence lies inside the coloured box's div, whose class gains the word rejected; the
  // cautions and tables follow after it.
  return std::string("<div class=\"verdict") + (verdict.rejected ? " rejected" : "") + "\">\n" +
         verdict_sentence(verdict) + "</div>\n" + cautions(verdict) + program_table(verdict, document.analysed) +
         group_table(document.groups) + power_text(verdict);
}

std::string figures_section(const std::vector<figure>& figures) {
  std::string html;
  int number_of = 0;
  // The SVG is markup and goes in unescaped, without an XML declaration, while title and caption
  // are plain text and are escaped. The name becomes part of an id, so it has to be plain
  // identifier text. data-marks repeats the figure's own count, which can be checked against the
  // elements of class mark.
  for (const figure& made : figures)
    html += "<figure id=\"fig-" + made.name + "\" data-marks=\"" + std::to_string(made.marks) +
            "\">\n" + made.svg + "<figcaption><b>Figure " + std::to_string(++number_of) + ". " +
            escaped_text(made.title) + ".</b> " + escaped_text(made.caption) +
            "</figcaption>\n</figure>\n";
  return html;
}

// p comes from the caller and is printed in front of the names, so the two agree only if the
// document lists p variables.
std::string data_section(const data_summary& data, int p) {
  std::string variables;
  for (std::size_t i = 0; i < data.variables.size(); ++i)
    variables += (i == 0 ? "" : ", ") + escaped_text(data.variables[i]);
  std::string html = "<dl>\n<dt>Table</dt><dd><code>" + escaped_text(data.table_name) + "</code></dd>\n";
  html += "<dt>SHA-256</dt><dd><code class=\"sha256\">" + escaped_text(data.sha256) + "</code></dd>\n";
  html += "<dt>Rows</dt><dd>" + std::to_string(data.rows_used) + " used, " +
          std::to_string(data.rows_dropped) + " dropped</dd>\n";
  html += "<dt>Transform</dt><dd>" + escaped_text(data.transform) + "</dd>\n";
  html += "<dt>Variables</dt><dd>" + std::to_string(p) + ": " + variables + "</dd>\n";
  if (!data.group_column.empty())
    html += "<dt>Groups</dt><dd>by the column <code>" + escaped_text(data.group_column) + "</code></dd>\n";
  return html + "</dl>\n";
}

std::string method_section(const verdict_summary& verdict) {
  // The number of the tested component counted from 1, used as the subscript of l and e throughout
  // the text.
  std::string k = std::to_string(verdict.component + 1);
  // Some literals are split right after a byte escape, as in the exponent of S, because a hex
  // escape in C++ takes in every hex digit that follows, and the 1 would become part of it. As a
  // check on the formula, a unit b equal to the eigenvector gives l times 1/l plus l/l minus 2, so
  // T is 0.
  std::string html =
      "<p>The test asks whether b is an eigenvector of the covariance matrix of the population behind "
      "the sample covariance matrix S (divisor N \xE2\x88\x92 1) of N = " + std::to_string(verdict.N) +
      " individuals, its eigenvalue taken as l<sub>" + k + "</sub>, the eigenvalue of S whose "
      "eigenvector e<sub>" + k + "</sub> is nearest b. The statistic T = (N \xE2\x88\x92 1)(l<sub>" + k +
      "</sub> b\xE2\x80\xB2S<sup>\xE2\x88\x92" "1</sup>b + b\xE2\x80\xB2Sb / l<sub>" + k +
      "</sub> \xE2\x88\x92 2) follows, in large samples from a normal population in which the "
      "hypothesis holds, the chi-square distribution with p \xE2\x88\x92 1 = " +
      std::to_string(verdict.df) + " degrees of freedom (Anderson 1963). The confidence region of "
      "the population's component is the set of directions the test does not reject at the " +
      percent(verdict.level) + " level; its half-angle toward component j is "
      "arcsin \xE2\x88\x9A(c l<sub>" + k + "</sub> l<sub>j</sub> / ((N \xE2\x88\x92 1)(l<sub>" + k +
      "</sub> \xE2\x88\x92 l<sub>j</sub>)\xC2\xB2)), c the " + percent(verdict.level) +
      " point of that chi-square. The coefficients are the elements of e<sub>" + k +
      "</sub> divided by those of b (for the isometric b, \xE2\x88\x9Ap times each element, 1 meaning "
      "isometry, as in the multivariate allometry of Jolicoeur 1963), with intervals from the "
      "large-sample covariance of the eigenvector (Anderson 1963).";
  // Counting the sample itself keeps the probability above zero: with 999 replicates, 24 of them
  // at or above T, it is 25 / 1000 = 0.025.
  if (verdict.has_bootstrap)
    html += " The small-sample probability is a parametric bootstrap: " +
            std::to_string(verdict.replicates) +
            " covariance matrices drawn from the Wishart distribution with N \xE2\x88\x92 1 degrees of "
            "freedom around the covariance nearest S for which the hypothesis holds, each tested as "
            "the sample was; p = (1 + the number of replicates with T* \xE2\x89\xA5 T) / (B + 1).";
  // Closes the paragraph that was left open above, so this must follow the optional bootstrap
  // text. The page ranges are split after the dash for the same reason as the exponent.
  html += "</p>\n<p class=\"references\">Anderson, T. W. (1963). Asymptotic theory for principal "
          "component analysis. <i>Annals of Mathematical Statistics</i> 34, 122\xE2\x80\x93" "148.<br>\n"
          "Jolicoeur, P. (1963). The multivariate generalization of the allometry equation. "
          "<i>Biometrics</i> 19, 497\xE2\x80\x93" "499.</p>\n";
  return html;
}

std::string provenance_section(const provenance_summary& provenance) {
  std::string html = "<dl>\n<dt>Program</dt><dd>" + escaped_text(provenance.program) + " " +
                     escaped_text(provenance.version) + "</dd>\n";
  html += "<dt>Seed</dt><dd><code>" + escaped_text(provenance.seed) + "</code></dd>\n";
  std::string options;
  // Options keep the order of the document and are written as name=value pairs with one space
  // between them.
  for (const auto& [name, value] : provenance.options) {
    // Appended piece by piece, as in the SVG writer (a false GCC 12 warning).
    if (!options.empty()) options.append(" ");
    options.append(escaped_text(name)).append("=").append(escaped_text(value));
  }
  html += "<dt>Options</dt><dd><code>" + options + "</code></dd>\n";
  // The time of writing is left out, label included, when the document has none.
  if (!provenance.written.empty())
    html += "<dt>Written</dt><dd>" + escaped_text(provenance.written) + "</dd>\n";
  return html + "</dl>\n";
}

}  // namespace

std::vector<figure> page_figures(const page_document& document) {
  // The order here is the order on the page and gives the figures their numbers; the loop below
  // also relies on it.
  std::vector<figure> figures = {scree_figure(document.scree),
                                 coefficient_figure(document.coefficients),
                                 region_figure(document.region),
                                 chi_square_figure(document.chi_square)};
  // Names what was analysed in the titles of the first three figures, scree, coefficients and
  // region. The chi-square figure at index 3 keeps its title, so a figure inserted before it would
  // shift which titles are extended.
  if (!document.analysed.empty())
    for (std::size_t i = 0; i < 3; ++i) figures[i].title += ", " + document.analysed;
  // Added last and only when there are panels, so group_figure is not called from here with an
  // empty list.
  if (!document.group_panels.empty()) figures.push_back(group_figure(document.group_panels));
  return figures;
}

std::string svg_file(const figure& made) {
  // The declaration must be the very first thing in an XML file. It is added only here because the
  // same image also goes into the middle of the HTML page, where it has no place.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + made.svg;
}

std::string report_page(const page_document& document) {
  page_sections sections;
  sections.title = document.title;
  sections.verdict = verdict_section(document);
  // The figures are built afresh from the document on this call, so a caller that also wants them
  // as files gets them by calling page_figures itself.
  sections.figures = figures_section(page_figures(document));
  // p is kept with the verdict, not with the data, and is therefore passed separately.
  sections.data = data_section(document.data, document.verdict.p);
  sections.method = method_section(document.verdict);
  sections.provenance = provenance_section(document.provenance);
  return filled_page(sections);
}

}  // namespace halvorne::page
