// Parsing of the command line and the texts of --help and --version.
#include "run/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/system/build_stamp.h"
#include "platform/system/exit_status.h"
#include "platform/system/files.h"
#include "platform/system/option_fault.h"
#include "report/report.h"
#include "run/batch.h"

namespace halvorne {
namespace {

// Turns argv into a command_line value and then acts on it. parse_command_line scans the options
// with getopt_long, returns at the first fault and takes the words left over as jobs;
// request_fault checks the request as a whole only when neither help nor the version was asked
// for. run_command_line then prints the help, the version or the fault, or hands the request to
// run_batch, and returns the exit status. The scan works through getopt's globals optind, optarg
// and opterr, so two parses must not run at once.
constexpr int SUMMARY = 1002;

// Each long name with a letter returns the same code as its short option, so the parser handles
// both in one place. SUMMARY has no letter, and its value lies above any character so that it
// cannot equal one. The row of nulls ends the table for getopt_long.
const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"output", required_argument, nullptr, 'o'},
    {"output-dir", required_argument, nullptr, 'd'},
    {"summary", optional_argument, nullptr, SUMMARY},
    {nullptr, 0, nullptr, 0},
};

const char USAGE[] =
    "Usage: halvorne [OPTION]... [JOB]...\n"
    "Test whether a theoretical vector b is an eigenvector, with eigenvalue lambda,\n"
    "of the population covariance behind a sample covariance matrix S.\n"
    "\n"
    "Without arguments, the interactive program: screens, prompts and reports.\n"
    "With JOB files, each is analysed in turn with no screens and no questions, its\n"
    "report written to standard output; JOB '-' is read from standard input.\n"
    "\n"
    "  -o, --output=FILE      write the report to FILE (one JOB only); FILE '-' is\n"
    "                         standard output\n"
    "  -d, --output-dir=DIR   write each report to DIR, named after its job file\n"
    "                         with .report in place of the extension\n"
    "      --summary[=FORM]   write one record per job to standard output, FORM\n"
    "                         tsv (tab-separated, the default) or json (JSON Lines);\n"
    "                         reports then go only where -o or -d say\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and the build date and exit\n"
    "\n"
    "Exit status: 0 when every job was analysed completely, otherwise the status of\n"
    "the first job that was not: 2 refused or unreadable, its report not written\n"
    "completely, or its process ended by a signal; 1 a fatal numerical error; 3 an\n"
    "arithmetic trap.\n"
    "128 + N when the run is ended by signal N.\n";

// The summary form written as the next word ("--summary json"), which
// would be read as a job: that word, or "" (also after "--", where a job
// may have any name). Called when getopt_long has just returned --summary,
// so argv[optind] is the word that followed it.
std::string form_taken_for_a_job(const char* form, int argc, char** argv) {
  // An optional argument is taken only from "--summary=FORM"; with "--summary json", optarg is
  // null and "json" stays in argv as the next word.
  if (form != nullptr || optind >= argc) return "";
  std::string next = argv[optind];
  return next == "json" || next == "tsv" ? next : "";
}

// The checks that need the whole command line; empty when it is sound.
std::string request_fault(const batch_request& request) {
  if (request.jobs.empty()) return "no JOB given";
  // target_of in the batch looks at output_file first, so with both options given the directory
  // would get no report.
  if (request.output_file && request.output_dir)
    return "-o and -d cannot be used together";
  // The report and the summary records would be mixed in one stream.
  if (request.output_file && *request.output_file == "-" && request.summary != summary_form::none)
    return "-o - and --summary cannot both write to standard output";
  // Every job of a batch shares one target, so several jobs would all write to the same path.
  if (request.output_file && request.jobs.size() > 1)
    return "-o takes one JOB only (" + std::to_string(request.jobs.size()) +
           " given); use -d for several";
  // report_name_for would turn "-" into "-.report", a name that says nothing of the job.
  if (request.output_dir)
    for (const std::string& job : request.jobs)
      if (job == "-") return "a job read from standard input has no name for -d; use -o";
  return "";
}

