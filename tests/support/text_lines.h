// The lines of a text, each without its line end; the last must have one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvorne::text_lines {

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "the last line has no line end";
  return lines;
}

}  // namespace halvorne::text_lines
