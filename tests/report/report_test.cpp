// The report: a whole report as an analysis writes it, the matrix printer's
// blocks, and the pieces whose text depends on their values.
#include "report/report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "job/reader.h"
#include "report/report_stream.h"
#include "tests/support/job_text.h"

namespace halvorne {
namespace {

using job_fixtures::job_from_text;
using job_fixtures::THREE_MEASUREMENTS;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "the last line has no line end";
  return lines;
}

// Whether text has the form of pattern: "A" an upper-case letter, "a" a
// lower-case one, "9" a digit, anything else itself.
bool has_form(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    bool fits = pattern[k] == 'A'   ? c >= 'A' && c <= 'Z'
                : pattern[k] == 'a' ? c >= 'a' && c <= 'z'
                : pattern[k] == '9' ? c >= '0' && c <= '9'
                                    : c == pattern[k];
    if (!fits) return false;
  }
  return true;
}

// The report of job_text as the analysis writes it, with the build stamp of
// its last line checked for its form ("Dec 02 2026 14:05:09") and replaced
// by "STAMP".
std::string report_of(std::string_view job_text) {
  auto in = job_from_text(job_text);
  report_stream out;
  analysis_arrays arrays;
  analyse_job(*in, out, arrays);
  const std::string stamp_label = "Compilation Date and Time:  ";
  const std::string_view stamp_form = "Aaa 99 9999 99:99:99\n";
  std::string text = out.text();
  std::size_t stamp_at = text.rfind(stamp_label);
  EXPECT_NE(stamp_at, std::string::npos) << text;
  if (stamp_at == std::string::npos) return text;
  stamp_at += stamp_label.size();
  EXPECT_TRUE(has_form(std::string_view(text).substr(stamp_at), stamp_form)) << text;
  return text.substr(0, stamp_at) + "STAMP\n";
}

const std::string THREE_MEASUREMENTS_REPORT =
    "\n"
    "                                Halvorne Test Output\n"
    "\n"
    " Title:   Three correlated measurements\n"
    "\n"
    " Variance-Covariance Matrix\n"
    "\n"
    "       1        2        3 \n"
    "\n"
    "   4.000    2.000    2.000 \n"
    "   2.000    4.000    2.000 \n"
    "   2.000    2.000    4.000 \n"
    "\n"
    "\n"
    "\n"
    " Inverse of Variance-Covariance Matrix \n"
    "\n"
    "       1        2        3 \n"
    "\n"
    "   0.375   -0.125   -0.125 \n"
    "  -0.125    0.375   -0.125 \n"
    "  -0.125   -0.125    0.375 \n"
    "\n"
    "\n"
    "\n"
    " Inverse Check Matrix \n"
    "\n"
    "       1        2        3 \n"
    "\n"
    "   1.000    0.000    0.000 \n"
    "   0.000    1.000    0.000 \n"
    "   0.000    0.000    1.000 \n"
    "\n"
    "\n"
    "\n"
    " Chi-square value =   0.902, p = 0.637117147, 2 Degrees of Freedom\n"
    "\n"
    "Halvorne VERSION: 1.06\n"
    "Compilation Date and Time:  STAMP\n";

TEST(Report, WorkedExampleWholeReport) {
  EXPECT_EQ(report_of(THREE_MEASUREMENTS), THREE_MEASUREMENTS_REPORT);
}

TEST(Report, EightyCharacterTitleCarriesNoLineEnd) {
  const std::string title(80, 'T');
  std::string job(THREE_MEASUREMENTS);
  job.replace(0, job.find('\n'), title);
  std::string expected = THREE_MEASUREMENTS_REPORT;
  expected.replace(expected.find("Three correlated measurements\n"),
                   std::string("Three correlated measurements\n").size(), title);
  EXPECT_EQ(report_of(job), expected);
  EXPECT_NE(expected.find(" Title:   " + title + "\n Variance-Covariance Matrix\n"),
            std::string::npos);
}

