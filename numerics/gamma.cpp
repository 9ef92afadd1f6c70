// Incomplete gamma function: front routine, series, continued fraction,
// log-gamma.
#include "numerics/gamma.h"

#include <cmath>

#include "numerics/exp_log.h"
#include "numerics/fatal.h"
#include "platform/extended/extended.h"

namespace halvorne {
namespace {

// Evaluates the tail of the incomplete gamma function in single precision. gammp rounds its
// arguments and picks the series or the continued fraction. Each of those takes ln Gamma(a) from
// log_gamma, iterates to a relative tolerance and multiplies by prefactor at the end. Operations
// are formed in extended precision and stored at fixed points, so merging or splitting the stores
// can change the result's bits.
constexpr double LANCZOS[6] = {76.18009173,  -86.50532033,   24.01409822,
                               -1.231739516, 0.120858003e-2, -0.536382e-5};
constexpr double LANCZOS_BASE_SHIFT = 5.5;
constexpr double LANCZOS_POWER_SHIFT = 0.5;
constexpr double SQRT_TWO_PI = 2.50662827465;

// e^E with E = (a ln x - x) - lng, E handed to the exponential in double.
// The exponential and logarithm are correctly rounded, so their bits do not
// depend on the machine or its C library.
double prefactor(float a, float x, float lng) {
  // Needs x > 0, since the logarithm of zero is -inf; the series returns at x = 0 before coming
  // here.
  extended exponent =
      (widen(a) * widen(correctly_rounded_log(static_cast<double>(x))) + widen(-x)) - widen(lng);
  return correctly_rounded_exp(store_double(exponent));
}

}  // namespace

extended log_gamma(double z) {
  float zs = store_float(widen(z));
  double y = store_double(widen(zs) - widen(1));
  double t = store_double(widen(y) + widen(LANCZOS_BASE_SHIFT));
  // t becomes the amount subtracted at the end. For z = 1, y is 0 and t goes from 5.5 to 5.5 - 0.5
  // ln 5.5 = 4.648; s reaches about 41.62, and ln(2.5066 * 41.62) cancels t, giving ln Gamma(1) =
  // 0.
  t = store_double(widen(t) - (widen(y) + widen(LANCZOS_POWER_SHIFT)) * widen(correctly_rounded_log(t)));
  double s = 1.0;
  for (double c : LANCZOS) {
    y = store_double(widen(y) + widen(1));
    s = store_double(widen(c) / widen(y) + widen(s));
  }
  return widen(correctly_rounded_log(store_double(widen(SQRT_TWO_PI) * widen(s)))) - widen(t);
}

gamma_evaluation series_evaluation(double a_in, double x_in) {
  gamma_evaluation result;
  float a = store_float(widen(a_in));
  float x = store_float(widen(x_in));
  result.lng = store_float(log_gamma(a));
  // lng is already set here, so a caller gets it for x = 0 too.
  if (x <= 0.0f) {
    if (x < 0.0f) numerics_fatal("x less than 0 in routine GSER");
    result.converged = true;
    return result;
  }
  // The sum is 1/a + x/(a(a+1)) + ..., each term the last times x/(a+n). For a = 1, x = 1 it tends
  // to e - 1, and the prefactor 1/e makes it 0.632.
  float ak = a;
  extended first = widen(1) / widen(a);
  float term = store_float(first);
  float sum = store_float(first);
  for (int n = 1; n <= ITMAX; ++n) {
    ak = store_float(widen(ak) + widen(1));
    term = store_float(widen(term) * (widen(x) / widen(ak)));
    sum = store_float(widen(sum) + widen(term));
    if (widen(std::fabs(static_cast<double>(term))) <
        widen(std::fabs(static_cast<double>(sum))) * widen(GAMMA_TOLERANCE)) {
      result.value = store_float(widen(sum) * widen(prefactor(a, x, result.lng)));
      result.terms = n;
      result.converged = true;
      return result;
    }
  }
  result.terms = ITMAX;
  return result;
}

void gser(float& value, double a, double x, float& lng) {
  gamma_evaluation result = series_evaluation(a, x);
  // Stored before the convergence test, so lng is set even when the fatal ending unwinds to
  // run_protected.
  lng = result.lng;
  if (!result.converged) numerics_fatal("a too large, ITMAX too small in routine GSER");
  value = result.value;
}

gamma_evaluation continued_fraction_evaluation(double a_in, double x_in) {
  gamma_evaluation result;
  float a = store_float(widen(a_in));
  float x = store_float(widen(x_in));
  float prev = 0.0f, scale = 1.0f;
  float num_old = 0.0f, num_new = 1.0f;
  float den_old = 1.0f;
  result.lng = store_float(log_gamma(a));
  float den_new = x;
  for (int n = 1; n <= ITMAX; ++n) {
    float k = static_cast<float>(n);
    float t = store_float(widen(k) - widen(a));
    // Each pass takes two steps of the recurrence, with coefficients n - a and then n. The old
    // pair must be updated first, as the new pair is built from it. For a = 1, x = 2 the first
    // pass gives 3/6 = 0.5, and the second gives 0.5 again and converges.
    den_old = store_float((widen(den_new) + widen(den_old) * widen(t)) * widen(scale));
    num_old = store_float((widen(num_new) + widen(num_old) * widen(t)) * widen(scale));
    // Carries the scale to the new pair, which is still unscaled from the previous pass.
    float w = store_float(widen(k) * widen(scale));
    den_new = store_float(widen(x) * widen(den_old) +
                          widen(w) * widen(den_new));
    num_new = store_float(widen(x) * widen(num_old) +
                          widen(w) * widen(num_new));
    // With a zero denominator there is no ratio to test, so the previous scale and prev are kept
    // for the next pass.
    if (den_new != 0.0f) {
      scale = store_float(widen(1) / widen(den_new));
      float g = store_float(widen(num_new) * widen(scale));
      double change = store_double((widen(g) - widen(prev)) / widen(g));
      if (std::fabs(change) < GAMMA_TOLERANCE) {
        result.value = store_float(widen(prefactor(a, x, result.lng)) * widen(g));
        result.terms = n;
        result.converged = true;
        return result;
      }
      prev = g;
    }
  }
  result.terms = ITMAX;
  return result;
}

void gcf(float& value, double a, double x, float& lng) {
  gamma_evaluation result = continued_fraction_evaluation(a, x);
  lng = result.lng;
  if (!result.converged) numerics_fatal("a too large, ITMAX too small in routine GCF");
  value = result.value;
}

double gammp(double a_in, double x_in) {
  float a = store_float(widen(a_in));
  float x = store_float(widen(x_in));
  // Written as negated comparisons so that a NaN argument is rejected too.
  if (!(x >= 0.0f) || !(a > 0.0f)) numerics_fatal("Invalid arguments in routine GAMMP");
  float value = 0.0f, lng = 0.0f;
  if (widen(x) < widen(a) + widen(1)) {
    gser(value, a, x, lng);
    // The series gives the lower tail; the test reports the upper one.
    return store_float(widen(1) - widen(value));
  }
  gcf(value, a, x, lng);
  return value;
}

}  // namespace halvorne
