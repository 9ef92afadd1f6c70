// halvorne-job: the command line. GNU conventions: --help and --version on
// standard output with status 0; a wrong option named on one line, then
// "Try 'halvorne-job --help' for more information.", status 2.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "jobtool/job_check.h"
#include "jobtool/make_job.h"
#include "jobtool/numbers.h"
#include "jobtool/refusal.h"
#include "report/report.h"

namespace {

using namespace halvorne::jobtool;

constexpr int USAGE_STATUS = 2;

const char* const HELP_TEXT =
    "Usage: halvorne-job make [OPTION]... DATA\n"
    "  or:  halvorne-job check [--quiet] JOB...\n"
    "Make a job file for halvorne from a table of measurements, or check job files\n"
    "for the mistakes that silently change the program's answer.\n"
    "\n"
    "make reads DATA (CSV, or tab- or blank-separated text; - for standard input),\n"
    "tells on standard error what it found, and writes the job to standard output:\n"
    "  -o, --output=JOB       write the job to JOB (never over the data file)\n"
    "      --sep=SEP          comma, semicolon, tab or blank (default: detected)\n"
    "      --header           the first row names the columns (default: detected)\n"
    "      --no-header        the first row holds data\n"
    "      --labels           the first column holds labels, skipped (default:\n"
    "                           detected)\n"
    "      --no-labels        the first column holds a variable\n"
    "      --columns=LIST     the columns to use, by name or by number from 1,\n"
    "                           ranges as 2-9, separated by commas (default: all\n"
    "                           but a first column of labels)\n"
    "      --drop-incomplete  leave out rows with a missing value (empty, NA, NaN\n"
    "                           or .) instead of refusing them\n"
    "      --log              use the natural logarithms of the values\n"
    "      --log10            use the base-10 logarithms of the values\n"
    "      --vector=B         b: isometric (the default, 1/sqrt(p) in every\n"
    "                           element), a list v1,v2,... or a file holding the\n"
    "                           elements; divided by its length\n"
    "      --lambda=VALUE     lambda (default: the eigenvalue of S whose\n"
    "                           eigenvector makes the smallest angle with b)\n"
    "      --title=TEXT       the title (default: the data file's name), at most\n"
    "                           80 characters\n"
    "\n"
    "check reads each JOB with the program's own reader and reports, a line each,\n"
    "what would make its answer wrong, beside the program's chi-square and the\n"
    "same statistic in double precision:\n"
    "  -q, --quiet            print nothing; the exit status tells\n"
    "\n"
    "      --help             display this help and exit\n"
    "      --version          output version information and exit\n"
    "\n"
    "Exit status of make: 0 when the job was written, 1 when no job could be made\n"
    "or written, 2 for a wrong command line. Of check: 0 when no job has a\n"
    "finding, 1 when one has, 2 when a job cannot be read or for a wrong command\n"
    "line.\n";

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "halvorne-job: %s\nTry 'halvorne-job --help' for more information.\n",
               message.c_str());
  std::exit(USAGE_STATUS);
}

[[noreturn]] void print_help() {
  std::fputs(HELP_TEXT, stdout);
  std::fflush(stdout);
  std::exit(0);
}

[[noreturn]] void print_version() {
  std::printf("halvorne-job (Halvorne) %s\n", halvorne::VERSION);
  std::fflush(stdout);
  std::exit(0);
}

// The option as written, for messages about it.
std::string option_as_written(char** argv, int index) {
  std::string written = argv[index];
  std::size_t equals = written.find('=');
  return equals == std::string::npos ? written : written.substr(0, equals);
}

enum long_only {
  OPT_SEP = 256,
  OPT_HEADER,
  OPT_NO_HEADER,
  OPT_LABELS,
  OPT_NO_LABELS,
  OPT_COLUMNS,
  OPT_DROP,
  OPT_LOG,
  OPT_LOG10,
  OPT_VECTOR,
  OPT_LAMBDA,
  OPT_TITLE,
  OPT_HELP,
  OPT_VERSION,
};

