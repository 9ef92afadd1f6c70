// halvorne-job: the command line. GNU conventions: --help and --version on
// standard output with status 0; a wrong option named on one line, then
// "Try 'halvorne-job --help' for more information.", status 2.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/child_runner.h"
#include "jobtool/job_check.h"
#include "jobtool/make_job.h"
#include "jobtool/numbers.h"
#include "jobtool/program_figures.h"
#include "jobtool/refusal.h"
#include "jobtool/report_command.h"
#include "jobtool/test_command.h"
#include "jobtool/tool_status.h"
#include "platform/system/option_fault.h"
#include "report/report.h"

namespace {

using namespace halvorne::jobtool;

// Turns the command line into an options struct and hands it to make_job, check_job, test_table or
// report_table. main picks the command from the first word and passes the rest on with argv moved
// by one, so each run function parses its own options. Faults in the command line end the process
// through usage_error before DATA or a job is opened; later failures arrive as refusal exceptions,
// which become status 1 in make, test and report and status 2 in check. getopt's globals optind
// and optarg are the state that next_option and the option loops share.
const char* const HELP_TEXT =
    "Usage: halvorne-job make [OPTION]... DATA\n"
    "  or:  halvorne-job check [--quiet] JOB...\n"
    "  or:  halvorne-job test [OPTION]... DATA\n"
    "  or:  halvorne-job report [OPTION]... DATA -o PAGE\n"
    "Make a job file for halvorne from a table of measurements, check job files\n"
    "for the mistakes that silently change the program's answer, or give the\n"
    "verdict on b from the table, as text, JSON or a page.\n"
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
    "      --group=COLUMN     with -d: a job per group of the labels in COLUMN\n"
    "  -d, --directory=DIR    the folder for them, named after the labels, and\n"
    "                           pooled.job for the pooled within-group matrix\n"
    "\n"
    "check reads each JOB with the program's own reader and reports, a line each,\n"
    "what would make its answer wrong, beside the program's chi-square and the\n"
    "same statistic in double precision:\n"
    "  -q, --quiet            print nothing; the exit status tells\n"
    "\n"
    "test reads DATA as make does (make's options but --output and --lambda) and\n"
    "writes the verdict on b: the test, the confidence region of the component,\n"
    "the coefficients per variable, a bootstrap probability:\n"
    "      --level=L          confidence level (default 0.95)\n"
    "      --bootstrap=B      bootstrap replicates (default 9999; 0: none)\n"
    "      --seed=N           seed of the bootstrap (default 20270101)\n"
    "      --threads=N        threads of the bootstrap (default: every CPU);\n"
    "                           the figures do not depend on it\n"
    "      --group=COLUMN     the analysis per group of the labels in COLUMN,\n"
    "                           the pooled matrix and the test in every group\n"
    "      --power            the sample size for power 80 % and 90 %\n"
    "      --json             one JSON object instead of text\n"
    "\n"
    "report analyses DATA as test does (test's options but --json) and writes the\n"
    "verdict as one self-contained HTML page with its figures:\n"
    "  -o, --output=PAGE      write the page to PAGE (default: standard output)\n"
    "      --svg=DIR          write each figure to DIR/NAME.svg as well\n"
    "\n"
    "      --help             display this help and exit\n"
    "      --version          output version information and exit\n"
    "\n"
    "Exit status of make: 0 when the job was written, 1 when no job could be made\n"
    "or written, 2 for a wrong command line. Of check: 0 when no job has a\n"
    "finding, 1 when one has, 2 when a job cannot be read or for a wrong command\n"
    "line. Of test: 0 when the verdict was written, 1 when the table cannot be\n"
    "read or analysed, 2 for a wrong command line.\n";

// Does not return, which the callers build on: separator_option and column_list have no value to
// give after it, and the option loops go on as if the argument were valid.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "halvorne-job: %s\nTry 'halvorne-job --help' for more information.\n",
               message.c_str());
  std::exit(status_code(tool_status::usage_or_unreadable));
}

