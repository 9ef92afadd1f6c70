// The command line as getopt_long parses it: the spellings of each option,
// the jobs among them, and the faults with their one-line messages.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvorne {
namespace {

// Builds an argv as main receives it: the program name first and a null pointer last, which the
// count leaves out. The words are taken by value because argv needs writable characters, and they
// must not be resized once their addresses are stored. The tests call this many times in one
// process, so each parse has to start its own scan even though getopt_long keeps its position in
// globals.
command_line parsed(std::vector<std::string> words) {
  words.insert(words.begin(), "halvorne");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(words.size()), argv.data());
}

struct accepted_row {
  std::vector<std::string> words;
  std::vector<std::string> jobs;
  std::string output_file, output_dir;  // "" for none
  summary_form summary;
};

// "--output-d" is accepted as an unambiguous beginning of "--output-dir", and options may follow
// the jobs. The form of "--summary" is optional and attached with "=", so in "--summary a.job" the
// second word is a job. After "--" even "-o" is a job.
TEST(CommandLine, SpellingsOfTheOptions) {
  const accepted_row rows[] = {
      {{"a.job"}, {"a.job"}, "", "", summary_form::none},
      {{"a.job", "b.job", "-"}, {"a.job", "b.job", "-"}, "", "", summary_form::none},
      {{"-o", "r.txt", "a.job"}, {"a.job"}, "r.txt", "", summary_form::none},
      {{"-or.txt", "a.job"}, {"a.job"}, "r.txt", "", summary_form::none},
      {{"--output=r.txt", "a.job"}, {"a.job"}, "r.txt", "", summary_form::none},
      {{"a.job", "--output", "r.txt"}, {"a.job"}, "r.txt", "", summary_form::none},
      {{"--output-d=out", "a.job"}, {"a.job"}, "", "out", summary_form::none},
      {{"-d", "out", "a.job", "b.job"}, {"a.job", "b.job"}, "", "out", summary_form::none},
      {{"--output-dir=out", "a.job"}, {"a.job"}, "", "out", summary_form::none},
      {{"--summary", "a.job"}, {"a.job"}, "", "", summary_form::tsv},
      {{"--summary=tsv", "a.job"}, {"a.job"}, "", "", summary_form::tsv},
      {{"--summary=json", "a.job"}, {"a.job"}, "", "", summary_form::json},
      {{"--", "-o", "--summary"}, {"-o", "--summary"}, "", "", summary_form::none},
  };
  for (const accepted_row& row : rows) {
    std::string what = ::testing::PrintToString(row.words);
    command_line line = parsed(row.words);
    // The request is compared only for a batch, so any other action stops the test and shows its
    // fault.
    ASSERT_EQ(line.what, command_line::action::batch) << what << ": " << line.fault;
    EXPECT_EQ(line.request.jobs, row.jobs) << what;
    EXPECT_EQ(line.request.output_file.value_or(""), row.output_file) << what;
    EXPECT_EQ(line.request.output_dir.value_or(""), row.output_dir) << what;
    EXPECT_EQ(line.request.summary, row.summary) << what;
  }
}

struct refused_row {
  std::vector<std::string> words;
  command_line::action what;
  std::string fault;
};

// Help wins over version whatever their order. "--out" begins both "--output" and "--output-dir",
// hence ambiguous, while "--hel" fits one option only. In "-dx" the x is the directory, so the
// fault reported is the q that follows. The last rows parse correctly as options but break the
// rules on jobs and on combining -o with -d.
TEST(CommandLine, HelpVersionAndFaults) {
  using action = command_line::action;
  const refused_row rows[] = {
      {{"--help"}, action::help, ""},
      {{"--version"}, action::version, ""},
      {{"--version", "--help", "a.job"}, action::help, ""},
      {{"--hel"}, action::help, ""},
      {{"--bogus", "a.job"}, action::usage_error, "unrecognized option '--bogus'"},
      {{"--bogus=1"}, action::usage_error, "unrecognized option '--bogus'"},
      {{"-x", "a.job"}, action::usage_error, "invalid option -- 'x'"},
      {{"-dx", "-q"}, action::usage_error, "invalid option -- 'q'"},
      {{"a.job", "-o"}, action::usage_error, "option requires an argument -- 'o'"},
      {{"a.job", "--output"}, action::usage_error, "option '--output' requires an argument"},
      {{"--out=x", "a.job"}, action::usage_error, "option '--out' is ambiguous"},
      {{"--help=yes"}, action::usage_error, "option '--help' doesn't allow an argument"},
      {{"--summary=xml", "a.job"}, action::usage_error,
       "invalid form 'xml' for '--summary' (tsv or json)"},
      {{"--summary"}, action::usage_error, "no JOB given"},
      {{"-o", "r", "a.job", "b.job"}, action::usage_error,
       "-o takes one JOB only (2 given); use -d for several"},
      {{"-o", "r", "-d", "out", "a.job"}, action::usage_error,
       "-o and -d cannot be used together"},
      {{"-d", "out", "-"}, action::usage_error,
       "a job read from standard input has no name for -d; use -o"},
  };
  for (const refused_row& row : rows) {
    std::string what = ::testing::PrintToString(row.words);
    command_line line = parsed(row.words);
    EXPECT_EQ(line.what, row.what) << what;
    EXPECT_EQ(line.fault, row.fault) << what;
  }
}

}  // namespace
}  // namespace halvorne
