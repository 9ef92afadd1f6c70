// The report: the matrix printer's blocks, and the pieces whose text
// depends on their values.
#include "report/report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_stream.h"
#include "tests/support/text_lines.h"

namespace halvorne {
namespace {

using text_lines::lines_of;

// print_matrix of an n x n matrix filled by element(i, j).
std::string printed(int n, const std::function<float(int, int)>& element) {
  // Both index ranges run from 1 to n inclusive, so element receives one-based i and j; a caller
  // with a zero-based array subtracts 1 from each.
  matrix m(1, n, 1, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m[i][j] = element(i, j);
  report_stream out;
  print_matrix(out, m, n);
  return out.text();
}

// Each element takes nine characters, eight for the number and one blank after it, and the column
// numbers use the same width so that they end above the last decimal. One blank line opens the
// output and two close the block.
TEST(PrintMatrix, WorkedExampleTwoByTwo) {
  const float values[2][2] = {{2.5f, -0.75f}, {-0.75f, 12.125f}};
  EXPECT_EQ(printed(2, [&](int i, int j) { return values[i - 1][j - 1]; }),
            "\n"
            "       1        2 \n"
            "\n"
            "   2.500   -0.750 \n"
            "  -0.750   12.125 \n"
            "\n"
            "\n");
}

// The sign survives rounding: -0.0004 becomes zero at three decimals but still prints as -0.000,
// just as a stored negative zero does.
TEST(PrintMatrix, OrderOne) {
  EXPECT_EQ(printed(1, [](int, int) { return 3.0f; }), "\n       1 \n\n   3.000 \n\n\n");
  EXPECT_EQ(printed(1, [](int, int) { return -0.0f; }), "\n       1 \n\n  -0.000 \n\n\n");
  EXPECT_EQ(printed(1, [](int, int) { return -0.0004f; }), "\n       1 \n\n  -0.000 \n\n\n");
}

// Eight is a minimum width. 12345.678 needs nine characters and moves the rest of its row one
// place right, while the heading stays put. -999.9996 rounds to -1000.000, so the width follows
// from the rounded text.
TEST(PrintMatrix, WideElementsPushTheirLineRight) {
  const float values[2][2] = {{12345.678f, -1000.0f}, {1.0f, -999.9996f}};
  EXPECT_EQ(printed(2, [&](int i, int j) { return values[i - 1][j - 1]; }),
            "\n"
            "       1        2 \n"
            "\n"
            "12345.678 -1000.000 \n"
            "   1.000 -1000.000 \n"
            "\n"
            "\n");
}

// Element (i, j) = i + j / 1000 shows its own place: "   3.017" is row 3,
// column 17.
std::string element_text(int i, int j) {
  // The value stays a double here while the matrix holds floats; for orders up to 20 the
  // difference is far below half of 0.001, so both give the same three decimals.
  char text[16];
  std::snprintf(text, sizeof text, "%8.3f ", i + j / 1000.0);
  return text;
}

// The orders lie on both sides of the multiples of eight, where a block fills up or a new one
// begins.
TEST(PrintMatrix, BlocksOfEightColumns) {
  struct order {
    int n;
    std::vector<std::pair<int, int>> blocks;
  } orders[] = {
      {1, {{1, 1}}},
      {7, {{1, 7}}},
      {8, {{1, 8}}},
      {9, {{1, 8}, {9, 9}}},
      {16, {{1, 8}, {9, 16}}},
      {17, {{1, 8}, {9, 16}, {17, 17}}},
      {20, {{1, 8}, {9, 16}, {17, 20}}},
  };
  // Headings of full blocks, indexed by block; a narrower block is compared with the first nine
  // characters per column it shows, so order 17 uses only the 17 of the third line.
  const std::string number_lines[] = {
      "       1        2        3        4        5        6        7        8 ",
      "       9       10       11       12       13       14       15       16 ",
      "      17       18       19       20 ",
  };
  for (const order& o : orders) {
    SCOPED_TRACE(o.n);
    std::vector<std::string> lines =
        lines_of(printed(o.n, [](int i, int j) { return static_cast<float>(i + j / 1000.0); }));
    // One opening line, then for each block a heading, a blank line, n rows and two blank lines:
    // order 9 gives 1 + 2 * 13 = 27. A wrong count must stop the test here, because the indexing
    // below relies on it.
    ASSERT_EQ(lines.size(), 1 + o.blocks.size() * (o.n + 4));
    EXPECT_EQ(lines[0], "");
    std::size_t at = 1;
    for (std::size_t b = 0; b < o.blocks.size(); ++b) {
      auto [first, last] = o.blocks[b];
      std::size_t shown = static_cast<std::size_t>(last - first + 1);
      EXPECT_EQ(lines[at++], number_lines[b].substr(0, 9 * shown));
      EXPECT_EQ(lines[at++], "");
      for (int i = 1; i <= o.n; ++i) {
        std::string row;
        for (int j = first; j <= last; ++j) row += element_text(i, j);
        EXPECT_EQ(lines[at++], row) << "row " << i;
      }
      EXPECT_EQ(lines[at++], "");
      EXPECT_EQ(lines[at++], "");
    }
  }
  std::vector<std::string> eight = lines_of(printed(8, [](int, int) { return -1.5f; }));
  EXPECT_EQ(eight[1].size(), 72u);
  EXPECT_EQ(eight[3].size(), 72u);
}

// The title brings its own line feed, and its percent signs must come out as plain text. The NUL
// case passes a length of 6, since a string built from the bare literal would already stop at
// "ab".
TEST(ReportPieces, Header) {
  struct titled {
    std::string title;
    std::string expected;
  } titles[] = {
      {"Three\n", "\n                                Halvorne Test Output\n\n Title:   Three\n"},
      {"\n", "\n                                Halvorne Test Output\n\n Title:   \n"},
      {"100% sure, %s %d\n",
       "\n                                Halvorne Test Output\n\n Title:   100% sure, %s %d\n"},
      // A NUL byte ends the title as it would end a C string, line feed included.
      {std::string("ab\0cd\n", 6), "\n                                Halvorne Test Output\n\n Title:   ab"},
  };
  for (const titled& t : titles) {
    report_stream out;
    write_report_header(out, t.title);
    EXPECT_EQ(out.text(), t.expected);
  }
}

// The two writers together form one line: the first ends after its comma and the second continues
// it, with no line feed at the end. Nine decimals show the float nearest 0.05 as 0.050000001.
TEST(ReportPieces, StatisticLine) {
  struct statistic {
    float chi_square;
    float probability;
    int degrees_of_freedom;
    std::string expected;
  } lines[] = {
      {0.902f, 0.05f, 2, "\n Chi-square value =   0.902, p = 0.050000001, 2 Degrees of Freedom"},
      {12345.678f, 0.0f, 19, "\n Chi-square value = 12345.678, p = 0.000000000, 19 Degrees of Freedom"},
      {-0.0f, 1.0f, 1, "\n Chi-square value =  -0.000, p = 1.000000000, 1 Degrees of Freedom"},
      {0x1p-149f, 0x1p-149f, 32766,
       "\n Chi-square value =   0.000, p = 0.000000000, 32766 Degrees of Freedom"},
  };
  for (const statistic& s : lines) {
    report_stream out;
    write_chi_square_line(out, s.chi_square);
    write_probability_line(out, s.probability, s.degrees_of_freedom);
    EXPECT_EQ(out.text(), s.expected);
  }
}

}  // namespace
}  // namespace halvorne
