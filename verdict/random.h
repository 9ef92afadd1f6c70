// Random numbers that are the same to the bit on every machine, compiler,
// library version and thread count: a counter-based SplitMix64 stream per
// replicate, and uniform, normal and gamma variates of our own that use
// only + - * / sqrt (correctly rounded) and the correctly rounded exp and
// log of numerics/exp_log.h.
#pragma once

#include <cstdint>

namespace halvorne::verdict {

// The finaliser of SplitMix64: z ^= z >> 30; z *= 0xBF58476D1CE4E5B9;
// z ^= z >> 27; z *= 0x94D049BB133111EB; z ^= z >> 31.
std::uint64_t mix64(std::uint64_t z);

// The stream of one replicate. Its state starts at
// mix64(mix64(mix64(seed) + analysis) + replicate) (analysis 0 for an
// ungrouped sample and for the pooled matrix, 1 + g for group g); each draw
// adds 0x9E3779B97F4A7C15 to the state and returns mix64(state).
class stream {
 public:
  stream(std::uint64_t seed, std::uint64_t analysis, std::uint64_t replicate);

  std::uint64_t next();
  // (next() >> 11 + 0.5) / 2^53: strictly between 0 and 1.
  double uniform();
  // Marsaglia's polar method: u = 2 uniform() - 1, v = 2 uniform() - 1,
  // s = u^2 + v^2, again while s >= 1; then f = sqrt(-2 log(s) / s) and
  // u f is returned, v f kept for the next call.
  double normal();
  // Gamma with shape a >= 1 and scale 1: Marsaglia and Tsang's method,
  // d = a - 1/3, c = 1 / sqrt(9 d); x = normal(), v = (1 + c x)^3, again
  // while v <= 0; u = uniform(); accept d v when u < 1 - 0.0331 x^4 or
  // log(u) < x^2 / 2 + d (1 - v + log(v)); else start again.
  double gamma(double a);
  // Chi-square with df >= 1 degrees of freedom: normal()^2 for df = 1,
  // 2 gamma(df / 2) otherwise.
  double chi_square(int df);

 private:
  std::uint64_t state_;
  bool has_spare_ = false;
  double spare_ = 0.0;
};

}  // namespace halvorne::verdict
