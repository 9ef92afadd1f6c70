// Job file reader with a message for everything it cannot take.
#include "run/job_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/fp_env.h"

namespace halvorne {
namespace {

constexpr int CTRL_Z = 26;
// Longest number token taken; anything longer is shown cut in the message.
constexpr std::size_t TOKEN_LIMIT = 4096;
constexpr std::size_t SHOWN_LIMIT = 40;

constexpr bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f';
}

// Byte classes for scanning the buffer: what ends a token, and what the
// buffered path leaves to next() (a carriage return, which is dropped, and a
// Ctrl-Z, which ends the file).
enum byte_class : unsigned char { token_byte, blank_byte, dropped_byte, end_byte };

struct byte_classes {
  byte_class of[256];
  constexpr byte_classes() : of() {
    for (int c = 0; c < 256; ++c) of[c] = is_blank(c) ? blank_byte : token_byte;
    of['\r'] = dropped_byte;
    of[CTRL_Z] = end_byte;
  }
};
constexpr byte_classes BYTE_CLASSES;

byte_class class_of(char c) { return BYTE_CLASSES.of[static_cast<unsigned char>(c)]; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
  std::string text = t.text.size() > SHOWN_LIMIT ? t.text.substr(0, SHOWN_LIMIT) + "..." : t.text;
  return "\"" + printable(text) + "\"";
}

[[noreturn]] void refuse(const job_file& in, long line, const std::string& what) {
  throw job_refused(printable(in.name()) + ": line " + std::to_string(line) + ": " + what);
}

// Skips whitespace and takes the next whitespace-delimited token; refuses
// the job at the end of the file.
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
  return t;
}

bool is_whole_number(std::string_view s) {
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (!is_digit(s[i])) return false;
  return true;
}

