// The floating-point environment of the analysis: extended-precision
// evaluation, rounding on store, and traps on invalid operation, division by
// zero and overflow.
#pragma once

#include <cfenv>
#include <cfloat>

namespace halvorne {

static_assert(FLT_MANT_DIG == 24 && DBL_MANT_DIG == 53, "IEEE single and double required");

#if defined(__x86_64__)
// The hardware extended arithmetic: long double, which on x86-64 is the x87
// format with a 64-bit significand, and its rounding stores. Elsewhere the
// software arithmetic has stores of its own (platform/extended/soft_extended_trapped.h).
static_assert(LDBL_MANT_DIG == 64, "long double must be the x87 extended format");

// Rounds an extended value to single precision, as a store does. An overflow
// of the store is delivered at once (the trailing fwait), so the trap names
// the store that caused it and the variable never keeps a stale value.
inline float store_float(long double value) {
  float stored;
  asm("fstps %0\n\tfwait" : "=m"(stored) : "t"(value) : "st");
  return stored;
}

// The same rounding store (same instruction, same trap), straight into a
// variable in memory. For running sums that are rounded on every step: the
// sum goes from the store to the next step's operand without the extra trip
// through a register that returning the value costs, which shortens each
// step's dependency chain. Not volatile, so the steps of independent sums
// may be interleaved by the compiler.
inline void store_float_into(float& target, long double value) {
  asm("fstps %0\n\tfwait" : "=m"(target) : "t"(value) : "st");
}

// Rounds an extended value to double precision, likewise.
inline double store_double(long double value) {
  double stored;
  asm("fstpl %0\n\tfwait" : "=m"(stored) : "t"(value) : "st");
  return stored;
}

#endif

// Unmasks invalid operation, division by zero and overflow (x87 and SSE) and
// installs the handler that ends the program with "Floating point error: "
// and its cause, exit status 3, after the exit path has flushed and closed
// the report. Underflow and inexact results stay masked.
void enable_arithmetic_traps();

// Loads the program's floating-point environment into the calling thread:
// x87 extended precision and rounding to nearest, the SSE control word with
// rounding to nearest, pending flags cleared, and invalid operation, division
// by zero and overflow unmasked (x87 and SSE) once enable_arithmetic_traps
// has been called, masked before. The worker threads of a kernel compute in
// the control words of the thread that starts the run (see
// platform/system/worker_pool.h), so they compute in this environment too.
void enter_program_fp_environment() noexcept;

// Masks the traps for the life of the object and restores the previous
// environment without raising what happened meanwhile. For library
// conversions that signal overflow by design (text to float).
class traps_paused {
 public:
  traps_paused();
  ~traps_paused();
  traps_paused(const traps_paused&) = delete;
  traps_paused& operator=(const traps_paused&) = delete;

 private:
  std::fenv_t saved_;
};

}  // namespace halvorne
