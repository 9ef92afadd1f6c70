// Making a job: the table streamed into the covariance, the eigen analysis,
// b and lambda, what was found told, the job written.
#include "jobtool/make_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "jobtool/chi_square.h"
#include "jobtool/covariance.h"
#include "jobtool/eigen_analysis.h"
#include "jobtool/job_writer.h"
#include "jobtool/numbers.h"
#include "jobtool/output_file.h"
#include "jobtool/refusal.h"
#include "platform/system/files.h"
#include "platform/system/printable.h"

namespace halvorne::jobtool {
namespace {

using text_of::fixed;
using text_of::g;

// Above this condition number the program's single-precision figures lose
// digits that matter.
constexpr double CONDITION_WARNING = 1e4;
// A longer list ends in a count of the rest: 30 names print 24 and then "... (6 more)".
constexpr std::size_t NAMES_SHOWN = 24;
// Typed as Eigen::Index, which is signed like the size() of an Eigen vector, so the comparison in
// tell_eigenvalues mixes no signs.
constexpr Eigen::Index EIGENVALUES_SHOWN = 24;

// Messages go to standard error because standard output may carry the job itself, when no output
// file is named.
void tell(const std::string& line) { std::fprintf(stderr, "halvorne-job: %s\n", line.c_str()); }

// Trailing slashes go first, so "runs/set.csv" gives "set.csv" and "runs/" gives "runs". A lone
// "/" survives the loop and gives an empty string.
std::string base_name(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Splits on commas, semicolons and white space alike. A run of separators counts as one, so "1,
// 2;;3" gives three items, and text of separators alone gives an empty list.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  auto end_item = [&] {
    if (!item.empty()) items.push_back(item);
    item.clear();
  };
  for (char c : text) {
    if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
      end_item();
    else
      item.push_back(c);
  }
  // The last item has no separator after it, so it is ended here.
  end_item();
  return items;
}

std::string read_whole_file(const std::string& name, const std::string& what) {
  std::string text, reason;
  // The qualification is needed: this function hides the one of the same name in the outer
  // namespace, which returns false and a reason where this one throws.
  if (!halvorne::read_whole_file(name, text, reason))
    throw refusal(what + " " + quoted_name(name) + ": " + reason);
  return text;
}

// The hypothesised vector before normalisation, and how it was given.
Eigen::VectorXd wanted_vector(const std::string& given, int p, std::string& described) {
  Eigen::VectorXd b(p);
  if (given == "isometric") {
    // The length is already 1, so this branch returns without normalising: for p = 4 each element
    // is 0.5.
    b.setConstant(1.0 / std::sqrt(static_cast<double>(p)));
    described = "the isometric vector, 1/sqrt(" + std::to_string(p) + ") = " +
                g(b[0]) + " in every element";
    return b;
  }
  std::vector<std::string> items = split_list(given);
  // The argument is a list only if it has items and each one is a decimal number. One item that is
  // not, as in "1 2 x", makes the whole argument a file name.
  bool is_list = !items.empty();
  for (const std::string& item : items) is_list = is_list && is_decimal_number(item);
  std::string source = "--vector";
  if (!is_list) {
    items = split_list(read_whole_file(given, "--vector: cannot read"));
    source = "--vector " + quoted_name(given);
  }
  // The count is checked before the loop below indexes items up to p.
  if (static_cast<int>(items.size()) != p)
    throw refusal(source + ": " + std::to_string(items.size()) +
                  (items.size() == 1 ? " element" : " elements") + ", where the table has " +
                  std::to_string(p) + " variables");
  for (int i = 0; i < p; ++i) {
    double value;
    // Items that came from a file were not tested as numbers before this point. The message counts
    // elements from 1.
    if (!parse_decimal(items[static_cast<std::size_t>(i)], value))
      throw refusal(source + ": element " + std::to_string(i + 1) + " is not a number: " +
                    quoted_text(items[static_cast<std::size_t>(i)]));
    b[i] = value;
  }
  double length = b.norm();
  // Written as a negation so that a NaN length is refused too. The finite test also catches large
  // but finite elements: 1e200 overflows when squared, and dividing by an infinite length would
  // leave only zeros.
  if (!(length > 0.0) || !std::isfinite(length))
    throw refusal(source + ": the vector has no direction (its length is " + g(length) + ")");
  // The length is told because the job carries only the direction: 3 and 4 have length 5 and
  // become 0.6 and 0.8.
  described = (is_list ? std::string("the vector given") : "the vector in " + quoted_name(given)) +
              ", of length " + g(length, 9) + ", divided by its length";
  return b / length;
}

// The job's file; a name that designates the data file is refused.
int open_output(const std::string& name, const struct stat& data_identity, bool data_is_file) {
  // Device and inode are filled in only when the data is a regular file. For a pipe or a terminal
  // the identity stays as constructed.
  file_identity data;
  if (data_is_file) data = {data_identity.st_dev, data_identity.st_ino};
  return open_output_file(name, data, "job");
}

// The caller passes the destination ready for display, quoted if it is a file name, since it goes
// into the message as it stands.
void write_all(int fd, const std::string& text, const std::string& shown) {
  if (!write_fully(fd, text.data(), text.size()))
    throw refusal("cannot write " + shown + ": " + std::strerror(errno));
}

std::string layout_text(const table_summary& table) {
  std::string text = std::string(separator_name(table.sep)) + "-separated";
  text += table.header ? ", a header row" : ", no header row";
  if (table.labels) text += ", the first column taken for labels and skipped";
  return text;
}

std::string names_text(const table_summary& table) {
  std::string text;
  for (std::size_t k = 0; k < table.names.size(); ++k) {
    // Tested before the name is added, so exactly NAMES_SHOWN names appear, and a list of just
    // that length gets no "more" note.
    if (k == NAMES_SHOWN) {
      text += ", ... (" + std::to_string(table.names.size() - k) + " more)";
      break;
    }
    if (k > 0) text += ", ";
    text += printable(table.names[k]);
  }
  return text;
}

// The data file, open for reading, and what identifies it.
struct data_source {
  // Also decides ownership: a descriptor marked this way is left open by the destructor.
  // read_as_make sets it for a borrowed descriptor even when that is a named file.
  bool from_input = false;     // standard input ("-")
  std::string shown;           // its name in messages
  // -1 means nothing was opened, and the destructor then closes nothing.
  int fd = -1;
  // Filled by the fstat in open_data. Read it only when is_file is true.
  struct stat identity {};
  bool is_file = false;        // a regular file, whose identity counts

