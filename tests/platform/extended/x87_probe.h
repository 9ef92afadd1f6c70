// The x87 itself as the reference for the software extended arithmetic:
// each operation run as one instruction on operands loaded from memory,
// with the exceptions masked, returning the result and the exception flags
// that the instruction set (the status word's invalid, zero-divide and
// overflow bits, the ones the program traps).
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/extended/soft_extended.h"

namespace halvorne::x87_probe {

using soft::ext80;

inline constexpr unsigned short TRAPPED_FLAGS = 0x0001 | 0x0004 | 0x0008;
// All exceptions masked, 64-bit precision, rounding to nearest.
inline constexpr unsigned short MASKED_CONTROL = 0x037F;

// Masks the x87 exceptions for the life of the object, restoring the
// previous control word after.
class masked_exceptions {
 public:
  masked_exceptions() {
    asm volatile("fnstcw %0" : "=m"(saved_));
    asm volatile("fnclex\n\tfldcw %0" : : "m"(MASKED_CONTROL));
  }
  ~masked_exceptions() { asm volatile("fnclex\n\tfldcw %0" : : "m"(saved_)); }
  masked_exceptions(const masked_exceptions&) = delete;
  masked_exceptions& operator=(const masked_exceptions&) = delete;

 private:
  unsigned short saved_;
};

// The ten bytes of an x87 memory operand, padded to sixteen.
struct memory_operand {
  unsigned char bytes[16];
};

inline memory_operand as_memory(ext80 x) {
  memory_operand m{};
  std::memcpy(m.bytes, &x.significand, 8);
  std::memcpy(m.bytes + 8, &x.sign_exponent, 2);
  return m;
}

inline ext80 from_memory(const memory_operand& m) {
  ext80 x{};
  std::memcpy(&x.significand, m.bytes, 8);
  std::memcpy(&x.sign_exponent, m.bytes + 8, 2);
  return x;
}

inline long double as_long_double(ext80 x) {
  long double value;
  static_assert(sizeof value == sizeof(memory_operand));
  memory_operand m = as_memory(x);
  std::memcpy(&value, m.bytes, sizeof value);
  return value;
}

inline ext80 from_long_double(long double value) {
  memory_operand m{};
  std::memcpy(m.bytes, &value, 10);
  return from_memory(m);
}

template <class T>
struct probed {
  T value;
  unsigned raised;
};

// st(0) = a, st(1) = b; INSTRUCTION "%%st(1), %%st" computes st(0) op= st(1)
// (the forms with st(0) as destination, which the assembler does not
// reverse).
#define HALVORNE_X87_BINARY(name, instruction)                                             \
  inline probed<ext80> name(ext80 a, ext80 b) {                                             \
    memory_operand x = as_memory(a), y = as_memory(b), result{};                            \
    unsigned short status;                                                                  \
    asm volatile("fldt %[y]\n\tfldt %[x]\n\tfnclex\n\t" instruction                         \
                 " %%st(1), %%st\n\tfstpt %[r]\n\tfstp %%st(0)\n\tfnstsw %[s]"              \
                 : [r] "=m"(result), [s] "=m"(status)                                       \
                 : [x] "m"(x), [y] "m"(y)                                                   \
                 : "st", "st(1)");                                                          \
    return {from_memory(result), static_cast<unsigned>(status & TRAPPED_FLAGS)};            \
  }

HALVORNE_X87_BINARY(add, "fadd")
HALVORNE_X87_BINARY(subtract, "fsub")
HALVORNE_X87_BINARY(multiply, "fmul")
HALVORNE_X87_BINARY(divide, "fdiv")

#undef HALVORNE_X87_BINARY

// The order of a and b by fcomi (signalling: any NaN raises invalid) or
// fucomi (quiet), as the compiler emits them for < and ==.
inline probed<soft::ordering> compare(ext80 a, ext80 b, bool quiet_nan_signals) {
  memory_operand x = as_memory(a), y = as_memory(b);
  unsigned short status;
  bool below, equal, unordered;
  if (quiet_nan_signals)
    asm volatile("fldt %[y]\n\tfldt %[x]\n\tfnclex\n\tfcomip %%st(1), %%st\n\t"
                 "fstp %%st(0)\n\tfnstsw %[s]"
                 : [s] "=m"(status), "=@ccb"(below), "=@ccz"(equal), "=@ccp"(unordered)
                 : [x] "m"(x), [y] "m"(y)
                 : "st", "st(1)");
  else
    asm volatile("fldt %[y]\n\tfldt %[x]\n\tfnclex\n\tfucomip %%st(1), %%st\n\t"
                 "fstp %%st(0)\n\tfnstsw %[s]"
                 : [s] "=m"(status), "=@ccb"(below), "=@ccz"(equal), "=@ccp"(unordered)
                 : [x] "m"(x), [y] "m"(y)
                 : "st", "st(1)");
  soft::ordering order = unordered ? soft::ordering::unordered
                         : equal   ? soft::ordering::equal
                         : below   ? soft::ordering::less
                                   : soft::ordering::greater;
  return {order, static_cast<unsigned>(status & TRAPPED_FLAGS)};
}

inline probed<ext80> magnitude(ext80 a) {
  memory_operand x = as_memory(a), result{};
  unsigned short status;
  asm volatile("fldt %[x]\n\tfnclex\n\tfabs\n\tfstpt %[r]\n\tfnstsw %[s]"
               : [r] "=m"(result), [s] "=m"(status)
               : [x] "m"(x)
               : "st");
  return {from_memory(result), static_cast<unsigned>(status & TRAPPED_FLAGS)};
}

inline probed<ext80> negated(ext80 a) {
  memory_operand x = as_memory(a), result{};
  unsigned short status;
  asm volatile("fldt %[x]\n\tfnclex\n\tfchs\n\tfstpt %[r]\n\tfnstsw %[s]"
               : [r] "=m"(result), [s] "=m"(status)
               : [x] "m"(x)
               : "st");
  return {from_memory(result), static_cast<unsigned>(status & TRAPPED_FLAGS)};
}

inline probed<ext80> from_float(float value) {
  memory_operand result{};
  unsigned short status;
  asm volatile("fnclex\n\tflds %[v]\n\tfstpt %[r]\n\tfnstsw %[s]"
               : [r] "=m"(result), [s] "=m"(status)
               : [v] "m"(value)
               : "st");
  return {from_memory(result), static_cast<unsigned>(status & TRAPPED_FLAGS)};
}

inline probed<ext80> from_double(double value) {
  memory_operand result{};
  unsigned short status;
  asm volatile("fnclex\n\tfldl %[v]\n\tfstpt %[r]\n\tfnstsw %[s]"
               : [r] "=m"(result), [s] "=m"(status)
               : [v] "m"(value)
               : "st");
  return {from_memory(result), static_cast<unsigned>(status & TRAPPED_FLAGS)};
}

inline probed<ext80> from_integer(std::int64_t value) {
  memory_operand result{};
  unsigned short status;
  asm volatile("fnclex\n\tfildll %[v]\n\tfstpt %[r]\n\tfnstsw %[s]"
               : [r] "=m"(result), [s] "=m"(status)
               : [v] "m"(value)
               : "st");
  return {from_memory(result), static_cast<unsigned>(status & TRAPPED_FLAGS)};
}

inline probed<ext80> square_root(ext80 a) {
  memory_operand x = as_memory(a), result{};
  unsigned short status;
  asm volatile("fldt %[x]\n\tfnclex\n\tfsqrt\n\tfstpt %[r]\n\tfnstsw %[s]"
               : [r] "=m"(result), [s] "=m"(status)
               : [x] "m"(x)
               : "st");
  return {from_memory(result), static_cast<unsigned>(status & TRAPPED_FLAGS)};
}

inline probed<float> to_float(ext80 a) {
  memory_operand x = as_memory(a);
  float result;
  unsigned short status;
  asm volatile("fldt %[x]\n\tfnclex\n\tfstps %[r]\n\tfnstsw %[s]"
               : [r] "=m"(result), [s] "=m"(status)
               : [x] "m"(x)
               : "st");
  return {result, static_cast<unsigned>(status & TRAPPED_FLAGS)};
}

inline probed<double> to_double(ext80 a) {
  memory_operand x = as_memory(a);
  double result;
  unsigned short status;
  asm volatile("fldt %[x]\n\tfnclex\n\tfstpl %[r]\n\tfnstsw %[s]"
               : [r] "=m"(result), [s] "=m"(status)
               : [x] "m"(x)
               : "st");
  return {result, static_cast<unsigned>(status & TRAPPED_FLAGS)};
}

}  // namespace halvorne::x87_probe
