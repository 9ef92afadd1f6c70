// A seeded sweep of the vector path's steps against the extended arithmetic
// (the x87 on x86-64, the software arithmetic elsewhere), bit for bit: runs
// of 4, 8 and 16 sums over random operands chosen to reach what the double
// result cannot decide (float midpoints after the 53-bit and the 64-bit
// rounding, exact cancellations, subnormal results), with the sums compared
// after every call. Shared by the unit test and the long run.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "numerics/simd_steps.h"
#include "platform/extended/extended.h"
#include "platform/extended/fp_env.h"

namespace halvorne::sweep {

#if defined(__x86_64__)
using reference_real = long double;
inline reference_real reference_load(float value) { return value; }
#else
using reference_real = extended;
inline reference_real reference_load(float value) { return widen(value); }
#endif

// Which vector kernel a sweep drives.
enum class kernel { subtract_shared, accumulate_shared, subtract_own_rows };

inline const char* kernel_name(kernel k) {
  switch (k) {
    case kernel::subtract_shared: return "subtract_shared";
    case kernel::accumulate_shared: return "accumulate_shared";
    case kernel::subtract_own_rows: return "subtract_own_rows";
  }
  return "?";
}

struct result {
  long long steps = 0;       // steps compared (one step of one sum each)
  long long mismatches = 0;  // sums whose bits differed after a call
  // The first mismatch: the sum's bits from the vector path and from the
  // extended arithmetic.
  std::uint32_t vector_bits = 0, reference_bits = 0;
};

// Operands drawn for one call: a scale for its sums (ordinary, from 2^-150
// to 2^-125 for subnormal results, with products about 2^-150 that put
// them near the subnormal grid's midpoints, or large but far from
// overflow) and a gap of 0 to
// 40 binary orders between the sums and the products, so that products
// cancel sums, land on their half units or below them; significands full
// (24 bits), short (1 to 4 bits) or of the form 1 +- 2^-j, whose products
// (1 + 2^-j)(1 - 2^-j) = 1 - 2^-2j put a lone bit far below the leading
// one: the sums then fall on float midpoints exactly, after the 53-bit
// rounding or after the 64-bit one. A zero of either sign now and then.
class operand_source {
 public:
  explicit operand_source(std::uint64_t seed) : bits_(seed) {}

  // Starts a call: picks the scales of its sums and of its factors.
  void new_call() {
    std::uint64_t r = draw();
    int regime = static_cast<int>(r % 8);
    sum_exponent_ = regime == 0 ? -150 + static_cast<int>((r >> 16) % 26) : regime == 1 ? 100 : 0;
    int gap = static_cast<int>((r >> 8) % 41);
    // Below FLT_MIN, products about 2^-150, half the subnormal spacing:
    // sums near the subnormal grid's midpoints.
    factor_exponent_ = regime == 0 ? -75 : (sum_exponent_ - gap) / 2;
  }

  float sum() { return value(sum_exponent_, 2); }
  float factor() { return value(factor_exponent_, 1); }

 private:
  std::uint64_t draw() { return bits_(); }

  // sign * significand * 2^(centre + offset).
  float value(int centre, int spread) {
    std::uint64_t r = draw();
    bool negative = r & 1;
    int kind = static_cast<int>((r >> 1) & 15);
    if (kind == 0) return negative ? -0.0f : 0.0f;
    float significand;
    if (kind < 6) {
      significand = std::ldexp(static_cast<float>(((r >> 8) & 0xFFFFFF) | 0x800000), -23);
    } else if (kind < 10) {
      significand = static_cast<float>(((r >> 8) & 0xF) | 1);
    } else {
      int j = 1 + static_cast<int>((r >> 8) % 23);
      significand = (kind & 1) ? 1.0f + std::ldexp(1.0f, -j) : 1.0f - std::ldexp(1.0f, -j - 1);
    }
    int offset = static_cast<int>((r >> 40) % (2 * spread + 1)) - spread;
    float magnitude = std::ldexp(significand, centre + offset);
    return negative ? -magnitude : magnitude;
  }

  std::mt19937_64 bits_;
  int sum_exponent_ = 0, factor_exponent_ = 0;
};

// The step of a kernel on the extended arithmetic.
inline float reference_step(kernel k, float s, float a, float b) {
  if (k == kernel::accumulate_shared)
    return store_float(reference_load(a) * reference_load(b) + reference_load(s));
  return store_float(reference_load(s) - reference_load(a) * reference_load(b));
}

// At least `steps` steps of kernel k on the active vector path, compared
// with the extended arithmetic after every call.
inline result run(kernel k, long long steps, std::uint64_t seed) {
  constexpr int LONGEST_CALL = 150;
  constexpr int WIDTHS[] = {4, 8, 16};
  operand_source source(seed);
  std::mt19937 shape(static_cast<std::uint32_t>(seed ^ 0x5EEDu));
  std::vector<float> x(LONGEST_CALL), y(LONGEST_CALL * 16), own(16 * LONGEST_CALL);
  result outcome;
  while (outcome.steps < steps) {
    int width = WIDTHS[shape() % 3];
    int length = 1 + static_cast<int>(shape() % LONGEST_CALL);
    source.new_call();
    float sums[16], expected[16];
    for (int c = 0; c < width; ++c) expected[c] = sums[c] = source.sum();
    const float* rows[16];
    for (int c = 0; c < width; ++c) rows[c] = own.data() + c * LONGEST_CALL;
    for (int t = 0; t < length; ++t) {
      x[t] = source.factor();
      for (int c = 0; c < width; ++c) {
        y[t * width + c] = source.factor();
        own[c * LONGEST_CALL + t] = source.factor();
      }
    }
    switch (k) {
      case kernel::subtract_shared:
        simd::subtract_shared(sums, width, x.data(), y.data(), 0, length);
        break;
      case kernel::accumulate_shared:
        simd::accumulate_shared(sums, width, x.data(), y.data(), 0, length);
        break;
      case kernel::subtract_own_rows:
        simd::subtract_own_rows(sums, width, rows, x.data(), 0, length);
        break;
    }
    for (int t = 0; t < length; ++t)
      for (int c = 0; c < width; ++c)
        expected[c] = k == kernel::subtract_own_rows
                          ? reference_step(k, expected[c], rows[c][t], x[t])
                          : reference_step(k, expected[c], x[t], y[t * width + c]);
    for (int c = 0; c < width; ++c) {
      std::uint32_t got = std::bit_cast<std::uint32_t>(sums[c]);
      std::uint32_t want = std::bit_cast<std::uint32_t>(expected[c]);
      if (got != want && outcome.mismatches++ == 0) {
        outcome.vector_bits = got;
        outcome.reference_bits = want;
      }
    }
    outcome.steps += static_cast<long long>(length) * width;
  }
  return outcome;
}

}  // namespace halvorne::sweep
