// The screen writer without a terminal: the bytes it sends for given text
// and positions, and where it then believes the cursor to be.
#include "platform/terminal/screen_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/terminal/console_state.h"

namespace halvorne::console {
namespace {

struct position {
  int column, row;
  bool operator==(const position&) const = default;
};

// Starts at `from` with the given line end, runs the writes of `body` into
// a pipe and returns what came out of it.
std::string sent(position from, const char* line_end, void (*body)(int fd)) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  // The writer keeps its position in variables shared by the whole process, so they are set anew
  // here; a pending wrap or a half-received UTF-8 sequence left by one case could otherwise change
  // the bytes of the next.
  state::cursor_column = from.column;
  state::cursor_line = from.row;
  state::wrap_due = false;
  state::utf8_held = state::utf8_due = 0;
  state::line_end = line_end;
  // The body writes everything before anything is read, so its output must fit in the pipe's
  // buffer or the write would block for good.
  body(ends[1]);
  ::close(ends[1]);
  std::string bytes;
  char chunk[4096];
  ssize_t got;
  // The write end is closed by now, so read returns 0 after the last byte instead of waiting for
  // more.
  while ((got = ::read(ends[0], chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<std::size_t>(got));
  ::close(ends[0]);
  // Only the line end is put back; the cursor variables stay as the body left them because the
  // caller compares them next.
  state::line_end = "\r\n";
  return bytes;
}

const std::string EIGHTY(80, 'x');

struct writer_case {
  const char* what;
  position from;
  const char* line_end;
  void (*body)(int fd);
  std::string bytes;
  position after;
};

TEST(ScreenWriter, WhatItSendsAndWhereTheCursorEnds) {
  // From column 3 a tab sends six blanks for columns 3 to 8, x takes column 9 and the cursor
  // stands at 10. From column 78 three blanks fill the row to column 80 and the line end follows.
  // In the valid UTF-8 case 11 characters of one to four bytes leave the cursor at column 12.
  const writer_case cases[] = {
      {"plain text", {1, 1}, "\r\n", [](int fd) { send_tracked(fd, "abc"); }, "abc", {4, 1}},
      {"a line feed is the line end", {5, 3}, "\r\n", [](int fd) { send_tracked(fd, "a\nb"); },
       "a\r\nb", {2, 4}},
      {"a bare line feed where the terminal adds the return", {5, 3}, "\n",
       [](int fd) { send_tracked(fd, "a\nb"); }, "a\nb", {2, 4}},
      {"a character in column 80 is followed by the line end", {80, 2}, "\r\n",
       [](int fd) { send_tracked(fd, "ab"); }, "a\r\nb", {2, 3}},
      {"a write that ends in column 80 ends with the line end", {1, 1}, "\r\n",
       [](int fd) { send_tracked(fd, EIGHTY); }, EIGHTY + "\r\n", {1, 2}},
      {"the last row stays the last row", {1, 25}, "\r\n",
       [](int fd) { send_tracked(fd, "a\n\nb"); }, "a\r\n\r\nb", {2, 25}},
      {"a tab fills to the next multiple of eight", {3, 1}, "\r\n",
       [](int fd) { send_tracked(fd, "\tx"); }, "      x", {10, 1}},
      {"a tab near column 80 stops at the wrap", {78, 1}, "\r\n",
       [](int fd) { send_tracked(fd, "\t"); }, "   \r\n", {1, 2}},
      {"carriage return and backspace show as '?'", {10, 4}, "\r\n",
       [](int fd) { send_tracked(fd, "ab\rc\b"); }, "ab?c?", {15, 4}},
      {"other C0 controls and DEL show as '?'", {1, 1}, "\r\n",
       [](int fd) { send_tracked(fd, "a\x1b[2Jb\x07\x7f\x01"); }, "a?[2Jb???", {10, 1}},
      {"valid UTF-8 passes, a character to a column", {1, 1}, "\r\n",
       [](int fd) { send_tracked(fd, "Gr\xc3\xb6\xc3\x9f" "e \xc2\xb5m \xe2\x82\xac\xf0\x9f\x98\x80"); },
       "Gr\xc3\xb6\xc3\x9f" "e \xc2\xb5m \xe2\x82\xac\xf0\x9f\x98\x80", {12, 1}},
      {"C1 controls, raw or in UTF-8, show as '?'", {1, 1}, "\r\n",
       [](int fd) { send_tracked(fd, "a\x9b" "2J\xc2\x9b" "2J\xc2\x80\xc2\x9f\xc2\xa0"); },
       "a?2J?2J??\xc2\xa0", {11, 1}},
      {"bytes outside valid UTF-8 show as '?' each", {1, 1}, "\r\n",
       [](int fd) {
         // Two marks stand for the overlong \xc0\xaf, three for the surrogate, one for \xf5, two
         // for the cut \xe2\x82 and four for \xf0\x8f\xbf\xbf. The final \xc3 could still begin a
         // character, so its mark appears only when the line feed of the next write cuts it off.
         send_tracked(fd, "\xc0\xaf|\xed\xa0\x80|\xf5|\xe2\x82|\xf0\x8f\xbf\xbf|\xc3");
         send_tracked(fd, "\n");
       },
       "??|???|?|??|????|?\r\n", {1, 2}},
      {"a sequence split between writes is held for its end", {1, 1}, "\r\n",
       [](int fd) { send_tracked(fd, "x\xe2\x82"), send_tracked(fd, "\xac" "y"); },
       "x\xe2\x82\xac" "y", {4, 1}},
      {"a character in column 80 wraps before the next, whatever its bytes", {80, 1}, "\r\n",
       [](int fd) { send_tracked(fd, "\xc3\xb6\xc3\xb6"); }, "\xc3\xb6\r\n\xc3\xb6", {2, 2}},
      {"refused bytes wrap like any character", {79, 1}, "\r\n",
       [](int fd) { send_tracked(fd, "\xe2\x82x"); }, "??\r\nx", {2, 2}},
      {"a move inside the screen", {1, 1}, "\r\n", [](int fd) { send_cursor_move(fd, 27, 23); },
       "\x1b[23;27H", {27, 23}},
      {"moves outside the screen are not sent", {7, 9}, "\r\n",
       [](int fd) {
         // Each move breaks one of the four limits, columns 1 to 80 and rows 1 to 25; the tracked
         // position must stay at 7, 9 as well.
         send_cursor_move(fd, 0, 5), send_cursor_move(fd, 81, 1), send_cursor_move(fd, 1, 0);
         send_cursor_move(fd, 1, 26);
       },
       "", {7, 9}},
      {"clearing", {40, 20}, "\r\n", [](int fd) { send_clear(fd); }, "\x1b[H\x1b[2J", {1, 1}},
  };
  for (const writer_case& c : cases) {
    EXPECT_EQ(sent(c.from, c.line_end, c.body), c.bytes) << c.what;
    // This must follow the call of sent(), which leaves the position behind. The extra parentheses
    // keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ((position{state::cursor_column, state::cursor_line}), c.after) << c.what;
  }
}

}  // namespace
}  // namespace halvorne::console