// Runs as soon as the option is met, so faults in options further along the line are not reported,
// while those before it already were.
[[noreturn]] void print_help() {
  std::fputs(HELP_TEXT, stdout);
  std::fflush(stdout);
  std::exit(status_code(tool_status::success));
}

[[noreturn]] void print_version() {
  std::printf("halvorne-job (Halvorne) %s\n", halvorne::VERSION);
  std::fflush(stdout);
  std::exit(status_code(tool_status::success));
}

// The option as written, for messages about it.
std::string option_as_written(char** argv, int index) {
  // For a message about "--svg=figures" this gives "--svg"; a word without an equals sign comes
  // back whole.
  std::string written = argv[index];
  std::size_t equals = written.find('=');
  return equals == std::string::npos ? written : written.substr(0, equals);
}

enum long_only {
  // Starts above every character code, so that a long option cannot be taken for 'o', 'd' or 'q',
  // nor for the '?' and ':' by which getopt_long reports a fault.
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
  OPT_LEVEL,
  OPT_BOOTSTRAP,
  OPT_SEED,
  OPT_THREADS,
  OPT_GROUP,
  OPT_POWER,
  OPT_JSON,
  OPT_SVG,
};

// getopt_long over the words after the command; unknown options and
// missing arguments are reported in GNU's words, as the program reports
// them.
int next_option(int argc, char** argv, const char* short_options, const option* long_options) {
  // Taken before the call because getopt_long moves optind on, and option_fault needs the place
  // where the faulty word was looked for. An optind of 0 asks getopt to start afresh, at word 1.
  int previous_index = optind == 0 ? 1 : optind;
  // The short option strings start with a colon, which makes getopt_long return ':' for a missing
  // argument and '?' for an unknown option. Both end in usage_error, so the callers' loops see
  // only valid options or -1. Long options may be shortened as long as they stay unambiguous.
  int c = getopt_long(argc, argv, short_options, long_options, nullptr);
  if (c == '?' || c == ':')
    usage_error(halvorne::option_fault(c, argc, argv, previous_index, long_options));
  return c;
}

// Takes the character itself or its name. A backslash followed by t is accepted too, since a shell
// hands '\t' in quotes over as those two characters.
separator separator_option(const std::string& value) {
  if (value == "," || value == "comma") return separator::comma;
  if (value == ";" || value == "semicolon") return separator::semicolon;
  if (value == "\t" || value == "tab" || value == "\\t") return separator::tab;
  if (value == " " || value == "blank" || value == "space" || value == "whitespace")
    return separator::blank;
  usage_error("invalid argument '" + value + "' for '--sep' (comma, semicolon, tab or blank)");
}

// Splits at commas and trims each item, but leaves names, numbers and ranges as text: "a, 2-9"
// gives "a" and "2-9". Names that contain a comma cannot be given this way.
std::vector<std::string> column_list(const std::string& value) {
  std::vector<std::string> columns;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = value.find(',', start);
    std::string item(trimmed(value.substr(start, comma == std::string::npos ? std::string::npos
                                                                            : comma - start)));
    // Catches "a,,b", a comma at either end and an empty list alike, since each of them yields an
    // empty item.
    if (item.empty()) usage_error("invalid argument '" + value + "' for '--columns'");
    columns.push_back(item);
    // The piece after the last comma has been added by now, so the list is complete and has at
    // least one item.
    if (comma == std::string::npos) return columns;
    start = comma + 1;
  }
}

