// The job reader: layouts that give the same job, title lengths, Ctrl-Z,
// conversion of reals to the nearest float, and the message of every job
// that cannot be read.
#include "job/reader.h"
#include "platform/system/printable.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/job_text.h"

namespace halvorne {
namespace {

using namespace std::literals;
using job_fixtures::job_from_text;
using job_fixtures::THREE_MEASUREMENTS;

// A job as read, copied out of the one-offset arrays.
struct read_result {
  // Stays false unless read_text gets to its last statement, so a refusal at any stage leaves it
  // false.
  bool accepted = false;
  std::string message;  // what() of the refusal
  std::string title;
  int p = 0;
  int n = 0;
  float eigenvalue = 0.0f;
  std::vector<float> b;               // b[0] is b1
  std::vector<std::vector<float>> s;  // s[0][0] is S11
};

// Reads text as a pass does: title, counts, arrays of order p, values.
read_result read_text(std::string_view text, const std::string& name = "NAME") {
  // The three reading steps must run in this order, because the counts give the order p that the
  // arrays are sized by before the values are read into them. Each step's results are copied out
  // straight after it, so when a later step refuses the job, result still holds what the earlier
  // ones gave.
  read_result result;
  auto in = job_from_text(text, name);
  job the_job;
  try {
    read_job_title(*in, the_job);
    result.title = the_job.title;
    read_job_counts(*in, the_job);
    result.p = the_job.n_variables;
    result.n = the_job.n_individuals;
    result.eigenvalue = the_job.eigenvalue;
    int p = result.p;
    // With p equal to 0 there are no arrays to make and the values step is skipped, which leaves b
    // and s empty and still counts as an accepted job.
    if (p > 0) {
      // Both arrays run from 1 to p and are locals of this block. The job gets just their handles,
      // through which read_job_values fills them, so the elements have to be copied into result
      // before the block ends.
      vector b(1, p);
      matrix s(1, p, 1, p);
      the_job.theoretical_vector = b.handle();
      the_job.covariance = s.handle();
      read_job_values(*in, the_job);
      for (int i = 1; i <= p; ++i) {
        result.b.push_back(b[i]);
        // Starts an empty row which the loop below fills through back(), so element (i, j) of the
        // one-offset matrix lands in s[i - 1][j - 1].
        result.s.emplace_back();
        for (int j = 1; j <= p; ++j) result.s.back().push_back(s[i][j]);
      }
    }
  } catch (const job_refused& refusal) {
    // Just job_refused is turned into a result. Another exception leaves read_text and fails the
    // test that called it.
    result.message = refusal.what();
    return result;
  }
  result.accepted = true;
  return result;
}

// Comparing bit patterns tells -0.0f (0x80000000) from 0.0f (0), which the operator == on floats
// treats as equal.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// A failed ASSERT here returns from this helper and not from the calling test, so a loop over
// layouts goes on to its next row. The ASSERT macros need a function returning void.
void expect_three_measurements(const read_result& got, const std::string& title) {
  ASSERT_TRUE(got.accepted) << got.message;
  EXPECT_EQ(got.title, title);
  EXPECT_EQ(got.p, 3);
  EXPECT_EQ(got.n, 50);
  EXPECT_EQ(got.eigenvalue, 8.0f);
  // Exact equality is meant: the text 0.58 has to become the same float as the literal 0.58f, with
  // no tolerance for a neighbouring value.
  EXPECT_EQ(got.b, (std::vector<float>{0.58f, 0.58f, 0.58f}));
  // The job text gives six values, the lower triangle row by row. All nine elements are compared,
  // so the mirrored upper half is checked as well.
  EXPECT_EQ(got.s, (std::vector<std::vector<float>>{{4.0f, 2.0f, 2.0f},
                                                    {2.0f, 4.0f, 2.0f},
                                                    {2.0f, 2.0f, 4.0f}}));
}

TEST(JobReader, WorkedExampleInEveryLayoutGivesTheSameJob) {
  // A std::string copy, so that rows below can cut the example short or append to it.
  const std::string example(THREE_MEASUREMENTS);
  struct layout {
    const char* what;
    std::string text;
  } layouts[] = {
      {"usual layout", example},
      {"all on line 2",
       "Three correlated measurements\n3 50 8.0 0.58 0.58 0.58 4.0 2.0 4.0 2.0 2.0 4.0\n"},
      {"one per line",
       "Three correlated measurements\n3\n50\n8.0\n0.58\n0.58\n0.58\n4.0\n2.0\n4.0\n2.0\n2.0\n4.0\n"},
      {"tabs and runs of blanks",
       "Three correlated measurements\n\t3\t50  8.0\n0.58\t0.58\t\t0.58 \n4.0\t\n2.0 \t4.0\n2.0\t2.0\t4.0\n"},
      {"blank lines", "Three correlated measurements\n\n\n3 50 8.0\n\n0.58 0.58 0.58\n\n\n4.0\n2.0 4.0\n\n2.0 2.0 4.0\n\n"},
      {"other spellings", "Three correlated measurements\n+3 050 8 .58 0.580 58e-2 4. 2 4e0 +2.0 2.0E0 0.4e+1\n"},
      {"CR LF line ends",
       "Three correlated measurements\r\n3 50 8.0\r\n0.58 0.58 0.58\r\n4.0\r\n2.0 4.0\r\n2.0 2.0 4.0\r\n"},
      {"no line end after the last value", example.substr(0, example.size() - 1)},
      {"numbers and text after the last value", example + "9 9 9\nend of job 0,5 nan\n"},
      {"Ctrl-Z after the last value", example + "\x1A" + "0,5 garbage"},
  };
  // In the row of other spellings, 050 is decimal 50 and not octal, 58e-2 is 0.58 and 0.4e+1 is 4.
  // The triangle there reads as 4. for row 1, 2 4e0 for row 2 and +2.0 2.0E0 0.4e+1 for row 3.
  for (const layout& l : layouts) {
    SCOPED_TRACE(l.what);
    // The same title is expected of every layout, so the one with CR LF line ends must lose its
    // carriage return and keep the line feed.
    expect_three_measurements(read_text(l.text), "Three correlated measurements\n");
  }
}

TEST(JobReader, TitleLengths) {
  const std::string numbers = "3 50 8.0\n0.58 0.58 0.58\n4.0\n2.0 4.0\n2.0 2.0 4.0\n";
  // Up to 79 characters the line feed is part of the title; at 80 it stays
  // in the file and is skipped before p.
  expect_three_measurements(read_text("\n" + numbers), "\n");
  // 79 characters and the line feed make 80 bytes, the longest title that still carries its line
  // feed.
  expect_three_measurements(read_text(std::string(79, 'x') + "\n" + numbers),
                            std::string(79, 'x') + "\n");
  expect_three_measurements(read_text(std::string(80, 'x') + "\n" + numbers),
                            std::string(80, 'x'));
  // With the title full at 80 bytes, both the carriage return and the line feed are left over and
  // must be skipped as blanks before p.
  expect_three_measurements(read_text(std::string(80, 'x') + "\r\n" + numbers),
                            std::string(80, 'x'));
  // Blanks and a percent sign are ordinary title characters.
  expect_three_measurements(read_text("  50% of  \t it\n" + numbers), "  50% of  \t it\n");

  read_result too_long = read_text(std::string(81, 'x') + "\n" + numbers);
  EXPECT_FALSE(too_long.accepted);
  EXPECT_EQ(too_long.message, "NAME: line 1: the title is longer than 80 bytes");
  // The limit counts bytes: 41 two-byte characters are 82 bytes, refused.
  std::string accents;
  for (int i = 0; i < 41; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(read_text(accents + "\n" + numbers).message,
            "NAME: line 1: the title is longer than 80 bytes");
}

TEST(JobReader, CtrlZEndsTheFile) {
  // The Ctrl-Z stands right after the second value of row 3. That value is complete, but the 4.0
  // behind the mark no longer counts, so element (3, 3) is reported as missing.
  read_result cut = read_text("T\n3 50 8.0\n0.58 0.58 0.58\n4.0\n2.0 4.0\n2.0 2.0\x1A 4.0\n");
  EXPECT_FALSE(cut.accepted);
  EXPECT_EQ(cut.message,
            "NAME: line 6: expected element (3, 3) of the covariance matrix, found end of file");

  // A Ctrl-Z inside a token ends the token as well as the file.
  read_result complete = read_text("T\n3 50 8.0\n0.58 0.58 0.58\n4.0\n2.0 4.0\n2.0 2.0 4.0\x1A" "5\n");
  // The last token is 4.0, then Ctrl-Z, then 5. If the mark were merely dropped the value would be
  // 4.05, and if it were kept in the token the job would be refused.
  ASSERT_TRUE(complete.accepted) << complete.message;
  EXPECT_EQ(complete.s[2][2], 4.0f);
}

TEST(JobReader, ValuesByOrderUpperTriangleMirrored) {
  // Laid out as an upper triangle; read as the lower one, row by row.
  read_result got = read_text("Upper\n3 10 1\n1 2 3\n11 12 13\n22 23\n33\n");
  ASSERT_TRUE(got.accepted) << got.message;
  EXPECT_EQ(got.b, (std::vector<float>{1, 2, 3}));
  // The six values fill the lower triangle in the order they come: 11 is (1, 1), 12 and 13 are (2,
  // 1) and (2, 2), and 22, 23, 33 make row 3. The line breaks of the text have no say, so 13 ends
  // up on the diagonal.
  EXPECT_EQ(got.s, (std::vector<std::vector<float>>{{11, 12, 22},
                                                    {12, 13, 23},
                                                    {22, 23, 33}}));
}

// A job takes 3 + p + p(p + 1)/2 numbers: p, n and the eigenvalue, then the vector, then the
// triangle. That is 3 + 1 + 1 = 5 here and 3 + 3 + 6 = 12 for the worked example.
TEST(JobReader, OneVariableTakesFiveNumbers) {
  read_result got = read_text("One\n1 20 2.5\n0.7\n3.25\n");
  ASSERT_TRUE(got.accepted) << got.message;
  EXPECT_EQ(got.p, 1);
  EXPECT_EQ(got.n, 20);
  EXPECT_EQ(got.eigenvalue, 2.5f);
  EXPECT_EQ(got.b, std::vector<float>{0.7f});
  EXPECT_EQ(got.s, std::vector<std::vector<float>>{{3.25f}});
}

TEST(JobReader, CountsAtTheEndsOfTheirRange) {
  // The number of individuals may be negative down to -32768, and the eigenvalue may be negative
  // too; the reader checks range and form here, not whether the numbers make sense.
  read_result got = read_text("T\n1 -32768 -0.5 1 1\n");
  ASSERT_TRUE(got.accepted) << got.message;
  EXPECT_EQ(got.n, -32768);
  // The sign of -0 does not make it a negative count. It is p = 0, so the job is complete after
  // its three counts.
  got = read_text("T\n-0 32767 1\n");
  ASSERT_TRUE(got.accepted) << got.message;
  EXPECT_EQ(got.p, 0);
  EXPECT_EQ(got.n, 32767);
}

// Each real is converted to the float nearest to its decimal value: the
// reference is strtof in the "C" locale. The text is read both as lambda and
// as b1.
TEST(JobReader, RealsAreConvertedToTheNearestFloat) {
  // This is 1e-401 written out in 403 characters with no exponent. It lies far below the smallest
  // denormal, so it must give zero and not a refusal.
  const std::string tiny_without_exponent = "0." + std::string(400, '0') + "1";
  const std::string long_mantissa = "1" + std::string(100, '0') + "e-90";  // 1e10
  // Values too small for a float are accepted as zero with their sign, unlike those too large,
  // which are refused. Some rows have an exponent that misleads on its own: 0.001e41 is 1e38 and
  // fits, while 100e-48 is 1e-46 and rounds to zero. Of the ties, 16777217 goes down to 16777216
  // and 16777219 goes up to 16777220.
  const std::string reals[] = {
      "0.1", "-0.1", "2.5", "+2.5", ".5", "5.", "1E+2", "-0", "0.0",
      "3.4028235e38",    // FLT_MAX
      "-3.4028235e38",
      "3.40282356e38",   // below the midpoint to infinity: FLT_MAX
      "1.17549435e-38",  // smallest normal
      "1e-45",           // smallest denormal
      "8e-46",           // above half the smallest denormal: rounds up to it
      "7e-46",           // below half: zero
      "1e-50", "-1e-50", "1e-400", "-1e-99999999999999999999",
      "16777217",        // halfway between two floats: to even
      "16777219",
      "1.000000059604644775390625",      // halfway between 1 and the next: to even
      "1.0000000596046447753906250001",  // just above it: up
      "123456789012345678901234567890",
      tiny_without_exponent, long_mantissa, "100e-48", "0.001e41",
  };
  for (const std::string& text : reals) {
    SCOPED_TRACE(text);
    // strtof follows the current locale, so the reference holds while the "C" locale is in force.
    // A test that changes the locale has to put it back.
    float expected = std::strtof(text.c_str(), nullptr);
    // With p = 1 and n = 2, the text is first the eigenvalue and then b1; the final 1 is the
    // single element of the matrix.
    read_result got = read_text("T\n1 2 " + text + "\n" + text + "\n1\n");
    ASSERT_TRUE(got.accepted) << got.message;
    EXPECT_EQ(bits(got.eigenvalue), bits(expected));
    EXPECT_EQ(bits(got.b[0]), bits(expected));
  }
  // These three lines check the reference itself: that strtof rounds to the largest float and to
  // the smallest denormal, and keeps the sign of a value that becomes zero.
  EXPECT_EQ(std::strtof("3.4028235e38", nullptr), 0x1.fffffep127f);
  EXPECT_EQ(bits(std::strtof("-1e-50", nullptr)), bits(-0.0f));
  EXPECT_EQ(std::strtof("1e-45", nullptr), 0x1p-149f);
}

// Restores the "C" locale on the way out of a test.
struct c_locale_afterwards {
  // Being a destructor, it also runs when an ASSERT or GTEST_SKIP returns early. The locale
  // belongs to the whole process, so a changed one would reach the tests that run afterwards.
  ~c_locale_afterwards() { std::setlocale(LC_ALL, "C"); }
};

TEST(JobReader, DecimalPointWhateverTheLocale) {
  c_locale_afterwards restore;
  // The same locale goes by either spelling, depending on the system. A failed setlocale returns
  // null and changes nothing, so the second name is tried from an unchanged state.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_ALL, "de_DE.utf8") == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  read_result got = read_text("T\n1 2 2.5\n0.1\n1e-3\n");
  ASSERT_TRUE(got.accepted) << got.message;
  // The expected values are literals fixed at compile time, because strtof under this locale would
  // itself stop at the decimal point.
  EXPECT_EQ(got.eigenvalue, 2.5f);
  EXPECT_EQ(got.b[0], 0.1f);
  EXPECT_EQ(got.s[0][0], 1e-3f);
  // The comma of the locale is no decimal separator in a job file.
  EXPECT_EQ(read_text("T\n1 2 2,5\n1\n1\n").message,
            "NAME: line 2: expected the eigenvalue, found \"2,5\"");
}

TEST(JobReader, RefusedJobsAndTheirMessages) {
  const std::string example(THREE_MEASUREMENTS);
  // A 404-character token. The message expected for it quotes its first 40 characters followed by
  // three dots.
  const std::string huge_mantissa = "1" + std::string(400, '0') + "e-5";  // 1e395
  struct refusal {
    std::string text;
    std::string message;
    // Rows that give two strings keep this default. One row sets a path with a blank in it, to
    // show that the name goes into the message as it is.
    std::string name = "NAME";
  } refusals[] = {
      {"", "NAME: line 1: expected the number of variables, found end of file"},
      {"Title only\n", "NAME: line 1: expected the number of variables, found end of file"},
      {"T\n3 50\n", "NAME: line 2: expected the eigenvalue, found end of file"},
      {"T\n3 50 8.0\n\n\n", "NAME: line 4: expected element 1 of the theoretical vector, found end of file"},
      {example.substr(0, example.size() - 4),
       "NAME: line 6: expected element (3, 3) of the covariance matrix, found end of file"},
      {"T\n3 50 8.0\n0.58 0.58 0,58\n4.0\n2.0 4.0\n2.0 2.0 4.0\n",
       "NAME: line 3: expected element 3 of the theoretical vector, found \"0,58\""},
      {"T\n3 50 8.0\n0.58 0.58 0,58\n4.0\n2.0 4.0\n2.0 2.0 4.0\n",
       "jobs/my job.txt: line 3: expected element 3 of the theoretical vector, found \"0,58\"",
       "jobs/my job.txt"},
      {"T\n3 50 8.0\n0.58 0.58 0.58\n4.0\n2.0 x 4.0\n",
       "NAME: line 5: expected element (2, 2) of the covariance matrix, found \"x\""},
      {"T\n3.0 50 8.0\n", "NAME: line 2: expected the number of variables as a whole number, found \"3.0\""},
      {"T\n3e0 50 8.0\n", "NAME: line 2: expected the number of variables as a whole number, found \"3e0\""},
      {"T\n3\n50.5 8.0\n", "NAME: line 3: expected the number of individuals as a whole number, found \"50.5\""},
      {"T\n3 5e1 8.0\n", "NAME: line 2: expected the number of individuals as a whole number, found \"5e1\""},
      {"T\n+ 50 8.0\n", "NAME: line 2: expected the number of variables as a whole number, found \"+\""},
      {"T\n-3 50 8.0\n", "NAME: line 2: the number of variables cannot be negative, found \"-3\""},
      {"T\n-40000 50 8.0\n", "NAME: line 2: the number of variables cannot be negative, found \"-40000\""},
      {"T\n40000 50 8.0\n",
       "NAME: line 2: the number of variables \"40000\" is outside the range 0 to 32767"},
      {"T\n99999999999999999999 50 8.0\n",
       "NAME: line 2: the number of variables \"99999999999999999999\" is outside the range 0 to 32767"},
      {"T\n3 40000 8.0\n",
       "NAME: line 2: the number of individuals \"40000\" is outside the range -32768 to 32767"},
      {"T\n3 -40000 8.0\n",
       "NAME: line 2: the number of individuals \"-40000\" is outside the range -32768 to 32767"},
      {"T\n3 50 1e39\n", "NAME: line 2: the eigenvalue \"1e39\" is outside the single-precision range"},
      {"T\n3 50 3.4028236e38\n",
       "NAME: line 2: the eigenvalue \"3.4028236e38\" is outside the single-precision range"},
      {"T\n3 50 8.0\n0.58 0.58 0.58\n4.0\n-3.5e38 4.0\n",
       "NAME: line 5: element (2, 1) of the covariance matrix \"-3.5e38\" is outside the single-precision range"},
      {"T\n1 50 8.0\n" + huge_mantissa + "\n",
       "NAME: line 3: element 1 of the theoretical vector \"" + huge_mantissa.substr(0, 40) +
           "...\" is outside the single-precision range"},
      {"T\n3 50 -0.0001e43\n",
       "NAME: line 2: the eigenvalue \"-0.0001e43\" is outside the single-precision range"},
      {"T\n3 50 1e+99999999999999999999\n",
       "NAME: line 2: the eigenvalue \"1e+99999999999999999999\" is outside the single-precision range"},
      {"T\n3 50 nan\n", "NAME: line 2: expected the eigenvalue, found \"nan\""},
      {"T\n3 50 inf\n", "NAME: line 2: expected the eigenvalue, found \"inf\""},
      {"T\n3 50 -inf\n", "NAME: line 2: expected the eigenvalue, found \"-inf\""},
      {"T\n3 50 infinity\n", "NAME: line 2: expected the eigenvalue, found \"infinity\""},
      {"T\n3 50 0x1p3\n", "NAME: line 2: expected the eigenvalue, found \"0x1p3\""},
      {"T\n3 50 1e\n", "NAME: line 2: expected the eigenvalue, found \"1e\""},
      {"T\n3 50 .\n", "NAME: line 2: expected the eigenvalue, found \".\""},
      {"T\n3 50 8.0.1\n", "NAME: line 2: expected the eigenvalue, found \"8.0.1\""},
      {std::string(81, 'x') + "\n3 50 8.0\n", "NAME: line 1: the title is longer than 80 bytes"},
      {std::string(200, 'x') + "\n3 50 8.0\n", "NAME: line 1: the title is longer than 80 bytes"},
      {"T\n3 50 8.0\x1B\n", "NAME: line 2: expected the eigenvalue, found \"8.0\\x1B\""},
      {"T\n3\x00 50 8.0\n"s, "NAME: line 2: expected the number of variables as a whole number, found \"3\\x00\""},
      {"T\n3 50 8.0\n\xC2\xBD\n", "NAME: line 3: expected element 1 of the theoretical vector, found \"\\xC2\\xBD\""},
      {"T\n3 50 " + std::string(60, '7') + "x\n",
       "NAME: line 2: expected the eigenvalue, found \"" + std::string(40, '7') + "...\""},
      // Carriage returns and an 80-character title do not upset the count
      // of lines.
      {std::string(80, 'x') + "\r\n3 50 8.0\r\n0.58 oops\r\n",
       "NAME: line 3: expected element 2 of the theoretical vector, found \"oops\""},
      {"T\r\n\r\n3\r\n50\r\n8.0\r\n", "NAME: line 5: expected element 1 of the theoretical vector, found end of file"},
  };
  for (const refusal& r : refusals) {
    // Some texts hold NUL, escape or non-ASCII bytes, so the trace shows them through printable.
    SCOPED_TRACE(printable(r.text));
    read_result got = read_text(r.text, r.name);
    EXPECT_FALSE(got.accepted);
    // The whole message is compared, so a change to its wording, to the count of lines or to the
    // way a token is quoted shows up here. A job wrongly accepted has an empty message and fails
    // this check too.
    EXPECT_EQ(got.message, r.message);
  }
}

}  // namespace
}  // namespace halvorne