// getopt_long over the words after the command; unknown options and
// missing arguments are reported in GNU's words.
int next_option(int argc, char** argv, const char* short_options, const option* long_options) {
  int c = getopt_long(argc, argv, short_options, long_options, nullptr);
  if (c == '?') {
    if (optopt != 0 && optopt < 256)
      usage_error(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
    usage_error("unrecognized option '" + std::string(argv[optind - 1]) + "'");
  }
  if (c == ':') {
    if (optopt != 0 && optopt < 256)
      usage_error(std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'");
    usage_error("option '" + option_as_written(argv, optind - 1) + "' requires an argument");
  }
  return c;
}

separator separator_option(const std::string& value) {
  if (value == "," || value == "comma") return separator::comma;
  if (value == ";" || value == "semicolon") return separator::semicolon;
  if (value == "\t" || value == "tab" || value == "\\t") return separator::tab;
  if (value == " " || value == "blank" || value == "space" || value == "whitespace")
    return separator::blank;
  usage_error("invalid argument '" + value + "' for '--sep' (comma, semicolon, tab or blank)");
}

std::vector<std::string> column_list(const std::string& value) {
  std::vector<std::string> columns;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = value.find(',', start);
    std::string item(trimmed(value.substr(start, comma == std::string::npos ? std::string::npos
                                                                            : comma - start)));
    if (item.empty()) usage_error("invalid argument '" + value + "' for '--columns'");
    columns.push_back(item);
    if (comma == std::string::npos) return columns;
    start = comma + 1;
  }
}

int run_make(int argc, char** argv) {
  static const option long_options[] = {
      {"output", required_argument, nullptr, 'o'},
      {"sep", required_argument, nullptr, OPT_SEP},
      {"header", no_argument, nullptr, OPT_HEADER},
      {"no-header", no_argument, nullptr, OPT_NO_HEADER},
      {"labels", no_argument, nullptr, OPT_LABELS},
      {"no-labels", no_argument, nullptr, OPT_NO_LABELS},
      {"columns", required_argument, nullptr, OPT_COLUMNS},
      {"drop-incomplete", no_argument, nullptr, OPT_DROP},
      {"log", no_argument, nullptr, OPT_LOG},
      {"log10", no_argument, nullptr, OPT_LOG10},
      {"vector", required_argument, nullptr, OPT_VECTOR},
      {"lambda", required_argument, nullptr, OPT_LAMBDA},
      {"title", required_argument, nullptr, OPT_TITLE},
      {"help", no_argument, nullptr, OPT_HELP},
      {"version", no_argument, nullptr, OPT_VERSION},
      {nullptr, 0, nullptr, 0},
  };
  make_options options;
  bool log_given = false, log10_given = false;
  int c;
  while ((c = next_option(argc, argv, ":o:", long_options)) != -1) {
    switch (c) {
      case 'o':
        if (*optarg == '\0') usage_error("invalid argument '' for '--output'");
        options.output = optarg;
        break;
      case OPT_SEP: options.table.sep = separator_option(optarg); break;
      case OPT_HEADER: options.table.header = header_mode::present; break;
      case OPT_NO_HEADER: options.table.header = header_mode::absent; break;
      case OPT_LABELS: options.table.labels = label_mode::present; break;
      case OPT_NO_LABELS: options.table.labels = label_mode::absent; break;
      case OPT_COLUMNS: {
        std::vector<std::string> more = column_list(optarg);
        options.table.columns.insert(options.table.columns.end(), more.begin(), more.end());
        break;
      }
      case OPT_DROP: options.table.drop_incomplete = true; break;
      case OPT_LOG:
        log_given = true;
        options.table.scale = scaling::natural_log;
        break;
      case OPT_LOG10:
        log10_given = true;
        options.table.scale = scaling::log10;
        break;
      case OPT_VECTOR: options.vector = optarg; break;
      case OPT_LAMBDA: {
        std::string text(trimmed(optarg));
        if (!parse_decimal(text, options.lambda) || !(options.lambda > 0.0))
          usage_error("invalid argument '" + std::string(optarg) +
                      "' for '--lambda' (a number above 0, with a decimal point)");
        options.lambda_given = true;
        break;
      }
      case OPT_TITLE:
        options.title = optarg;
        options.title_given = true;
        break;
      case OPT_HELP: print_help();
      case OPT_VERSION: print_version();
      default: usage_error("unexpected option");
    }
  }
  if (log_given && log10_given) usage_error("'--log' and '--log10' exclude each other");
  if (optind >= argc) usage_error("make: missing DATA (a table of measurements, or - for standard input)");
  if (optind + 1 < argc) usage_error("make: one DATA file only, found '" + std::string(argv[optind + 1]) + "' after it");
  try {
    make_job(argv[optind], options);
  } catch (const refusal& refused) {
    std::fprintf(stderr, "halvorne-job: %s\n", refused.what());
    return 1;
  }
  return 0;
}

int run_check(int argc, char** argv) {
  static const option long_options[] = {
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, OPT_HELP},
      {"version", no_argument, nullptr, OPT_VERSION},
      {nullptr, 0, nullptr, 0},
  };
  bool quiet = false;
  int c;
  while ((c = next_option(argc, argv, ":q", long_options)) != -1) {
    switch (c) {
      case 'q': quiet = true; break;
      case OPT_HELP: print_help();
      case OPT_VERSION: print_version();
      default: usage_error("unexpected option");
    }
  }
  if (optind >= argc) usage_error("check: missing JOB (one or more job files)");
  int status = 0;
  for (int k = optind; k < argc; ++k) {
    int result;
    try {
      result = check_job(argv[k], quiet);
    } catch (const refusal& refused) {
      std::fprintf(stderr, "halvorne-job: %s: %s\n", argv[k], refused.what());
      result = 2;
    }
    if (result > status) status = result;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage_error("missing command (make or check)");
  std::string command = argv[1];
  if (command == "--help") print_help();
  if (command == "--version") print_version();
  opterr = 0;
  // getopt_long sees the command as the program's name.
  if (command == "make") return run_make(argc - 1, argv + 1);
  if (command == "check") return run_check(argc - 1, argv + 1);
  if (!command.empty() && command[0] == '-') {
    if (command.size() > 1 && command[1] == '-')
      usage_error("unrecognized option '" + option_as_written(argv, 1) + "'");
    usage_error("invalid option -- '" + command.substr(1, 1) + "'");
  }
  usage_error("unknown command '" + command + "' (make or check)");
}
