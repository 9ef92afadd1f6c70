// The checks, in the order a reader of the job would meet the faults.
#include "jobtool/job_check.h"


#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "job/job.h"
#include "job/job_file.h"
#include "job/number_token.h"
#include "job/reader.h"
#include "jobtool/chi_square.h"
#include "jobtool/eigen_analysis.h"
#include "jobtool/numbers.h"
#include "jobtool/program_figures.h"
#include "jobtool/refusal.h"
#include "jobtool/tool_status.h"
#include "numerics/arrays.h"
#include "numerics/fatal.h"
#include "platform/system/files.h"
#include "platform/system/printable.h"

namespace halvorne::jobtool {
namespace {

using text_of::fixed;
using text_of::g;

// Holds one job against two computations of the same statistic, the program's own and one in
// double precision, and turns each difference that matters into a line of text. The path runs
// through examine_job: read_stored fills a stored_job, the count checks use it directly,
// stored_in_double widens b and S for the eigenvalue, length and statistic work, and check_figures
// sets the results beside the program's outcome. The checks append to one shared job_examination,
// so the order of the calls is the order of the printed lines. Findings decide the exit status of
// check_job; notes do not.
std::string condition_text(double condition) {
  // The infinity that judge_definiteness leaves for an S that is not positive definite is written
  // as a word; a NaN would take the same branch.
  return std::isfinite(condition) ? g(condition, 3) : std::string("infinite");
}

// The job as the program stores it, and what follows the triangle.
struct stored_job {
  // Its theoretical_vector and covariance are set from the handles of b_storage and s_storage,
  // which is why the storage is kept in the same struct.
  job values;
  bool values_read = false;    // false for p = 0 or a failed allocation
  // Counted only after a complete read of the values, so 0 also when values_read is false.
  long numbers_after = 0;
  long words_after = 0;
  vector b_storage;
  matrix s_storage;
};

// Goes on from where read_job_values stopped, so it has to run after it. The rest is split at
// blanks: "0.5 x 2" counts as two numbers and one word.
void count_what_follows(job_file& in, stored_job& stored) {
  std::string token;
  for (;;) {
    int c = in.next();
    // The end of the text closes a token just as a blank does; otherwise a last number without a
    // newline after it would not be counted.
    if (c < 0 || is_blank(c)) {
      if (!token.empty()) {
        if (is_decimal_number(token))
          ++stored.numbers_after;
        else
          ++stored.words_after;
        token.clear();
      }
      if (c < 0) return;
    } else if (token.size() <= TOKEN_LIMIT) {
      // One byte past the limit kept: an over-long token is no number.
      token.push_back(static_cast<char>(c));
    }
  }
}

// Reads the job with the program's reader; throws job_refused.
void read_stored(const std::string& text, const std::string& name, stored_job& stored) {
  // job_file reads from a descriptor, so the text already in memory is given one instead of being
  // opened again by its path.
  int fd = memory_file(text);
  if (fd < 0) throw refusal(printable(name) + ": " + std::strerror(errno));
  job_file in(fd, name);
  // The order is that of the format: the title, then the counts, and only then the values, whose
  // storage cannot be sized before p is known.
  read_job_title(in, stored.values);
  read_job_counts(in, stored.values);
  int p = stored.values.n_variables;
  // No storage and no values: values_read stays false, and examine_job then skips whatever would
  // index b or S.
  if (p < 1) return;
  // An allocation that fails here would end the program too, which its own
  // run (in the child) tells.
  protected_ending allocation = run_protected([&] {
    // Both are indexed from 1, as the reader fills them; stored_in_double shifts by one when it
    // copies them out.
    stored.b_storage = vector(1, p);
    stored.s_storage = matrix(1, p, 1, p);
  });
  // The job still counts as readable; only the checks that need b and S are left out.
  if (allocation.fatal) return;
  // read_job_values is handed nothing but values, so the handles must be in it before that call.
  stored.values.theoretical_vector = stored.b_storage.handle();
  stored.values.covariance = stored.s_storage.handle();
  read_job_values(in, stored.values);
  stored.values_read = true;
  count_what_follows(in, stored);
}

// Called only for outcomes other than ok. The chi-square already shown is added for a fatal error
// or a trap, where a reader may have seen a report before the end, but not for a refusal.
std::string program_ending_text(const program_outcome& outcome) {
  std::string after = outcome.shown_chi_square.empty()
                          ? std::string()
                          : ", after its report showed chi-square value = " + outcome.shown_chi_square;
  switch (outcome.how) {
    case job_outcome::fatal:
      return "the program would end with a fatal numerical error (status 1): " + outcome.message +
             after;
    case job_outcome::trap:
      return "the program would end with an arithmetic trap (status 3): " + outcome.message + after;
    case job_outcome::refused:
      return "the program refuses the job: " + outcome.message;
    default:
      break;
  }
  std::string text = "the program's analysis ended with status " + std::to_string(outcome.status);
  if (!outcome.message.empty()) text += ": " + outcome.message;
  return text;
}

// Numbers the program never reads, which change everything else.
void check_what_follows(const stored_job& stored, job_examination& out) {
  if (stored.numbers_after == 0) return;
  // Held in long long so that p * (p - 1) does not overflow an int for a large p.
  const long long p = stored.values.n_variables;
  std::string line = std::to_string(stored.numbers_after) +
                     (stored.numbers_after == 1 ? " number" : " numbers") +
                     " after the lower triangle, which the program does not read";
  // A full matrix has p^2 values, of which the reader takes p(p + 1)/2. For p = 4 that is 16
  // given, 10 taken and 6 left over, which is 4 * 3 / 2. The line then also tells that the 10
  // taken were not the lower triangle of that matrix.
  if (stored.numbers_after == p * (p - 1) / 2)
    line += ": exactly p(p - 1)/2 = " + std::to_string(p * (p - 1) / 2) +
            " more, so a whole square matrix seems to have been given; the program took its "
            "first p(p + 1)/2 = " +
            std::to_string(p * (p + 1) / 2) + " values as the lower triangle, row by row";
  out.findings.push_back(line);
}

// p, N and the sign of lambda.
void check_counts(const stored_job& stored, job_examination& out) {
  // Needs only the counts and lambda, so these findings appear even when the values were not read.
  const int p = stored.values.n_variables;
  const int N = stored.values.n_individuals;
  const double lambda = static_cast<double>(stored.values.eigenvalue);
  if (p == 1) out.findings.push_back("p = 1: the chi-square has no degrees of freedom (p - 1 = 0)");
  // One finding at most about N, the more basic one first. With p = 5, N = 1 gives this line, N =
  // 5 the next one and N = 6 none. N rows leave at most N - 1 independent deviations from their
  // mean, hence a singular S up to N = p.
  if (N < 2)
    out.findings.push_back("N = " + std::to_string(N) +
                           ": a sample covariance matrix needs at least 2 individuals");
  else if (N <= p)
    out.findings.push_back("N = " + std::to_string(N) + " is not above p = " + std::to_string(p) +
                           ": the covariance matrix of so few individuals is singular");
  if (lambda < 0.0)
    out.findings.push_back("lambda = " + g(lambda) + " is negative: the chi-square will be negative");
  else if (lambda == 0.0)
    out.findings.push_back("lambda = 0: the statistic divides by it");
}

// The stored b and S (both triangles, as the program completes S) in
// double precision.
void stored_in_double(const stored_job& stored, Eigen::MatrixXd& S, Eigen::VectorXd& b) {
  // Widening a float to double is exact, so the double-precision checks judge the very values the
  // program stored, not the decimal text of the job.
  const int p = stored.values.n_variables;
  S.resize(p, p);
  b.resize(p);
  for (int i = 0; i < p; ++i) {
    b[i] = static_cast<double>(stored.values.theoretical_vector[i + 1]);
    for (int j = 0; j < p; ++j) S(i, j) = static_cast<double>(stored.values.covariance[i + 1][j + 1]);
  }
}

// The length of b, judged by the chi-square it adds: about
// 2(N - 1)(b'b - 1) when b points along the eigenvector of lambda (the
// statistic is then 2(N - 1)(b'b - 1) exactly), a finding when that is
// more than decisive_chi_square.
void check_length(const Eigen::VectorXd& b, int N, job_examination& out) {
  const Eigen::Index p = b.size();
  double length = b.norm();
  // For N = 101 and b'b = 1.02 this is 2 * 100 * 0.02 = 4, far above the 0.27 allowed at 7 degrees
  // of freedom. N below 2 gives 0 and so no finding here.
  double added = 2.0 * (N > 1 ? N - 1 : 0) * std::fabs(b.squaredNorm() - 1.0);
  // p = 1 would ask for zero degrees of freedom, so 1 is used in its place.
  double decisive = decisive_chi_square(p > 1 ? static_cast<int>(p - 1) : 1);
  if (!(added > decisive)) return;
  std::string line = "b has length " + g(length) + ", not 1: the program uses it as given";
  // Exact comparison is enough, since equal texts are stored as equal floats. Four elements of 1
  // would bring the hint that each should be 1/sqrt(4) = 0.5.
  bool all_equal = true;
  for (Eigen::Index i = 1; i < p; ++i) all_equal = all_equal && b[i] == b[0];
  if (all_equal && p > 1)
    line += " (the isometric vector of " + std::to_string(p) + " variables has 1/sqrt(" +
            std::to_string(p) + ") = " + g(1.0 / std::sqrt(static_cast<double>(p))) +
            " in every element)";
  line += ", which adds about 2(N - 1)|b'b - 1| = " + g(added, 3) +
          " to the chi-square, more than the " + g(decisive, 2) +
          " that moves a probability of 0.05 by a tenth";
  out.findings.push_back(line);
}

// The length of b, the definiteness of S, and lambda against the
// eigenvalue whose eigenvector is nearest to b.
void check_vector_and_matrix(const Eigen::MatrixXd& S, const Eigen::VectorXd& b, double lambda,
                             int N, const eigen_summary& eigen, job_examination& out) {
  const Eigen::Index p = S.rows();
  double length = b.norm();
  check_length(b, N, out);
  if (!eigen.positive_definite)
    out.findings.push_back(
        "S is not positive definite: its Cholesky factorisation fails in double precision "
        "(smallest eigenvalue " +
        g(eigen.values[p - 1]) + ")");
  // A zero b has no direction, so there is no nearest eigenvector and lambda is not judged. The
  // negated test stops a NaN length as well.
  if (!(length > 0.0)) return;
  nearest_eigenvector nearest = nearest_to(eigen, b);
  // The index counts from 0 at the largest eigenvalue; the text below counts from 1.
  double mu = eigen.values[nearest.index];
  std::string which = "eigenvalue " + std::to_string(nearest.index + 1) + " of " +
                      std::to_string(p) +
                      (nearest.index == 0 ? std::string(", the largest")
                                          : ", not the largest, which is " + g(eigen.values[0]));
  std::string where = g(mu) + " (" + which + "), " + fixed(nearest.angle, 2) + " degrees from b";
  // Relative to the eigenvalue: at mu = 50 lambda may be off by 0.05. Written as a negation so
  // that a NaN on either side becomes a finding instead of passing as a match.
  if (!(std::fabs(lambda - mu) <= LAMBDA_TOLERANCE * std::fabs(mu)))
    out.findings.push_back("lambda = " + g(lambda) +
                           " is not the eigenvalue of S nearest to b's direction: that is " + where);
  else
    out.notes.push_back("lambda: " + where);
}

// The program's figures beside the double-precision ones: a note always,
// a finding when the program would end or its probability would give
// another answer, and one when S is so ill-conditioned that even the
// double-precision figures are uncertain.
void check_figures(const program_outcome& program, const double_figures& exact,
                   const eigen_summary* eigen, job_examination& out) {
  if (program.how != job_outcome::ok)
    out.findings.push_back(program_ending_text(program));
  std::string figures = "chi-square: ";
  if (program.how == job_outcome::ok)
    figures += "the program " + program.shown_chi_square + " (p = " + program.shown_probability + ")";
  else
    figures += "the program none";
  figures += "; in double precision ";
  if (exact.computed) {
    figures += g(exact.chi_square);
    if (exact.has_probability) figures += " (p = " + g(exact.probability) + ")";
  } else {
    figures += "none" + (exact.why_not.empty() ? std::string() : " (" + exact.why_not + ")");
  }
  // eigen is null when the values were not read; the condition number is then left out.
  if (eigen != nullptr) figures += "; condition number of S " + condition_text(eigen->condition);

  if (program.how == job_outcome::ok && exact.computed && exact.has_probability) {
    // The unrounded probability is compared, while the message shows the one from the report.
    std::string why = probabilities_disagree(program.probability, exact.probability);
    if (!why.empty()) {
      std::string line = "the program's single-precision chi-square " + program.shown_chi_square +
                         " (p = " + program.shown_probability + ") is not the double-precision " +
                         g(exact.chi_square) + " (p = " + g(exact.probability) +
                         "): the two probabilities " + why;
      // Only extends the line above. Between 1e4 and 1e5 a poor condition number is no finding by
      // itself, so a job whose probabilities agree passes.
      if (eigen != nullptr && eigen->condition > CONDITION_LOSES_DIGITS)
        line += "; S is ill-conditioned (condition number " + condition_text(eigen->condition) +
                ") and the report's figures have lost their digits";
      out.findings.push_back(line);
    }
  }
  // (An S that is not positive definite has its own finding.)
  if (eigen != nullptr && eigen->positive_definite && !(eigen->condition <= CONDITION_UNCERTAIN))
    out.findings.push_back(
        "S has condition number " + condition_text(eigen->condition) +
        ", above 1e5: even the double-precision figures of its stored single-precision values are "
        "uncertain; halvorne-job make gives the double-precision answer from the data "
        "themselves");
  // Added whatever was found above, so the notes hold both sets of figures even for a job the
  // program cannot finish.
  out.notes.push_back(figures);
}

}  // namespace

std::string probabilities_disagree(double program, double exact) {
  // The levels come before the relative difference: 0.0499 and 0.0501 differ by less than 1 % and
  // still give opposite verdicts.
  for (double level : PROBABILITY_LEVELS)
    if ((program < level) != (exact < level))
      return "fall on different sides of " + g(level);
  // With both at or below the floor the verdict is the same, however large their ratio: 0.0002
  // against 0.0008 is no disagreement.
  if (!(program > PROBABILITY_FLOOR || exact > PROBABILITY_FLOOR)) return "";
  double apart = std::fabs(program - exact) / exact;
  // Program 0.064 against exact 0.05 gives 0.28, reported as 28 %. An exact value of 0 makes the
  // quotient useless, so it passes this test and gets its own wording below.
  if (exact > 0.0 && !(apart > PROBABILITY_RELATIVE)) return "";
  return exact > 0.0 ? "differ by " + fixed(100.0 * apart, 0) + " %"
                     : "differ: the double-precision one is 0";
}

double decisive_chi_square(int df) {
  return chi_square_critical_value(0.05, df) - chi_square_critical_value(0.055, df);
}

// A refusal by the reader ends the examination at once, with readable still false and the two
// lists empty.
job_examination examine_job(const std::string& text, const std::string& name) {
  job_examination out;
  stored_job stored;
  try {
    read_stored(text, name, stored);
  } catch (const job_refused& refused) {
    out.refusal = refused.what();
    return out;
  }
  out.readable = true;
  check_what_follows(stored, out);
  check_counts(stored, out);
  const double lambda = static_cast<double>(stored.values.eigenvalue);
  eigen_summary eigen;
  Eigen::MatrixXd S;
  Eigen::VectorXd b;
  double_figures exact;
  if (stored.values_read) {
    stored_in_double(stored, S, b);
    eigen = analyse_covariance(S);
    check_vector_and_matrix(S, b, lambda, stored.values.n_individuals, eigen, out);
    exact = statistic_in_double(S, b, lambda, stored.values.n_individuals);
  }
  // Run also when the values were not read, since the program's own ending is then what explains
  // the job.
  check_figures(program_figures(text, name), exact, stored.values_read ? &eigen : nullptr, out);
  return out;
}

int check_job(const std::string& path, bool quiet) {
  std::string text, reason;
  if (!read_whole_file(path, text, reason)) {
    std::fprintf(stderr, "halvorne-job: %s: %s\n", printable(path).c_str(), reason.c_str());
    return status_code(tool_status::usage_or_unreadable);
  }

  job_examination examined = examine_job(text, path);
  if (!examined.readable) {
    // Printed without a prefix, because the reader was given the name and words its own message.
    std::fprintf(stderr, "%s\n", examined.refusal.c_str());
    return status_code(tool_status::usage_or_unreadable);
  }
  // quiet drops only the printing; the whole examination has already run, so the status is the
  // same either way.
  if (!quiet) {
    std::string shown = printable(path);
    for (const std::string& line : examined.findings)
      std::printf("%s: finding: %s\n", shown.c_str(), line.c_str());
    for (const std::string& line : examined.notes) std::printf("%s: %s\n", shown.c_str(), line.c_str());
    std::size_t count = examined.findings.size();
    if (count == 0)
      std::printf("%s: no finding\n", shown.c_str());
    else
      std::printf("%s: %zu %s\n", shown.c_str(), count, count == 1 ? "finding" : "findings");
    // Flushed for each job, so that its lines come out before a later job's refusal on standard
    // error.
    std::fflush(stdout);
  }
  return examined.findings.empty() ? status_code(tool_status::success) : status_code(tool_status::not_done_or_finding);
}

}  // namespace halvorne::jobtool
