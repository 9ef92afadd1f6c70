// The child runner's judgement of a child's ending, on forked children that
// end as an analysis can: what they sent, what they wrote on their error
// stream and how they ended, against the record that comes back.
#include "analysis/child_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "platform/system/ending_lines.h"

namespace halvorne {
namespace {

// A child that sends its title, writes errors, sends an ending when
// outcome is not ok, and then exits with status (or, for a status of -1,
// is killed).
struct ending_case {
  const char* what;
  std::string errors;
  job_outcome sent_outcome;
  int status;
  job_outcome outcome;
  std::string message;
  int exit_status;
};

child_analysis run_case(const ending_case& c) {
  return run_forked_child(
      [&](int record_fd, int errors_fd) {
        record_sender sender(record_fd);
        sender.title_read("A title\n");
        ::write(errors_fd, c.errors.data(), c.errors.size());
        if (c.sent_outcome != job_outcome::ok) sender.ended(c.sent_outcome, "sent message");
        if (c.status < 0) ::kill(::getpid(), SIGKILL);
        _exit(c.status);
      },
      false);
}

TEST(ChildRunner, EndingsJudged) {
  const std::string fatal_lines =
      std::string(NUMERICAL_ERROR_OPENING) + "\nsingular matrix\n" + NUMERICAL_ERROR_CLOSING + "\n";
  const std::string trap_line = std::string(ARITHMETIC_TRAP_OPENING) + TRAP_CAUSE_OVERFLOW + "\n";
  const ending_case cases[] = {
      {"complete", "", job_outcome::ok, 0, job_outcome::ok, "", 0},
      {"fatal", fatal_lines, job_outcome::ok, 1, job_outcome::fatal, "singular matrix", 1},
      {"trap", trap_line, job_outcome::ok, 3, job_outcome::trap, TRAP_CAUSE_OVERFLOW, 3},
      {"refused", "", job_outcome::refused, 2, job_outcome::refused, "sent message", 2},
      {"unexplained", "first\nlast words\n\n", job_outcome::ok, 2, job_outcome::incomplete,
       "last words", 2},
      {"killed", "", job_outcome::ok, -1, job_outcome::incomplete,
       std::string("ended by signal 9 (") + strsignal(SIGKILL) + ")", 128 + SIGKILL},
  };
  for (const ending_case& c : cases) {
    child_analysis child = run_case(c);
    EXPECT_FALSE(child.not_started) << c.what;
    EXPECT_EQ(child.record.title, "A title") << c.what;
    EXPECT_EQ(child.record.outcome, c.outcome) << c.what;
    EXPECT_EQ(child.record.message, c.message) << c.what;
    EXPECT_EQ(child.record.exit_status, c.exit_status) << c.what;
    EXPECT_EQ(child.signal_number, c.status < 0 ? SIGKILL : 0) << c.what;
    EXPECT_EQ(child.errors, c.errors) << c.what;
  }
}

TEST(ChildRunner, ErrorsRelayedWhenAsked) {
  testing::internal::CaptureStderr();
  child_analysis child = run_forked_child(
      [](int, int errors_fd) {
        ::write(errors_fd, "told\n", 5);
        _exit(0);
      },
      true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "told\n");
  EXPECT_EQ(child.errors, "told\n");
}

TEST(ChildRunner, ExecutableThatCannotBeStarted) {
  child_analysis child = run_analysis_child({"/nonexistent/halvorne-job"}, STDIN_FILENO);
  EXPECT_TRUE(child.not_started);
  EXPECT_EQ(child.record.outcome, job_outcome::incomplete);
  EXPECT_EQ(child.record.exit_status, 2);
}

}  // namespace
}  // namespace halvorne
