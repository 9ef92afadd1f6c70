// The regularised incomplete gamma function and the logarithm of the gamma
// function, in the single and double precision their callers store.
#pragma once

#include "platform/extended/extended.h"

namespace halvorne {

// Largest number of series terms after the first, and of continued-fraction
// steps. The series stops at the first term below GAMMA_TOLERANCE times the
// sum. Its terms shrink by x / (a + n), so after n of them by about
// e^(-n^2 / 2a) when x is near a (slowest just below x = a + 1, where the
// continued fraction takes over), while the sum grows to about
// sqrt(pi a / 2) times the first term: it needs about
// sqrt(2a (ln(1 / GAMMA_TOLERANCE) - ln(pi a / 2) / 2)) terms, 574 for the
// largest a of a job (16383.5, 32767 variables). The continued fraction
// converges faster (at most 151 steps over the a of a job, about
// 5.3 a^(1/3)). Both counts are taken over every a of a job by the unit
// tests and by make gamma-terms-check; the bound leaves room over them.
inline constexpr int ITMAX = 1000;
// Relative tolerance of both convergence tests.
inline constexpr double GAMMA_TOLERANCE = 3.0e-7;

// Upper tail Q(a, x) = 1 - P(a, x), for a > 0 and x >= 0: the probability
// that a chi-square with 2a degrees of freedom is at least 2x. a and x are
// rounded to single precision on entry; the result holds a single-precision
// value. Below x = a + 1 it is 1 - (series), formed in extended precision
// and rounded once; from a + 1 on, the continued fraction. Invalid
// arguments end the program with "Invalid arguments in routine GAMMP";
// non-convergence with the message of the method used.
double gammp(double a, double x);

// P(a, x) by its series; lng receives ln Gamma(a) on every return. x < 0 ends
// the program ("x less than 0 in routine GSER"), as does a series that has
// not converged after ITMAX terms ("a too large, ITMAX too small in routine
// GSER"). x = 0 gives exactly 0.
void gser(float& value, double a, double x, float& lng);

// Q(a, x) by its continued fraction, renormalised at every step; lng as for
// gser. Ends the program with "a too large, ITMAX too small in routine GCF"
// after ITMAX steps without convergence. Meant for x >= a + 1.
void gcf(float& value, double a, double x, float& lng);

// One evaluation by the series or the continued fraction: its value and
// ln Gamma(a) as gser and gcf store them, and how many series terms after
// the first, or continued-fraction steps, it took to meet the tolerance
// (0 for the series at x = 0). When ITMAX of them did not meet it,
// converged is false, terms is ITMAX and value is left 0.
struct gamma_evaluation {
  float value = 0.0f;
  float lng = 0.0f;
  int terms = 0;
  bool converged = false;
};

// The series of gser, without its ending on non-convergence: gser is this
// and that ending. x < 0 ends the program as in gser.
gamma_evaluation series_evaluation(double a, double x);

// The continued fraction of gcf, without its ending on non-convergence.
gamma_evaluation continued_fraction_evaluation(double a, double x);

// ln Gamma(z) for z > 0 (z rounded to single precision first) by the Lanczos
// series with gamma = 5 and six coefficients, no reflection; accurate to
// about ten decimals. Returned in extended precision.
extended log_gamma(double z);

}  // namespace halvorne