  // Closes the file on a refusal as well as on a normal end. Pass the struct by reference: a copy
  // would close the same descriptor a second time.
  ~data_source() {
    if (fd >= 0 && !from_input) ::close(fd);
  }
};

void open_data(const std::string& data, data_source& source) {
  source.from_input = data == "-";
  source.shown = source.from_input ? std::string("standard input") : printable(data);
  if (source.from_input) {
    source.fd = STDIN_FILENO;
  } else {
    job_file_handle file;
    std::string reason;
    if (!open_job_file(data, file, reason)) throw refusal(source.shown + ": " + reason);
    // Stored before the checks below, so a refusal from them still closes the file through the
    // destructor of source.
    source.fd = file.fd;
  }
  // Asks the open descriptor and not the name, so the identity is that of the file actually read,
  // even if the name is pointed elsewhere meanwhile.
  if (::fstat(source.fd, &source.identity) != 0)
    throw refusal(source.shown + ": " + std::strerror(errno));
  // A directory can be opened for reading and fails only when read, so it is refused here with the
  // system's own wording.
  if (S_ISDIR(source.identity.st_mode)) throw refusal(source.shown + ": " + std::strerror(EISDIR));
  source.is_file = S_ISREG(source.identity.st_mode);
}

// Streams the table into the covariance; refuses a table that cannot give
// a sample covariance of two variables or more.
std::unique_ptr<covariance_accumulator> read_covariance(data_source& source,
                                                        const table_options& options,
                                                        table_summary& table,
                                                        const row_handler& also = nullptr) {
  // Created at the first row, when the number of columns is known. It stays null if no row
  // arrives, but the check on rows_used below refuses such a table, so callers use the result
  // without a null test.
  std::unique_ptr<covariance_accumulator> sums;
  table = read_table(source.fd, source.shown, options, [&](const double* values, std::size_t count) {
    if (!sums) sums = std::make_unique<covariance_accumulator>(static_cast<int>(count));
    sums->add(values);
    // The optional handler sees the same rows as the total, after they were added to it.
    // read_as_make uses it to feed the sums of each group.
    if (also) also(values, count);
  });
  if (table.rows_dropped > 0) {
    std::string rows;
    for (std::size_t k = 0; k < table.dropped_rows.size(); ++k)
      rows += (k > 0 ? ", " : "") + std::to_string(table.dropped_rows[k]);
    // The list of row numbers can be shorter than the count of dropped rows, and the dots say so.
    if (static_cast<long long>(table.dropped_rows.size()) < table.rows_dropped) rows += ", ...";
    tell(source.shown + ": " + std::to_string(table.rows_dropped) +
         (table.rows_dropped == 1 ? " row" : " rows") + " with a missing value left out (row" +
         (table.rows_dropped == 1 ? " " : "s ") + rows + ")");
  }
  // Variables are checked before rows, so a table that lacks both is refused for its variables.
  const std::size_t p = table.used.size();
  if (p < 2)
    throw refusal(source.shown + ": " +
                  (p == 1 ? "only one variable (" + printable(table.names[0]) + ")"
                          : std::string("no variables")) +
                  "; the test needs at least 2");
  if (table.rows_used == 0) throw refusal(source.shown + ": no complete row of data");
  // A sample covariance divides by N - 1, which is 0 for a single row.
  if (table.rows_used == 1)
    throw refusal(source.shown + ": only one row of data; a sample covariance needs at least 2");
  return sums;
}

// The eigenvalue table: every row for a small p, else the first ten, the
// one nearest to b and the last two.
void tell_eigenvalues(const eigen_summary& eigen, const nearest_eigenvector& nearest) {
  // The values run from largest to smallest: index 0 is the largest and p - 1 the smallest.
  // Messages number them from 1.
  const Eigen::Index p = eigen.values.size();
  tell("eigenvalues of S, with their share of the total variance:");
  for (Eigen::Index k = 0; k < p; ++k) {
    // With p = 30 and the nearest at index 14, the rows numbered 1 to 10, 15, 29 and 30 are
    // printed.
    bool shown_row = p <= EIGENVALUES_SHOWN || k < 10 || k == nearest.index || k >= p - 2;
    if (!shown_row) {
      if (k == 10) tell("  ...");
      continue;
    }
    char row_text[96];
    // The share is the eigenvalue over the trace: values 3 and 1 have trace 4, so the first shows
    // 75.00 %. make_job calls refuse_constant earlier, which keeps a matrix with a zero diagonal
    // from reaching this division.
    std::snprintf(row_text, sizeof row_text, "  %5ld  %-16s %6.2f %%", static_cast<long>(k + 1),
                  g(eigen.values[k], 9).c_str(), 100.0 * eigen.values[k] / eigen.trace);
    std::string row = row_text;
    if (k == nearest.index)
      row += "  <- nearest to b: its eigenvector is " + fixed(nearest.angle, 2) + " degrees from b";
    tell(row);
  }
}

// What was found in the table; that N is not above p, before the eigen
// analysis, which takes long for a large p.
void tell_table(const data_source& source, const table_summary& table, const make_options& options) {
  const long long N = table.rows_used;
  const std::size_t p = table.used.size();
  tell(source.shown + ": " + std::to_string(N) + " rows used, " + std::to_string(p) +
       " variables (" + layout_text(table) + ")");
  std::string scale = options.table.scale == scaling::natural_log ? " (natural logarithms)"
                      : options.table.scale == scaling::log10     ? " (base-10 logarithms)"
                                                                  : "";
  tell("variables" + scale + ": " + names_text(table));
  // S from N rows has rank N - 1 at most, so it is singular already at N = p: five rows of five
  // variables give rank 4 or less. This is a warning only, and the run goes on.
  if (N <= static_cast<long long>(p))
    tell("warning: N = " + std::to_string(N) + " is not above p = " + std::to_string(p) +
         ": S is singular and the test cannot be trusted");
}

// Refuses an S of zeros: every variable constant, nothing to test.
void refuse_constant(const data_source& source, const Eigen::MatrixXd& S) {
  // The diagonal is enough: a variable with zero variance has zero covariance with every other. A
  // single variable that varies lets the table pass.
  for (Eigen::Index i = 0; i < S.rows(); ++i)
    if (S(i, i) != 0.0) return;
  throw refusal(source.shown + ": every variable is constant (S = 0): there is no covariance "
                               "to test");
}

// Refuses a lambda that the job cannot carry: not above 0, or one whose
// nearest float is 0 or subnormal (the program would divide by it), or
// beyond the float range.
void refuse_lambda(double lambda, bool given) {
  std::string shown = "lambda " + g(lambda, 9) + (given ? " (as given)" : "");
  // Written as a negation so that NaN is refused along with zero and negative values.
  if (!(lambda > 0.0))
    throw refusal(shown + " is not above 0: the test needs a positive eigenvalue");
  // For example 1e-50 becomes 0 as a float, and 1e-40 becomes subnormal, since the smallest normal
  // float is about 1.2e-38.
  if (loses_digits_in_float(lambda))
    throw refusal(shown + " is below the single-precision range of the program (its float is " +
                  (static_cast<float>(lambda) == 0.0f ? std::string("0") : "subnormal") +
                  "); rescale the data");
  // Called for its refusal of a value too large for a float, such as 1e39; the text it returns is
  // not used.
  float_text(lambda, "lambda");
}

// What was found: the eigenvalues, b, lambda, the condition.
void tell_found(const table_summary& table, const make_options& options,
                const eigen_summary& eigen, const nearest_eigenvector& nearest,
                const std::string& vector_described, double lambda) {
  const std::size_t p = table.used.size();
  tell_eigenvalues(eigen, nearest);
  tell("b: " + vector_described);
  // With a given lambda the eigenvalue nearest to b is printed beside it, so the two can be
  // compared.
  if (options.lambda_given)
    tell("lambda = " + g(lambda, 9) + ", as given; the eigenvalue nearest to b's direction is " +
         g(eigen.values[nearest.index], 9));
  else
    tell("lambda = " + g(lambda, 9) + ": eigenvalue " + std::to_string(nearest.index + 1) + " of " +
         std::to_string(p) + (nearest.index == 0 ? " (the largest)" : "") +
         ", whose eigenvector is " + fixed(nearest.angle, 2) + " degrees from b");
  tell("condition number of S: " +
       (std::isfinite(eigen.condition) ? g(eigen.condition, 3) : std::string("infinite")));
}

// What may make the program's answer wrong.
void warn(const Eigen::MatrixXd& S, const eigen_summary& eigen,
          const nearest_eigenvector& nearest, const make_options& options, double lambda) {
  const Eigen::Index p = S.rows();
  // The condition number is judged only for a positive definite S, so at most one of these two
  // warnings appears.
  if (!eigen.positive_definite)
    tell("warning: S is not positive definite (smallest eigenvalue " + g(eigen.values[p - 1]) +
         ")");
  else if (eigen.condition > CONDITION_WARNING)
    tell("warning: the condition number of S is " + g(eigen.condition, 3) +
         ": the program's single-precision figures will lose digits; "
         "'halvorne-job check' compares them with double precision");
  if (nearest.index != 0)
    tell("warning: b is nearest to eigenvector " + std::to_string(nearest.index + 1) +
         ", not to that of the largest eigenvalue");
  double nearest_value = eigen.values[nearest.index];
  // The tolerance is one part in a thousand of the eigenvalue: for 2.5, a lambda from 2.4975 to
  // 2.5025 passes, which leaves room for a value typed with few digits.
  if (options.lambda_given && !(std::fabs(lambda - nearest_value) <= 1e-3 * std::fabs(nearest_value)))
    tell("warning: lambda as given is not the eigenvalue of S nearest to b's direction");
  bool tiny = false;
  // S is symmetric, so the lower triangle with the diagonal covers every element.
  for (Eigen::Index i = 0; i < p; ++i)
    for (Eigen::Index j = 0; j <= i; ++j) tiny = tiny || loses_digits_in_float(S(i, j));
  if (tiny)
    tell("warning: some covariances are too small for single precision and lose digits; "
         "rescale the data");
}

// The job to standard output or to the file named; never onto the data.
void write_job(const std::string& text, const std::string& output, const data_source& source) {
  if (output.empty()) {
    struct stat out_identity;
    // Standard output has no name to compare, so device and inode decide. If fstat fails the
    // comparison is skipped, and a bad descriptor shows up when writing.
    if (source.is_file && ::fstat(STDOUT_FILENO, &out_identity) == 0 &&
        out_identity.st_dev == source.identity.st_dev && out_identity.st_ino == source.identity.st_ino)
      throw refusal("standard output is the data file itself; the job would destroy it");
    write_all(STDOUT_FILENO, text, "standard output");
    return;
  }
  int out = open_output(output, source.identity, source.is_file);
  // The descriptor is a plain int with no destructor, so a failed write has to close it before the
  // refusal travels on.
  try {
    write_all(out, text, quoted_name(output));
  } catch (...) {
    ::close(out);
    throw;
  }
  // The result of close matters, because some file systems report a failed write only then. It
  // stands outside the try block, so the descriptor is never closed twice.
  if (::close(out) != 0)
    throw refusal("cannot write " + quoted_name(output) + ": " + std::strerror(errno));
}

// The chi-square and p in double precision from S, b and lambda before
// they are rounded to the job's floats: the figures of the data, beside
// the program's single-precision ones.
void tell_double_figures(const Eigen::MatrixXd& S, const eigen_summary& eigen,
                         const Eigen::VectorXd& b, double lambda, long long N) {
  const std::string label = "in double precision from the data (S, b and lambda unrounded): ";
  // Without a positive definite S there is no test to compute.
  if (!eigen.positive_definite) {
    tell(label + "no chi-square, S is not positive definite");
    return;
  }
  double_figures figures = statistic_in_double(S, b, lambda, static_cast<int>(N));
  if (!figures.computed) {
    tell(label + "no chi-square, " + figures.why_not);
    return;
  }
  // One less than the number of variables: p = 5 gives 4, and p = 2 gives the singular "1 degree".
  const Eigen::Index df = S.rows() - 1;
  tell(label + "chi-square = " + g(figures.chi_square, 6) + ", p = " +
       (figures.has_probability ? g(figures.probability, 6) : std::string("none")) + ", " +
       std::to_string(df) + (df == 1 ? " degree" : " degrees") + " of freedom");
}

}  // namespace