// The screen of the dialogue is cleared between the title and the header:
// the hook runs once, after the title has been read, before any report text.
report_stream* watched_report = nullptr;
job_file* watched_job = nullptr;
std::vector<std::size_t> report_sizes_at_hook;
int job_line_at_hook = 0;

class hook_recorder : public analysis_observer {
 public:
  void title_read(const std::string& /*title*/) override {
    report_sizes_at_hook.push_back(watched_report->text().size());
    job_line_at_hook = static_cast<int>(watched_job->line());
  }
};

TEST(Report, HookRunsBetweenTitleAndHeader) {
  auto in = job_from_text("\n\n3 50 8.0\n0.58 0.58 0.58\n4.0\n2.0 4.0\n2.0 2.0 4.0\n");
  report_stream out;
  analysis_arrays arrays;
  watched_report = &out;
  watched_job = in.get();
  report_sizes_at_hook.clear();
  hook_recorder recorder;
  analyse_job(*in, out, arrays, &recorder);
  EXPECT_EQ(report_sizes_at_hook, std::vector<std::size_t>{0});
  EXPECT_EQ(job_line_at_hook, 1);  // the empty title line, and nothing after it
}

// A job refused after its title leaves the header and the title line.
TEST(Report, RefusedJobLeavesHeaderAndTitle) {
  auto in = job_from_text("Bad counts\n3.5 50 8.0\n");
  report_stream out;
  analysis_arrays arrays;
  EXPECT_THROW(analyse_job(*in, out, arrays), job_refused);
  EXPECT_EQ(out.text(), "\n                                Halvorne Test Output\n\n Title:   Bad counts\n");
}

// A job of order p with S = I, b = e1 and lambda = 1: chi-square 0.
std::string identity_job(int p) {
  std::string text = "Identity\n" + std::to_string(p) + " 10 1\n1";
  for (int i = 2; i <= p; ++i) text += " 0";
  text += "\n";
  for (int i = 1; i <= p; ++i) {
    for (int j = 1; j <= i; ++j) text += j == i ? "1 " : "0 ";
    text += "\n";
  }
  return text;
}

TEST(Report, LineCountFollowsTheBlocks) {
  for (int p : {2, 7, 8, 9, 16, 17, 20}) {
    SCOPED_TRACE(p);
    int blocks = (p + 7) / 8;
    std::vector<std::string> lines = lines_of(report_of(identity_job(p)));
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(15 + 3 * (1 + blocks * (p + 4))));
    EXPECT_EQ(lines[lines.size() - 4],
              " Chi-square value =   0.000, p = 1.000000000, " + std::to_string(p - 1) +
                  " Degrees of Freedom");
  }
}

// print_matrix of an n x n matrix filled by element(i, j).
std::string printed(int n, const std::function<float(int, int)>& element) {
  matrix m(1, n, 1, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m[i][j] = element(i, j);
  report_stream out;
  print_matrix(out, m, n);
  return out.text();
}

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

TEST(PrintMatrix, OrderOne) {
  EXPECT_EQ(printed(1, [](int, int) { return 3.0f; }), "\n       1 \n\n   3.000 \n\n\n");
  EXPECT_EQ(printed(1, [](int, int) { return -0.0f; }), "\n       1 \n\n  -0.000 \n\n\n");
  EXPECT_EQ(printed(1, [](int, int) { return -0.0004f; }), "\n       1 \n\n  -0.000 \n\n\n");
}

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
  char text[16];
  std::snprintf(text, sizeof text, "%8.3f ", i + j / 1000.0);
  return text;
}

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
  const std::string number_lines[] = {
      "       1        2        3        4        5        6        7        8 ",
      "       9       10       11       12       13       14       15       16 ",
      "      17       18       19       20 ",
  };
  for (const order& o : orders) {
    SCOPED_TRACE(o.n);
    std::vector<std::string> lines =
        lines_of(printed(o.n, [](int i, int j) { return static_cast<float>(i + j / 1000.0); }));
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
