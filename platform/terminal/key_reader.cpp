// The key reader: single keys (escape and UTF-8 sequences counted as one),
// lines, the keys kept while the terminal is asked for the cursor position,
// and the position answer.
//
// Keys are read in the key mode (ICANON and ECHO cleared, ISIG kept) and
// only while a key or the position answer is awaited. A key that sends an
// escape sequence (ESC [ parameters final-byte, ESC O x) or a UTF-8 sequence
// counts as one key, its first byte standing for it. Lines are read in the
// terminal's own canonical mode with echo. The position query is
// "\x1b[6n", answered on standard input with "\x1b[<row>;<col>R"; a terminal
// that does not answer within a few hundred milliseconds is asked no more,
// and its answer, should it come later, is not taken for a key.
//
// Keys and lines come from the terminal whenever standard input is one,
// whatever standard output is. Without a terminal, keys are the bytes of
// standard input and lines its lines, and nothing is ever asked of the
// other side.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/console.h"
#include "platform/terminal/console_state.h"
#include "platform/terminal/screen_writer.h"
#include "platform/terminal/utf8.h"

namespace halvorne::console {
namespace state {

unsigned char pending_keys[PENDING_LIMIT];
int pending_count = 0;
bool terminal_answers = true;
int late_answers_due = 0;

}  // namespace state

namespace {

constexpr unsigned char ESC = 0x1b;
// Longest wait for the next byte of a key's escape or UTF-8 sequence.
constexpr int SEQUENCE_GAP_MS = 100;
// Longest wait for the answer to the position query.
constexpr int POSITION_ANSWER_MS = 400;
constexpr int END_OF_INPUT = -1;
constexpr int TIMED_OUT = -2;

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
  if (state::pending_count < state::PENDING_LIMIT) state::pending_keys[state::pending_count++] = byte;
}

void put_back(int byte) {
  if (byte < 0) return;
  if (state::pending_count == state::PENDING_LIMIT) --state::pending_count;
  std::memmove(state::pending_keys + 1, state::pending_keys, static_cast<std::size_t>(state::pending_count));
  state::pending_keys[0] = static_cast<unsigned char>(byte);
  ++state::pending_count;
}

int take_pending() {
  int byte = state::pending_keys[0];
  --state::pending_count;
  std::memmove(state::pending_keys, state::pending_keys + 1, static_cast<std::size_t>(state::pending_count));
  return byte;
}

// The next byte of a key: kept ones first, then the terminal's.
int next_key_byte(int timeout_ms) {
  if (state::pending_count > 0) return take_pending();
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
    if (byte == 'R' && state::late_answers_due > 0 && is_position_answer(parameters, length)) {
      --state::late_answers_due;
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

// After the lead byte of a UTF-8 character: its continuation bytes. A byte
// that cannot begin a sequence takes the continuation bytes that follow it,
// as many as the longest sequence has, so that one press is one key.
void skip_continuation_bytes(int lead_byte) {
  int expected = utf8_continuations_after(static_cast<unsigned char>(lead_byte));
  if (expected < 0) expected = 3;
  for (int i = 0; i < expected; ++i) {
    int byte = next_key_byte(SEQUENCE_GAP_MS);
    if (byte < 0) return;
    if (!utf8_is_continuation(static_cast<unsigned char>(byte))) {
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

// Appends bytes to line while it stays within longest bytes; past that the
// line is emptied and marked too long, and nothing more of it is kept.
void keep_in_line(std::string& line, const char* bytes, std::size_t length,
                  std::size_t longest, bool& too_long) {
  if (too_long) return;
  if (line.size() + length > longest) {
    too_long = true;
    std::string().swap(line);
    return;
  }
  line.append(bytes, length);
}

std::optional<std::string> read_plain_line(std::size_t longest, bool& too_long) {
  std::string line;
  bool got_any = false;
  for (;;) {
    int byte = read_input_byte(-1);
    if (byte < 0) {
      if (!got_any) return std::nullopt;
      return line;
    }
    got_any = true;
    if (byte == '\n') return line;
    char kept = static_cast<char>(byte);
    keep_in_line(line, &kept, 1, longest, too_long);
  }
}

// Kept keys start the line; they were not echoed when they came, so they
// are shown now. Returns true when they hold the whole line.
bool take_pending_into_line(std::string& line) {
  while (state::pending_count > 0) {
    char byte = static_cast<char>(take_pending());
    send_tracked(STDOUT_FILENO, std::string_view(&byte, 1));
    if (byte == '\n') return true;
    line.push_back(byte);
  }
  return false;
}

std::optional<std::string> read_terminal_line(std::size_t longest, bool& too_long) {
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
    keep_in_line(line, chunk, kept, longest, too_long);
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
  char answer[16] = {};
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
// Returns the row, 0 when the terminal gave no answer, or -1 when it
// answered with a row off the screen, which is not believed.
int ask_cursor_row() {
  key_mode held;
  send_sequence("\x1b[6n");
  int row = 0;
  int column = 0;
  if (!read_position_answer(row, column)) return 0;
  if (row < 1 || row > ROWS) return -1;
  state::cursor_line = row;
  state::cursor_column = column < 1 ? 1 : column > COLUMNS ? COLUMNS : column;
  return row;
}

}  // namespace

int next_keyboard_byte(int timeout_ms) { return next_key_byte(timeout_ms); }

int cursor_row() {
  if (!state::terminal_mode || !state::terminal_answers) return state::cursor_line;
  int row = ask_cursor_row();
  if (row > 0) return row;
  if (row < 0) return state::cursor_line;
  state::terminal_answers = false;
  ++state::late_answers_due;
  return state::cursor_line;
}

std::optional<int> read_key() {
  if (!state::keys_from_terminal) return read_plain_key();
  key_mode held;
  return read_terminal_key();
}

std::optional<std::string> read_line(std::size_t longest, bool& too_long) {
  too_long = false;
  if (!state::keys_from_terminal) return read_plain_line(longest, too_long);
  return read_terminal_line(longest, too_long);
}

}  // namespace halvorne::console