// make --group -d DIR: a job per group and the pooled one, each told.
void make_group_jobs(data_source& source, const std::string& data, const make_options& options);

// Runs the single-table path in a fixed order: read, form S, refuse what cannot be tested,
// analyse, report, write. A lambda given by the user is checked before the data is opened, as that
// needs no table. One taken from S can be checked only after the eigen analysis.
void make_job(const std::string& data, const make_options& options) {
  if (options.lambda_given) refuse_lambda(options.lambda, true);
  data_source source;
  open_data(data, source);
  // The group path takes over with the data open but unread. source lives in this function, so its
  // descriptor stays valid until the group jobs are done.
  if (!options.table.group.empty()) return make_group_jobs(source, data, options);
  table_summary table;
  std::unique_ptr<covariance_accumulator> sums = read_covariance(source, options.table, table);
  const int p = static_cast<int>(table.used.size());
  Eigen::MatrixXd S(p, p);
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) S(i, j) = sums->covariance(i, j);
  // Frees the accumulator before the eigen analysis, which needs memory of its own for a large p.
  sums.reset();
  refuse_constant(source, S);
  tell_table(source, table, options);

  std::string vector_described;
  // Has to wait for the table, since the vector must have exactly p elements.
  Eigen::VectorXd b = wanted_vector(options.vector, p, vector_described);
  nearest_eigenvector nearest;
  eigen_summary eigen = analyse_covariance_along(S, b, nearest);
  // Without a given lambda, the eigenvalue whose eigenvector lies nearest to b is used, whether or
  // not it is the largest.
  double lambda = options.lambda_given ? options.lambda : eigen.values[nearest.index];
  if (!options.lambda_given) refuse_lambda(lambda, false);
  tell_found(table, options, eigen, nearest, vector_described, lambda);
  warn(S, eigen, nearest, options, lambda);
  tell_double_figures(S, eigen, b, lambda, table.rows_used);

  bool cut = false;
  // A title given by the user wins, then "standard input" for piped data, then the file name
  // without its folders.
  std::string title = job_title(
      options.title_given ? options.title : source.from_input ? source.shown : base_name(data), cut);
  if (cut)
    tell("the title is cut to " + std::to_string(TITLE_LIMIT) + " characters: " +
         quoted_text(title, 200));
  // Comes last, with the text built before the output is opened, so a refusal in any step above
  // leaves an existing output file as it was.
  write_job(job_text(title, table.rows_used, lambda, b, S), options.output, source);
}

