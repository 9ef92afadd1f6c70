// The page's drawing: a small SVG writer (lines, rectangles, circles,
// polygons, paths and text, each with attributes), the one escaping of text
// for SVG and HTML, and the number texts that coordinates and labels use.
// Everything it writes depends only on its input: no clock, no locale.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorne::page {

// text with &, <, >, " and ' replaced by their character references, so that
// it stands for itself in element content and in quoted attribute values.
// Bytes that are not valid UTF-8 and control characters other than tab and
// newline become U+FFFD, which no parser reads as markup.
std::string escaped_text(std::string_view text);

// A coordinate or length: at most two decimals, no trailing zeros, no
// negative zero ("12.5", "-3", "0").
std::string coordinate(double value);

// The width of text in a sans-serif face at size (px), estimated from its
// characters so as to err wide: layout that keeps these extents apart keeps
// the laid-out text apart.
double estimated_text_width(std::string_view text, double size);

// Attribute name and value; the value is escaped when written.
using attribute = std::pair<std::string, std::string>;
using attributes = std::vector<attribute>;

enum class anchor { start, middle, end };

// One SVG image, built element by element. The root carries width, height,
// a viewBox of the same size, the font family, and a title for readers of
// the image alone.
class svg_writer {
 public:
  svg_writer(double width, double height, std::string_view id, std::string_view title);

  void line(double x1, double y1, double x2, double y2, attributes extra = {});
  void rect(double x, double y, double width, double height, attributes extra = {});
  void circle(double cx, double cy, double r, attributes extra = {});
  // points as (x, y) pairs.
  void polygon(const std::vector<std::pair<double, double>>& points, attributes extra = {});
  void polyline(const std::vector<std::pair<double, double>>& points, attributes extra = {});
  // text (escaped) with its baseline at y; size in px.
  void text(double x, double y, std::string_view content, double size, anchor where,
            attributes extra = {});
  // A group holding what follows until close_group.
  void open_group(attributes extra);
  void close_group();

  // The whole image; groups still open are closed.
  std::string finished();

  double width() const { return width_; }
  double height() const { return height_; }

 private:
  void element(std::string_view name, const attributes& given, const attributes& extra,
               std::string_view content, bool has_content);
  double width_;
  double height_;
  int open_groups_ = 0;
  std::string body_;
  std::string head_;
};

}  // namespace halvorne::page
