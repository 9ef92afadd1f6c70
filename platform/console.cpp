// Text console of the dialogue over a terminal, or over plain standard
// streams when there is no terminal.
//
// Terminal mode (standard input and standard output are both terminals).
// Control sequences written to the terminal on standard output:
//   "\x1b[H\x1b[2J"       cursor to the top left, then erase the whole screen
//   "\x1b[<row>;<col>H"   cursor to (col, row), both counted from 1
//   "\x1b[6n"             cursor-position report query; the terminal answers
//                         on standard input with "\x1b[<row>;<col>R"
//   "\x1b[1m"             bold, the high-intensity attribute
//   "\x1b[22m"            normal intensity: back to the attribute the
//                         terminal had, its colours untouched
//   "\r\n"                for every line feed of the text, and after a
//                         character that lands in column 80 (a bare "\n"
//                         where the terminal itself adds the "\r", ONLCR)
// Assumed of the terminal: it understands these ECMA-48 sequences (any
// VT100-compatible terminal does), it is 80 columns by 25 rows, and it holds
// the cursor in column 80 with a wrap pending after the last column, where
// the console this layer stands in for went on at column 1 of the next row
// at once. That difference, and the clamping of a cursor move beyond the
// screen, are emulated here: the layer tracks the cursor over everything it
// writes or echoes. A terminal that does not answer the position query within
// a few hundred milliseconds is asked no more; the tracked row serves then.
// Control bytes in text (from a job file's title, say) other than line feed,
// carriage return, tab and backspace are shown as '?', so that no text can
// send the terminal a sequence of its own; tabs become blanks to the next
// multiple of eight columns.
//
// Keys are read with ICANON and ECHO cleared (ISIG kept, so Ctrl-C works),
// and only while a key or the position answer is awaited. A key that sends an
// escape sequence (ESC [ parameters final-byte, ESC O x) or a UTF-8 sequence
// counts as one key. Lines are read in the terminal's own canonical mode with
// echo. Ctrl-C, Ctrl-\, SIGTERM and SIGHUP run the exit path (report flushed
// and closed, terminal given back) and end the program by the same signal;
// Ctrl-Z gives the terminal back before stopping and takes the key mode again
// after.
//
// Plain mode (no terminal): keys are the bytes of standard input, lines its
// lines; text goes out unchanged, no control sequence is written and nothing
// is ever asked of the other side.
#include "platform/console.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "platform/exit_path.h"