// Reads a table just as make_job does but writes no job: the caller gets S, N, b at unit length
// and the title, plus a matrix and row count per group when a group column is named. It reads fd
// from where it stands, and the caller still has to close it.
made_table read_as_make(int fd, const std::string& name, bool as_input, const make_options& options) {
  data_source source;
  source.from_input = true;  // not closed here
  source.shown = as_input ? std::string("standard input") : printable(name);
  source.fd = fd;
  made_table made;
  made.shown = source.shown;
  // Maps a label to its index, which is the same in made.labels and in groups; the two grow
  // together.
  std::map<std::string, std::size_t> group_of;
  std::vector<std::unique_ptr<covariance_accumulator>> groups;
  // The group of the row being read. on_group sets it and the row handler uses it, so the label
  // has to be reported before the values of its row.
  std::size_t current = 0;
  // A copy, so that a callback can be added without touching the caller's options. The callback
  // refers to locals of this function, so the copy must not outlive it.
  make_options reading = options;
  if (!options.table.group.empty())
    reading.table.on_group = [&](const std::string& label) {
      // A new label gets the next free index and a known one keeps its own: labels b, a, b give 0,
      // 1, 0. Groups therefore stay in order of first appearance.
      auto found = group_of.try_emplace(label, groups.size());
      if (found.second) {
        made.labels.push_back(label);
        // Only a place is held here; the number of columns is known once the row handler gets
        // values.
        groups.push_back(nullptr);
      }
      current = found.first->second;
    };
  std::unique_ptr<covariance_accumulator> sums = read_covariance(
      source, reading.table, made.table, [&](const double* values, std::size_t count) {
        // No group column was named, so the total alone is kept.
        if (groups.empty()) return;
        if (!groups[current]) groups[current] = std::make_unique<covariance_accumulator>(static_cast<int>(count));
        groups[current]->add(values);
      });
  const int p = static_cast<int>(made.table.used.size());
  auto matrix = [p](const covariance_accumulator& a) {
    Eigen::MatrixXd S(p, p);
    for (int i = 0; i < p; ++i)
      for (int j = 0; j < p; ++j) S(i, j) = a.covariance(i, j);
    return S;
  };
  // The covariance of all rows together, differences between groups included. It is not the pooled
  // within-group matrix, which make_group_jobs forms from group_S.
  made.S = matrix(*sums);
  made.N = made.table.rows_used;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // The check on the whole table does not cover this: two rows in two different groups pass
    // there with N = 2.
    if (groups[g]->rows() < 2)
      throw refusal(source.shown + ": group " + quoted_text(made.labels[g], 200) +
                    " has only one row; a sample covariance needs at least 2");
    made.group_S.push_back(matrix(*groups[g]));
    made.group_N.push_back(groups[g]->rows());
  }
  made.b = wanted_vector(options.vector, p, made.vector_described);
  bool cut = false;
  // Whether the title was cut is not passed on, unlike in make_job, which tells it.
  made.title = job_title(options.title_given ? options.title : as_input ? source.shown : base_name(name), cut);
  return made;
}

