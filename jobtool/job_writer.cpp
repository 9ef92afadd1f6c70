// Writing the job.
#include "jobtool/job_writer.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "jobtool/refusal.h"

namespace halvorne::jobtool {

// Turns a title, N, lambda, b and S into the text of a job file. job_text lays out the lines and
// passes lambda and each element through float_text, which rounds to single precision and refuses
// what does not fit. The title must go through job_title first, because job_text puts it in as one
// line without checking it. The text is returned; writing it out is left to the caller.
std::string float_text(double value, const std::string& what) {
  // Halfway between FLT_MAX and 2^128: from here on the nearest float is
  // an infinity.
  static const double overflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  if (!std::isfinite(value) || std::fabs(value) >= overflow) {
    char shown[40];
    std::snprintf(shown, sizeof shown, "%.6g", value);
    throw refusal(what + " " + shown +
                  " is outside the single-precision range of the program; rescale the data");
  }
  float nearest = static_cast<float>(value);
  char text[40];
  // 0.1, for example, is rounded to its float and written as 0.100000001.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(nearest));
  return text;
}

// Zero is exact and loses nothing. 1e-40 becomes a subnormal and 1e-50 becomes zero, and both
// count as a loss.
bool loses_digits_in_float(double value) {
  if (value == 0.0) return false;
  float nearest = static_cast<float>(value);
  return std::fabs(nearest) < FLT_MIN;
}

std::string job_title(const std::string& wanted, bool& cut) {
  std::string title;
  // A newline left in the title would end its line early and shift the lines after it. The
  // unsigned type keeps UTF-8 bytes from 0x80 up out of the test for control characters.
  for (unsigned char c : wanted) title.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
  cut = false;
  if (title.size() > TITLE_LIMIT) {
    // title[end] is the first byte to go. If a two-byte character sits at 79 and 80, end steps
    // back to 79 and the whole character is cut.
    std::size_t end = TITLE_LIMIT;
    // Back to the start of a UTF-8 character: a byte 10xxxxxx continues one.
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
    title.resize(end);
    cut = true;
  }
  return title;
}

std::string job_text(const std::string& title, long long N, double lambda,
                     const Eigen::VectorXd& b, const Eigen::MatrixXd& S) {
  const long long p = b.size();
  if (p > COUNT_LIMIT)
    throw refusal(std::to_string(p) + " variables; the program takes at most " +
                  std::to_string(COUNT_LIMIT));
  if (N > COUNT_LIMIT)
    throw refusal("N = " + std::to_string(N) + " rows used; the program takes at most " +
                  std::to_string(COUNT_LIMIT) + " individuals: no job written");
  std::string out = title + "\n";
  out += std::to_string(p) + " " + std::to_string(N) + " " + float_text(lambda, "lambda") + "\n";
  for (long long i = 0; i < p; ++i) {
    out += float_text(b[i], "element " + std::to_string(i + 1) + " of b");
    out += i + 1 < p ? " " : "\n";
  }
  // Row i has i + 1 elements, so p = 3 gives lines of 1, 2 and 3 values.
  for (long long i = 0; i < p; ++i) {
    for (long long j = 0; j <= i; ++j) {
      out += float_text(S(i, j), "element (" + std::to_string(i + 1) + ", " +
                                     std::to_string(j + 1) + ") of S");
      out += j < i ? " " : "\n";
    }
  }
  return out;
}

}  // namespace halvorne::jobtool
