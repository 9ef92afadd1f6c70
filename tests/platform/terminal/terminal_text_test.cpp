// The terminal-safe form of outside text: which bytes pass and which become
// '?', for whole texts and for a text written in pieces that split a UTF-8
// sequence.
#include "platform/terminal/terminal_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace halvorne {
namespace {

struct safe_case {
  const char* what;
  std::string text;
  std::string shown;
};

TEST(TerminalText, ControlsBecomeMarks) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL, where a plain literal would end at the a. Some
  // literals are split because \x takes every hex digit that follows: \x9b and 1m written together
  // would read as one longer escape.
  const safe_case cases[] = {
      {"plain text, line end and tab", "a b\tc\n", "a b\tc\n"},
      {"escape sequence", "\x1b]0;t\x07\x1b[41m", "?]0;t??[41m"},
      {"NUL, CR, DEL", "a\0b\rc\x7f"s, "a?b?c?"},
      {"valid UTF-8", "Gr\xc3\xb6\xc3\x9f" "e \xc2\xb5m \xe2\x82\xac", "Gr\xc3\xb6\xc3\x9f" "e \xc2\xb5m \xe2\x82\xac"},
      {"C1 control in UTF-8", "a\xc2\x9b" "1m", "a?1m"},
      {"raw C1 byte", "a\x9b" "1m", "a?1m"},
      {"overlong lead", "\xc0\xaf", "??"},
      {"surrogate", "\xed\xa0\x80", "???"},
      {"sequence cut by an ASCII byte", "\xe2\x82" "x", "??x"},
      {"sequence cut by the end", "ab\xe2\x82", "ab??"},
  };
  for (const safe_case& c : cases) EXPECT_EQ(terminal_safe(c.text), c.shown) << c.what;
}

TEST(TerminalText, SequenceSplitBetweenWrites) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // One writer serves all the writes, since it carries an unfinished sequence from one to the
  // next.
  terminal_text_writer writer;
  ASSERT_TRUE(writer.write(pipe_ends[1], "x\xe2", 2));
  ASSERT_TRUE(writer.write(pipe_ends[1], "\x82\xac\x1b", 3));
  ASSERT_TRUE(writer.write(pipe_ends[1], "\xc3", 1));
  // Nothing follows the \xc3, so finishing turns the held lead byte into the second '?'; the first
  // came from the escape byte.
  ASSERT_TRUE(writer.finish(pipe_ends[1]));
  ::close(pipe_ends[1]);
  char shown[32];
  // One read is enough for the six expected bytes, and with the write end closed an empty pipe
  // gives 0 instead of blocking.
  ssize_t got = ::read(pipe_ends[0], shown, sizeof shown);
  ::close(pipe_ends[0]);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(shown, static_cast<std::size_t>(got)), "x\xe2\x82\xac??");
}

}  // namespace
}  // namespace halvorne
