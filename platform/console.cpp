// Text console: plain-stream mode only for now.
#include "platform/console.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace halvorne::console {
namespace {

void write_all(int fd, const char* bytes, std::size_t length) noexcept {
  while (length > 0) {
    ssize_t written = ::write(fd, bytes, length);
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void start() {}
bool is_terminal() { return false; }
void clear_screen() {}
void move_cursor(int, int) {}
int cursor_row() { return 1; }
void write_text(std::string_view text) { write_all(STDOUT_FILENO, text.data(), text.size()); }
void high_intensity() {}
void normal_attribute() {}

std::optional<int> read_key() {
  unsigned char byte;
  ssize_t got = ::read(STDIN_FILENO, &byte, 1);
  if (got != 1) return std::nullopt;
  return byte;
}

std::optional<std::string> read_line() {
  std::string line;
  unsigned char byte;
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got != 1) {
      if (line.empty()) return std::nullopt;
      return line;
    }
    if (byte == '\n') return line;
    line.push_back(static_cast<char>(byte));
  }
}

void write_stdout(std::string_view text) { write_all(STDOUT_FILENO, text.data(), text.size()); }
void write_error(std::string_view text) { write_all(STDERR_FILENO, text.data(), text.size()); }
void write_report_text(const char* bytes, std::size_t length) noexcept {
  write_all(STDOUT_FILENO, bytes, length);
}
void restore_terminal() noexcept {}

}  // namespace halvorne::console
