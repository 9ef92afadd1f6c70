// The screen writer: output batching, cursor tracking, the wrap after
// column 80 and the refusal of moves off the screen.
//
// The screen is 80 x 25 and a character written in column 80 moves the
// cursor to column 1 of the next row at once (scrolling below row 25). A
// VT100-compatible terminal instead holds the cursor in column 80 with a
// wrap pending until the next character comes; so the writer tracks the
// cursor over everything it sends and, after a character in column 80,
// sends the line end itself. A move to a position outside the screen is not
// sent, so the cursor stays where it is.
//
// No text can make the terminal obey a control of its own: every C0 control
// but the line feed and the tab, DEL, every C1 control (raw bytes 0x80 to
// 0x9F, or encoded in UTF-8 as C2 80 to C2 9F), and every byte that is not
// part of a valid UTF-8 sequence is shown as '?'. Valid UTF-8 passes
// unchanged, a character to a column; a sequence split between two writes
// is held until its end comes.
#include "platform/terminal/screen_writer.h"

#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "platform/terminal/console.h"
#include "platform/terminal/console_state.h"
#include "platform/system/exit_path.h"
#include "platform/terminal/utf8.h"

namespace halvorne::console {
namespace state {

int cursor_column = 1;
int cursor_line = 1;
bool wrap_due = false;
const char* line_end = "\r\n";
bool plain_row_begun = false;
unsigned char utf8_bytes[4];
int utf8_held = 0;
int utf8_due = 0;

}  // namespace state

namespace {

constexpr int TAB_WIDTH = 8;

// Collects the bytes of one tracked write, so that the terminal gets them in
// few write(2) calls. Async-signal-safe: no allocation.
class output_batch {
 public:
  explicit output_batch(int fd) noexcept : fd_(fd) {}
  ~output_batch() { flush(); }
  void put(char byte) noexcept {
    if (used_ == sizeof bytes_) flush();
    bytes_[used_++] = byte;
  }
  void put(const char* text) noexcept {
    while (*text) put(*text++);
  }
  void flush() noexcept {
    write_all_at_exit(fd_, bytes_, used_);
    used_ = 0;
  }

