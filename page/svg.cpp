// The SVG writer and the escaping and number texts it shares with the page.
#include "page/svg.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace halvorne::page {

namespace {

// Builds an SVG document as text. The constructor fixes the opening tag and title, the shape
// methods append to a body through element, and finished joins the two. Coordinates are shortened
// by coordinate, and attribute values and text content pass through escaped_text, but element and
// attribute names are written as given and must be valid already. Groups are tracked by a count
// alone, which also sets the indentation.
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at text[at], 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are not).
std::size_t utf8_length(std::string_view text, std::size_t at) {
  // char may be signed, in which case bytes from 0x80 up would compare as negative; the cast keeps
  // the range tests below right.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length;
  std::uint32_t value;
  if (lead < 0x80) return 1;
  // Leads 0xC0 and 0xC1 could only begin overlong forms, and leaving them out is why two-byte
  // sequences need no range check later.
  if (lead >= 0xC2 && lead <= 0xDF) { length = 2; value = lead & 0x1Fu; }
  else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; value = lead & 0x0Fu; }
  else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; value = lead & 0x07u; }
  else return 0;
  // A sequence cut off by the end of the text is invalid; this test also keeps the loop from
  // reading past the end.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 x 64 + 41 = 233,
    // which is U+00E9.
    value = (value << 6) | (byte(at + i) & 0x3Fu);
  }
  // E0 80 80 decodes to 0 and is rejected as overlong; ED A0 80 decodes to 0xD800, a surrogate.
  if (length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) return 0;
  if (length == 4 && (value < 0x10000 || value > 0x10FFFF)) return 0;
  return length;
}

}  // namespace

std::string escaped_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char c = text[at];
    std::size_t length = utf8_length(text, at);
    // Skipping one byte only lets decoding pick up again at once: a lone C3 before "A" gives one
    // replacement mark, and the "A" is kept.
    if (length == 0) {
      out += REPLACEMENT;
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    // Both kinds of quote are escaped, so the result can stand in an attribute value as well as in
    // text.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // XML 1.0 doesn't allow most control characters even as references, and one would make the
        // whole SVG unreadable to a strict parser. Tab and newline pass.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7F)
          out += REPLACEMENT;
        else
          out += c;
    }
    ++at;
  }
  return out;
}

std::string coordinate(double value) {
  // "nan" or "inf" is not a valid SVG number, so such values become 0.
  if (!std::isfinite(value)) return "0";
  double rounded = std::round(value * 100.0) / 100.0;
  // Catches negative zero too: -0.004 rounds to -0.0 and would otherwise be printed with a minus
  // sign.
  if (rounded == 0.0) return "0";
  char buffer[64];
  // to_chars ignores the locale, so the decimal separator is a point everywhere; a comma would
  // break the coordinates.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 2);
  // Fixed format with two decimals guarantees a point, where the trimming stops: 12.50 becomes
  // 12.5, and 100.00 becomes 100 with its own zeros intact.
  std::string text(buffer, result.ptr);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// A rough width from per-character classes, as no font is measured: "PC 12" at size 10 is 0.72 +
// 0.72 + 0.36 + 0.6 + 0.6 = 3 ems, so 30. Layout that relies on it needs some slack.
double estimated_text_width(std::string_view text, double size) {
  double ems = 0.0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: counted with its lead
    if (c >= 0x80) ems += 0.75;        // letters and signs beyond ASCII
    else if (c == ' ' || c == '.' || c == ',' || c == ':' || c == 'i' || c == 'l' || c == '|' ||
             c == '\'' || c == '!')
      ems += 0.36;
    else if (c >= 'A' && c <= 'Z') ems += 0.72;
    else if (c == 'm' || c == 'w' || c == '%' || c == 'M' || c == 'W') ems += 0.9;
    else ems += 0.6;
  }
  return ems * size;
}

