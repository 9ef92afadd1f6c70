// The fatal numerical error: its three lines, status 1, the report kept.
#include "numerics/fatal.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "report/report_stream.h"
#include "tests/support/exact_expectations.h"

namespace halvorne {
namespace {

using testing_support::exactly;
using testing_support::fatal_lines;
using testing_support::file_text;

struct message_case {
  const char* name;
  const char* message;
};

const message_case MESSAGE_CASES[] = {
    {"singular matrix", "Singular matrix in routine LUDCMP"},
    // Conversions would be expanded (or, for %n, write to memory) if the
    // message were taken as a format.
    {"percent signs", "100% done, %s %d %n %%"},
    {"empty message", ""},
};

TEST(NumericsFatalDeathTest, MessageBetweenFixedLinesStatusOne) {
  for (const auto& row : MESSAGE_CASES)
    EXPECT_EXIT(numerics_fatal(row.message), testing::ExitedWithCode(1),
                exactly(fatal_lines(row.message)))
        << row.name;
}

// What the report had received before the failure reaches its file.
TEST(NumericsFatalDeathTest, KeepsTheReportWrittenSoFar) {
  std::string path = testing::TempDir() + "halvorne_fatal_XXXXXX";
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  unlink(path.c_str());
  EXPECT_EXIT(
      {
        report_stream report(report_stream::sink::descriptor, fd, false);
        report.write("Title:   kept\n");
        numerics_fatal("Singular matrix in routine LUDCMP");
      },
      testing::ExitedWithCode(1), exactly(fatal_lines("Singular matrix in routine LUDCMP")));
  EXPECT_EQ(file_text(fd), "Title:   kept\n");
  close(fd);
}

}  // namespace
}  // namespace halvorne
