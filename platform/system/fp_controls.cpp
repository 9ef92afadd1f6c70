// Reading and loading a thread's floating-point control words.
#include "platform/system/fp_controls.h"

namespace halvorne {

#if defined(__x86_64__)
namespace {
// MXCSR bits 0-5: the sticky flags, which are not part of the controls.
constexpr unsigned SSE_FLAGS = 0x003F;
}  // namespace

fp_controls current_fp_controls() noexcept {
  fp_controls controls;
  asm volatile("fnstcw %0" : "=m"(controls.x87));
  unsigned mxcsr;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  controls.sse = mxcsr & ~SSE_FLAGS;
  return controls;
}

void load_fp_controls(const fp_controls& controls) noexcept {
  asm volatile("fnclex\n\tfldcw %0" : : "m"(controls.x87));
  unsigned mxcsr = controls.sse & ~SSE_FLAGS;
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}
#elif defined(__aarch64__)
fp_controls current_fp_controls() noexcept {
  fp_controls controls;
  asm volatile("mrs %0, fpcr" : "=r"(controls.fpcr));
  return controls;
}

// The FPSR holds the sticky flags.
void load_fp_controls(const fp_controls& controls) noexcept {
  asm volatile("msr fpsr, xzr\n\tmsr fpcr, %0" : : "r"(controls.fpcr));
}
#else
#error "the floating-point control words are written for x86-64 and 64-bit ARM"
#endif

}  // namespace halvorne
