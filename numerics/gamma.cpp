// Incomplete gamma function: front routine, series, continued fraction,
// log-gamma.
#include "numerics/gamma.h"

#include <cmath>

#include "numerics/fatal.h"
#include "platform/fp_env.h"

namespace halvorne {
namespace {

using ld = long double;

constexpr double LANCZOS[6] = {76.18009173,  -86.50532033,   24.01409822,
                               -1.231739516, 0.120858003e-2, -0.536382e-5};
constexpr double LANCZOS_BASE_SHIFT = 5.5;
constexpr double LANCZOS_POWER_SHIFT = 0.5;
constexpr double SQRT_TWO_PI = 2.50662827465;

// e^E with E = (a ln x - x) - lng, E handed to the exponential in double.
double prefactor(float a, float x, float lng) {
  ld exponent = (static_cast<ld>(a) * static_cast<ld>(std::log(static_cast<double>(x))) +
                 static_cast<ld>(-x)) -
                static_cast<ld>(lng);
  return std::exp(store_double(exponent));
}

}  // namespace

long double log_gamma(double z) {
  float zs = store_float(z);
  double y = store_double(static_cast<ld>(zs) - 1.0L);
  double t = store_double(static_cast<ld>(y) + LANCZOS_BASE_SHIFT);
  t = store_double(static_cast<ld>(t) -
                   (static_cast<ld>(y) + LANCZOS_POWER_SHIFT) * static_cast<ld>(std::log(t)));
  double s = 1.0;
  for (double c : LANCZOS) {
    y = store_double(static_cast<ld>(y) + 1.0L);
    s = store_double(static_cast<ld>(c) / static_cast<ld>(y) + static_cast<ld>(s));
  }
  return static_cast<ld>(std::log(store_double(static_cast<ld>(SQRT_TWO_PI) * s))) -
         static_cast<ld>(t);
}

void gser(float& value, double a_in, double x_in, float& lng) {
  float a = store_float(a_in);
  float x = store_float(x_in);
  lng = store_float(log_gamma(a));
  if (x <= 0.0f) {
    if (x < 0.0f) numerics_fatal("x less than 0 in routine GSER");
    value = 0.0f;
    return;
  }
  float ak = a;
  ld first = 1.0L / static_cast<ld>(a);
  float term = store_float(first);
  float sum = store_float(first);
  for (int n = 1; n <= ITMAX; ++n) {
    ak = store_float(static_cast<ld>(ak) + 1.0L);
    term = store_float(static_cast<ld>(term) * (static_cast<ld>(x) / static_cast<ld>(ak)));
    sum = store_float(static_cast<ld>(sum) + static_cast<ld>(term));
    if (static_cast<ld>(std::fabs(static_cast<double>(term))) <
        static_cast<ld>(std::fabs(static_cast<double>(sum))) * static_cast<ld>(GAMMA_TOLERANCE)) {
      value = store_float(static_cast<ld>(sum) * static_cast<ld>(prefactor(a, x, lng)));
      return;
    }
  }
  numerics_fatal("a too large, ITMAX too small in routine GSER");
}

void gcf(float& value, double a_in, double x_in, float& lng) {
  float a = store_float(a_in);
  float x = store_float(x_in);
  float prev = 0.0f, scale = 1.0f;
  float num_old = 0.0f, num_new = 1.0f;
  float den_old = 1.0f;
  lng = store_float(log_gamma(a));
  float den_new = x;
  for (int n = 1; n <= ITMAX; ++n) {
    float k = static_cast<float>(n);
    float t = store_float(static_cast<ld>(k) - static_cast<ld>(a));
    den_old = store_float((static_cast<ld>(den_new) + static_cast<ld>(den_old) * t) * scale);
    num_old = store_float((static_cast<ld>(num_new) + static_cast<ld>(num_old) * t) * scale);
    float w = store_float(static_cast<ld>(k) * static_cast<ld>(scale));
    den_new = store_float(static_cast<ld>(x) * static_cast<ld>(den_old) +
                          static_cast<ld>(w) * static_cast<ld>(den_new));
    num_new = store_float(static_cast<ld>(x) * static_cast<ld>(num_old) +
                          static_cast<ld>(w) * static_cast<ld>(num_new));
    if (den_new != 0.0f) {
      scale = store_float(1.0L / static_cast<ld>(den_new));
      float g = store_float(static_cast<ld>(num_new) * static_cast<ld>(scale));
      double change = store_double((static_cast<ld>(g) - static_cast<ld>(prev)) / static_cast<ld>(g));
      if (std::fabs(change) < GAMMA_TOLERANCE) {
        value = store_float(static_cast<ld>(prefactor(a, x, lng)) * static_cast<ld>(g));
        return;
      }
      prev = g;
    }
  }
  numerics_fatal("a too large, ITMAX too small in routine GCF");
}

double gammp(double a_in, double x_in) {
  float a = store_float(a_in);
  float x = store_float(x_in);
  if (!(x >= 0.0f) || !(a > 0.0f)) numerics_fatal("Invalid arguments in routine GAMMP");
  float value = 0.0f, lng = 0.0f;
  if (static_cast<ld>(x) < static_cast<ld>(a) + 1.0L) {
    gser(value, a, x, lng);
    // The series gives the lower tail; the test reports the upper one.
    return store_float(1.0L - static_cast<ld>(value));
  }
  gcf(value, a, x, lng);
  return value;
}

}  // namespace halvorne
