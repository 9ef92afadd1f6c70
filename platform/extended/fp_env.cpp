// Arithmetic traps: unmasking, the SIGFPE handler and its messages.
#include "platform/extended/fp_env.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

#include "platform/extended/arithmetic_trap.h"
#include "platform/system/ending_lines.h"
#include "platform/system/exit_path.h"
#include "platform/system/exit_status.h"
#include "platform/system/fp_controls.h"

namespace halvorne {
namespace {

#if defined(__x86_64__)
// x87 control word: all exceptions masked (bits 0-5), 64-bit significand
// (precision control 11, bits 8-9), rounding to nearest (bits 10-11 clear);
// the traps unmask invalid (bit 0), zero divide (bit 2) and overflow (bit 3).
constexpr unsigned short X87_CONTROL = 0x037F;
constexpr unsigned short X87_TRAPPED_MASKS = 0x0001 | 0x0004 | 0x0008;
// MXCSR: all exceptions masked (bits 7-12), rounding to nearest, no
// flush-to-zero; the traps unmask invalid (bit 7), zero divide (bit 9) and
// overflow (bit 10). Bits 0-5, the sticky flags, start clear.
constexpr unsigned SSE_CONTROL = 0x1F80;
constexpr unsigned SSE_TRAPPED_MASKS = 0x0080 | 0x0200 | 0x0400;
#elif defined(__aarch64__)
// FPCR: rounding to nearest (RMode 0), no flush-to-zero, no default NaN;
// the traps enable invalid (IOE, bit 8), zero divide (DZE, bit 9) and
// overflow (OFE, bit 10).
constexpr unsigned long FPCR_CONTROL = 0;
constexpr unsigned long FPCR_TRAPPED_ENABLES = (1ul << 8) | (1ul << 9) | (1ul << 10);
#else
#error "the floating-point environment is written for x86-64 and 64-bit ARM"
#endif

std::atomic<bool> traps_enabled{false};
// Set by the first thread that takes an arithmetic trap.
std::atomic<bool> trap_taken{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the trap handler needs a lock-free flag");

// The cause behind a SIGFPE code.
arithmetic_trap trap_for_signal_code(int signal_code) {
  switch (signal_code) {
    case FPE_FLTDIV:
    case FPE_INTDIV:
      return arithmetic_trap::division_by_zero;
    case FPE_FLTOVF:
    case FPE_INTOVF:
      return arithmetic_trap::overflow;
    default:
      return arithmetic_trap::invalid_operation;
  }
}

// The message text for a cause.
const char* trap_cause_text(arithmetic_trap cause) {
  switch (cause) {
    case arithmetic_trap::division_by_zero:
      return TRAP_CAUSE_DIVISION_BY_ZERO;
    case arithmetic_trap::overflow:
      return TRAP_CAUSE_OVERFLOW;
    case arithmetic_trap::invalid_operation:
      break;
  }
  return TRAP_CAUSE_INVALID_OPERATION;
}

// Never returns into the faulting instruction. The kernel hands the handler
// a clean FPU state, so nothing on the way out re-traps.
void on_arithmetic_trap(int, siginfo_t* info, void*) {
  end_with_arithmetic_trap(trap_for_signal_code(info->si_code));
}

}  // namespace

// With worker threads several may trap at once: the first one ends the
// program, and any other waits here until the process is gone, so that the
// report is flushed and the message written exactly once.
void end_with_arithmetic_trap(arithmetic_trap cause) noexcept {
  if (trap_taken.exchange(true))
    for (;;) pause();
  run_shutdown_steps();
  write_ending_heading();
  write_error_text(ARITHMETIC_TRAP_OPENING);
  write_error_text(trap_cause_text(cause));
  // The trap's line has no line end of its own unless the next text would
  // be glued to it (see unended_ending_lines_ended); a note of a report cut
  // short after an unended line starts with one.
  bool ended = unended_ending_lines_ended();
  if (ended) write_error_text("\n");
  write_shutdown_notes(!ended);
  _exit(status_code(exit_status::arithmetic_trap));
}

void enable_arithmetic_traps() {
  struct sigaction action {};
  action.sa_sigaction = on_arithmetic_trap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
  traps_enabled.store(true);
  enter_program_fp_environment();
}

#if defined(__x86_64__)
void enter_program_fp_environment() noexcept {
  bool trapping = traps_enabled.load();
  fp_controls program;
  program.x87 = trapping ? static_cast<unsigned short>(X87_CONTROL & ~X87_TRAPPED_MASKS)
                         : X87_CONTROL;
  program.sse = trapping ? (SSE_CONTROL & ~SSE_TRAPPED_MASKS) : SSE_CONTROL;
  load_fp_controls(program);
}
#else
void enter_program_fp_environment() noexcept {
  fp_controls program;
  program.fpcr = traps_enabled.load() ? (FPCR_CONTROL | FPCR_TRAPPED_ENABLES) : FPCR_CONTROL;
  load_fp_controls(program);
}
#endif

traps_paused::traps_paused() { std::feholdexcept(&saved_); }

traps_paused::~traps_paused() { std::fesetenv(&saved_); }

}  // namespace halvorne