int run_make(int argc, char** argv) {
  static const option long_options[] = {
      {"output", required_argument, nullptr, 'o'},
      {"directory", required_argument, nullptr, 'd'},
      {"group", required_argument, nullptr, OPT_GROUP},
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
  // Kept beside options.table.scale, which holds only the later of the two options and could not
  // show that both were given.
  bool log_given = false, log10_given = false;
  int c;
  while ((c = next_option(argc, argv, ":o:d:", long_options)) != -1) {
    switch (c) {
      case 'o':
        // An empty options.output means that no --output was given in the tests after the loop, so
        // an empty argument has to be refused here; it would otherwise pass unnoticed as the
        // default.
        if (*optarg == '\0') usage_error("invalid argument '' for '--output'");
        options.output = optarg;
        break;
      case 'd':
        // Refused for the same reason: the pairing with --group is judged by whether the strings
        // are empty.
        if (*optarg == '\0') usage_error("invalid argument '' for '--directory'");
        options.directory = optarg;
        break;
      case OPT_GROUP:
        if (*optarg == '\0') usage_error("invalid argument '' for '--group'");
        options.table.group = optarg;
        break;
      case OPT_SEP: options.table.sep = separator_option(optarg); break;
      case OPT_HEADER: options.table.header = header_mode::present; break;
      case OPT_NO_HEADER: options.table.header = header_mode::absent; break;
      case OPT_LABELS: options.table.labels = label_mode::present; break;
      case OPT_NO_LABELS: options.table.labels = label_mode::absent; break;
      case OPT_COLUMNS: {
        // Adds to the list instead of replacing it, so "--columns=a --columns=b,c" means the same
        // as "--columns=a,b,c".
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
        // The comparison is negated so that a NaN would be refused together with zero and negative
        // values.
        if (!parse_decimal(text, options.lambda) || !(options.lambda > 0.0))
          usage_error("invalid argument '" + std::string(optarg) +
                      "' for '--lambda' (a number above 0, with a decimal point)");
        // Set apart from the value, so that make_job can tell a lambda from the user from the
        // field's initial value.
        options.lambda_given = true;
        break;
      }
      case OPT_TITLE:
        options.title = optarg;
        // Keeps an empty title asked for with "--title=" apart from no title option at all.
        options.title_given = true;
        break;
      // No break is needed here or in the next case, as neither function returns.
      case OPT_HELP: print_help();
      case OPT_VERSION: print_version();
      default: usage_error("unexpected option");
    }
  }
  // Tested after the loop, so the order of the two options makes no difference.
  if (log_given && log10_given) usage_error("'--log' and '--log10' exclude each other");
  // True when exactly one of the two was given: a group without a folder, or a folder without a
  // group.
  if (options.table.group.empty() != options.directory.empty())
    usage_error("'--group' and '--directory' go together in make (a job per group into the folder)");
  if (!options.output.empty() && !options.directory.empty())
    usage_error("'--output' and '--directory' exclude each other");
  // By default GNU getopt_long moves the operands behind the options, so DATA may stand before
  // them too, and optind is now at the first operand. A lone "-" counts as an operand, not as an
  // option.
  if (optind >= argc) usage_error("make: missing DATA (a table of measurements, or - for standard input)");
  if (optind + 1 < argc) usage_error("make: one DATA file only, found '" + std::string(argv[optind + 1]) + "' after it");
  try {
    // Returns normally only when it has succeeded; any failure it reports comes as a refusal,
    // caught below.
    make_job(argv[optind], options);
  } catch (const refusal& refused) {
    std::fprintf(stderr, "halvorne-job: %s\n", refused.what());
    return status_code(tool_status::not_done_or_finding);
  }
  return status_code(tool_status::success);
}

// Unlike the other commands it takes several operands and goes through all of them, whatever the
// earlier ones gave.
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
  // Set up once, before the first job, because check_job has the program's analysis run in a child
  // process.
  halvorne::forward_terminating_signals();
  int status = status_code(tool_status::success);
  for (int k = optind; k < argc; ++k) {
    int result;
    // Caught inside the loop, so that a job that could not be examined does not keep the ones
    // after it from being checked.
    try {
      result = check_job(argv[k], quiet);
    } catch (const refusal& refused) {
      std::fprintf(stderr, "halvorne-job: %s: %s\n", argv[k], refused.what());
      result = status_code(tool_status::usage_or_unreadable);
    }
    // The codes grow with severity, so the worst one is kept: jobs ending in 1, 2 and 0 give 2.
    if (result > status) status = result;
  }
  return status;
}

