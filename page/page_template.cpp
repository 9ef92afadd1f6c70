// The report page's skeleton and style. Nothing in it loads anything: no
// script, no font, no image from elsewhere.
#include "page/page_template.h"

#include "page/svg.h"

namespace halvorne::page {

namespace {

// Joins the fields of page_sections into the complete HTML page as one string: a head with the
// fetch policy, the title and the inline stylesheet, then the sections in a fixed order, each
// under its own id. Only the title is escaped here; the other fields are pasted in as HTML, so
// text inside them must be escaped beforehand. The stylesheet addresses elements and classes, not
// those ids, so the pasted content has to carry classes such as "verdict", "warning" and "number"
// for their rules to apply.
const char* const STYLE = R"(
:root { color-scheme: light; }
* { box-sizing: border-box; }
body { margin: 0; padding: 16px; font-family: system-ui, -apple-system, sans-serif;
  font-size: 16px; line-height: 1.45; color: #1A1A1A; background: #FFFFFF; }
main { max-width: 1180px; margin: 0 auto; }
h1 { font-size: 1.5em; margin: 0 0 0.4em; overflow-wrap: anywhere; }
h2 { font-size: 1.2em; margin: 1.4em 0 0.5em; border-bottom: 1px solid #DDDDDD; }
.verdict { font-size: 1.1em; padding: 0.8em 1em; border-left: 6px solid #0072B2; background: #F3F7FA; }
.verdict.rejected { border-left-color: #D55E00; background: #FBF2EC; }
.verdict p { margin: 0.3em 0; }
.warning { padding: 0.5em 1em; border-left: 6px solid #E69F00; background: #FDF6E7; }
table { border-collapse: collapse; margin: 0.6em 0; }
caption { text-align: left; font-size: 0.9em; color: #333333; padding-bottom: 0.2em; }
th, td { padding: 0.25em 0.8em 0.25em 0; text-align: left; vertical-align: top; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
.n { white-space: nowrap; }
.figures { display: grid; grid-template-columns: repeat(auto-fill, minmax(min(100%, 480px), 1fr));
  gap: 24px; }
figure { margin: 0; break-inside: avoid; }
figure svg { width: 100%; height: auto; display: block; }
figcaption { font-size: 0.9em; color: #333333; margin-top: 0.4em; }
figcaption b { color: #1A1A1A; }
dl { display: grid; grid-template-columns: max-content 1fr; gap: 0.2em 1em; margin: 0.5em 0; }
dt { font-weight: 600; }
dd { margin: 0; overflow-wrap: anywhere; }
code { font-family: ui-monospace, monospace, monospace; font-size: 0.92em; overflow-wrap: anywhere; }
@media (max-width: 600px) {
  body { padding: 10px; font-size: 15px; }
  dl { grid-template-columns: 1fr; }
  dd { margin-bottom: 0.4em; }
}
@page { size: A4; margin: 14mm; }
@media print {
  body { padding: 0; font-size: 10.5pt; }
  main { max-width: none; }
  .figures { display: block; }
  figure { width: 150mm; margin: 0 auto 8mm; }
  h2 { break-after: avoid; }
  .verdict, .warning { break-inside: avoid; }
}
)";

}  // namespace

std::string filled_page(const page_sections& sections) {
  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // Nothing may be fetched: no request leaves the file.
  page += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
          "style-src 'unsafe-inline'; img-src data:\">\n";
  // The title is plain text, so it is escaped both here and in the heading; an ampersand or an
  // angle bracket in it would otherwise be read as markup.
  page += "<title>" + escaped_text(sections.title) + "</title>\n";
  // Browsers don't decode entities inside a style element, so the stylesheet goes in unescaped.
  // The policy above must keep its inline-style allowance, or default-src 'none' would block this
  // block too.
  page += "<style>" + std::string(STYLE) + "</style>\n</head>\n<body>\n<main>\n";
  page += "<h1>" + escaped_text(sections.title) + "</h1>\n";
  page += "<section id=\"verdict\">\n" + sections.verdict + "</section>\n";
  // The inner div carries the class that the grid rule matches. At the full 1180px two columns fit
  // (2 x 480 + 24 = 984) and three do not (1488).
  page += "<section id=\"figures\">\n<h2>Figures</h2>\n<div class=\"figures\">\n" + sections.figures +
          "</div>\n</section>\n";
  page += "<section id=\"data\">\n<h2>Data</h2>\n" + sections.data + "</section>\n";
  page += "<section id=\"method\">\n<h2>Method</h2>\n" + sections.method + "</section>\n";
  page += "<section id=\"provenance\">\n<h2>Provenance</h2>\n" + sections.provenance + "</section>\n";
  page += "</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace halvorne::page
