// Seeded random arguments of exp and log over the ranges the incomplete
// gamma function can reach, the same on every machine.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/platform/extended/extended_operands.h"

namespace halvorne::exp_log_arguments {

inline std::vector<double> positive_floats(std::uint64_t count, std::uint64_t seed) {
  extended_agreement::random_bits random(seed);
  std::vector<double> values;
  while (values.size() < count) {
    auto bits = static_cast<std::uint32_t>(random.next()) & 0x7FFFFFFFu;
    if (bits == 0 || bits >= 0x7F800000u) continue;
    values.push_back(static_cast<double>(std::bit_cast<float>(bits)));
  }
  return values;
}

inline std::vector<double> positive_doubles(std::uint64_t count, std::uint64_t seed) {
  extended_agreement::random_bits random(seed);
  std::vector<double> values;
  while (values.size() < count) {
    std::uint64_t bits = random.next() & 0x7FFFFFFFFFFFFFFFull;
    if (bits == 0 || bits >= 0x7FF0000000000000ull) continue;
    values.push_back(std::bit_cast<double>(bits));
  }
  return values;
}

// exp's arguments from -745 to 709.7: half uniform over the range, half
// with random bits (so small magnitudes are as frequent as large ones).
inline std::vector<double> exponential_arguments(std::uint64_t count, std::uint64_t seed) {
  extended_agreement::random_bits random(seed);
  std::vector<double> values;
  while (values.size() < count) {
    double x;
    if (random.coin()) {
      x = -745.0 + 1454.7 * static_cast<double>(random.next() >> 11) * 0x1p-53;
    } else {
      x = std::bit_cast<double>(random.next());
      if (!(std::fabs(x) < 709.7 && x > -745.0)) continue;
    }
    values.push_back(x);
  }
  return values;
}

// A digest (FNV-1a) of the bits of f over the arguments, to compare
// machines, builds and libraries.
template <class Function>
std::uint64_t results_digest(const std::vector<double>& arguments, Function f) {
  std::uint64_t digest = 0xCBF29CE484222325ull;
  for (double x : arguments) {
    auto bits = std::bit_cast<std::uint64_t>(f(x));
    for (int byte = 0; byte < 8; ++byte) digest = (digest ^ ((bits >> (8 * byte)) & 0xFF)) * 0x100000001B3ull;
  }
  return digest;
}

}  // namespace halvorne::exp_log_arguments
