// The one way out of the program: steps that must run however it ends
// (report flushed and closed, terminal given back, the print spooler
// ended), and the notes that tell the user afterwards what the ending cut
// short.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace halvorne {

// A shutdown step must be async-signal-safe, since it may run inside a
// signal handler, idempotent, and safe to run again from a signal handler
// that interrupts it. Steps run in the order of registration.
using shutdown_step = void (*)();

// A note written to the error stream after the ending's own lines (the
// report not taken whole, say). after_unended_line: those lines ended without
// a line end, so the note must start with one. Async-signal-safe.
using shutdown_note = void (*)(bool after_unended_line);

// Registers a step; the first call also registers the run with atexit. A
// step already registered is not added again. There is room for eight
// distinct steps; a ninth is a fault of the program, which is told on the
// error stream and ends the program with abort().
void register_shutdown_step(shutdown_step step);
// The same for a step that must run after every ordinary step, whenever it
// was registered (the end of a child process that reads what they flush).
void register_final_shutdown_step(shutdown_step step);
// Registers a note (room for four; more is a fault of the program, as for
// the steps).
void register_shutdown_note(shutdown_note note);

// Runs every step, then writes the notes. Async-signal-safe. Steps never
// hold signals, so a terminating signal that comes meanwhile runs them again
// in a hurry and ends the program at once.
void run_shutdown() noexcept;
// The steps alone, and the notes alone (each note is written at most once),
// for endings that write their own lines between the two.
void run_shutdown_steps() noexcept;
void write_shutdown_notes(bool after_unended_line) noexcept;

// Marks the shutdown as hurried (a terminating signal): from then on no
// write of the exit path waits for its destination (see write_at_exit).
void hurry_shutdown() noexcept;
bool shutdown_hurried() noexcept;

// One write(2) of bytes to fd, again after an interruption. Once the
// shutdown is hurried it does not wait: the descriptor is switched to
// non-blocking for the write and back after it, and a destination that
// takes nothing now fails with EAGAIN. Returns what write(2) returns.
// Async-signal-safe.
ssize_t write_at_exit(int fd, const void* bytes, std::size_t length) noexcept;

// Writes every byte to fd with write_at_exit, stopping at the first write
// that fails (false, errno telling why) or takes nothing (false, errno
// EIO). The one loop that writes a whole text. Async-signal-safe.
bool write_all_at_exit(int fd, const void* bytes, std::size_t length) noexcept;

// The batch's form of a job's ending lines (a fatal error, a trap): heading
// is written on the error stream before them (the job's name, on a line of
// its own); none until set. The text is copied; not to be called from a
// signal handler.
void set_ending_heading(const char* heading);
// Writes the heading set, if any; async-signal-safe.
void write_ending_heading() noexcept;

// Whether an ending line that has no line end of its own (the trap's) is
// given one: in a batch, whose next job's lines would follow it, and on an
// error stream that is a terminal, whose shell prompt would. Off until set.
void set_unended_ending_lines_ended(bool ended) noexcept;
bool unended_ending_lines_ended() noexcept;

// Writes text to the error stream with write_all_at_exit; async-signal-safe.
void write_error_text(const char* text) noexcept;

}  // namespace halvorne
