// Digests of the software extended arithmetic's results over seeded
// operands, one per operation: the same on every machine where the
// software arithmetic gives the same bits. On x86-64 the x87's digests of
// the same operands are printed beside them, and must be equal; a run on
// another processor (make soft-extended-arm: 64-bit ARM under emulation)
// must then print the same software digests.
//
// usage: soft_extended_digest [ROUNDS_IN_THOUSANDS]   (default 1000)
// Exit status 1 when, on x86-64, a software digest differs from the x87's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/extended/soft_extended.h"
#include "tests/platform/extended/extended_operands.h"
#if defined(__x86_64__)
#include "tests/platform/extended/x87_probe.h"
#endif

namespace halvorne {
namespace {

using extended_agreement::random_bits;
using soft::ext80;

// FNV-1a over the bytes that make up the results and the raised exceptions.
struct digest {
  // Start value of 64-bit FNV-1a; a digest that receives no bytes keeps it.
  std::uint64_t value = 0xCBF29CE484222325ull;
  void add_bytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Xor comes before the multiply, which wraps modulo 2^64. The multiplier is odd, so a step
    // never maps two different states to one: a single differing byte still shows at the end if
    // all later bytes agree. The order of the bytes counts as well as their values.
    for (std::size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 0x100000001B3ull;
  }
  // Hashed field by field, so that padding bytes in ext80, whose contents are unspecified, cannot
  // enter the digest.
  void add(ext80 x, unsigned raised) {
    add_bytes(&x.significand, sizeof x.significand);
    add_bytes(&x.sign_exponent, sizeof x.sign_exponent);
    add_bytes(&raised, sizeof raised);
  }
  // The bytes are hashed, not the number, so -0 and +0 count as different and so do two NaNs with
  // different payloads; a comparison with == would miss the first and could not match equal NaNs.
  void add(float x, unsigned raised) {
    add_bytes(&x, sizeof x);
    add_bytes(&raised, sizeof raised);
  }
  void add(double x, unsigned raised) {
    add_bytes(&x, sizeof x);
    add_bytes(&raised, sizeof raised);
  }
  void add(soft::ordering x, unsigned raised) {
    auto order = static_cast<int>(x);
    add_bytes(&order, sizeof order);
    add_bytes(&raised, sizeof raised);
  }
};

// The position in this table is the operation's number everywhere: 0 to 3 are the op passed to
// Backend::binary, 4 to 10 the fixed indices in digest_operations. A new operation needs its name,
// its index and this count changed together.
constexpr int OPERATIONS = 11;
const char* const OPERATION_NAMES[OPERATIONS] = {
    "add",           "subtract",         "multiply",    "divide",     "compare (fcomi)",
    "compare (fucomi)", "store float", "store double", "load float", "load double",
    "square root"};

// One backend's results, operation by operation, for the operands that
// random draws: the software one, or (x86-64) the x87.
template <class Backend>
void digest_operations(std::uint64_t rounds, digest (&digests)[OPERATIONS]) {
  // Each backend's run builds its own generator from the same seed. No draw depends on a Backend
  // result, so both runs see identical operands even where their results differ.
  random_bits random(20261224);
  for (std::uint64_t r = 0; r < rounds; ++r) {
    ext80 a = extended_agreement::random_extended(random);
    for (int op = 0; op < 4; ++op) {
      // A fresh partner for each operation, so the four share a but not b. Adding, removing or
      // reordering draws in this loop changes the operands that follow, and so the printed
      // digests.
      ext80 b = extended_agreement::partner_for(random, a);
      Backend::binary(op, a, b, digests[op]);
    }
    ext80 b = extended_agreement::partner_for(random, a);
    // Both comparisons take the same pair, so only the treatment of quiet NaNs separates them:
    // fcomi raises invalid for one, fucomi does not.
    Backend::ordering(a, b, true, digests[4]);
    Backend::ordering(a, b, false, digests[5]);
    // One drawing call per statement, here and below, because C++ leaves the order of evaluating
    // arguments open.
    Backend::store_float(extended_agreement::random_store_operand(random), digests[6]);
    Backend::store_double(extended_agreement::random_store_operand(random), digests[7]);
    Backend::load_float(extended_agreement::random_float(random), digests[8]);
    Backend::load_double(extended_agreement::random_double(random), digests[9]);
    // About half the draws are negative, and the root of a negative nonzero number is just the
    // invalid-operation NaN; the magnitude spends those draws on real roots.
    Backend::square_root(soft::magnitude(extended_agreement::random_extended(random)), digests[10]);
  }
}

// In every function raised starts at 0, so the digest takes in the exceptions of that one
// operation and none left from earlier ones.
struct software_backend {
  static void binary(int op, ext80 a, ext80 b, digest& d) {
    unsigned raised = 0;
    ext80 result = op == 0   ? soft::add(a, b, raised)
                   : op == 1 ? soft::subtract(a, b, raised)
                   : op == 2 ? soft::multiply(a, b, raised)
                             : soft::divide(a, b, raised);
    d.add(result, raised);
  }
  static void ordering(ext80 a, ext80 b, bool quiet_nan_signals, digest& d) {
    unsigned raised = 0;
    soft::ordering result = soft::compare(a, b, quiet_nan_signals, raised);
    d.add(result, raised);
  }
  static void store_float(ext80 a, digest& d) {
    unsigned raised = 0;
    float result = soft::to_float(a, raised);
    d.add(result, raised);
  }
  static void store_double(ext80 a, digest& d) {
    unsigned raised = 0;
    double result = soft::to_double(a, raised);
    d.add(result, raised);
  }
  static void load_float(float x, digest& d) {
    unsigned raised = 0;
    ext80 result = soft::from_float(x, raised);
    d.add(result, raised);
  }
  static void load_double(double x, digest& d) {
    unsigned raised = 0;
    ext80 result = soft::from_double(x, raised);
    d.add(result, raised);
  }
  static void square_root(ext80 a, digest& d) {
    unsigned raised = 0;
    ext80 result = soft::square_root(a, raised);
    d.add(result, raised);
  }
};

#if defined(__x86_64__)
// Same function signatures as software_backend, as digest_operations requires. The digests can
// only match if the probe's raised uses the same bits for the same exceptions as the software's.
struct x87_backend {
  static void binary(int op, ext80 a, ext80 b, digest& d) {
    x87_probe::probed<ext80> result = op == 0   ? x87_probe::add(a, b)
                                      : op == 1 ? x87_probe::subtract(a, b)
                                      : op == 2 ? x87_probe::multiply(a, b)
                                                : x87_probe::divide(a, b);
    d.add(result.value, result.raised);
  }
  static void ordering(ext80 a, ext80 b, bool quiet_nan_signals, digest& d) {
    x87_probe::probed<soft::ordering> result = x87_probe::compare(a, b, quiet_nan_signals);
    d.add(result.value, result.raised);
  }
  static void store_float(ext80 a, digest& d) {
    x87_probe::probed<float> result = x87_probe::to_float(a);
    d.add(result.value, result.raised);
  }
  static void store_double(ext80 a, digest& d) {
    x87_probe::probed<double> result = x87_probe::to_double(a);
    d.add(result.value, result.raised);
  }
  static void load_float(float x, digest& d) {
    x87_probe::probed<ext80> result = x87_probe::from_float(x);
    d.add(result.value, result.raised);
  }
  static void load_double(double x, digest& d) {
    x87_probe::probed<ext80> result = x87_probe::from_double(x);
    d.add(result.value, result.raised);
  }
  static void square_root(ext80 a, digest& d) {
    x87_probe::probed<ext80> result = x87_probe::square_root(a);
    d.add(result.value, result.raised);
  }
};
#endif

}  // namespace
}  // namespace halvorne

