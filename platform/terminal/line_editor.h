// Line editing at the terminal for the name prompts, through libedit:
// editing keys, a history of the names typed in this run, and completion
// of file names.
#pragma once

#include <optional>
#include <string>

namespace halvorne::line_editor {

// Which earlier answers Up and Down walk through.
enum class history_list { job_names, report_names };

// The next byte of the keyboard: a byte, END_OF_KEYS at the end of input or
// on an error, NO_KEY_YET when none came within timeout_ms (a negative
// timeout waits without limit).
inline constexpr int END_OF_KEYS = -1;
inline constexpr int NO_KEY_YET = -2;
using byte_source = int (*)(int timeout_ms);

// Whether the editor can be used on this terminal (it is set up on the
// first call); when it cannot, read_line must not be called.
bool available();

// Reads one line with editing on the terminal of standard input and
// output, after writing prompt (the prompt's text on the cursor's row: the
// editor redraws it with the line, so it is never overwritten). The
// terminal is in the editor's own mode only while the line is read; keys
// come from next_byte. Escape sequences of the cursor keys, Home, End and
// Delete are taken as those keys, and every other escape sequence (a lone
// Escape, a function key, Alt with a key) is dropped, so that none becomes
// part of the line. Tab completes the file name that the text before the
// cursor begins (a leading ~ or ~user expanded in the line), as far as the
// names that match agree, with a slash after a directory. Up and Down walk
// the history list which. Returns the line without its line end, or
// nothing at end of input on an empty line. Bytes that are not UTF-8 come
// back as they were typed.
std::optional<std::string> read_line(const std::string& prompt, history_list which,
                                     byte_source next_byte);

// Adds line, unless it is empty or the last entry already, to the history
// list which.
void remember(const std::string& line, history_list which);

// Sets the terminal back as it was before the editor took it, when a line
// is being read; nothing otherwise. Async-signal-safe: for the exit path and
// for a stop signal.
void leave_editor_mode() noexcept;
// After a stop: the editor's mode again, when a line is being read.
// Async-signal-safe.
void resume_editor_mode() noexcept;

}  // namespace halvorne::line_editor