// The title "iris.csv" and the label "a" give "iris.csv [a]", subject to the usual limit of
// job_title.
std::string group_job_title(const std::string& title, const std::string& label) {
  bool cut = false;
  return job_title(title + " [" + label + "]", cut);
}

// Anything but ASCII letters, digits, "-", "_" and "." becomes "_", byte by byte: "A/b 1" gives
// "A_b_1.job", so a label cannot lead into another folder. Different labels can give one name, as
// "a b" and "a_b" do; make_group_jobs refuses such a pair.
std::string group_file_name(const std::string& label) {
  constexpr std::size_t NAME_LIMIT = 64;
  std::string name;
  for (char c : label) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    name.push_back(plain ? c : '_');
    // Counts bytes before the prefix and the extension, so the longest result is 64 + 1 + 4 = 69
    // characters.
    if (name.size() == NAME_LIMIT) break;
  }
  // An empty label becomes "_.job", and a leading dot gets a "_" before it so that the file is not
  // hidden.
  if (name.empty() || name[0] == '.') name.insert(name.begin(), '_');
  return name + ".job";
}

namespace {

// One group's job into the folder: lambda the eigenvalue nearest b; an
// existing file is replaced (as -o replaces one) and that is told.
void write_group_job(const data_source& source, const std::string& folder, const std::string& file,
                     const std::string& title, const std::string& what, const Eigen::MatrixXd& S,
                     long long N, const Eigen::VectorXd& b) {
  // Each matrix gets its own eigen analysis, so lambda can differ between groups while b is the
  // same for all.
  eigen_summary eigen = analyse_covariance(S);
  nearest_eigenvector nearest = nearest_to(eigen, b);
  double lambda = eigen.values[nearest.index];
  std::string path = folder + "/" + file;
  struct stat existing;
  // Has to be asked before open_output, after which a file would be there in any case. lstat also
  // counts a symbolic link whose target is gone.
  bool replacing = ::lstat(path.c_str(), &existing) == 0;
  // Built before the file is opened, so a failure while forming the text leaves an existing file
  // alone.
  std::string text = job_text(title, N, lambda, b, S);
  int out = open_output(path, source.identity, source.is_file);
  try {
    write_all(out, text, quoted_name(path));
  } catch (...) {
    ::close(out);
    throw;
  }
  if (::close(out) != 0) throw refusal("cannot write " + quoted_name(path) + ": " + std::strerror(errno));
  tell(what + ": N = " + std::to_string(N) + ", lambda = " + g(lambda, 9) +
       ": eigenvalue " + std::to_string(nearest.index + 1) + ", " + fixed(nearest.angle, 2) +
       " degrees from b -> " + path + (replacing ? " (replaced the file that was there)" : ""));
  if (N <= S.rows())
    tell("warning: " + what + ": N = " + std::to_string(N) + " is not above p = " +
         std::to_string(S.rows()) + ": S is singular and the test cannot be trusted");
}

}  // namespace

