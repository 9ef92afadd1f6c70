// halvorne-job test: the table read as make reads it, the verdict's
// statistics, the program's own figures on the job make would write, and
// the verdict written out.
#include "jobtool/test_command.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "jobtool/job_writer.h"
#include "jobtool/numbers.h"
#include "jobtool/program_figures.h"
#include "jobtool/refusal.h"
#include "jobtool/sha256.h"
#include "jobtool/tool_status.h"
#include "jobtool/verdict_output.h"
#include "platform/system/files.h"
#include "platform/system/printable.h"

namespace halvorne::jobtool {
namespace {

constexpr int BAR_WIDTH = 40;
constexpr double BAR_AFTER_SECONDS = 1.0;

// The table's bytes: of the file named, or of standard input for "-".
std::string whole_data(const std::string& data) {
  std::string text, reason;
  if (data == "-") {
    if (!read_to_end(STDIN_FILENO, text))
      throw refusal("standard input: cannot read: " + std::string(std::strerror(errno)));
    return text;
  }
  if (!read_whole_file(data, text, reason)) throw refusal(printable(data) + ": " + reason);
  return text;
}

// S and N as the verdict takes them.
verdict::sample sample_of(const Eigen::MatrixXd& S, long long N) {
  verdict::sample s;
  s.p = static_cast<int>(S.rows());
  s.N = N;
  for (int i = 0; i < s.p; ++i)
    for (int j = 0; j < s.p; ++j) s.S.push_back(S(i, j));
  return s;
}

// b as the verdict takes it.
std::vector<double> vector_of(const Eigen::VectorXd& b) { return {b.data(), b.data() + b.size()}; }

// The program's figures: its reader and analysis on the job make would
// write for this S, N and b (lambda the eigenvalue nearest b). The one
// place that runs the program for test.
program_outcome program_figures_of(const std::string& title, const Eigen::MatrixXd& S, long long N,
                                   const Eigen::VectorXd& b, double lambda) {
  std::string job;
  try {
    job = job_text(title, N, lambda, b, S);
  } catch (const refusal& refused) {
    program_outcome outcome;
    outcome.how = job_outcome::refused;
    outcome.message = std::string("no job can be written: ") + refused.what();
    return outcome;
  }
  return program_figures(job, title);
}

// A bar on the error stream while the bootstrap runs, once it has taken a
// second, when that stream is a terminal.
class progress_bar {
 public:
  progress_bar() : start_(std::chrono::steady_clock::now()), terminal_(::isatty(STDERR_FILENO) == 1) {}
  ~progress_bar() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", BAR_WIDTH + 40, "");
  }
  void operator()(long long done, long long total) {
    if (!terminal_ || total <= 0) return;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    if (elapsed.count() < BAR_AFTER_SECONDS) return;
    int filled = static_cast<int>(BAR_WIDTH * done / total);
    std::fprintf(stderr, "\rhalvorne-job: bootstrap [%-*.*s] %3d %%", BAR_WIDTH, filled,
                 "########################################", static_cast<int>(100 * done / total));
    std::fflush(stderr);
    shown_ = true;
  }

 private:
  std::chrono::steady_clock::time_point start_;
  bool terminal_;
  bool shown_ = false;
};

// The verdict's options from test's, the progress going to bar.
verdict::options verdict_options(const test_options& options, progress_bar& bar) {
  verdict::options chosen;
  chosen.level = options.level;
  chosen.bootstrap = options.bootstrap;
  chosen.seed = options.seed;
  chosen.threads = options.threads;
  chosen.power = options.power;
  chosen.progress = [&bar](long long done, long long total) { bar(done, total); };
  return chosen;
}

}  // namespace

test_report analysed_table(const std::string& data, const test_options& options, made_table& made) {
  const std::string bytes = whole_data(data);
  int fd = memory_file(bytes);
  if (fd < 0) throw refusal(std::string("cannot hold the table in memory: ") + std::strerror(errno));
  try {
    made = read_as_make(fd, data, data == "-", options.make);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);

  test_report report;
  report.made = &made;
  report.options = &options;
  report.sha256 = sha256_hex(bytes);
  progress_bar bar;
  verdict::options chosen = verdict_options(options, bar);
  try {
    if (options.make.table.group.empty()) {
      analysed_sample whole;
      whole.result = verdict::analyse(sample_of(made.S, made.N), vector_of(made.b), chosen);
      whole.program = program_figures_of(made.title, made.S, made.N, made.b, whole.result.lambda);
      report.analyses.push_back(std::move(whole));
    } else {
      std::vector<verdict::group_sample> groups;
      for (std::size_t g = 0; g < made.labels.size(); ++g)
        groups.push_back({made.labels[g], sample_of(made.group_S[g], made.group_N[g])});
      if (groups.size() < 2)
        throw refusal(made.shown + ": --group " + quoted_text(options.make.table.group, 200) +
                      ": only one group (" + quoted_text(made.labels.empty() ? "" : made.labels[0], 200) +
                      "); the grouped test needs at least 2");
      report.grouped = verdict::analyse_groups(groups, vector_of(made.b), chosen);
      for (std::size_t g = 0; g < groups.size(); ++g) {
        analysed_sample one;
        one.label = made.labels[g];
        one.result = report.grouped->groups[g];
        one.program = program_figures_of(group_job_title(made.title, one.label), made.group_S[g],
                                         made.group_N[g], made.b, one.result.lambda);
        report.analyses.push_back(std::move(one));
      }
      analysed_sample pooled;
      pooled.result = report.grouped->pooled;
      Eigen::MatrixXd S(pooled.result.p, pooled.result.p);
      for (int i = 0; i < pooled.result.p; ++i)
        for (int j = 0; j < pooled.result.p; ++j)
          S(i, j) = 0.0;
      long long total = 0;
      for (std::size_t g = 0; g < groups.size(); ++g) {
        S += static_cast<double>(made.group_N[g] - 1) * made.group_S[g];
        total += made.group_N[g];
      }
      S /= static_cast<double>(total - static_cast<long long>(groups.size()));
      pooled.program = program_figures_of(group_job_title(made.title, "pooled"), S, pooled.result.N,
                                          made.b, pooled.result.lambda);
      report.pooled = std::move(pooled);
    }
  } catch (const std::invalid_argument& wrong) {
    throw refusal(made.shown + ": " + wrong.what());
  } catch (const std::exception& failed) {
    // A distribution that cannot be evaluated at these figures.
    throw refusal(made.shown + ": the statistics cannot be computed: " + failed.what());
  }
  return report;
}

int test_table(const std::string& data, const test_options& options) {
  made_table made;
  test_report report = analysed_table(data, options, made);
  std::string text = options.json ? verdict_json(report) : verdict_text(report);
  if (!write_fully(STDOUT_FILENO, text.data(), text.size()))
    throw refusal(std::string("cannot write standard output: ") + std::strerror(errno));
  return status_code(tool_status::success);
}

}  // namespace halvorne::jobtool