int main(int argc, char** argv) {
  using namespace halvorne;
  // The argument counts thousands: 5 gives 5000 rounds, no argument 1000 * 1000 = 1000000. Text
  // that is no number is read as 0, and then no operation runs.
  std::uint64_t rounds = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000) * 1000;
  digest software[OPERATIONS];
  digest_operations<software_backend>(rounds, software);
  // Stays true where there is no x87 run, so the exit status is then 0 and the agreement has to be
  // judged from the printed digests.
  bool all_equal = true;
#if defined(__x86_64__)
  digest hardware[OPERATIONS];
  {
    // The inner block ends the life of masked right after the x87 run, before anything is printed.
    x87_probe::masked_exceptions masked;
    digest_operations<x87_backend>(rounds, hardware);
  }
#endif
  std::printf("%llu operands per operation\n", static_cast<unsigned long long>(rounds));
  for (int op = 0; op < OPERATIONS; ++op) {
    // Zero-padded to 16 digits, so the lines of two machines can be compared as text.
    std::printf("software %-18s %016llx", OPERATION_NAMES[op],
                static_cast<unsigned long long>(software[op].value));
#if defined(__x86_64__)
    std::printf("   x87 %016llx", static_cast<unsigned long long>(hardware[op].value));
    // A difference is marked and the loop goes on, so one run shows every operation that
    // disagrees.
    if (hardware[op].value != software[op].value) {
      std::printf("  DIFFERENT");
      all_equal = false;
    }
#endif
    std::printf("\n");
  }
  return all_equal ? 0 : 1;
}
