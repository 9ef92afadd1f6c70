// Summary records: the fields of each outcome in both forms, the TSV
// escapes, the JSON replacement of invalid UTF-8, and the sender's records
// read back bit for bit.
#include "run/summary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "analysis/job_record.h"
#include "run/batch_job.h"

namespace halvorne {
namespace {

// The degrees of freedom are not set here; the records derive them as p - 1, so p = 3 appears as
// 2. The outcome is left at its default, which is written as ok.
job_record worked_example() {
  job_record record;
  record.file = "examples/three_measurements.job";
  record.title = "Three correlated measurements";
  record.p = 3;
  record.n_individuals = 50;
  record.lambda = 8.0f;
  record.b_length = 1.0045894394832324;
  record.chi_square = 0.90160358f;
  record.probability = 0.637117147f;
  return record;
}

// The counts were read before the refusal, but the length of b, the chi-square and the probability
// stay unset, so a summary has to leave those three blank.
job_record refused_at_the_vector() {
  job_record record;
  record.file = "bad.job";
  record.title = "Decimal comma";
  record.p = 3;
  record.n_individuals = 50;
  record.lambda = 8.0f;
  record.outcome = job_outcome::refused;
  record.message = "bad.job: line 4: expected element 3 of the theoretical vector, found \"0,58\"";
  return record;
}

// A line keeps its eleven columns whatever is missing: an unset value leaves an empty field
// between its tabs. The refused job still shows 2 degrees of freedom because p is known; the
// unreadable one has no p, so that field is empty too.
TEST(Summary, TsvHeaderAndRecords) {
  EXPECT_EQ(tsv_header(),
            "file\ttitle\tp\tN\tlambda\tb_length\tchi_square\tdf\tprobability\toutcome\tmessage\n");
  EXPECT_EQ(tsv_line(worked_example()),
            "examples/three_measurements.job\tThree correlated measurements\t3\t50\t8\t"
            "1.0045894394832324\t0.90160358\t2\t0.637117147\tok\t\n");
  EXPECT_EQ(tsv_line(refused_at_the_vector()),
            "bad.job\tDecimal comma\t3\t50\t8\t\t\t2\t\trefused\t"
            "bad.job: line 4: expected element 3 of the theoretical vector, found \"0,58\"\n");
  job_record unreadable;
  unreadable.file = "missing.job";
  unreadable.outcome = job_outcome::refused;
  unreadable.message = "Cannot read \"missing.job\": No such file or directory";
  EXPECT_EQ(tsv_line(unreadable),
            "missing.job\t\t\t\t\t\t\t\t\trefused\t"
            "Cannot read \"missing.job\": No such file or directory\n");
}

// Searching for the p column, a 3 between two real tabs, cuts the line after file and title. This
// works because tabs inside those fields are written as a backslash and a t.
TEST(Summary, TsvEscapes) {
  job_record record = worked_example();
  record.file = "odd\tname\\with\nbreaks\r.job";
  record.title = "tab\there, backslash \\ there";
  std::string line = tsv_line(record);
  EXPECT_EQ(line.substr(0, line.find("\t3\t")),
            "odd\\tname\\\\with\\nbreaks\\r.job\ttab\\there, backslash \\\\ there");
}

TEST(Summary, TsvEscapesEveryOtherControlAsHex) {
  using namespace std::string_literals;
  job_record record = worked_example();
  record.file = "bell\a.job";
  // The s suffix keeps the text after the NUL, which a plain literal would lose on conversion to a
  // string. The last two bytes are a valid UTF-8 character and must pass unchanged, unlike the
  // control characters, which become two uppercase hex digits.
  record.title = "nul\0 esc\x1b us\x1f del\x7f \xc3\xa9"s;
  std::string line = tsv_line(record);
  EXPECT_EQ(line.substr(0, line.find("\t3\t")),
            "bell\\x07.job\tnul\\x00 esc\\x1B us\\x1F del\\x7F \xc3\xa9");
}

// Where the TSV form leaves a field empty, the JSON form writes null, without quotes.
TEST(Summary, JsonRecords) {
  EXPECT_EQ(json_line(worked_example()),
            "{\"file\":\"examples/three_measurements.job\",\"title\":\"Three correlated "
            "measurements\",\"p\":3,\"N\":50,\"lambda\":8,\"b_length\":1.0045894394832324,"
            "\"chi_square\":0.90160358,\"df\":2,\"probability\":0.637117147,\"outcome\":\"ok\","
            "\"message\":null}\n");
  job_record trapped = worked_example();
  // The lone byte 0xFF cannot occur in UTF-8 and is replaced by U+FFFD, the bytes EF BF BD, while
  // the valid pair C3 A9 is kept.
  trapped.title = "Quote \" and tab\t, \xff invalid, \xc3\xa9 valid";
  trapped.chi_square.reset();
  trapped.probability.reset();
  // Doubles are written with up to 17 significant digits, enough to read back the same value, so
  // 1.5e-07 appears as 1.4999999999999999e-07.
  trapped.b_length = 1.5e-07;
  trapped.outcome = job_outcome::trap;
  trapped.message = "Singularity (or div by zero).";
  EXPECT_EQ(json_line(trapped),
            "{\"file\":\"examples/three_measurements.job\",\"title\":\"Quote \\\" and tab\\t, "
            "\xef\xbf\xbd invalid, \xc3\xa9 valid\",\"p\":3,\"N\":50,\"lambda\":8,"
            "\"b_length\":1.4999999999999999e-07,\"chi_square\":null,\"df\":2,"
            "\"probability\":null,\"outcome\":\"trap\","
            "\"message\":\"Singularity (or div by zero).\"}\n");
}

// What record_sender writes, read back: every figure bit for bit, the
// title without its line feed, the outcome and message; a record cut short
// is dropped.
TEST(Summary, SentItemsReadBack) {
  // Nothing reads the pipe until the sender has finished, so everything sent has to fit in the
  // pipe's buffer; a larger record could block this single thread.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    record_sender sender(ends[1]);
    sender.title_read("A title\n");
    sender.counts_read(3, -7, 6.61079979f);
    vector b(1, 2);
    b[1] = 0.6f;
    b[2] = 0.8f;
    sender.vector_read(b, 2);
    sender.chi_square_stored(4.7996974f);
    // This value is below the smallest normal float, so the check also covers a denormal.
    sender.probability_stored(1e-38f);
    sender.ended(job_outcome::incomplete, "The report was not written completely");
  }
  ::close(ends[1]);
  std::string sent;
  char chunk[256];
  // The loop ends at end of file, which comes only once the write end is closed; with it still
  // open, the last read would wait forever.
  for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;)
    sent.append(chunk, static_cast<std::size_t>(got));
  ::close(ends[0]);

