// The messages for refused command lines, as getopt_long refuses them, on
// a table of options that share prefixes: an exact name wins over the
// longer names it begins, an abbreviation of two is ambiguous.
#include "platform/system/option_fault.h"

#include <gtest/gtest.h>
#include <getopt.h>

#include <string>
#include <vector>

namespace halvorne {
namespace {

const option OPTIONS[] = {
    {"log", no_argument, nullptr, 1},
    {"log10", no_argument, nullptr, 2},
    {"sep", required_argument, nullptr, 3},
    {"quiet", no_argument, nullptr, 'q'},
    {nullptr, 0, nullptr, 0},
};

// The message for the first word getopt_long refuses in words, or "".
std::string first_fault(std::vector<std::string> words) {
  words.insert(words.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  opterr = 0;
  optind = 0;
  for (;;) {
    int previous_index = optind == 0 ? 1 : optind;
    int code = getopt_long(argc, argv.data(), ":q", OPTIONS, nullptr);
    if (code == -1) return "";
    if (code == '?' || code == ':')
      return option_fault(code, argc, argv.data(), previous_index, OPTIONS);
  }
}

TEST(OptionFault, GnuWords) {
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"--log", "--log10", "x"}, ""},
      {{"--lo"}, "option '--lo' is ambiguous"},
      {{"--l=2"}, "option '--l' is ambiguous"},
      {{"--log=2"}, "option '--log' doesn't allow an argument"},
      {{"--qu=yes"}, "option '--quiet' doesn't allow an argument"},
      {{"x", "--se"}, "option '--sep' requires an argument"},
      {{"--frob=1"}, "unrecognized option '--frob'"},
      {{"-qz"}, "invalid option -- 'z'"},
      {{"x", "-z", "--frob"}, "invalid option -- 'z'"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_fault(c.words), c.message) << c.words[0];
}

}  // namespace
}  // namespace halvorne