// All of text to fd (stops at the first failure).
void write_out(int fd, const std::string& text) { write_fully(fd, text.data(), text.size()); }

// The help or the version to standard output: status 0, or 1 with the
// reason when it was not taken whole (a full device, a closed pipe).
int show(const std::string& text) {
  if (write_fully(STDOUT_FILENO, text.data(), text.size())) return status_code(exit_status::success);
  write_out(STDERR_FILENO, std::string("halvorne: write error: ") + std::strerror(errno) + "\n");
  return status_code(exit_status::fatal);
}

}  // namespace

const char* usage_text() { return USAGE; }

command_line parse_command_line(int argc, char** argv) {
  command_line parsed;
  batch_request& request = parsed.request;
  opterr = 0;
  optind = 0;  // a fresh scan, also when called again
  for (;;) {
    // Taken before the call, which moves optind on, so that option_fault can find the word at
    // fault; the 0 that asks for a fresh scan stands for argv[1].
    int previous_index = optind == 0 ? 1 : optind;
    // The leading ':' makes a missing argument return ':' instead of '?', which lets option_fault
    // tell the two apart.
    int code = getopt_long(argc, argv, ":o:d:hV", LONG_OPTIONS, nullptr);
    if (code == -1) break;
    if (code == '?' || code == ':') {
      parsed.what = command_line::action::usage_error;
      parsed.fault = option_fault(code, argc, argv, previous_index, LONG_OPTIONS);
      return parsed;
    }
    // Help wins over the version in either order: "-V -h" and "-h -V" both give help. The scan
    // goes on, so a bad option later still makes a usage error.
    if (code == 'h') parsed.what = command_line::action::help;
    if (code == 'V' && parsed.what != command_line::action::help)
      parsed.what = command_line::action::version;
    if (code == 'o' && request.output_file) {
      parsed.what = command_line::action::usage_error;
      parsed.fault = "option '-o' given more than once";
      return parsed;
    }
    if (code == 'o') request.output_file = optarg;
    if (code == 'd') request.output_dir = optarg;
    if (code == SUMMARY) {
      std::string mistaken = form_taken_for_a_job(optarg, argc, argv);
      if (!mistaken.empty()) {
        parsed.what = command_line::action::usage_error;
        parsed.fault = "'" + mistaken + "' would be read as a JOB: did you mean --summary=" +
                       mistaken + "?";
        return parsed;
      }
      std::string form = optarg != nullptr ? optarg : "tsv";
      if (form == "tsv") {
        request.summary = summary_form::tsv;
      } else if (form == "json") {
        request.summary = summary_form::json;
      } else {
        parsed.what = command_line::action::usage_error;
        parsed.fault = "invalid form '" + form + "' for '--summary' (tsv or json)";
        return parsed;
      }
    }
  }
  // getopt_long has moved the options ahead of the other words, so the jobs stand from optind on,
  // in the order they were given.
  for (int i = optind; i < argc; ++i) request.jobs.push_back(argv[i]);
  // Skipped for help and the version, which need no JOB.
  if (parsed.what == command_line::action::batch) {
    parsed.fault = request_fault(request);
    if (!parsed.fault.empty()) parsed.what = command_line::action::usage_error;
  }
  return parsed;
}

int run_command_line(int argc, char** argv) {
  command_line parsed = parse_command_line(argc, argv);
  switch (parsed.what) {
    case command_line::action::help:
      return show(USAGE);
    case command_line::action::version:
      return show(std::string("halvorne ") + VERSION + "\nBuilt " + build_date() + " " +
                  build_time() + "\n");
    case command_line::action::usage_error:
      write_out(STDERR_FILENO, "halvorne: " + parsed.fault +
                                   "\nTry 'halvorne --help' for more information.\n");
      return status_code(exit_status::trouble);
    case command_line::action::batch:
      break;
  }
  return run_batch(parsed.request);
}

}  // namespace halvorne
