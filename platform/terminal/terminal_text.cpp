// The terminal-safe form of outside text, for a batch's report and summary
// on a terminal.
#include "platform/terminal/terminal_text.h"

#include "platform/system/exit_path.h"
#include "platform/terminal/utf8.h"

namespace halvorne {

// Meaningful only while a sequence is held, since held_[0] is taken as its lead; the second byte
// has the tightest range, so after E0 the byte 80 is refused though it is a continuation byte.
bool terminal_text_writer::continues(unsigned char byte) const noexcept {
  return utf8_may_follow(held_[0], held_count_, byte);
}

std::size_t terminal_text_writer::safe_form(unsigned char byte, char* out) noexcept {
  std::size_t count = 0;
  if (due_ > 0) {
    if (continues(byte)) {
      held_[held_count_++] = byte;
      if (--due_ > 0) return 0;
      // C2 80 to C2 9F are valid UTF-8 but encode C1 controls, so the pair becomes a single '?';
      // C2 A0 passes unchanged.
      bool c1_control = held_count_ == 2 && held_[0] == 0xC2 && held_[1] <= 0x9F;
      if (c1_control) {
        out[count++] = '?';
      } else {
        for (int i = 0; i < held_count_; ++i) out[count++] = static_cast<char>(held_[i]);
      }
      held_count_ = 0;
      return count;
    }
    for (int i = 0; i < held_count_; ++i) out[count++] = '?';
    held_count_ = 0;
    due_ = 0;
  }
  if (byte >= 0x80) {
    int due = utf8_continuations_after(byte);
    if (due < 0) {
      out[count++] = '?';
    } else {
      held_[0] = byte;
      held_count_ = 1;
      due_ = due;
    }
    return count;
  }
  bool control = (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F;
  out[count++] = control ? '?' : static_cast<char>(byte);
  return count;
}

bool terminal_text_writer::write(int fd, const char* bytes, std::size_t length) noexcept {
  char batch[512];
  std::size_t used = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // Room for four bytes is needed before each call: a complete four-byte character, or three
    // marks and the byte that broke the sequence.
    if (used + 4 > sizeof batch) {
      if (!write_all_at_exit(fd, batch, used)) return false;
      used = 0;
    }
    used += safe_form(static_cast<unsigned char>(bytes[i]), batch + used);
  }
  // A sequence still incomplete here stays in the members, so that the next call can complete it;
  // only finish gives it up.
  return write_all_at_exit(fd, batch, used);
}

std::size_t terminal_text_writer::held_as_marks(char* out) noexcept {
  std::size_t count = static_cast<std::size_t>(held_count_);
  for (std::size_t i = 0; i < count; ++i) out[i] = '?';
  held_count_ = 0;
  due_ = 0;
  return count;
}

bool terminal_text_writer::finish(int fd) noexcept {
  char marks[4];
  return write_all_at_exit(fd, marks, held_as_marks(marks));
}

std::string terminal_safe(std::string_view text) {
  terminal_text_writer writer;
  std::string safe;
  safe.reserve(text.size());
  char out[4];
  // The call fills out before append runs, so append copies the new bytes; a count of 0 adds
  // nothing while a sequence is held.
  for (char byte : text) safe.append(out, writer.safe_form(static_cast<unsigned char>(byte), out));
  safe.append(out, writer.held_as_marks(out));
  return safe;
}

}  // namespace halvorne
