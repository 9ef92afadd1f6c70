// The one way out of the program: steps that must run however it ends
// (report flushed and closed, terminal given back).
#pragma once

namespace halvorne {

// A shutdown step must be async-signal-safe, since it may run inside a
// signal handler, and idempotent. Steps run in the order of registration.
using shutdown_step = void (*)();

// Registers a step; the first call also registers the run with atexit. A
// step already registered is not added again. There is room for eight
// distinct steps; a ninth is a fault of the program, which is told on the
// error stream and ends the program with abort().
void register_shutdown_step(shutdown_step step);

// Runs every registered step. Async-signal-safe; a call made while another
// is under way (a signal during the exit) returns at once.
void run_shutdown() noexcept;

// Writes text to the error stream with write(2); async-signal-safe.
void write_error_text(const char* text) noexcept;

}  // namespace halvorne
