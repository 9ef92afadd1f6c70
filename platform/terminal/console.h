// The text console of the dialogue: an 80 x 25 screen with a cursor, two
// attributes and a keyboard, over a terminal or, without one, over plain
// standard input and output.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvorne::console {

inline constexpr int COLUMNS = 80;
inline constexpr int ROWS = 25;

// Chooses the mode (terminal when standard input and output are both
// terminals, plain otherwise, with keys read as single keys whenever
// standard input is a terminal), remembers the terminal's settings and
// arranges for them to be given back on every way out, signals included.
void start();

void clear_screen();
// A position outside the screen leaves the cursor where it is.
void move_cursor(int column, int row);
// The row on which the cursor stands (asked of the terminal when it answers).
int cursor_row();
// Text on standard output: the screens' lines, the prompts and messages of
// the dialogue, and the report for the screen. In terminal mode it is direct
// console output at the cursor in the current attribute: after column 80 the
// cursor goes on at column 1 of the next row, below row 25 the screen
// scrolls, and control bytes are shown, not obeyed. In plain mode the bytes
// go out unchanged. Sent at once with write(2), so a prompt is visible
// before the next read. Async-signal-safe (the exit path flushes a screen
// report through it).
void write_text(std::string_view text) noexcept;
void high_intensity();
void normal_attribute();

// One key without echo; a key that sends an escape sequence counts as one.
// Empty at end of input.
std::optional<int> read_key();
// One line with echo, without its line end. Empty at end of input. A line
// of more than longest bytes is read to its end without being kept: the
// result is then an empty text with too_long set.
std::optional<std::string> read_line(std::size_t longest, bool& too_long);

// Which earlier names Up brings back at a name prompt.
enum class name_list { job_files, report_files };

// A name prompt: prompt written (its leading line ends, then its text), then
// one name read, without its line end. In terminal mode the name is read
// through the line editor (platform/terminal/line_editor.h), which is handed the
// prompt's text so that a redraw rewrites it rather than overwrite it, and
// a name kept joins the list which; the tracked cursor is where the editor
// leaves it. Otherwise the line is read as read_line reads it. Empty at end
// of input; a name of more than longest bytes is not kept: the result is
// then an empty text with too_long set.
std::optional<std::string> read_name(std::string_view prompt, name_list which,
                                     std::size_t longest, bool& too_long);

// A message on the error stream, in its place among the screen's text.
void write_error(std::string_view text);

// Gives the terminal back as it was found (idempotent, async-signal-safe).
void restore_terminal() noexcept;

// Ends the process by signal_number at its default action: the handler
// reset, the signal unblocked and raised. Returns only when that action does
// not end the process. Async-signal-safe.
void raise_by_default(int signal_number) noexcept;

}  // namespace halvorne::console
