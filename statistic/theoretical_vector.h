// The chi-square test of a theoretical eigenvector.
#pragma once

#include "numerics/arrays.h"

namespace halvorne {

class report_stream;

// Told each figure of the test as soon as it is stored and before anything
// that could end the program follows it: the chi-square before the
// probability is asked for, so that a failing gammp still leaves it known.
class test_observer {
 public:
  virtual ~test_observer() = default;
  virtual void chi_square_stored(float /*chi_square*/) {}
  virtual void probability_stored(float /*probability*/) {}
};

// chi-square = (N - 1) (lambda b'S^-1 b + b'S b / lambda - 2) with p - 1
// degrees of freedom. Writes the chi-square line to out, then asks gammp for
// the upper-tail probability and writes the probability line after it. b is
// used as given (not normalised); nothing checks that it has unit length or
// that lambda belongs to it.
//
// Ends the program through numerics_fatal when a work vector cannot be
// obtained or gammp refuses (p = 1, a negative chi-square) or does not
// converge, and through the division-by-zero trap when lambda is 0. The
// observer, when given, is told the chi-square and the probability.
void theoretical_vector_test(report_stream& out, float lambda, const vector& b,
                             const matrix& S, const matrix& Sinv, int p, int N,
                             test_observer* observer = nullptr);

// The first step of the test: u[1..p] = b'Sinv and v[1..p] = b'S, each
// element a running sum down its column (j = 1..p), rounded on every step.
// Reads b, S and Sinv; writes u and v. The sums are shared among threads
// (one per STEPS_PER_THREAD steps, at most available_threads(), or the
// number given), each computed whole by one thread.
void theoretical_row_products(const vector& b, const matrix& S, const matrix& Sinv, int p,
                              const vector& u, const vector& v);
void theoretical_row_products(const vector& b, const matrix& S, const matrix& Sinv, int p,
                              const vector& u, const vector& v, int threads);

}  // namespace halvorne
