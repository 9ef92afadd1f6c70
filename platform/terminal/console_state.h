// State shared by the three files of the console: the screen writer
// (screen_writer.cpp), the key reader (key_reader.cpp) and the console
// proper (console.cpp). Private to the console; not part of its interface.
//
// Variables marked [handlers] are read or written inside signal handlers:
// the stop and continue handlers, and the exit path that the terminating
// signals and the arithmetic trap run (which gives the terminal back and
// may flush a screen report through the screen writer). They are changed
// outside a handler only while the signals that reach them are held, or are
// volatile flags that a handler only reads.
#pragma once

#include <termios.h>

#include <csignal>

namespace halvorne::console::state {

// ---- console proper ------------------------------------------------------

// [handlers] Standard input and output are both terminals: the screen is
// drawn with control sequences. Set once at start.
extern bool terminal_mode;
// [handlers] Standard input is a terminal: keys are read as single keys in
// the key mode, whatever standard output is. Set once at start.
extern bool keys_from_terminal;
// The error stream is the console's own terminal. Set once at start.
extern bool errors_on_screen;
// [handlers] The terminal as it was when the program started.
extern termios found_settings;
// [handlers] found_settings without ICANON and ECHO: the key mode.
extern termios key_settings;
// [handlers] The key mode is applied to the terminal.
extern volatile std::sig_atomic_t key_mode_on;
// [handlers] The high-intensity attribute is on.
extern volatile std::sig_atomic_t bold_on;

// ---- screen writer -------------------------------------------------------

// [handlers] The tracked cursor (1..80, 1..25).
extern int cursor_column;
extern int cursor_line;
// [handlers] A character stands in column 80 and the move to the next row
// has not been sent yet.
extern bool wrap_due;
// [handlers] What moves the terminal's cursor to column 1 of the next row:
// "\r\n", or "\n" where the terminal's output processing adds the "\r"
// itself (ONLCR). Set once at start.
extern const char* line_end;
// [handlers] Plain mode: the last byte sent to standard output was not a
// line feed, so a clear or a cursor move must end that line first.
extern bool plain_row_begun;
// [handlers] The bytes of a UTF-8 sequence begun but not yet complete, and
// how many continuation bytes it still needs.
extern unsigned char utf8_bytes[4];
extern int utf8_held;
extern int utf8_due;

// ---- key reader ----------------------------------------------------------

// Keys that arrived while the terminal was asked for the cursor position,
// oldest first.
inline constexpr int PENDING_LIMIT = 64;
extern unsigned char pending_keys[PENDING_LIMIT];
extern int pending_count;
// The terminal has answered every position query so far; once it has not,
// it is asked no more.
extern bool terminal_answers;
// Position answers still on their way from a query that timed out.
extern int late_answers_due;

}  // namespace halvorne::console::state

namespace halvorne::console {

// The next byte of a key (key_reader.cpp): a kept one first, then the
// terminal's; -1 at the end of input, -2 when none came within timeout_ms
// (negative: wait without limit).
int next_keyboard_byte(int timeout_ms);

}  // namespace halvorne::console

namespace halvorne::console {

// The key mode for the life of the object (console.cpp); entering and
// leaving are idempotent and hold the signals whose handlers read the flag.
class key_mode {
 public:
  key_mode() noexcept;
  ~key_mode();
  key_mode(const key_mode&) = delete;
  key_mode& operator=(const key_mode&) = delete;
};

}  // namespace halvorne::console
