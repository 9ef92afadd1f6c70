// The theoretical-vector statistic.
#include "statistic/theoretical_vector.h"

#include "numerics/gamma.h"
#include "platform/fp_env.h"
#include "report/report.h"

namespace halvorne {
namespace {

using ld = long double;

// u = b'Sinv and v = b'S, the two accumulations advancing together down
// column i.
void row_products(const vector& b, const matrix& S, const matrix& Sinv, int p,
                  const vector& u, const vector& v) {
  for (int i = 1; i <= p; ++i) {
    u[i] = 0.0f;
    v[i] = 0.0f;
    for (int j = 1; j <= p; ++j) {
      u[i] = store_float(static_cast<ld>(b[j]) * static_cast<ld>(Sinv[j][i]) + static_cast<ld>(u[i]));
      v[i] = store_float(static_cast<ld>(b[j]) * static_cast<ld>(S[j][i]) + static_cast<ld>(v[i]));
    }
  }
}

}  // namespace

void theoretical_vector_test(report_stream& out, float lambda, const vector& b,
                             const matrix& S, const matrix& Sinv, int p, int N) {
  vector u(1, p);
  vector v(1, p);
  row_products(b, S, Sinv, p, u, v);
  float q1 = 0.0f, q2 = 0.0f;
  for (int i = 1; i <= p; ++i) {
    q1 = store_float(static_cast<ld>(u[i]) * static_cast<ld>(b[i]) + static_cast<ld>(q1));
    q2 = store_float(static_cast<ld>(v[i]) * static_cast<ld>(b[i]) + static_cast<ld>(q2));
  }
  q1 = store_float(static_cast<ld>(q1) * static_cast<ld>(lambda));
  // Multiplied by the reciprocal, formed in extended precision; lambda = 0
  // traps here as a division by zero.
  q2 = store_float(static_cast<ld>(q2) * (1.0L / static_cast<ld>(lambda)));
  int n_minus_1 = N - 1;
  float chi_square = store_float(((static_cast<ld>(q1) + static_cast<ld>(q2)) - 2.0L) *
                                 static_cast<ld>(n_minus_1));
  write_chi_square_line(out, chi_square);
  float df = static_cast<float>(p - 1);
  float prob = store_float(gammp(static_cast<double>(df) / 2.0, static_cast<double>(chi_square) / 2.0));
  write_probability_line(out, prob, p - 1);
  release_vector(u, 1, p);
  release_vector(v, 1, p);
}

}  // namespace halvorne
