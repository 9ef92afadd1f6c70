// The page: self-contained (nothing it could fetch), every number marked
// with its place in the JSON, the sections in order, the same bytes twice.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "fixture.h"
#include "page/page_document.h"

namespace halvorne::page {
namespace {

TEST(ReportPage, FetchesNothing) {
  // The variant with groups is used because it also brings in the group figure and the cautions.
  std::string page = report_page(fixture::example_document(true));
  for (const char* fetching : {"<script", "src=", "href=", "url(", "@import", "<link", "<img", "<iframe",
                               "<object", "<embed", "@font-face"})
    EXPECT_EQ(page.find(fetching), std::string::npos) << fetching;
  // The one address is the SVG namespace's name, which is never fetched.
  std::regex address("https?://[^\"]*");
  // Each match runs to the next quotation mark, so a longer address that only begins with the
  // namespace's name fails the comparison.
  for (auto it = std::sregex_iterator(page.begin(), page.end(), address); it != std::sregex_iterator(); ++it)
    EXPECT_EQ(it->str(), "http://www.w3.org/2000/svg");
  // This policy tells the browser to refuse any load that no other directive permits, should a
  // reference slip in after all.
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
}

TEST(ReportPage, SectionsInOrderAndVerdictFirst) {
  std::string page = report_page(fixture::example_document());
  // Positions in the text stand for the order of the sections, so the comparisons below need no
  // parsing of the page.
  std::size_t verdict = page.find("<section id=\"verdict\">"), figures = page.find("<section id=\"figures\">"),
              data = page.find("<section id=\"data\">"), method = page.find("<section id=\"method\">"),
              provenance = page.find("<section id=\"provenance\">");
  ASSERT_NE(verdict, std::string::npos);
  EXPECT_LT(verdict, figures);
  EXPECT_LT(figures, data);
  EXPECT_LT(data, method);
  EXPECT_LT(method, provenance);
  // One literal covers the wording, the rounding and the keys together: 21.310077 is shown as
  // 21.31, 0.0033373512 as 0.00334 and 0.006 as 0.00600, each beside its place in the JSON.
  EXPECT_NE(page.find("has the direction of b, the isometric vector (1/\xE2\x88\x9A" "8 in every element), is "
                      "<strong>rejected</strong> at the 5% level: T = <span class=\"n\" "
                      "data-key=\"/statistic\">21.31</span> with 7 degrees of freedom, large-sample p = "
                      "<span class=\"n\" data-key=\"/p.value\">0.00334</span>, bootstrap p = "
                      "<span class=\"n\" data-key=\"/bootstrap/p.value\">0.00600</span>"),
            std::string::npos);
  // Both probabilities lie below 0.05, so there is no disagreement to report.
  EXPECT_EQ(page.find("would reject"), std::string::npos);
  EXPECT_NE(page.find("Anderson, T. W. (1963)"), std::string::npos);
  EXPECT_NE(page.find("Jolicoeur, P. (1963)"), std::string::npos);
  // The program's figures are text and must appear as given: 21.310 keeps its final zero.
  EXPECT_NE(page.find("<code><span class=\"t\" data-key=\"/program/shown_statistic\">21.310</span></code>"),
            std::string::npos);
  EXPECT_NE(page.find("<code><span class=\"t\" data-key=\"/program/shown_p.value\">0.003337280</span></code>"),
            std::string::npos);
}

TEST(ReportPage, GroupsAndCautions) {
  std::string page = report_page(fixture::example_document(true));
  // The fixture lists the neighbours as 1 and 2, counted from 0, which the page shows as PC 2 and
  // PC 3.
  EXPECT_NE(page.find("PC 1 is poorly separated from PC 2 and PC 3"), std::string::npos);
  EXPECT_NE(page.find("<td>male &lt;&amp;&gt;</td>"), std::string::npos);
  EXPECT_NE(page.find("id=\"fig-groups\""), std::string::npos);
  EXPECT_EQ(page.find("<td>male <&>"), std::string::npos);
}

TEST(ReportPage, DisagreeingProbabilitiesTold) {
  page_document document = fixture::example_document();
  // The bootstrap probability now lies above 0.05 while the large-sample one stays at 0.0033. The
  // fixture's rejected is a plain field, so it has to be changed by hand to match.
  document.verdict.bootstrap_p.value = 0.08;
  document.verdict.rejected = false;
  std::string page = report_page(document);
  EXPECT_NE(page.find("<strong>not rejected</strong>"), std::string::npos);
  EXPECT_NE(page.find("The large-sample probability alone would reject b at the 5% level."), std::string::npos);
}

TEST(ReportPage, NoDateUnlessGiven) {
  page_document document = fixture::example_document();
  // Would fail if the page took the time from a clock instead of from the document.
  EXPECT_EQ(report_page(document).find("Written"), std::string::npos);
  document.provenance.written = "2027-01-01T00:00:00Z";
  EXPECT_NE(report_page(document).find("<dt>Written</dt><dd>2027-01-01T00:00:00Z</dd>"), std::string::npos);
}

TEST(ReportPage, SameBytesEveryRun) {
  // The document is built anew for each side, so its generated replicates have to repeat as well.
  EXPECT_EQ(report_page(fixture::example_document(true)), report_page(fixture::example_document(true)));
}

TEST(ShownNumber, DigitsAndExponents) {
  struct row { double value; int digits; const char* wanted; };
  // 9.996 at 3 digits gives 10.00 because the two decimals suit a number below 10 and rounding
  // then carries it over. Digits before the point are kept even beyond the number asked for, as in
  // 123456, and very small or large values change to an exponent.
  const row rows[] = {
      {21.310077, 4, "21.31"}, {0.0033373512, 3, "0.00334"}, {4.0906, 3, "4.09"},
      {0.006, 2, "0.0060"},    {2.5e-12, 2, "2.5e-12"},       {123456.0, 3, "123456"},
      {0.0, 3, "0"},           {9.996, 3, "10.00"},           {-0.5, 2, "-0.50"},
      {3.2e7, 3, "3.20e+07"},
  };
  for (const row& r : rows) EXPECT_EQ(shown_number(r.value, r.digits), r.wanted) << r.value;
}

}  // namespace
}  // namespace halvorne::page