// A whole number from low to high, or a usage error naming the option.
long long whole_option(const char* text, const char* option, long long low, long long high) {
  // Surrounding blanks are allowed; what is left must be digits only.
  std::string t(trimmed(text));
  long long value = 0;
  // 19 digits are as many as the largest long long has. Leading zeros count towards them, so a
  // longer text is refused even when its value is small.
  bool ok = !t.empty() && t.size() <= 19;
  // strtoll alone would take a sign, and would read "12k" as 12 by stopping at the letter.
  for (char c : t) ok = ok && c >= '0' && c <= '9';
  if (ok) {
    // strtoll sets errno on overflow but does not clear it on success, so an old error would look
    // like a new one. The check is still needed at 19 digits: 9999999999999999999 passes the
    // length test and overflows.
    errno = 0;
    value = std::strtoll(t.c_str(), nullptr, 10);
    ok = errno == 0 && value >= low && value <= high;
  }
  if (!ok)
    usage_error("invalid argument '" + std::string(text) + "' for '" + option + "' (a whole number from " +
                std::to_string(low) + " to " + std::to_string(high) + ")");
  return value;
}

// test, or with report the page: test's options, and the page's.
int run_test(int argc, char** argv, bool report) {
  // One table serves both commands, so getopt_long also recognises options that belong only to the
  // other one; the loop turns those away.
  static const option long_options[] = {
      {"output", required_argument, nullptr, 'o'},
      {"svg", required_argument, nullptr, OPT_SVG},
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
      {"title", required_argument, nullptr, OPT_TITLE},
      {"level", required_argument, nullptr, OPT_LEVEL},
      {"bootstrap", required_argument, nullptr, OPT_BOOTSTRAP},
      {"seed", required_argument, nullptr, OPT_SEED},
      {"threads", required_argument, nullptr, OPT_THREADS},
      {"group", required_argument, nullptr, OPT_GROUP},
      {"power", no_argument, nullptr, OPT_POWER},
      {"json", no_argument, nullptr, OPT_JSON},
      {"help", no_argument, nullptr, OPT_HELP},
      {"version", no_argument, nullptr, OPT_VERSION},
      {nullptr, 0, nullptr, 0},
  };
  test_options options;
  report_options page;
  bool log_given = false, log10_given = false;
  int c;
  // test has no short options, so "-o" is already a fault for getopt_long there, while report
  // takes it with an argument.
  while ((c = next_option(argc, argv, report ? ":o:" : ":", long_options)) != -1) {
    // Under test, --svg gives true against false and is refused. Under report, --json gives false
    // against true and is refused by name, while --sep has the same mismatch but is neither a page
    // option nor --json, so it passes. Under test, --json has no mismatch.
    bool page_option = c == 'o' || c == OPT_SVG;
    if (page_option != report && (page_option || c == OPT_JSON))
      usage_error("unrecognized option '" + option_as_written(argv, optind - 1) + "'");
    switch (c) {
      case 'o':
        // As in run_make, an empty name is refused because an empty string is what page.output
        // holds when the option is not given.
        if (*optarg == '\0') usage_error("invalid argument '' for '--output'");
        page.output = optarg;
        break;
      case OPT_SVG:
        if (*optarg == '\0') usage_error("invalid argument '' for '--svg'");
        page.svg_directory = optarg;
        break;
      case OPT_SEP: options.make.table.sep = separator_option(optarg); break;
      case OPT_HEADER: options.make.table.header = header_mode::present; break;
      case OPT_NO_HEADER: options.make.table.header = header_mode::absent; break;
      case OPT_LABELS: options.make.table.labels = label_mode::present; break;
      case OPT_NO_LABELS: options.make.table.labels = label_mode::absent; break;
      case OPT_COLUMNS: {
        // Repeated --columns options add up here as they do in make.
        std::vector<std::string> more = column_list(optarg);
        options.make.table.columns.insert(options.make.table.columns.end(), more.begin(), more.end());
        break;
      }
      case OPT_DROP: options.make.table.drop_incomplete = true; break;
      case OPT_LOG:
        log_given = true;
        options.make.table.scale = scaling::natural_log;
        break;
      case OPT_LOG10:
        log10_given = true;
        options.make.table.scale = scaling::log10;
        break;
      case OPT_VECTOR: options.make.vector = optarg; break;
      case OPT_TITLE:
        options.make.title = optarg;
        options.make.title_given = true;
        break;
      case OPT_LEVEL: {
        std::string text(trimmed(optarg));
        // Both ends are excluded, and a percentage is not converted: 0.95 is taken, 95 is refused.
        if (!parse_decimal(text, options.level) || !(options.level > 0.0 && options.level < 1.0))
          usage_error("invalid argument '" + std::string(optarg) +
                      "' for '--level' (a number between 0 and 1, with a decimal point)");
        break;
      }
      // The upper bound is below the largest 32-bit int, so the cast cannot change the value; 0 is
      // allowed and turns the bootstrap off.
      case OPT_BOOTSTRAP: options.bootstrap = static_cast<int>(whole_option(optarg, "--bootstrap", 0, 100000000)); break;
      case OPT_SEED:
        // The bound is the largest long long, so the seed reaches only the lower half of the
        // unsigned type it is stored in.
        options.seed = static_cast<std::uint64_t>(whole_option(optarg, "--seed", 0, 9223372036854775807LL));
        break;
      case OPT_THREADS: options.threads = static_cast<int>(whole_option(optarg, "--threads", 1, 1024)); break;
      case OPT_GROUP:
        if (*optarg == '\0') usage_error("invalid argument '' for '--group'");
        options.make.table.group = optarg;
        break;
      case OPT_POWER: options.power = true; break;
      case OPT_JSON: options.json = true; break;
      case OPT_HELP: print_help();
      case OPT_VERSION: print_version();
      default: usage_error("unexpected option");
    }
  }
  // The same test as in make, on flags that run_test keeps for itself.
  if (log_given && log10_given) usage_error("'--log' and '--log10' exclude each other");
  // The messages below name the command the user typed, although both run this function.
  const char* command = report ? "report" : "test";
  if (optind >= argc)
    usage_error(std::string(command) + ": missing DATA (a table of measurements, or - for standard input)");
  if (optind + 1 < argc)
    usage_error(std::string(command) + ": one DATA file only, found '" + std::string(argv[optind + 1]) + "' after it");
  try {
    if (report) {
      // Copied only now, when the loop has filled in the options, so that the page gets the
      // finished analysis settings together with its own.
      page.test = options;
      // report_table and test_table return the exit status themselves; only a refusal is turned
      // into one here.
      return report_table(argv[optind], page);
    }
    return test_table(argv[optind], options);
  } catch (const refusal& refused) {
    std::fprintf(stderr, "halvorne-job: %s\n", refused.what());
    return status_code(tool_status::not_done_or_finding);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The analysis child of check, test and report, before anything else is set up.
  if (argc == 3 && std::strcmp(argv[1], ANALYSIS_CHILD_COMMAND) == 0)
    halvorne::serve_analysis_child(argv[2]);
  // Everything below reads argv[1], so this has to come first.
  if (argc < 2) usage_error("missing command (make, check, test or report)");
  std::string command = argv[1];
  // Only as the first word; after a command, the option loop of that command answers --help and
  // --version.
  if (command == "--help") print_help();
  if (command == "--version") print_version();
  // Silences getopt's own messages, since next_option words the faults itself; without it each
  // fault would be reported twice.
  opterr = 0;
  // getopt_long sees the command as the program's name.
  if (command == "make") return run_make(argc - 1, argv + 1);
  if (command == "check") return run_check(argc - 1, argv + 1);
  // The last argument selects the command: false for the verdict as text or JSON, true for the
  // page.
  if (command == "test") return run_test(argc - 1, argv + 1, false);
  if (command == "report") return run_test(argc - 1, argv + 1, true);
  // An option in the place of the command is reported as an unknown option, not as an unknown
  // command: "--frob=3" is named as "--frob", and "-xyz" by its first letter, x.
  if (!command.empty() && command[0] == '-') {
    if (command.size() > 1 && command[1] == '-')
      usage_error("unrecognized option '" + option_as_written(argv, 1) + "'");
    usage_error("invalid option -- '" + command.substr(1, 1) + "'");
  }
  usage_error("unknown command '" + command + "' (make, check, test or report)");
}
