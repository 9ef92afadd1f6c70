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
#include "platform/screen_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "platform/console.h"
#include "platform/console_state.h"

namespace halvorne::console {
namespace state {

int cursor_column = 1;
int cursor_line = 1;
bool wrap_due = false;
const char* line_end = "\r\n";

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
    send_all(fd_, bytes_, used_);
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

bool is_continuation_byte(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

// A byte that takes one column.
void put_visible(output_batch& out, char byte) noexcept {
  out.put(byte);
  if (state::cursor_column < COLUMNS)
    ++state::cursor_column;
  else
    state::wrap_due = true;
}

void put_tracked(output_batch& out, unsigned char byte) noexcept {
  if (!is_continuation_byte(byte)) finish_wrap(out);
  switch (byte) {
    case '\n':
      out.put(state::line_end);
      next_row();
      return;
    case '\r':
      out.put('\r');
      state::cursor_column = 1;
      return;
    case '\t':
      do put_visible(out, ' ');
      while (!state::wrap_due && (state::cursor_column - 1) % TAB_WIDTH != 0);
      return;
    case '\b':
      out.put('\b');
      if (state::cursor_column > 1) --state::cursor_column;
      return;
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7f)
    put_visible(out, '?');
  else if (is_continuation_byte(byte))
    out.put(static_cast<char>(byte));
  else
    put_visible(out, static_cast<char>(byte));
}

}  // namespace

void send_all(int fd, const char* bytes, std::size_t length) noexcept {
  while (length > 0) {
    ssize_t written = ::write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void send_sequence(const char* sequence) noexcept {
  send_all(STDOUT_FILENO, sequence, std::strlen(sequence));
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
  send_all(fd, sequence, length);
  state::cursor_column = column;
  state::cursor_line = row;
}

void send_clear(int fd) noexcept {
  static constexpr char CLEAR[] = "\x1b[H\x1b[2J";
  send_all(fd, CLEAR, sizeof CLEAR - 1);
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
    if (!is_continuation_byte(static_cast<unsigned char>(bytes[i]))) ++columns;
  return columns;
}

// ---- the console's output operations --------------------------------------

void clear_screen() {
  if (state::terminal_mode) send_clear(STDOUT_FILENO);
}

void move_cursor(int column, int row) {
  if (state::terminal_mode) send_cursor_move(STDOUT_FILENO, column, row);
}

void write_text(std::string_view text) noexcept {
  if (state::terminal_mode)
    send_tracked(STDOUT_FILENO, text);
  else
    send_all(STDOUT_FILENO, text.data(), text.size());
}

void write_error(std::string_view text) {
  if (state::errors_on_screen)
    send_tracked(STDERR_FILENO, text);
  else
    send_all(STDERR_FILENO, text.data(), text.size());
}

}  // namespace halvorne::console
