// Arithmetic traps: unmasking, the SIGFPE handler and its messages.
#include "platform/fp_env.h"

#include <unistd.h>

#include <csignal>

#include "platform/arithmetic_trap.h"
#include "platform/exit_path.h"

namespace halvorne {
namespace {

// x87 control word: invalid (bit 0), zero divide (bit 2), overflow (bit 3).
constexpr unsigned short X87_TRAPPED_MASKS = 0x0001 | 0x0004 | 0x0008;
// MXCSR: invalid (bit 7), zero divide (bit 9), overflow (bit 10); bits 0-5
// are the sticky flags.
constexpr unsigned SSE_TRAPPED_MASKS = 0x0080 | 0x0200 | 0x0400;
constexpr unsigned SSE_FLAGS = 0x003F;

// Clears pending flags first, so that unmasking raises nothing old.
void unmask_traps() {
  unsigned short control;
  asm volatile("fnclex\n\tfnstcw %0" : "=m"(control));
  control = static_cast<unsigned short>(control & ~X87_TRAPPED_MASKS);
  asm volatile("fldcw %0" : : "m"(control));
  unsigned mxcsr;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr = (mxcsr & ~SSE_FLAGS) & ~SSE_TRAPPED_MASKS;
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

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
      return "Singularity (or div by zero).";
    case arithmetic_trap::overflow:
      return "Overflow.";
    case arithmetic_trap::invalid_operation:
      break;
  }
  return "Domain.";
}

// Never returns into the faulting instruction. The kernel hands the handler
// a clean FPU state, so nothing on the way out re-traps.
void on_arithmetic_trap(int, siginfo_t* info, void*) {
  end_with_arithmetic_trap(trap_for_signal_code(info->si_code));
}

}  // namespace

void end_with_arithmetic_trap(arithmetic_trap cause) noexcept {
  run_shutdown_steps();
  write_error_text("Floating point error: ");
  write_error_text(trap_cause_text(cause));
  // The trap's line has no line end of its own; a note of a report cut
  // short starts with one.
  write_shutdown_notes(true);
  _exit(3);
}

void enable_arithmetic_traps() {
  struct sigaction action {};
  action.sa_sigaction = on_arithmetic_trap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
  unmask_traps();
}

traps_paused::traps_paused() { std::feholdexcept(&saved_); }

traps_paused::~traps_paused() { std::fesetenv(&saved_); }

}  // namespace halvorne