// Optional sign, digits with an optional point (at least one digit), an
// optional exponent: a finite decimal number and nothing else.
bool is_decimal_number(std::string_view s) {
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

// A whole number from lowest (0 or -32768) to 32767.
std::int16_t read_whole_number(job_file& in, const item& due, long lowest) {
  token t = next_token(in, due);
  if (t.too_long || !is_whole_number(t.text))
    refuse(in, t.line, "expected " + due.name() + " as a whole number, found " + shown(t));
  const char* first = t.text.data() + (t.text[0] == '+' ? 1 : 0);
  long value = 0;
  auto result = std::from_chars(first, t.text.data() + t.text.size(), value);
  if (result.ec == std::errc() && value >= lowest && value <= 32767)
    return static_cast<std::int16_t>(value);
  if (t.text[0] == '-' && lowest == 0)
    refuse(in, t.line, due.name() + " cannot be negative, found " + shown(t));
  refuse(in, t.line, due.name() + " " + shown(t) + " is outside the range " +
                         std::to_string(lowest) + " to 32767");
}

// For a decimal number that from_chars found outside the single-precision
// range: whether it lies below the range (magnitude under 1, so its nearest
// float is a zero) rather than above it. Decided by the decimal exponent of
// its first significant digit, the written exponent and the place of the
// point both counted, so that neither long runs of digits nor an exponent
// too large for any type mislead it.
bool underflows(const char* first, const char* last) {
  constexpr long long SATURATED = 1000000;
  const char* c = first;
  if (c < last && (*c == '+' || *c == '-')) ++c;
  long long digit_index = 0;
  long long first_significant = -1;
  long long digits_before_point = 0;
  bool after_point = false;
  for (; c < last && *c != 'e' && *c != 'E'; ++c) {
    if (*c == '.') {
      after_point = true;
      continue;
    }
    if (!after_point) ++digits_before_point;
    if (*c != '0' && first_significant < 0) first_significant = digit_index;
    ++digit_index;
  }
  if (first_significant < 0) return true;
  long long written = 0;
  if (c < last) {
    ++c;
    bool negative = c < last && *c == '-';
    if (c < last && (*c == '+' || *c == '-')) ++c;
    for (; c < last; ++c)
      if (written < SATURATED) written = written * 10 + (*c - '0');
    if (negative) written = -written;
  }
  return digits_before_point - 1 - first_significant + written < 0;
}

// Single-precision arithmetic is done in single precision (SSE), which the
// short path below relies on.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to single precision");

constexpr float EXACT_POWERS_OF_TEN[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                         1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr int SHORT_DIGITS = 8;
constexpr std::uint32_t SHORT_LIMIT = 1u << 24;

// A short decimal: at most eight significant digits forming a whole number
// w of at most 2^24, and a power of ten 10^e with |e| <= 10. Both are exact
// in single precision, so w * 10^e or w / 10^-e, one correctly rounded
// operation, is the nearest float to the text, as a full conversion gives
// it. False for any other text, which the full conversion then takes.
bool short_decimal(const char* first, const char* last, float& value) {
  const char* c = first;
  bool negative = *c == '-';
  if (*c == '+' || *c == '-') ++c;
  std::uint32_t whole = 0;
  int significant = 0;
  int scale = 0;
  bool any_digit = false;
  bool after_point = false;
  for (; c < last; ++c) {
    if (*c == '.' && !after_point) {
      after_point = true;
      continue;
    }
    if (!is_digit(*c)) break;
    any_digit = true;
    if (after_point) --scale;
    if (whole == 0 && *c == '0') continue;
    if (++significant > SHORT_DIGITS) return false;
    whole = whole * 10 + static_cast<std::uint32_t>(*c - '0');
  }
  if (!any_digit) return false;
  if (c < last && (*c == 'e' || *c == 'E')) {
    ++c;
    bool negative_exponent = c < last && *c == '-';
    if (c < last && (*c == '+' || *c == '-')) ++c;
    int exponent = 0;
    int exponent_digits = 0;
    for (; c < last && is_digit(*c); ++c) {
      if (++exponent_digits > 3) return false;
      exponent = exponent * 10 + (*c - '0');
    }
    if (exponent_digits == 0) return false;
    scale += negative_exponent ? -exponent : exponent;
  }
  if (c != last || whole > SHORT_LIMIT || scale < -10 || scale > 10) return false;
  float magnitude = static_cast<float>(whole);
  magnitude = scale < 0 ? magnitude / EXACT_POWERS_OF_TEN[-scale]
                        : magnitude * EXACT_POWERS_OF_TEN[scale];
  value = negative ? -magnitude : magnitude;
  return true;
}

// The value of a token that is a decimal number within the single-precision
// range, converted to the nearest float; false for anything else.
bool plain_real(const char* first, const char* last, float& value) {
  // A token over the limit is refused by the character path, like any other.
  if (static_cast<std::size_t>(last - first) > TOKEN_LIMIT) return false;
  if (short_decimal(first, last, value)) return true;
  if (!is_decimal_number(std::string_view(first, static_cast<std::size_t>(last - first))))
    return false;
  if (*first == '+') ++first;
  auto result = std::from_chars(first, last, value);
  return result.ec == std::errc() && result.ptr == last;
}

float read_real(job_file& in, const item& due) {
  const char* buffered_first;
  const char* buffered_last;
  float buffered_value;
  if (in.buffered_token(buffered_first, buffered_last) &&
      plain_real(buffered_first, buffered_last, buffered_value)) {
    in.take_buffered_token(buffered_last);
    return buffered_value;
  }
  token t = next_token(in, due);
  if (t.too_long || !is_decimal_number(t.text))
    refuse(in, t.line, "expected " + due.name() + ", found " + shown(t));
  const char* first = t.text.data() + (t.text[0] == '+' ? 1 : 0);
  const char* last = t.text.data() + t.text.size();
  const char* digits = first + (*first == '-' ? 1 : 0);
  float value = 0.0f;
  auto result = std::from_chars(first, last, value);
  if (result.ec == std::errc::result_out_of_range) {
    if (!underflows(digits, last))
      refuse(in, t.line, due.name() + " " + shown(t) + " is outside the single-precision range");
    value = t.text[0] == '-' ? -0.0f : 0.0f;
  } else if (result.ec != std::errc() || result.ptr != last) {
    refuse(in, t.line, "expected " + due.name() + ", found " + shown(t));
  }
  return value;
}

}  // namespace

std::string printable(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

job_file::job_file(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

job_file::~job_file() { close(); }

void job_file::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool job_file::fill() {
  if (ended_ || fd_ < 0) return false;
  for (;;) {
    ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
    if (got > 0) {
      position_ = 0;
      length_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read_error_ = errno;
    ended_ = true;
    return false;
  }
}

int job_file::peek() {
  for (;;) {
    if (position_ == length_ && !fill()) return -1;
    int c = static_cast<unsigned char>(buffer_[position_]);
    if (c == '\r') {
      ++position_;
      continue;
    }
    if (c == CTRL_Z) {
      ended_ = true;
      position_ = length_ = 0;
      return -1;
    }
    return c;
  }
}

int job_file::next() {
  int c = peek();
  if (c < 0) return -1;
  ++position_;
  if (after_line_feed_) ++line_;
  after_line_feed_ = c == '\n';
  return c;
}

bool job_file::buffered_token(const char*& first, const char*& last) {
  for (;;) {
    if (position_ == length_ && !fill()) return false;
    const char* at = buffer_ + position_;
    const char* limit = buffer_ + length_;
    long line = line_;
    bool after_line_feed = after_line_feed_;
    byte_class kind = token_byte;
    for (; at < limit; ++at) {
      kind = class_of(*at);
      if (kind == blank_byte) {
        if (after_line_feed) ++line;
        after_line_feed = *at == '\n';
      } else if (kind != dropped_byte) {
        break;
      }
    }
    position_ = static_cast<std::size_t>(at - buffer_);
    line_ = line;
    after_line_feed_ = after_line_feed;
    if (at == limit) continue;
    if (kind != token_byte) return false;
    const char* end = at + 1;
    while (end < limit && class_of(*end) == token_byte) ++end;
    if (end == limit || class_of(*end) != blank_byte) return false;
    first = at;
    last = end;
    return true;
  }
}

void job_file::take_buffered_token(const char* last) {
  position_ = static_cast<std::size_t>(last - buffer_);
  if (after_line_feed_) ++line_;
  after_line_feed_ = false;
}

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
    refuse(job_in, 1, "the title is longer than 80 characters");
}

void read_job_counts(job_file& job_in, job& the_job) {
  the_job.n_variables = read_whole_number(job_in, {item::variables}, 0);
  the_job.n_individuals = read_whole_number(job_in, {item::individuals}, -32768);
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
    for (int i = 1; i <= p; ++i)
      for (int j = 1; j <= i; ++j)
        the_job.covariance[i][j] = read_real(job_in, {item::matrix_element, i, j});
  }
  for (int i = 1; i <= p; ++i)
    for (int j = 1; j <= i; ++j) the_job.covariance[j][i] = the_job.covariance[i][j];
}

}  // namespace halvorne
