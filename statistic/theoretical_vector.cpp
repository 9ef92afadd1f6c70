// The theoretical-vector statistic.
#include "statistic/theoretical_vector.h"

#include "numerics/gamma.h"
#include "numerics/kernel_threads.h"
#include "numerics/step_chains.h"
#include "platform/extended/extended.h"
#include "report/report.h"

namespace halvorne {
namespace {

// u[i..i+W-1] and v[i..i+W-1] of u = b'Sinv and v = b'S: each sum runs down
// its column (row index j) in increasing order, the 2W sums advancing
// together along rows j of both matrices.
template <int W>
void row_products_run(const vector& b, const matrix& S, const matrix& Sinv, int p, int start,
                      const vector& u, const vector& v) {
  float u_sums[W], v_sums[W];
  for (int c = 0; c < W; ++c) u_sums[c] = v_sums[c] = 0.0f;
  int offset = start - S.first_column();
  int inverse_offset = start - Sinv.first_column();
  for (int j = 1; j <= p; ++j) {
    extended shared = widen(b[j]);
    const float* inverse_row = Sinv.row_start(j) + inverse_offset;
    const float* row = S.row_start(j) + offset;
#pragma GCC unroll 16
    for (int c = 0; c < W; ++c) {
      store_float_into(u_sums[c],
                       shared * widen(inverse_row[c]) + widen(u_sums[c]));
      store_float_into(v_sums[c], shared * widen(row[c]) + widen(v_sums[c]));
    }
  }
  for (int c = 0; c < W; ++c) {
    u[start + c] = u_sums[c];
    v[start + c] = v_sums[c];
  }
}

}  // namespace

void theoretical_row_products(const vector& b, const matrix& S, const matrix& Sinv, int p,
                              const vector& u, const vector& v) {
  theoretical_row_products(b, S, Sinv, p, u, v, kernel_threads(2.0 * p * p));
}

void theoretical_row_products(const vector& b, const matrix& S, const matrix& Sinv, int p,
                              const vector& u, const vector& v, int threads) {
  int runs = chains::run_count(1, p);
  parallel_for(runs, threads_for(threads, runs), [&](int index, int) {
    chains::for_run(index, 1, p, [&]<int W>(int start) {
      row_products_run<W>(b, S, Sinv, p, start, u, v);
    });
  });
}

namespace {

// The point x = chi-square / 2 at which the probability is taken. When b
// is an exact unit eigenvector of S with eigenvalue lambda the statistic is
// zero in exact arithmetic, and rounding can leave it a little below zero:
// the bracket lambda b'Sinv b + b'Sb / lambda - 2 a few units of the last
// place of single precision below zero, which N - 1 then multiplies. A
// bracket within 1e-4 of zero, a chi-square above -1e-4 (N - 1), is taken at
// x = 0, where the fit is perfect, instead of being refused as a negative
// argument; for N - 1 below 5, a chi-square above -0.0005 (one that the
// chi-square line prints as "-0.000"). Any more negative value (a negative
// lambda, N < 2, a b far from unit length) is passed on as it is, and
// refused there.
double probability_point(float chi_square, int N) {
  constexpr double PRINTS_AS_ZERO = 0.0005;
  constexpr double BRACKET_NOISE = 1e-4;
  double widened = static_cast<double>(chi_square);
  if (N > 1 && widened < 0.0) {
    extended noise = widen(BRACKET_NOISE) * widen(N - 1);
    extended window = noise > widen(PRINTS_AS_ZERO) ? noise : widen(PRINTS_AS_ZERO);
    if (widen(chi_square) > -window) return 0.0;
  }
  return widened / 2.0;
}

}  // namespace

void theoretical_vector_test(report_stream& out, float lambda, const vector& b,
                             const matrix& S, const matrix& Sinv, int p, int N,
                             test_observer* observer) {
  vector u(1, p);
  vector v(1, p);
  theoretical_row_products(b, S, Sinv, p, u, v);
  float q1 = 0.0f, q2 = 0.0f;
  for (int i = 1; i <= p; ++i) {
    q1 = store_float(widen(u[i]) * widen(b[i]) + widen(q1));
    q2 = store_float(widen(v[i]) * widen(b[i]) + widen(q2));
  }
  q1 = store_float(widen(q1) * widen(lambda));
  // Multiplied by the reciprocal, formed in extended precision; lambda = 0
  // traps here as a division by zero.
  q2 = store_float(widen(q2) * (widen(1) / widen(lambda)));
  int n_minus_1 = N - 1;
  float chi_square = store_float(((widen(q1) + widen(q2)) - widen(2)) *
                                 widen(n_minus_1));
  write_chi_square_line(out, chi_square);
  if (observer != nullptr) observer->chi_square_stored(chi_square);
  float df = static_cast<float>(p - 1);
  float prob =
      store_float(widen(gammp(static_cast<double>(df) / 2.0, probability_point(chi_square, N))));
  write_probability_line(out, prob, p - 1);
  if (observer != nullptr) observer->probability_stored(prob);
}

}  // namespace halvorne