namespace halvorne::console {
namespace {

constexpr unsigned char ESC = 0x1b;
constexpr int TAB_WIDTH = 8;
// Longest wait for the next byte of a key's escape or UTF-8 sequence.
constexpr int SEQUENCE_GAP_MS = 100;
// Longest wait for the answer to the position query.
constexpr int POSITION_ANSWER_MS = 400;
constexpr int END_OF_INPUT = -1;
constexpr int TIMED_OUT = -2;

bool terminal_mode = false;
bool errors_on_screen = false;  // the error stream is the console's terminal
termios found_settings;         // as the terminal was when the program started
termios key_settings;           // found_settings without ICANON and ECHO
volatile std::sig_atomic_t key_mode_on = 0;
volatile std::sig_atomic_t bold_on = 0;

// The tracked cursor, and a character in column 80 not yet followed by the
// move to the next row.
int cursor_column = 1;
int cursor_line = 1;
bool wrap_due = false;
// Moves to column 1 of the next row: "\r\n", or "\n" where the terminal's
// output processing turns a line feed into both (ONLCR).
const char* line_end = "\r\n";

// Keys that arrived while the terminal was asked for the cursor position.
constexpr int PENDING_LIMIT = 64;
unsigned char pending_keys[PENDING_LIMIT];
int pending_count = 0;

bool terminal_answers = true;
int late_answers_due = 0;  // position answers still on their way

// ---- output ---------------------------------------------------------------

void write_all(int fd, const char* bytes, std::size_t length) noexcept {
  while (length > 0) {
    ssize_t written = ::write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void write_sequence(const char* sequence) noexcept {
  write_all(STDOUT_FILENO, sequence, std::strlen(sequence));
}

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
    write_all(fd_, bytes_, used_);
    used_ = 0;
  }

 private:
  int fd_;
  std::size_t used_ = 0;
  char bytes_[512];
};

void next_row() noexcept {
  cursor_column = 1;
  if (cursor_line < ROWS) ++cursor_line;
}

void finish_wrap(output_batch& out) noexcept {
  if (!wrap_due) return;
  wrap_due = false;
  out.put(line_end);
  next_row();
}

bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// A byte that takes one column.
void put_visible(output_batch& out, char byte) noexcept {
  out.put(byte);
  if (cursor_column < COLUMNS)
    ++cursor_column;
  else
    wrap_due = true;
}

void put_tracked(output_batch& out, unsigned char byte) noexcept {
  if (!is_continuation_byte(byte)) finish_wrap(out);
  switch (byte) {
    case '\n':
      out.put(line_end);
      next_row();
      return;
    case '\r':
      out.put('\r');
      cursor_column = 1;
      return;
    case '\t':
      do put_visible(out, ' ');
      while (!wrap_due && (cursor_column - 1) % TAB_WIDTH != 0);
      return;
    case '\b':
      out.put('\b');
      if (cursor_column > 1) --cursor_column;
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

// Text to the terminal on fd with the console's wrapping, the cursor tracked.
void write_on_screen(int fd, const char* bytes, std::size_t length) noexcept {
  output_batch out(fd);
  for (std::size_t i = 0; i < length; ++i)
    put_tracked(out, static_cast<unsigned char>(bytes[i]));
  finish_wrap(out);
}

void write_console(int fd, const char* bytes, std::size_t length) noexcept {
  if (terminal_mode)
    write_on_screen(fd, bytes, length);
  else
    write_all(fd, bytes, length);
}

// ---- terminal modes -------------------------------------------------------

// Holds the terminating and stop signals for the life of the object, so that
// a handler never sees a flag that disagrees with the terminal.
class signals_held {
 public:
  signals_held() noexcept {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT})
      sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

void apply_settings(const termios& settings) noexcept {
  while (::tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

void enter_key_mode() noexcept {
  signals_held held;
  if (key_mode_on) return;
  key_mode_on = 1;
  apply_settings(key_settings);
}

void leave_key_mode() noexcept {
  signals_held held;
  if (!key_mode_on) return;
  apply_settings(found_settings);
  key_mode_on = 0;
}

// The key mode for the life of the object.
class key_mode {
 public:
  key_mode() noexcept { enter_key_mode(); }
  ~key_mode() { leave_key_mode(); }
  key_mode(const key_mode&) = delete;
  key_mode& operator=(const key_mode&) = delete;
};

// The terminal as it was found, without changing what the layer believes its
// state to be (for a stop; the continue puts it back).
void give_back_for_stop() noexcept {
  if (bold_on) write_sequence("\x1b[22m");
  if (key_mode_on) apply_settings(found_settings);
}

void take_up_after_stop() noexcept {
  if (key_mode_on) apply_settings(key_settings);
  if (bold_on) write_sequence("\x1b[1m");
}

// ---- signals --------------------------------------------------------------

void set_handler(int signal_number, void (*handler)(int)) noexcept {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int held : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) sigaddset(&action.sa_mask, held);
  sigaction(signal_number, &action, nullptr);
}

void raise_by_default(int signal_number) noexcept {
  set_handler(signal_number, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(signal_number);
}

// Ctrl-C, Ctrl-\, SIGTERM, SIGHUP: the exit path, then the signal's own end,
// so that the parent sees how the program ended.
void on_terminating_signal(int signal_number) {
  run_shutdown();
  raise_by_default(signal_number);
  _exit(128 + signal_number);
}

void on_stop_signal(int signal_number) {
  int saved_errno = errno;
  give_back_for_stop();
  raise_by_default(signal_number);
  // Continued (or the stop was discarded, in an orphaned process group).
  set_handler(signal_number, on_stop_signal);
  take_up_after_stop();
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  take_up_after_stop();
  errno = saved_errno;
}

bool is_ignored(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

// A signal that the program was started with ignored (nohup) stays ignored.
void install_signal_handlers() {
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
    if (!is_ignored(signal_number)) set_handler(signal_number, on_terminating_signal);
  if (!terminal_mode) return;
  if (!is_ignored(SIGTSTP)) set_handler(SIGTSTP, on_stop_signal);
  set_handler(SIGCONT, on_continue);
}

// ---- input ----------------------------------------------------------------

// One byte of standard input: END_OF_INPUT at its end or on an error,
// TIMED_OUT when none came within timeout_ms (negative: wait without limit).
int read_input_byte(int timeout_ms) {
  for (;;) {
    if (timeout_ms >= 0) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      int ready = ::poll(&input, 1, timeout_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return TIMED_OUT;
    }
    unsigned char byte;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return END_OF_INPUT;
  }
}

void keep_pending(unsigned char byte) {
  if (pending_count < PENDING_LIMIT) pending_keys[pending_count++] = byte;
}

void put_back(int byte) {
  if (byte < 0) return;
  if (pending_count == PENDING_LIMIT) --pending_count;
  std::memmove(pending_keys + 1, pending_keys, static_cast<std::size_t>(pending_count));
  pending_keys[0] = static_cast<unsigned char>(byte);
  ++pending_count;
}

int take_pending() {
  int byte = pending_keys[0];
  --pending_count;
  std::memmove(pending_keys, pending_keys + 1, static_cast<std::size_t>(pending_count));
  return byte;
}

// The next byte of a key: kept ones first, then the terminal's.
int next_key_byte(int timeout_ms) {
  if (pending_count > 0) return take_pending();
  return read_input_byte(timeout_ms);
}

bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }

// "<digits>;<digits>": the parameters of a position answer.
bool is_position_answer(const char* parameters, int length) {
  int i = 0;
  int first_digits = 0;
  while (i < length && is_digit(parameters[i])) ++i, ++first_digits;
  if (first_digits == 0 || i == length || parameters[i++] != ';') return false;
  int second_digits = 0;
  while (i < length && is_digit(parameters[i])) ++i, ++second_digits;
  return second_digits > 0 && i == length;
}

// After ESC '[': parameter and intermediate bytes up to the final byte. A
// byte that cannot belong to the sequence is kept as the next key. Returns
// true when the sequence was a position answer that came too late to be
// used, which is no key at all.
bool skip_control_sequence() {
  char parameters[16];
  int length = 0;
  for (;;) {
    int byte = next_key_byte(SEQUENCE_GAP_MS);
    if (byte < 0) return false;
    if (byte >= 0x20 && byte <= 0x3f) {
      if (length < static_cast<int>(sizeof parameters))
        parameters[length++] = static_cast<char>(byte);
      continue;
    }
    if (byte < 0x40 || byte > 0x7e) {
      put_back(byte);
      return false;
    }
    if (byte == 'R' && late_answers_due > 0 && is_position_answer(parameters, length)) {
      --late_answers_due;
      return true;
    }
    return false;
  }
}

// After ESC: the rest of an escape sequence. Returns true for a late
// position answer (see skip_control_sequence).
bool skip_escape_sequence() {
  int byte = next_key_byte(SEQUENCE_GAP_MS);
  if (byte == '[') return skip_control_sequence();
  if (byte == 'O') {
    int final_byte = next_key_byte(SEQUENCE_GAP_MS);
    if (final_byte >= 0 && (final_byte < 0x40 || final_byte > 0x7e)) put_back(final_byte);
    return false;
  }
  put_back(byte);
  return false;
}

// After the lead byte of a UTF-8 character: its continuation bytes.
void skip_continuation_bytes(int lead_byte) {
  int expected = lead_byte >= 0xf0 ? 3 : lead_byte >= 0xe0 ? 2 : 1;
  for (int i = 0; i < expected; ++i) {
    int byte = next_key_byte(SEQUENCE_GAP_MS);
    if (byte < 0) return;
    if (!is_continuation_byte(static_cast<unsigned char>(byte))) {
      put_back(byte);
      return;
    }
  }
}

// One key in key mode; its first byte stands for it.
std::optional<int> read_terminal_key() {
  for (;;) {
    int first = next_key_byte(-1);
    if (first < 0) return std::nullopt;
    if (first == ESC) {
      if (skip_escape_sequence()) continue;
    } else if (first >= 0xc0) {
      skip_continuation_bytes(first);
    }
    return first;
  }
}

std::optional<int> read_plain_key() {
  int byte = read_input_byte(-1);
  if (byte < 0) return std::nullopt;
  return byte;
}

std::optional<std::string> read_plain_line() {
  std::string line;
  for (;;) {
    int byte = read_input_byte(-1);
    if (byte < 0) {
      if (line.empty()) return std::nullopt;
      return line;
    }
    if (byte == '\n') return line;
    line.push_back(static_cast<char>(byte));
  }
}

// Where the terminal's own echo of columns_typed characters and, when
// ended is set, of the line end leaves the cursor. The terminal wraps a long
// echo itself, holding the cursor in column 80 until the next character.
void track_echo(std::size_t columns_typed, bool ended) {
  std::size_t rows_down = 0;
  std::size_t column = static_cast<std::size_t>(cursor_column);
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
  std::size_t row = static_cast<std::size_t>(cursor_line) + rows_down;
  cursor_line = row > ROWS ? ROWS : static_cast<int>(row);
  cursor_column = static_cast<int>(column);
}

std::size_t columns_of(const char* bytes, std::size_t length) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < length; ++i)
    if (!is_continuation_byte(static_cast<unsigned char>(bytes[i]))) ++columns;
  return columns;
}

// Kept keys start the line; they were not echoed when they came, so they
// are shown now. Returns true when they hold the whole line.
bool take_pending_into_line(std::string& line) {
  while (pending_count > 0) {
    char byte = static_cast<char>(take_pending());
    write_on_screen(STDOUT_FILENO, &byte, 1);
    if (byte == '\n') return true;
    line.push_back(byte);
  }
  return false;
}

std::optional<std::string> read_terminal_line() {
  std::string line;
  if (take_pending_into_line(line)) return line;
  std::size_t echoed_columns = 0;
  bool got_any = !line.empty();
  char chunk[512];
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      track_echo(echoed_columns, false);
      if (!got_any) return std::nullopt;
      return line;
    }
    got_any = true;
    std::size_t length = static_cast<std::size_t>(got);
    const char* end = static_cast<const char*>(std::memchr(chunk, '\n', length));
    std::size_t kept = end ? static_cast<std::size_t>(end - chunk) : length;
    line.append(chunk, kept);
    echoed_columns += columns_of(chunk, kept);
    if (end) {
      track_echo(echoed_columns, true);
      return line;
    }
  }
}

// ---- the position query ---------------------------------------------------

// Bytes of a position answer so far, and whether byte may come next.
bool continues_answer(const char* answer, int length, int byte) {
  if (length == 1) return byte == '[';
  if (length >= 14) return false;
  bool in_second = std::memchr(answer, ';', static_cast<std::size_t>(length)) != nullptr;
  bool after_digit = is_digit(answer[length - 1]);
  if (is_digit(byte)) return true;
  if (byte == ';') return !in_second && after_digit;
  if (byte == 'R') return in_second && after_digit;
  return false;
}

long milliseconds_now() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads the answer to "\x1b[6n" for up to POSITION_ANSWER_MS; other bytes
// that come first are kept as keys. Returns false when no answer came.
bool read_position_answer(int& row, int& column) {
  char answer[16];
  int length = 0;
  long deadline = milliseconds_now() + POSITION_ANSWER_MS;
  for (;;) {
    long left = deadline - milliseconds_now();
    int byte = read_input_byte(left > 0 ? static_cast<int>(left) : 0);
    if (byte < 0) break;
    if (length > 0 && continues_answer(answer, length, byte)) {
      answer[length++] = static_cast<char>(byte);
      if (byte != 'R') continue;
      row = 0;
      column = 0;
      int i = 2;
      while (is_digit(answer[i])) row = row * 10 + (answer[i++] - '0');
      ++i;
      while (is_digit(answer[i])) column = column * 10 + (answer[i++] - '0');
      return true;
    }
    for (int i = 0; i < length; ++i) keep_pending(static_cast<unsigned char>(answer[i]));
    length = 0;
    if (byte == ESC)
      answer[length++] = static_cast<char>(byte);
    else
      keep_pending(static_cast<unsigned char>(byte));
  }
  for (int i = 0; i < length; ++i) keep_pending(static_cast<unsigned char>(answer[i]));
  return false;
}

// Asks the terminal where the cursor stands; updates the tracked position.
// Returns the row, or 0 when the terminal gave no answer.
int ask_cursor_row() {
  key_mode held;
  write_sequence("\x1b[6n");
  int row = 0;
  int column = 0;
  if (!read_position_answer(row, column)) return 0;
  cursor_line = row < 1 ? 1 : row > ROWS ? ROWS : row;
  cursor_column = column < 1 ? 1 : column > COLUMNS ? COLUMNS : column;
  return row;
}

bool same_terminal(int fd_a, int fd_b) {
  struct stat a, b;
  return ::isatty(fd_b) && ::fstat(fd_a, &a) == 0 && ::fstat(fd_b, &b) == 0 &&
         a.st_rdev == b.st_rdev;
}

}  // namespace

void start() {
  terminal_mode = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO) &&
                  ::tcgetattr(STDIN_FILENO, &found_settings) == 0;
  if (terminal_mode) {
    key_settings = found_settings;
    key_settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;
    errors_on_screen = same_terminal(STDOUT_FILENO, STDERR_FILENO);
    if ((found_settings.c_oflag & OPOST) && (found_settings.c_oflag & ONLCR)) line_end = "\n";
  }
  register_shutdown_step(&restore_terminal);
  install_signal_handlers();
}

