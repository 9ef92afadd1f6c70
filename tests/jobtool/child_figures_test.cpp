// The program's figures as check takes them from its analysis child: the
// very floats that the program's own batch summary gives for the job, and
// the texts of its report's chi-square line.
#include "jobtool/program_figures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace halvorne::jobtool {
namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Standard output of a shell command line.
std::string output_of(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, got);
  ::pclose(pipe);
  return text;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) out.push_back(field);
  return out;
}

// The program's stored chi-square and probability for the job at path, from
// its TSV summary ("%.9g", which gives a float back exactly).
void summary_figures(const std::string& path, float& chi_square, float& probability) {
  std::stringstream lines(output_of("'" HALVORNE_BIN "' --summary=tsv '" + path + "'"));
  std::string head, row;
  std::getline(lines, head);
  std::getline(lines, row);
  std::vector<std::string> names = fields(head), values = fields(row);
  // The last field, the message, is empty for an ok job.
  ASSERT_GE(values.size() + 1, names.size()) << row;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (names[k] == "chi_square") chi_square = std::strtof(values[k].c_str(), nullptr);
    if (names[k] == "probability") probability = std::strtof(values[k].c_str(), nullptr);
  }
}

// The texts of "Chi-square value = X, p = Y," in the program's report.
void report_texts(const std::string& path, const std::string& report, std::string& chi_square,
                  std::string& probability) {
  output_of("'" HALVORNE_BIN "' -o '" + report + "' '" + path + "'");
  std::string text = file_text(report);
  std::size_t at = text.rfind("Chi-square value = ");
  ASSERT_NE(at, std::string::npos);
  std::stringstream line(text.substr(at + 19, text.find('\n', at) - at - 19));
  std::string p_word, equals;
  line >> chi_square >> p_word >> equals >> probability;
  chi_square.pop_back();   // the comma after each
  probability.pop_back();
}

TEST(ChildFigures, TheProgramsStoredFiguresBitForBit) {
  // A cross-built tree run under an emulator cannot start its programs
  // from here.
  if (output_of("'" HALVORNE_BIN "' --version 2>/dev/null").empty() ||
      output_of("'" HALVORNE_JOB_BIN "' --version 2>/dev/null").empty())
    GTEST_SKIP() << "the built programs cannot be run from this process";
  char folder_template[] = "/tmp/halvorne-child-figures-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  const std::string source = HALVORNE_SOURCE_DIR;
  std::string diagonal = "Diagonal, read on threads\n300 1000 2\n1";
  for (int i = 1; i < 300; ++i) diagonal += " 0";
  for (int i = 0; i < 300; ++i) {
    diagonal += "\n";
    for (int j = 0; j < i; ++j) diagonal += "0.0 ";
    diagonal += std::to_string(2.0 - i / 300.0);
  }
  diagonal += "\n";
  struct job_case {
    const char* what;
    std::string text;
  } cases[] = {
      {"three measurements", file_text(source + "/examples/three_measurements.job")},
      {"eight, isometric", file_text(source + "/examples/isometry_eight_measurements.job")},
      {"ill-conditioned", file_text(source + "/tests/jobtool/data/ill_conditioned.job")},
      {"a large chi-square", "Far off\n3 50 5\n0.58 0.58 0.58\n4\n2 4\n2 2 4\n"},
      {"a small probability", "Near\n3 50 7.2\n0.58 0.58 0.58\n4\n2 4\n2 2 4\n"},
      {"on threads", diagonal},
  };
  for (const job_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder + "/job.job";
    std::ofstream(path, std::ios::binary) << c.text;
    program_outcome got = program_figures(c.text, path, HALVORNE_JOB_BIN);
    ASSERT_EQ(got.how, job_outcome::ok) << got.message;
    float chi_square = -1.0f, probability = -1.0f;
    summary_figures(path, chi_square, probability);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.chi_square), std::bit_cast<std::uint32_t>(chi_square))
        << got.chi_square << " against " << chi_square;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.probability),
              std::bit_cast<std::uint32_t>(probability))
        << got.probability << " against " << probability;
    std::string shown_chi_square, shown_probability;
    report_texts(path, folder + "/job.report", shown_chi_square, shown_probability);
    EXPECT_EQ(got.shown_chi_square, shown_chi_square);
    EXPECT_EQ(got.shown_probability, shown_probability);
  }
  std::remove((folder + "/job.job").c_str());
  std::remove((folder + "/job.report").c_str());
  ::rmdir(folder.c_str());
}

}  // namespace
}  // namespace halvorne::jobtool
