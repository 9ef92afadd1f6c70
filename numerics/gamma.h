// The regularised incomplete gamma function and the logarithm of the gamma
// function, in the single and double precision their callers store.
#pragma once

#include "platform/extended.h"

namespace halvorne {

// Largest number of series terms after the first, and of continued-fraction
// steps.
inline constexpr int ITMAX = 100;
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

// ln Gamma(z) for z > 0 (z rounded to single precision first) by the Lanczos
// series with gamma = 5 and six coefficients, no reflection; accurate to
// about ten decimals. Returned in extended precision.
extended log_gamma(double z);

}  // namespace halvorne
