// A thread's floating-point control words, read and loaded as a whole. The
// worker threads carry them from the thread that starts a run to every
// thread that takes part in it; which words the program computes in is the
// extended arithmetic's choice (platform/extended/fp_env.h).
#pragma once

namespace halvorne {

// The control words of a thread's environment: on x86-64 the x87
// precision, rounding and trap masks and the SSE control word without its
// sticky flags; on 64-bit ARM the FPCR (rounding and trap enables, which
// most processors ignore).
struct fp_controls {
#if defined(__x86_64__)
  unsigned short x87 = 0;
  unsigned sse = 0;
#else
  unsigned long fpcr = 0;
#endif
  bool operator==(const fp_controls&) const = default;
};

// The calling thread's control words.
fp_controls current_fp_controls() noexcept;
// Loads control words into the calling thread, pending flags cleared first
// so that unmasking raises nothing old. For a worker that must compute in
// the environment of the thread that handed it work.
void load_fp_controls(const fp_controls& controls) noexcept;

}  // namespace halvorne