  job_record record;
  // The two added bytes stand for an item whose rest never arrived; the complete items before it
  // must still be taken.
  read_sent_items(sent + "X\x04", record);
  // Each fallback differs from the value expected, so an item that was not read fails its check
  // instead of passing by chance.
  EXPECT_EQ(record.title.value_or("?"), "A title");
  EXPECT_EQ(record.p.value_or(0), 3);
  EXPECT_EQ(record.n_individuals.value_or(0), -7);
  EXPECT_EQ(record.lambda.value_or(0.0f), 6.61079979f);
  // 0.6f and 0.8f squared and summed in double, then the root.
  EXPECT_EQ(record.b_length.value_or(0.0), 1.000000023841858);
  EXPECT_EQ(record.chi_square.value_or(0.0f), 4.7996974f);
  EXPECT_EQ(record.probability.value_or(0.0f), 1e-38f);
  EXPECT_EQ(record.outcome, job_outcome::incomplete);
  EXPECT_EQ(record.message, "The report was not written completely");
}

// Only the last path component counts, and only its last extension is replaced. A dot in a
// directory name is no extension, and neither is the leading dot of .hidden.
TEST(Summary, ReportNamesInADirectory) {
  const std::pair<const char*, const char*> rows[] = {
      {"examples/three_measurements.job", "three_measurements.report"},
      {"plain", "plain.report"},
      {"a.b.c", "a.b.report"},
      {"dir.d/noext", "noext.report"},
      {".hidden", ".hidden.report"},
      {"/abs/path/x.report", "x.report"},
  };
  for (const auto& [job, report] : rows) EXPECT_EQ(report_name_for(job), report) << job;
}

}  // namespace
}  // namespace halvorne