svg_writer::svg_writer(double width, double height, std::string_view id, std::string_view title)
    : width_(width), height_(height) {
  std::string w = coordinate(width), h = coordinate(height);
  head_ = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + escaped_text(id) + "\" width=\"" + w +
          "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
          "\" role=\"img\" font-family=\"system-ui, -apple-system, sans-serif\">\n<title>" +
          escaped_text(title) + "</title>\n";
}

// Writes the given attributes, then the extra ones, without looking for repeats. A caller must not
// pass in extra a name the shape already sets, since XML forbids the same attribute twice.
void svg_writer::element(std::string_view name, const attributes& given, const attributes& extra,
                         std::string_view content, bool has_content) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely of an overlapping
  // copy when a literal is added to a temporary string.
  body_.append(open_groups_, ' ').append("<").append(name);
  for (const attributes* list : {&given, &extra})
    for (const auto& [key, value] : *list)
      body_.append(" ").append(key).append("=\"").append(escaped_text(value)).append("\"");
  // A separate flag rather than a test for empty content, so that an empty text still gets its
  // opening and closing tags.
  if (has_content)
    body_.append(">").append(escaped_text(content)).append("</").append(name).append(">\n");
  else
    body_.append("/>\n");
}

void svg_writer::line(double x1, double y1, double x2, double y2, attributes extra) {
  element("line",
          {{"x1", coordinate(x1)}, {"y1", coordinate(y1)}, {"x2", coordinate(x2)}, {"y2", coordinate(y2)}},
          extra, "", false);
}

void svg_writer::rect(double x, double y, double width, double height, attributes extra) {
  element("rect",
          {{"x", coordinate(x)}, {"y", coordinate(y)}, {"width", coordinate(width)},
           {"height", coordinate(height)}},
          extra, "", false);
}

void svg_writer::circle(double cx, double cy, double r, attributes extra) {
  element("circle", {{"cx", coordinate(cx)}, {"cy", coordinate(cy)}, {"r", coordinate(r)}}, extra, "",
          false);
}

namespace {
std::string point_list(const std::vector<std::pair<double, double>>& points) {
  std::string list;
  for (const auto& [x, y] : points) {
    if (!list.empty()) list += ' ';
    list += coordinate(x) + "," + coordinate(y);
  }
  return list;
}
}  // namespace

void svg_writer::polygon(const std::vector<std::pair<double, double>>& points, attributes extra) {
  element("polygon", {{"points", point_list(points)}}, extra, "", false);
}

void svg_writer::polyline(const std::vector<std::pair<double, double>>& points, attributes extra) {
  // SVG fills a polyline by default, which would shade the area under a curve, so the fill is
  // switched off here.
  element("polyline", {{"points", point_list(points)}, {"fill", "none"}}, extra, "", false);
}

void svg_writer::text(double x, double y, std::string_view content, double size, anchor where,
                      attributes extra) {
  attributes given = {{"x", coordinate(x)}, {"y", coordinate(y)}, {"font-size", coordinate(size)}};
  // SVG anchors text at its start by default, so only the other two cases need an attribute.
  if (where == anchor::middle) given.push_back({"text-anchor", "middle"});
  if (where == anchor::end) given.push_back({"text-anchor", "end"});
  element("text", given, extra, content, true);
}

void svg_writer::open_group(attributes extra) {
  std::string open = std::string(open_groups_, ' ') + "<g";
  for (const auto& [key, value] : extra) open += " " + key + "=\"" + escaped_text(value) + "\"";
  body_ += open + ">\n";
  ++open_groups_;
}

void svg_writer::close_group() {
  // A surplus close is ignored, as an unmatched closing tag would make the document malformed.
  if (open_groups_ == 0) return;
  --open_groups_;
  body_ += std::string(open_groups_, ' ') + "</g>\n";
}

// Closes any groups still open, so the result is well formed even if a caller left one out. The
// body is kept, and calling it again with nothing drawn in between gives the same text.
std::string svg_writer::finished() {
  while (open_groups_ > 0) close_group();
  return head_ + body_ + "</svg>\n";
}

}  // namespace halvorne::page
