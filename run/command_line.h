// The command line: options and job files for an analysis without dialogue.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace halvorne {

enum class summary_form { none, tsv, json };

struct batch_request {
  std::vector<std::string> jobs;           // "-" is standard input
  std::optional<std::string> output_file;  // -o: the report of the one job
  std::optional<std::string> output_dir;   // -d: a report per job in it
  summary_form summary = summary_form::none;
};

// What the command line asks for: a batch, or help, or the version, or it
// is wrong (fault holds the one-line message, without the program's name).
struct command_line {
  enum class action { batch, help, version, usage_error };
  action what = action::batch;
  batch_request request;
  std::string fault;
};

// Parses argv with getopt_long (GNU conventions: "-o FILE", "-oFILE",
// "--output=FILE", "--output FILE", "--" ending the options, options and
// jobs in any order). Reads argv only; getopt's own messages are off.
command_line parse_command_line(int argc, char** argv);

// The usage shown by --help.
const char* usage_text();

// Acts on a command line with at least one argument: prints help or the
// version (status 0), a usage fault (status 2), or runs the batch. Returns
// the exit status.
int run_command_line(int argc, char** argv);

}  // namespace halvorne
