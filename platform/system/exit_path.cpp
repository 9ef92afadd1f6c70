// Registry of the shutdown steps and notes, and the writes of the exit path.
#include "platform/system/exit_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace halvorne {
namespace {

constexpr int MAX_STEPS = 8;
constexpr int MAX_NOTES = 4;

// Ordinary steps fill the table from the front, final steps from the back.
shutdown_step steps[MAX_STEPS];
volatile std::sig_atomic_t ordinary_count = 0;
volatile std::sig_atomic_t final_count = 0;
shutdown_note notes[MAX_NOTES];
volatile std::sig_atomic_t note_count = 0;
volatile std::sig_atomic_t notes_written = 0;
volatile std::sig_atomic_t hurried = 0;
volatile std::sig_atomic_t unended_lines_ended = 0;
// The heading before the ending lines; a fixed buffer, so that a signal
// handler never reads a string being reallocated.
constexpr std::size_t HEADING_ROOM = 8192;
char ending_heading[HEADING_ROOM] = "";

void run_shutdown_at_exit() { run_shutdown(); }

// Every registration is made by the program's own code, so running out of
// room is a fault of the program, not of its input or its surroundings.
[[noreturn]] void too_many(const char* what) {
  write_error_text("halvorne: too many shutdown ");
  write_error_text(what);
  write_error_text(" registered\n");
  std::abort();
}

bool is_registered(shutdown_step step) {
  for (int i = 0; i < ordinary_count; ++i)
    if (steps[i] == step) return true;
  for (int i = MAX_STEPS - final_count; i < MAX_STEPS; ++i)
    if (steps[i] == step) return true;
  return false;
}

void register_step(shutdown_step step, bool final) {
  if (ordinary_count + final_count == 0) std::atexit(run_shutdown_at_exit);
  if (is_registered(step)) return;
  if (ordinary_count + final_count == MAX_STEPS) too_many("steps");
  if (final) {
    steps[MAX_STEPS - 1 - final_count] = step;
    final_count = final_count + 1;
  } else {
    steps[ordinary_count] = step;
    ordinary_count = ordinary_count + 1;
  }
}

}  // namespace

void register_shutdown_step(shutdown_step step) { register_step(step, false); }

void register_final_shutdown_step(shutdown_step step) { register_step(step, true); }

void register_shutdown_note(shutdown_note note) {
  for (int i = 0; i < note_count; ++i)
    if (notes[i] == note) return;
  if (note_count == MAX_NOTES) too_many("notes");
  notes[note_count] = note;
  note_count = note_count + 1;
}

void run_shutdown_steps() noexcept {
  for (int i = 0; i < ordinary_count; ++i) steps[i]();
  // Final steps in the order of their registration.
  for (int i = MAX_STEPS - 1; i >= MAX_STEPS - final_count; --i) steps[i]();
}

void write_shutdown_notes(bool after_unended_line) noexcept {
  if (notes_written) return;
  notes_written = 1;
  for (int i = 0; i < note_count; ++i) notes[i](after_unended_line);
}

void run_shutdown() noexcept {
  run_shutdown_steps();
  write_shutdown_notes(false);
}

void hurry_shutdown() noexcept { hurried = 1; }

bool shutdown_hurried() noexcept { return hurried != 0; }

ssize_t write_at_exit(int fd, const void* bytes, std::size_t length) noexcept {
  int flags = hurried ? ::fcntl(fd, F_GETFL) : -1;
  bool switched = flags != -1 && !(flags & O_NONBLOCK) &&
                  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
  ssize_t written;
  do written = ::write(fd, bytes, length);
  while (written < 0 && errno == EINTR);
  if (switched) {
    int saved_errno = errno;
    ::fcntl(fd, F_SETFL, flags);
    errno = saved_errno;
  }
  return written;
}

bool write_all_at_exit(int fd, const void* bytes, std::size_t length) noexcept {
  const char* next = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t written = write_at_exit(fd, next, length);
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    next += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

void set_ending_heading(const char* heading) {
  std::size_t length = std::strlen(heading);
  if (length >= HEADING_ROOM) length = HEADING_ROOM - 1;
  std::memcpy(ending_heading, heading, length);
  ending_heading[length] = '\0';
}

void write_ending_heading() noexcept { write_error_text(ending_heading); }

void set_unended_ending_lines_ended(bool ended) noexcept { unended_lines_ended = ended ? 1 : 0; }

bool unended_ending_lines_ended() noexcept { return unended_lines_ended != 0; }

void write_error_text(const char* text) noexcept {
  write_all_at_exit(STDERR_FILENO, text, std::strlen(text));
}

}  // namespace halvorne
