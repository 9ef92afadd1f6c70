// Long triangles read on several threads: the same values and the same
// messages as the same bytes read one character after another (through a
// pipe, which the reader never reads on threads).
#include "job/plain_reals.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "job/number_token.h"
#include "job/reader.h"
#include "platform/extended/fp_env.h"
#include "platform/system/printable.h"
#include "tests/support/job_text.h"

namespace halvorne {
namespace {

using job_fixtures::job_from_text;

// A job_file reading text through a socket pair (not a regular file),
// written by a thread of its own, which stops quietly when the reader has
// had enough.
struct piped_job {
  std::unique_ptr<job_file> in;
  std::thread writer;

  explicit piped_job(std::string text) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    in = std::make_unique<job_file>(ends[0], "NAME");
    writer = std::thread([fd = ends[1], bytes = std::move(text)] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        ssize_t written = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
      }
      ::close(fd);
    });
  }
  ~piped_job() {
    in->close();
    writer.join();
  }
};

// What reading gave: the message of a refusal, or the bits of every value,
// then what the file holds after the triangle and the line it ends on.
struct outcome {
  std::string message;
  std::vector<std::uint32_t> bits;
  std::string following;
  long last_line = 0;
  bool operator==(const outcome&) const = default;
};

outcome read_all(job_file& in) {
  outcome got;
  job the_job;
  vector b;
  matrix s;
  int p = 0;
  try {
    read_job_title(in, the_job);
    read_job_counts(in, the_job);
    p = the_job.n_variables;
    b = vector(1, p);
    s = matrix(1, p, 1, p);
    the_job.theoretical_vector = b.handle();
    the_job.covariance = s.handle();
    read_job_values(in, the_job);
    for (int i = 1; i <= p; ++i) got.bits.push_back(std::bit_cast<std::uint32_t>(b[i]));
    for (int i = 1; i <= p; ++i)
      for (int j = 1; j <= p; ++j) got.bits.push_back(std::bit_cast<std::uint32_t>(s[i][j]));
    for (int c = in.next(); c >= 0; c = in.next()) got.following.push_back(static_cast<char>(c));
    got.last_line = in.line();
  } catch (const job_refused& refusal) {
    got.message = refusal.what();
  }
  if (p > 0) {
  }
  return got;
}

// A job of p variables with values of varied forms, line by line, each
// line ended by line_end.
std::string long_job(int p, const std::string& line_end) {
  std::mt19937 rng(static_cast<unsigned>(p));
  std::uniform_real_distribution<double> unit(-2.0, 2.0);
  auto value = [&](int k) {
    char text[64];
    switch (k % 4) {
      case 0: std::snprintf(text, sizeof text, "%.6g", unit(rng)); break;
      case 1: std::snprintf(text, sizeof text, "%.9e", unit(rng) * 1e-3); break;
      case 2: std::snprintf(text, sizeof text, "%d", static_cast<int>(unit(rng) * 100)); break;
      default: std::snprintf(text, sizeof text, "%.3f", unit(rng) * 50); break;
    }
    return std::string(text);
  };
  std::string text = "Long job" + line_end + std::to_string(p) + " 40 2.5" + line_end;
  for (int i = 1; i <= p; ++i) text += value(i) + (i < p ? " " : line_end);
  int k = 0;
  for (int i = 1; i <= p; ++i)
    for (int j = 1; j <= i; ++j) text += value(k++) + (j < i ? "\t " : line_end);
  return text;
}

// The offset of the start of row i of the triangle (its first value).
std::size_t row_start(const std::string& text, int i) {
  std::size_t at = 0;
  for (int line = 0; line < i + 2; ++line) at = text.find('\n', at) + 1;
  return at;
}