void clear_screen() {
  if (!terminal_mode) return;
  write_sequence("\x1b[H\x1b[2J");
  cursor_column = 1;
  cursor_line = 1;
}

void move_cursor(int column, int row) {
  if (!terminal_mode) return;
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
  write_all(STDOUT_FILENO, sequence, length);
  cursor_column = column;
  cursor_line = row;
}

int cursor_row() {
  if (!terminal_mode || !terminal_answers) return cursor_line;
  int row = ask_cursor_row();
  if (row > 0) return row;
  terminal_answers = false;
  ++late_answers_due;
  return cursor_line;
}

void write_text(std::string_view text) { write_console(STDOUT_FILENO, text.data(), text.size()); }

void high_intensity() {
  if (!terminal_mode) return;
  signals_held held;
  bold_on = 1;
  write_sequence("\x1b[1m");
}

void normal_attribute() {
  if (!terminal_mode) return;
  signals_held held;
  write_sequence("\x1b[22m");
  bold_on = 0;
}

std::optional<int> read_key() {
  if (!terminal_mode) return read_plain_key();
  key_mode held;
  return read_terminal_key();
}

std::optional<std::string> read_line() {
  if (!terminal_mode) return read_plain_line();
  return read_terminal_line();
}

void write_stdout(std::string_view text) { write_console(STDOUT_FILENO, text.data(), text.size()); }

void write_error(std::string_view text) {
  if (errors_on_screen)
    write_on_screen(STDERR_FILENO, text.data(), text.size());
  else
    write_all(STDERR_FILENO, text.data(), text.size());
}

void write_report_text(const char* bytes, std::size_t length) noexcept {
  write_console(STDOUT_FILENO, bytes, length);
}

void restore_terminal() noexcept {
  if (!terminal_mode) return;
  signals_held held;
  if (bold_on) {
    write_sequence("\x1b[22m");
    bold_on = 0;
  }
  leave_key_mode();
}

}  // namespace halvorne::console
