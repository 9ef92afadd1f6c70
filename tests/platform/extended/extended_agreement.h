// Bit-for-bit comparison of the software extended arithmetic with the x87:
// the seeded operands of extended_operands.h (random bit patterns of floats and
// doubles, values at the edges of the float, double and extended ranges,
// significands with long runs of ones and zeros that put ties and carries
// at the rounding bit, cancelling pairs), chains that feed results into
// further operations, and a count of what disagreed. Shared by the unit
// test and the long run.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/extended/soft_extended.h"
#include "tests/platform/extended/extended_operands.h"
#include "tests/platform/extended/x87_probe.h"

namespace halvorne::extended_agreement {

using soft::ext80;

// What disagreed, as text: the operation, the operands and both results.
inline std::string hex(ext80 x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%016" PRIx64, x.sign_exponent, x.significand);
  return text;
}

inline std::string hex(float x) {
  char text[16];
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  std::snprintf(text, sizeof text, "%08" PRIx32, bits);
  return text;
}

inline std::string hex(double x) {
  char text[24];
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  std::snprintf(text, sizeof text, "%016" PRIx64, bits);
  return text;
}

inline std::string hex(std::int64_t x) { return std::to_string(x); }

inline std::string hex(soft::ordering order) {
  switch (order) {
    case soft::ordering::less:
      return "less";
    case soft::ordering::equal:
      return "equal";
    case soft::ordering::greater:
      return "greater";
    case soft::ordering::unordered:
      break;
  }
  return "unordered";
}

inline bool same(ext80 a, ext80 b) {
  return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}
inline bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool same(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool same(soft::ordering a, soft::ordering b) { return a == b; }

// How many comparisons one operation had.
struct operation_count {
  const char* operation;
  std::uint64_t compared;
};

// Comparisons made, per operation and in all, and disagreements found,
// with the first few described.
struct tally {
  std::uint64_t compared = 0;
  std::uint64_t disagreed = 0;
  std::string first_disagreements;
  std::vector<operation_count> per_operation;

  // Adds n to the operation's count; names are looked up by address
  // first, as each is a literal at its call.
  void count(const char* operation, std::uint64_t n = 1) {
    for (operation_count& entry : per_operation)
      if (entry.operation == operation) {
        entry.compared += n;
        return;
      }
    for (operation_count& entry : per_operation)
      if (std::strcmp(entry.operation, operation) == 0) {
        entry.compared += n;
        return;
      }
    per_operation.push_back({operation, n});
  }

  // operands() describes the operands; called only on a disagreement.
  template <class T, class Describe>
  void check(const char* operation, Describe operands, const x87_probe::probed<T>& hardware,
             T software, unsigned software_raised) {
    ++compared;
    count(operation);
    if (same(hardware.value, software) && hardware.raised == software_raised) [[likely]]
      return;
    if (++disagreed <= 5)
      first_disagreements += std::string(operation) + "(" + operands() + "): x87 " + hex(hardware.value) +
                             " raised " + std::to_string(hardware.raised) + ", software " +
                             hex(software) + " raised " + std::to_string(software_raised) + "\n";
  }

  void merge(const tally& other) {
    for (const operation_count& entry : other.per_operation) count(entry.operation, entry.compared);
    compared += other.compared;
    disagreed += other.disagreed;
    if (first_disagreements.size() < 2000) first_disagreements += other.first_disagreements;
  }
};

// --- One comparison of each operation ---

using binary_software = ext80 (*)(ext80, ext80, unsigned&);
using binary_hardware = x87_probe::probed<ext80> (*)(ext80, ext80);

struct binary_operation {
  const char* name;
  binary_software software;
  binary_hardware hardware;
};

inline const binary_operation BINARY_OPERATIONS[] = {
    {"add", soft::add, x87_probe::add},
    {"subtract", soft::subtract, x87_probe::subtract},
    {"multiply", soft::multiply, x87_probe::multiply},
    {"divide", soft::divide, x87_probe::divide},
};

// The result of op on a and b by both; returns the x87's.
inline ext80 compare_binary(const binary_operation& op, ext80 a, ext80 b, tally& counts) {
  unsigned raised = 0;
  ext80 software = op.software(a, b, raised);
  x87_probe::probed<ext80> hardware = op.hardware(a, b);
  counts.check(op.name, [&] { return hex(a) + ", " + hex(b); }, hardware, software, raised);
  return hardware.value;
}

inline void compare_ordering(ext80 a, ext80 b, tally& counts) {
  for (bool quiet_nan_signals : {true, false}) {
    unsigned raised = 0;
    soft::ordering software = soft::compare(a, b, quiet_nan_signals, raised);
    counts.check(quiet_nan_signals ? "compare (fcomi)" : "compare (fucomi)",
                 [&] { return hex(a) + ", " + hex(b); },
                 x87_probe::compare(a, b, quiet_nan_signals), software, raised);
  }
}

inline void compare_sign_operations(ext80 a, tally& counts) {
  counts.check("magnitude", [&] { return hex(a); }, x87_probe::magnitude(a), soft::magnitude(a), 0u);
  counts.check("negate", [&] { return hex(a); }, x87_probe::negated(a), soft::negated(a), 0u);
}

inline void compare_square_root(ext80 a, tally& counts) {
  unsigned raised = 0;
  ext80 software = soft::square_root(a, raised);
  counts.check("square root", [&] { return hex(a); }, x87_probe::square_root(a), software, raised);
}

inline float compare_store_float(ext80 a, tally& counts) {
  unsigned raised = 0;
  float software = soft::to_float(a, raised);
  x87_probe::probed<float> hardware = x87_probe::to_float(a);
  counts.check("store float", [&] { return hex(a); }, hardware, software, raised);
  return hardware.value;
}

inline double compare_store_double(ext80 a, tally& counts) {
  unsigned raised = 0;
  double software = soft::to_double(a, raised);
  x87_probe::probed<double> hardware = x87_probe::to_double(a);
  counts.check("store double", [&] { return hex(a); }, hardware, software, raised);
  return hardware.value;
}

inline ext80 compare_load_float(float value, tally& counts) {
  unsigned raised = 0;
  ext80 software = soft::from_float(value, raised);
  x87_probe::probed<ext80> hardware = x87_probe::from_float(value);
  counts.check("load float", [&] { return hex(value); }, hardware, software, raised);
  return hardware.value;
}

inline ext80 compare_load_double(double value, tally& counts) {
  unsigned raised = 0;
  ext80 software = soft::from_double(value, raised);
  x87_probe::probed<ext80> hardware = x87_probe::from_double(value);
  counts.check("load double", [&] { return hex(value); }, hardware, software, raised);
  return hardware.value;
}

inline ext80 compare_load_integer(std::int64_t value, tally& counts) {
  counts.check("load integer", [&] { return hex(value); }, x87_probe::from_integer(value), soft::from_integer(value), 0u);
  return x87_probe::from_integer(value).value;
}

// --- The runs ---

// count random operands of every operation in turn.
inline void compare_random(std::uint64_t seed, std::uint64_t count, tally& counts) {
  random_bits random(seed);
  x87_probe::masked_exceptions masked;
  for (std::uint64_t i = 0; i < count; ++i) {
    ext80 a = random_extended(random);
    for (const binary_operation& op : BINARY_OPERATIONS) compare_binary(op, a, partner_for(random, a), counts);
    compare_ordering(a, partner_for(random, a), counts);
    compare_sign_operations(a, counts);
    compare_square_root(a, counts);
    compare_square_root(soft::magnitude(a), counts);
    compare_store_float(random_store_operand(random), counts);
    compare_store_double(random_store_operand(random), counts);
    compare_load_float(random_float(random), counts);
    // The program takes square roots of sums of squares stored as doubles.
    compare_square_root(soft::magnitude(compare_load_double(random_double(random), counts)), counts);
    compare_load_integer(static_cast<std::int64_t>(patterned_bits(random)), counts);
  }
}

// Chains as the program makes them: operands loaded from floats, doubles
// and integers, results fed into the next operations, some stored to
// float or double and loaded again.
inline void compare_chains(std::uint64_t seed, std::uint64_t chains, int steps, tally& counts) {
  random_bits random(seed);
  x87_probe::masked_exceptions masked;
  constexpr int HELD = 8;
  for (std::uint64_t c = 0; c < chains; ++c) {
    ext80 held[HELD];
    for (ext80& value : held)
      value = random.coin() ? compare_load_float(random_float(random), counts)
                            : compare_load_double(random_double(random), counts);
    for (int s = 0; s < steps; ++s) {
      ext80& target = held[random.below(HELD)];
      ext80 a = held[random.below(HELD)];
      ext80 b = held[random.below(HELD)];
      int choice = random.below(12);
      if (choice < 8) {
        target = compare_binary(BINARY_OPERATIONS[choice % 4], a, b, counts);
      } else if (choice == 8) {
        target = compare_load_float(compare_store_float(a, counts), counts);
      } else if (choice == 9) {
        target = compare_load_double(compare_store_double(a, counts), counts);
      } else if (choice == 10) {
        compare_ordering(a, b, counts);
        target = compare_load_integer(random.between(-40000, 40000), counts);
      } else {
        target = compare_load_float(random_float(random), counts);
      }
    }
  }
}

}  // namespace halvorne::extended_agreement