TEST(LongTriangle, ReadOnThreadsAsOneCharacterAfterAnother) {
  const int p = 300;
  const std::string plain = long_job(p, "\n");
  auto with = [&](std::size_t at, std::size_t length, const std::string& replacement) {
    std::string text = plain;
    text.replace(at, length, replacement);
    return text;
  };
  std::size_t late = row_start(plain, 290) + 3;
  std::size_t early = row_start(plain, 40) + 2;
  struct variant {
    const char* what;
    std::string text;
  } variants[] = {
      {"plain", plain},
      {"CR LF line ends", long_job(p, "\r\n")},
      {"garbage and a Ctrl-Z after the last value", plain + "1 2 x,5\n\x1A nan\r\r"},
      {"no line end after the last value", plain.substr(0, plain.size() - 1)},
      {"a carriage return inside a value", with(early, 0, "\r")},
      {"a carriage return alone on a line", with(row_start(plain, 100), 0, "\r\r\n")},
      {"a Ctrl-Z within the triangle", with(late, 0, "\x1A")},
      {"a decimal comma late in the triangle", with(late, 1, ",")},
      {"a NUL byte in a value", with(early, 1, std::string(1, '\0'))},
      {"a value beyond the single-precision range", with(late, 0, "9e99 ")},
      {"a value below it", with(early, 0, "1e-99 ")},
      {"the last values missing", plain.substr(0, row_start(plain, p) + 10)},
      {"one value per line", [&] {
         std::string text = plain;
         for (std::size_t at = row_start(plain, 1); at < text.size(); ++at)
           if (text[at] == ' ' || text[at] == '\t') text[at] = '\n';
         return text;
       }()},
      {"long spellings of the values", [&] {
         std::string text = plain.substr(0, row_start(plain, 1));
         for (int k = 0; k < p * (p + 1) / 2; ++k)
           text += "0." + std::string(50, '0') + std::to_string(k % 10) + "\n";
         return text;
       }()},
  };
  for (const variant& v : variants) {
    SCOPED_TRACE(v.what);
    auto regular = job_from_text(v.text);
    outcome on_threads = read_all(*regular);
    piped_job piped(v.text);
    outcome in_order = read_all(*piped.in);
    EXPECT_EQ(on_threads.message, in_order.message);
    EXPECT_EQ(on_threads.following.size(), in_order.following.size());
    EXPECT_TRUE(on_threads.following == in_order.following)
        << "after the triangle: " << printable(on_threads.following.substr(0, 60));
    EXPECT_EQ(on_threads.last_line, in_order.last_line);
    EXPECT_TRUE(on_threads == in_order) << "values differ";
  }
}

void store_in_list(void* context, long index, float value) {
  (*static_cast<std::vector<float>*>(context))[static_cast<std::size_t>(index)] = value;
}

// The plain path itself, on every thread count, against the program's one
// conversion of a token; the text is longer than the window of one or two
// threads, so that it is read a window at a time.
TEST(LongTriangle, PlainRealsOnAnyNumberOfThreads) {
  std::string text = " 1 -2.5\r\n3e-2\t4.125\n\n";
  std::vector<std::string> tokens = {"1", "-2.5", "3e-2", "4.125"};
  std::mt19937 rng(5);
  for (int k = 0; k < 60000; ++k) {
    std::string token = std::to_string(static_cast<int>(rng() % 20000) - 10000) + "." +
                        std::to_string(rng() % 1000) + "e" +
                        std::to_string(static_cast<int>(rng() % 11) - 5);
    tokens.push_back(token);
    text += token + (k % 7 == 6 ? "\n" : " ");
  }
  text += "\nx y z\n";
  std::vector<float> expected;
  {
    traps_paused conversions;
    for (const std::string& token : tokens) expected.push_back(read_real_token(token).value);
  }
  // The last real ends before the separator ahead of "\nx y z\n".
  const long long last_end = static_cast<long long>(text.size()) - 8;
  const long line_feeds = static_cast<long>(
      std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(last_end), '\n'));
  for (int threads : {1, 2, 3, 7, 16}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    auto in = job_from_text(text);
    std::vector<float> got(tokens.size(), -1.0f);
    plain_reals_end end;
    ASSERT_TRUE(read_plain_reals(in->descriptor(), 0, static_cast<long>(tokens.size()), threads,
                                 store_in_list, &got, &end));
    EXPECT_EQ(end.offset, last_end);
    EXPECT_EQ(end.line_feeds, line_feeds);
    for (std::size_t k = 0; k < tokens.size(); ++k)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(expected[k]))
          << "token " << k << ": " << tokens[k];
    // One more than there are: not all plain, left to the reader.
    EXPECT_FALSE(read_plain_reals(in->descriptor(), 0, static_cast<long>(tokens.size()) + 1,
                                  threads, store_in_list, &got));
  }
}

}  // namespace
}  // namespace halvorne
