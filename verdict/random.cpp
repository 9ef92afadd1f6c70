// The per-replicate random stream and its variates; every operation is one
// that rounds the same on every machine.
#include "verdict/random.h"

#include <cmath>

#include "numerics/exp_log.h"

namespace halvorne::verdict {
namespace {

// An odd step, so the state passes through all 2^64 values before it repeats.
constexpr std::uint64_t GOLDEN_GAMMA = 0x9E3779B97F4A7C15ULL;
constexpr double TWO_TO_MINUS_53 = 1.0 / 9007199254740992.0;

}  // namespace

// Each step can be undone, so different inputs give different outputs.
std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Mixing between the additions keeps analysis 1, replicate 0 apart from analysis 0, replicate 1,
// which a plain sum would merge.
stream::stream(std::uint64_t seed, std::uint64_t analysis, std::uint64_t replicate)
    : state_(mix64(mix64(mix64(seed) + analysis) + replicate)) {}

std::uint64_t stream::next() {
  state_ += GOLDEN_GAMMA;
  return mix64(state_);
}

double stream::uniform() {
  // The added half keeps the result above 0, at least 2^-54, so the logarithm in gamma stays
  // finite.
  return (static_cast<double>(next() >> 11) + 0.5) * TWO_TO_MINUS_53;
}

double stream::normal() {
  // Normals come in pairs; the second waits here, even across calls of uniform.
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  double u, v, s;
  do {
    u = 2.0 * uniform() - 1.0;
    v = 2.0 * uniform() - 1.0;
    s = u * u + v * v;
  } while (s >= 1.0);
  // s > 0: uniform() is never exactly 1/2, so u and v are never both 0.
  double factor = std::sqrt(-2.0 * correctly_rounded_log(s) / s);
  spare_ = v * factor;
  has_spare_ = true;
  return u * factor;
}

double stream::gamma(double a) {
  // Needs a above 1/3; chi_square passes at least 1.
  const double d = a - 1.0 / 3.0;
  const double c = 1.0 / std::sqrt(9.0 * d);
  for (;;) {
    double x, v;
    do {
      x = normal();
      v = 1.0 + c * x;
    } while (v <= 0.0);
    v = v * v * v;
    double u = uniform();
    double x2 = x * x;
    // A cheap acceptance that mostly spares the two logarithms of the exact test below.
    if (u < 1.0 - 0.0331 * (x2 * x2)) return d * v;
    if (correctly_rounded_log(u) < 0.5 * x2 + d * (1.0 - v + correctly_rounded_log(v))) return d * v;
  }
}

double stream::chi_square(int df) {
  // One degree of freedom would give a = 0.5, below the range of gamma's method.
  if (df == 1) {
    double z = normal();
    return z * z;
  }
  return 2.0 * gamma(0.5 * static_cast<double>(df));
}

}  // namespace halvorne::verdict
