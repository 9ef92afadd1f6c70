// The report page's structure in one place: the HTML skeleton, its style
// (system fonts, one column on a phone, A4 in print) and the order of its
// sections.
#pragma once

#include <string>

namespace halvorne::page {

struct page_sections {
  std::string title;       // plain text
  std::string verdict;     // HTML of each section's content
  std::string figures;
  std::string data;
  std::string method;
  std::string provenance;
};

// The whole page from its sections.
std::string filled_page(const page_sections& sections);

}  // namespace halvorne::page
