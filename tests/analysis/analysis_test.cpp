// One analysis from job to report: the whole report as it is written, the
// observer told the title before any of it, what a refused job leaves.
#include "analysis/analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "job/reader.h"
#include "report/report_stream.h"
#include "tests/support/job_text.h"
#include "tests/support/text_lines.h"

namespace halvorne {
namespace {

using job_fixtures::job_from_text;
using job_fixtures::THREE_MEASUREMENTS;
using text_lines::lines_of;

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

TEST(Analysis, WorkedExampleWholeReport) {
  EXPECT_EQ(report_of(THREE_MEASUREMENTS), THREE_MEASUREMENTS_REPORT);
}

TEST(Analysis, EightyCharacterTitleCarriesNoLineEnd) {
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

TEST(Analysis, HookRunsBetweenTitleAndHeader) {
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
TEST(Analysis, RefusedJobLeavesHeaderAndTitle) {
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

TEST(Analysis, LineCountFollowsTheBlocks) {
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

}  // namespace
}  // namespace halvorne
