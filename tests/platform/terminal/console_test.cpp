// The console on a real pseudo-terminal: what reaches the terminal for cursor
// moves inside and outside the screen and for text that reaches column 80.
#include "platform/terminal/console.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "run/screens.h"

namespace halvorne {
namespace {

// Runs body in a child process whose standard streams are a new
// pseudo-terminal, and returns every byte that reached the terminal.
std::string shown_on_terminal(void (*body)()) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return "";
  }
  // ptsname returns a pointer to static storage, so the name is copied before the fork and the
  // child opens the slave by its own copy.
  std::string slave_name = ::ptsname(master);
  pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    int slave = ::open(slave_name.c_str(), O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(slave, fd);
    // Started only after the three standard streams point at the slave, so that the console works
    // on the pseudo-terminal.
    console::start();
    body();
    // Called by hand because _exit runs no exit handlers; the closing \x1b[22m that the
    // bright-text case expects is sent here.
    console::restore_terminal();
    ::_exit(0);
  }
  std::string shown;
  char chunk[4096];
  // Drained before waitpid: a child that fills the terminal's buffer blocks until someone reads,
  // and waiting for it first would then hang both processes.
  for (;;) {
    ssize_t got = ::read(master, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the child has gone
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return shown;
}

const std::string EIGHTY(80, 'x');
const std::string SEVENTY_NINE(79, 'y');

struct terminal_case {
  const char* what;
  void (*body)();
  std::string shown;
};

TEST(Console, WhatReachesTheTerminal) {
  // Moves take the column first, while the sequence has the row first: move_cursor(27, 23) gives
  // \x1b[23;27H. In the centring case the text starts at column 10, so 71 characters fill columns
  // 10 to 80 and the other 8 follow on the next row.
  const terminal_case cases[] = {
      {"a move on the screen", [] { console::move_cursor(27, 23); }, "\x1b[23;27H"},
      {"the corners", [] { console::move_cursor(1, 1), console::move_cursor(80, 25); },
       "\x1b[1;1H\x1b[25;80H"},
      {"moves off the screen are not sent",
       [] {
         console::move_cursor(0, 5), console::move_cursor(81, 1), console::move_cursor(1, 0);
         console::move_cursor(1, 26), console::move_cursor(-1, -1);
       },
       ""},
      {"80 characters go on at the next row",
       [] { console::clear_screen(), console::write_text(EIGHTY); },
       "\x1b[H\x1b[2J" + EIGHTY + "\r\n"},
      {"79 characters stay on the row",
       [] { console::clear_screen(), console::write_text(SEVENTY_NINE); },
       "\x1b[H\x1b[2J" + SEVENTY_NINE},
      {"a text too long to centre starts where the cursor stands and wraps at 80",
       [] { console::move_cursor(10, 5), center_line(SEVENTY_NINE, 7); },
       "\x1b[5;10H" + SEVENTY_NINE.substr(0, 71) + "\r\n" + SEVENTY_NINE.substr(71) + "\r\n"},
      {"the bright text is ended on the way out",
       [] { console::high_intensity(), console::write_text("lit"); },
       "\x1b[1mlit\x1b[22m"},
      {"control bytes are shown, not obeyed", [] { console::write_text("a\x1b[2Jb\x07"); },
       "a?[2Jb?"},
  };
  // Each body runs in a fresh child, so no cursor position or text attribute carries over from one
  // case to the next.
  for (const terminal_case& c : cases) EXPECT_EQ(shown_on_terminal(c.body), c.shown) << c.what;
}

}  // namespace
}  // namespace halvorne
