// The SVG writer: the one escaping of text, coordinates, and the elements.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "page/svg.h"

namespace halvorne::page {
namespace {

// Pins the exact output of the SVG helpers. The first two tests run tables of inputs through
// escaped_text and coordinate, and a mismatch prints its input without stopping the later rows.
// The writer test then builds one small image and compares it whole, so attribute order,
// indentation and line ends count too. Text widths are only held to lower bounds, as they are
// estimates.
TEST(EscapedText, ReplacesMarkupAndKeepsUtf8) {
  struct row { std::string given, wanted; };
  // Each byte that is not part of valid UTF-8 becomes its own U+FFFD, so the cut two-byte sequence
  // gives two. The NUL row passes its length, 8, because a plain literal would end at the NUL.
  const row rows[] = {
      {"plain name", "plain name"},
      {"a<b & c>d", "a&lt;b &amp; c&gt;d"},
      {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
      {"&amp;", "&amp;amp;"},
      {"</svg><script>", "&lt;/svg&gt;&lt;script&gt;"},
      {"1/\xE2\x88\x9A" "8 \xC2\xB0 \xF0\x9F\x90\x81", "1/\xE2\x88\x9A" "8 \xC2\xB0 \xF0\x9F\x90\x81"},
      {"tab\tand\nnewline", "tab\tand\nnewline"},
      {std::string("nul\0here", 8), "nul\xEF\xBF\xBDhere"},
      {"bell\x07", "bell\xEF\xBF\xBD"},
      {"latin-1 \xE9t\xE9", "latin-1 \xEF\xBF\xBDt\xEF\xBF\xBD"},
      {"cut \xE2\x88", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong \xC0\xBC", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const row& r : rows) EXPECT_EQ(escaped_text(r.given), r.wanted) << "given: " << r.given;
}

TEST(Coordinate, TwoDecimalsAtMostAndNoNegativeZero) {
  struct row { double given; const char* wanted; };
  // Rounding comes before the sign is judged: -0.004 rounds to zero and must lose its minus. NaN
  // and infinity, which SVG numbers cannot express, become 0.
  const row rows[] = {
      {0.0, "0"},      {-0.0, "0"},       {-0.004, "0"},      {12.5, "12.5"},   {3.14159, "3.14"},
      {100.0, "100"},  {-7.25, "-7.25"},  {0.005, "0.01"},    {439.999, "440"}, {1e6, "1000000"},
      {NAN, "0"},      {INFINITY, "0"},
  };
  for (const row& r : rows) EXPECT_EQ(coordinate(r.given), r.wanted) << "given: " << r.given;
}

TEST(SvgWriter, WritesEscapedElementsAndClosesGroups) {
  svg_writer svg(100, 50.5, "figure-x", "A <title>");
  svg.open_group({{"class", "mark"}, {"data-name", "a\"b"}});
  svg.rect(1, 2.345, 3, 4, {{"fill", "#000000"}});
  svg.text(10, 20, "x < y & z", 12, anchor::middle);
  // The group is still open here, so finished() itself has to write its closing tag before that of
  // the svg element.
  std::string image = svg.finished();
  EXPECT_EQ(image,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"figure-x\" width=\"100\" height=\"50.5\" "
            "viewBox=\"0 0 100 50.5\" role=\"img\" font-family=\"system-ui, -apple-system, "
            "sans-serif\">\n<title>A &lt;title&gt;</title>\n"
            "<g class=\"mark\" data-name=\"a&quot;b\">\n"
            " <rect x=\"1\" y=\"2.35\" width=\"3\" height=\"4\" fill=\"#000000\"/>\n"
            " <text x=\"10\" y=\"20\" font-size=\"12\" text-anchor=\"middle\">x &lt; y &amp; z</text>\n"
            "</g>\n</svg>\n");
}

TEST(EstimatedTextWidth, ErrsWideOfTypicalSansSerifAdvances) {
  // Typical advances of a sans-serif face, in ems: digits about 0.55,
  // lower case about 0.5, capitals about 0.65.
  EXPECT_GE(estimated_text_width("0.0001", 12), 12 * (5 * 0.55 + 0.28));
  // Fifteen characters at 0.5 em and size 12 make 90 the least width accepted.
  EXPECT_GE(estimated_text_width("mandible_length", 12), 12 * 15 * 0.5);
  EXPECT_GE(estimated_text_width("PC 10", 12), 12 * (2 * 0.65 + 0.28 + 2 * 0.55));
  // A character beyond ASCII counts once, whatever its length in bytes.
  EXPECT_EQ(estimated_text_width("\xE2\x88\x92", 10), estimated_text_width("\xC2\xB0", 10));
}

}  // namespace
}  // namespace halvorne::page
