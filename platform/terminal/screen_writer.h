// The screen writer of the console: what is sent to a terminal for text,
// cursor moves and clearing, with the cursor tracked over all of it. Private
// to the console (and its tests); the dialogue uses platform/terminal/console.h.
#pragma once

#include <cstddef>
#include <string_view>

namespace halvorne::console {

// A control sequence (NUL-terminated) to standard output, untracked.
// Async-signal-safe.
void send_sequence(const char* sequence) noexcept;

// Text to the terminal on fd, batched into few write(2) calls, with the
// cursor tracked: a line feed becomes the line end and a character in column
// 80 is followed by one; a tab becomes blanks to the next multiple of eight
// columns; every other C0 control, DEL, every C1 control (raw or as UTF-8)
// and every byte outside a valid UTF-8 sequence is sent as '?'. A valid
// UTF-8 character takes one column. Async-signal-safe (no allocation).
void send_tracked(int fd, std::string_view text) noexcept;

// "\x1b[<row>;<col>H" to fd and the tracked cursor set there; nothing at all
// for a position outside the 80 x 25 screen.
void send_cursor_move(int fd, int column, int row) noexcept;

// "\x1b[H\x1b[2J" to fd; the tracked cursor at (1, 1).
void send_clear(int fd) noexcept;

// The tracked cursor after the terminal's own echo of columns_typed
// characters and, when ended is set, of the line end. The terminal wraps a
// long echo itself, holding the cursor in column 80 until the next character.
void track_echo(std::size_t columns_typed, bool ended) noexcept;

// The columns that the UTF-8 text takes: its bytes that are not
// continuation bytes.
std::size_t columns_of(const char* bytes, std::size_t length) noexcept;

}  // namespace halvorne::console