 private:
  int fd_;
  std::size_t used_ = 0;
  char bytes_[512];
};

void next_row() noexcept {
  state::cursor_column = 1;
  if (state::cursor_line < ROWS) ++state::cursor_line;
}

void finish_wrap(output_batch& out) noexcept {
  if (!state::wrap_due) return;
  state::wrap_due = false;
  out.put(state::line_end);
  next_row();
}

// A byte that takes one column (after the move to the next row that a
// character in column 80 left due).
void put_visible(output_batch& out, char byte) noexcept {
  finish_wrap(out);
  out.put(byte);
  if (state::cursor_column < COLUMNS)
    ++state::cursor_column;
  else
    state::wrap_due = true;
}

// Whether byte may follow the bytes of the sequence held so far.
bool continues_sequence(unsigned char byte) noexcept {
  return utf8_may_follow(state::utf8_bytes[0], state::utf8_held, byte);
}

// Bytes held of a sequence that was not completed: each is shown as '?'.
void refuse_held(output_batch& out) noexcept {
  for (int i = 0; i < state::utf8_held; ++i) put_visible(out, '?');
  state::utf8_held = 0;
  state::utf8_due = 0;
}

// A completed sequence: one column; a C1 control (U+0080 to U+009F, C2 80
// to C2 9F) is shown as '?'.
void put_sequence(output_batch& out) noexcept {
  bool c1_control = state::utf8_held == 2 && state::utf8_bytes[0] == 0xC2 &&
                    state::utf8_bytes[1] <= 0x9F;
  if (c1_control) {
    put_visible(out, '?');
  } else {
    put_visible(out, static_cast<char>(state::utf8_bytes[0]));
    for (int i = 1; i < state::utf8_held; ++i) out.put(static_cast<char>(state::utf8_bytes[i]));
  }
  state::utf8_held = 0;
}

// A byte at or above 0x80: part of a UTF-8 sequence, held until the
// sequence is complete, or shown as '?'.
void put_non_ascii(output_batch& out, unsigned char byte) noexcept {
  if (state::utf8_due > 0) {
    if (continues_sequence(byte)) {
      state::utf8_bytes[state::utf8_held++] = byte;
      if (--state::utf8_due == 0) put_sequence(out);
      return;
    }
    refuse_held(out);
  }
  int due = utf8_continuations_after(byte);
  if (due < 0) {
    put_visible(out, '?');
    return;
  }
  state::utf8_bytes[0] = byte;
  state::utf8_held = 1;
  state::utf8_due = due;
}

void put_tracked(output_batch& out, unsigned char byte) noexcept {
  if (byte >= 0x80) {
    if (state::utf8_due == 0) finish_wrap(out);
    put_non_ascii(out, byte);
    return;
  }
  if (state::utf8_due > 0) refuse_held(out);
  finish_wrap(out);
  switch (byte) {
    case '\n':
      out.put(state::line_end);
      next_row();
      return;
    case '\t':
      do put_visible(out, ' ');
      while (!state::wrap_due && (state::cursor_column - 1) % TAB_WIDTH != 0);
      return;
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7f)
    put_visible(out, '?');
  else
    put_visible(out, static_cast<char>(byte));
}

}  // namespace

void send_sequence(const char* sequence) noexcept {
  write_all_at_exit(STDOUT_FILENO, sequence, std::strlen(sequence));
}

void send_tracked(int fd, std::string_view text) noexcept {
  output_batch out(fd);
  for (char byte : text) put_tracked(out, static_cast<unsigned char>(byte));
  finish_wrap(out);
}

void send_cursor_move(int fd, int column, int row) noexcept {
  if (column < 1 || column > COLUMNS || row < 1 || row > ROWS) return;
  char sequence[16];
  std::size_t length = 0;
  sequence[length++] = '\x1b';
  sequence[length++] = '[';
  for (int value : {row, column}) {
    if (value >= 10) sequence[length++] = static_cast<char>('0' + value / 10);
    sequence[length++] = static_cast<char>('0' + value % 10);
    sequence[length++] = ';';
  }
  sequence[length - 1] = 'H';
  write_all_at_exit(fd, sequence, length);
  state::cursor_column = column;
  state::cursor_line = row;
}

void send_clear(int fd) noexcept {
  static constexpr char CLEAR[] = "\x1b[H\x1b[2J";
  write_all_at_exit(fd, CLEAR, sizeof CLEAR - 1);
  state::cursor_column = 1;
  state::cursor_line = 1;
}

void track_echo(std::size_t columns_typed, bool ended) noexcept {
  std::size_t rows_down = 0;
  std::size_t column = static_cast<std::size_t>(state::cursor_column);
  if (columns_typed > 0) {
    std::size_t last_index = column - 1 + columns_typed - 1;
    rows_down = last_index / COLUMNS;
    column = last_index % COLUMNS + 1;
    if (column < COLUMNS) ++column;
  }
  if (ended) {
    ++rows_down;
    column = 1;
  }
  std::size_t row = static_cast<std::size_t>(state::cursor_line) + rows_down;
  state::cursor_line = row > ROWS ? ROWS : static_cast<int>(row);
  state::cursor_column = static_cast<int>(column);
}

std::size_t columns_of(const char* bytes, std::size_t length) noexcept {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < length; ++i)
    if (!utf8_is_continuation(static_cast<unsigned char>(bytes[i]))) ++columns;
  return columns;
}

// ---- the console's output operations --------------------------------------

// Plain mode has no screen to clear and no cursor to move; where the dialogue
// does either, a line end keeps the texts of the two places apart.
void end_plain_row() noexcept {
  if (!state::plain_row_begun) return;
  write_all_at_exit(STDOUT_FILENO, "\n", 1);
  state::plain_row_begun = false;
}

void clear_screen() {
  if (state::terminal_mode)
    send_clear(STDOUT_FILENO);
  else
    end_plain_row();
}

void move_cursor(int column, int row) {
  if (state::terminal_mode)
    send_cursor_move(STDOUT_FILENO, column, row);
  else
    end_plain_row();
}

void write_text(std::string_view text) noexcept {
  if (state::terminal_mode) {
    send_tracked(STDOUT_FILENO, text);
    return;
  }
  write_all_at_exit(STDOUT_FILENO, text.data(), text.size());
  if (!text.empty()) state::plain_row_begun = text.back() != '\n';
}

void write_error(std::string_view text) {
  if (state::errors_on_screen)
    send_tracked(STDERR_FILENO, text);
  else
    write_all_at_exit(STDERR_FILENO, text.data(), text.size());
}

}  // namespace halvorne::console