// Checks everything it can before the first job is written: the options, the number of groups,
// clashing file names, the folder, and whether a target is the data. Then it writes the groups in
// order of appearance while summing their matrices, and the pooled job last.
void make_group_jobs(data_source& source, const std::string& data, const make_options& options) {
  if (options.directory.empty()) throw refusal("--group: give the folder for the jobs with -d DIR");
  if (options.lambda_given) throw refusal("--group: --lambda cannot hold for every group; leave it out");
  made_table made = read_as_make(source.fd, data, source.from_input, options);
  const std::size_t G = made.labels.size();
  // With a single group the pooled matrix would equal that group's own, with the same N.
  if (G < 2)
    throw refusal(made.shown + ": --group " + quoted_text(options.table.group, 200) + ": only one group");
  // Starts with the pooled job's name, so a group labelled "pooled" is refused as a clash.
  std::map<std::string, std::string> taken{{"pooled.job", "the pooled matrix"}};
  std::vector<std::string> files;
  for (const std::string& label : made.labels) {
    std::string file = group_file_name(label);
    auto clash = taken.emplace(file, "group " + quoted_text(label, 200));
    if (!clash.second)
      throw refusal("--group: group " + quoted_text(label, 200) + " and " + clash.first->second +
                    " would both be written to " + file + "; rename one");
    files.push_back(file);
  }
  struct stat folder;
  if (::stat(options.directory.c_str(), &folder) != 0) {
    // Only a missing folder is created, and only its last level, with permissions reduced by the
    // umask. The error told is that of whichever call failed last.
    if (errno != ENOENT || ::mkdir(options.directory.c_str(), 0777) != 0)
      throw refusal("cannot use the folder " + quoted_name(options.directory) + ": " + std::strerror(errno));
  } else if (!S_ISDIR(folder.st_mode)) {
    throw refusal(quoted_name(options.directory) + " is not a folder");
  }
  // No job onto the data: refused before any is written.
  files.push_back("pooled.job");
  for (const std::string& file : files) {
    std::string path = options.directory + "/" + file;
    struct stat target;
    // stat follows symbolic links, so a link in the folder that leads to the data is caught, as is
    // a hard link to it.
    if (source.is_file && ::stat(path.c_str(), &target) == 0 && target.st_dev == source.identity.st_dev &&
        target.st_ino == source.identity.st_ino)
      throw refusal(quoted_name(path) + " is the data file itself; the job would destroy it");
  }
  // Takes the pooled name off again, so that files matches made.labels index by index.
  files.pop_back();
  tell(made.shown + ": " + std::to_string(made.table.rows_used) + " rows used, " +
       std::to_string(made.table.used.size()) + " variables, " + std::to_string(G) + " groups (" +
       layout_text(made.table) + ")");
  tell("b: " + made.vector_described);
  const int p = static_cast<int>(made.table.used.size());
  Eigen::MatrixXd pooled = Eigen::MatrixXd::Zero(p, p);
  long long total = 0;
  // Inside this loop g is the group's index and hides the number formatter of the same name.
  for (std::size_t g = 0; g < G; ++g) {
    write_group_job(source, options.directory, files[g], group_job_title(made.title, made.labels[g]),
                    "group " + quoted_text(made.labels[g], 200), made.group_S[g], made.group_N[g], made.b);
    // Each matrix is weighted by its degrees of freedom: groups of 10 and 6 rows weigh 9 and 5,
    // and the sum is divided by 16 - 2 = 14.
    pooled += static_cast<double>(made.group_N[g] - 1) * made.group_S[g];
    total += made.group_N[g];
  }
  // The divisor is above 0, because read_as_make refuses a group with fewer than two rows and
  // there are at least two groups.
  pooled /= static_cast<double>(total - static_cast<long long>(G));
  // A job's N stands for N - 1 degrees of freedom. The pooled matrix has total - G, so one more is
  // given: 16 rows in 2 groups give N = 15.
  write_group_job(source, options.directory, "pooled.job", group_job_title(made.title, "pooled"),
                  "the pooled within-group matrix (N - G + 1)", pooled,
                  total - static_cast<long long>(G) + 1, made.b);
}

}  // namespace halvorne::jobtool
