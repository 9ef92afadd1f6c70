// The grammar of a job file, with a message for everything it cannot take:
// the file, the line, the item that was due and what was found.
#include "job/reader.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "job/number_token.h"
#include "job/plain_reals.h"
#include "platform/extended/fp_env.h"
#include "platform/system/printable.h"
#include "platform/system/worker_pool.h"

namespace halvorne {
namespace {

// Longest part of a token shown in a message.
constexpr std::size_t SHOWN_LIMIT = 40;

// What is due next, named only when a message needs it.
struct item {
  enum kind_t { variables, individuals, eigenvalue, vector_element, matrix_element } kind;
  int i = 0;
  int j = 0;

  std::string name() const {
    switch (kind) {
      case variables: return "the number of variables";
      case individuals: return "the number of individuals";
      case eigenvalue: return "the eigenvalue";
      case vector_element: return "element " + std::to_string(i) + " of the theoretical vector";
      case matrix_element:
        return "element (" + std::to_string(i) + ", " + std::to_string(j) +
               ") of the covariance matrix";
    }
    return {};
  }
};

struct token {
  std::string text;
  long line = 0;
  bool too_long = false;
};

std::string shown(const token& t) {
  std::string text(t.text, 0, SHOWN_LIMIT);
  if (t.text.size() > SHOWN_LIMIT) text.append("...");
  std::string quoted(1, '"');
  quoted.append(printable(text)).push_back('"');
  return quoted;
}

[[noreturn]] void refuse(const job_file& in, long line, const std::string& what) {
  throw job_refused(printable(in.name()) + ": line " + std::to_string(line) + ": " + what);
}

// Skips whitespace and takes the next whitespace-delimited token, keeping
// at most TOKEN_LIMIT characters of it; refuses the job at the end of the
// file.
token next_token(job_file& in, const item& due) {
  int c = in.next();
  while (is_blank(c)) c = in.next();
  if (c < 0) {
    if (in.read_error() != 0)
      refuse(in, in.line(), "cannot read " + due.name() + ": " + std::strerror(in.read_error()));
    refuse(in, in.line(), "expected " + due.name() + ", found end of file");
  }
  token t;
  t.line = in.line();
  for (;;) {
    if (t.text.size() < TOKEN_LIMIT)
      t.text.push_back(static_cast<char>(c));
    else
      t.too_long = true;
    int following = in.peek();
    if (following < 0 || is_blank(following)) break;
    c = in.next();
  }
  assert(!t.text.empty());
  return t;
}

// A whole number from lowest (0 or COUNT_LOWEST) to COUNT_LIMIT.
std::int16_t read_whole_number(job_file& in, const item& due, long lowest) {
  token t = next_token(in, due);
  if (t.too_long || number_form(t.text) != number_class::whole_number)
    refuse(in, t.line, "expected " + due.name() + " as a whole number, found " + shown(t));
  const char* first = t.text.data() + (t.text[0] == '+' ? 1 : 0);
  long value = 0;
  auto result = std::from_chars(first, t.text.data() + t.text.size(), value);
  if (result.ec == std::errc() && value >= lowest && value <= COUNT_LIMIT)
    return static_cast<std::int16_t>(value);
  if (t.text[0] == '-' && lowest == 0)
    refuse(in, t.line, due.name() + " cannot be negative, found " + shown(t));
  refuse(in, t.line, due.name() + " " + shown(t) + " is outside the range " +
                         std::to_string(lowest) + " to " + std::to_string(COUNT_LIMIT));
}

// A real, converted to the nearest float. A token that lies whole in the
// buffer is converted where it stands; anything else (a token across the
// buffer's end or next to a dropped byte, and every token that is refused)
// is taken character by character, so messages come from one place.
float read_real(job_file& in, const item& due) {
  const char* first;
  const char* last;
  if (in.buffered_token(first, last)) {
    real_reading buffered = read_real_token(std::string_view(first, static_cast<std::size_t>(last - first)));
    if (buffered.kind == number_class::decimal_real) {
      in.take_buffered_token(last);
      return buffered.value;
    }
  }
  token t = next_token(in, due);
  real_reading reading = t.too_long ? real_reading{} : read_real_token(t.text);
  switch (reading.kind) {
    case number_class::decimal_real:
    case number_class::below_range:
      return reading.value;
    case number_class::above_range:
      refuse(in, t.line, due.name() + " " + shown(t) + " is outside the single-precision range");
    case number_class::whole_number:
    case number_class::malformed:
      break;
  }
  refuse(in, t.line, "expected " + due.name() + ", found " + shown(t));
}

// Below this many reals per thread, reading them on threads costs more
// than it saves (some 0.2 ms of reading each).
constexpr long REALS_PER_THREAD = 8192;

// Element index (from 0) of the lower triangle, row by row, into S.
void store_in_triangle(void* context, long index, float value) {
  const matrix_handle& covariance = *static_cast<const matrix_handle*>(context);
  long i = static_cast<long>((std::sqrt(8.0 * static_cast<double>(index) + 1.0) + 1.0) / 2.0);
  while (i * (i - 1) / 2 > index) --i;
  while (i * (i + 1) / 2 <= index) ++i;
  long j = index - i * (i - 1) / 2 + 1;
  covariance[static_cast<int>(i)][static_cast<int>(j)] = value;
}

// The lower triangle, row by row: on threads when it is long and its text
// plain (job/plain_reals.h), the file then read on from just after it;
// otherwise, and whenever that finds anything else, read again from its
// start the ordinary way, with its messages.
void read_triangle(job_file& job_in, const job& the_job) {
  int p = the_job.n_variables;
  long count = static_cast<long>(p) * (p + 1) / 2;
  long useful = count / REALS_PER_THREAD;
  int threads = useful < available_threads() ? static_cast<int>(useful) : available_threads();
  job_file::place start;
  if (threads > 1 && job_in.here(start)) {
    matrix_handle covariance = the_job.covariance;
    plain_reals_end last;
    if (read_plain_reals(job_in.descriptor(), start.offset, count, threads, store_in_triangle,
                         &covariance, &last)) {
      // On from just after the last value, as if it had been taken here.
      job_file::place after;
      after.offset = last.offset;
      after.line = start.line + (start.after_line_feed ? 1 : 0) + last.line_feeds;
      job_in.return_to(after);
      return;
    }
    job_in.return_to(start);
  }
  for (int i = 1; i <= p; ++i)
    for (int j = 1; j <= i; ++j)
      the_job.covariance[i][j] = read_real(job_in, {item::matrix_element, i, j});
}

}  // namespace

void read_job_title(job_file& job_in, job& the_job) {
  the_job.title.clear();
  while (the_job.title.size() < TITLE_LIMIT) {
    int c = job_in.next();
    if (c < 0) break;
    the_job.title.push_back(static_cast<char>(c));
    if (c == '\n') return;
  }
  int following = job_in.peek();
  if (the_job.title.size() == TITLE_LIMIT && following >= 0 && following != '\n')
    refuse(job_in, 1, "the title is longer than 80 bytes");
}

void read_job_counts(job_file& job_in, job& the_job) {
  the_job.n_variables = read_whole_number(job_in, {item::variables}, 0);
  the_job.n_individuals = read_whole_number(job_in, {item::individuals}, COUNT_LOWEST);
  traps_paused conversions;
  the_job.eigenvalue = read_real(job_in, {item::eigenvalue});
}

void read_job_values(job_file& job_in, job& the_job) {
  int p = the_job.n_variables;
  {
    // Library conversions may raise overflow on the way to reporting it.
    traps_paused conversions;
    for (int i = 1; i <= p; ++i)
      the_job.theoretical_vector[i] = read_real(job_in, {item::vector_element, i});
    read_triangle(job_in, the_job);
  }
  for (int i = 1; i <= p; ++i)
    for (int j = 1; j <= i; ++j) the_job.covariance[j][i] = the_job.covariance[i][j];
}

}  // namespace halvorne
