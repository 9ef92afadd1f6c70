// The analysis as the fastest float64 program for it on this machine would
// do it: LAPACK's dgetrf and dgetri and BLAS's dgemm (OpenBLAS from the
// system, with its own threads), the statistic and its upper-tail
// probability in double precision, and nothing printed but the result. A
// peer for the benchmarks only: nothing here is exact in the program's
// sense.
//
// usage: lapack_peer JOB_FILE
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* pivots, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* pivots, double* work,
             const int* lwork, int* info);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b,
            const int* ldb, const double* beta, double* c, const int* ldc);
}

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "lapack_peer: %s\n", what);
  std::exit(2);
}

std::string whole_file(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) fail(std::strerror(errno));
  std::string text;
  char chunk[1 << 16];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, got);
  std::fclose(in);
  return text;
}

// The numbers after the title line, in order.
struct number_reader {
  const char* at;
  const char* end;
  double next() {
    while (at < end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t')) ++at;
    double value = 0;
    auto result = std::from_chars(at, end, value);
    if (result.ec != std::errc()) fail("the job holds something that is not a number");
    at = result.ptr;
    return value;
  }
};

// The regularised upper incomplete gamma function Q(a, x): by the power
// series of P(a, x) below x = a + 1, by the continued fraction of Q above.
double upper_gamma_tail(double a, double x) {
  if (x <= 0) return 1.0;
  double log_prefactor = a * std::log(x) - x - std::lgamma(a);
  if (x < a + 1) {
    double term = 1.0 / a, sum = term;
    for (int k = 1; k < 100000 && std::fabs(term) > std::fabs(sum) * 1e-16; ++k) {
      term *= x / (a + k);
      sum += term;
    }
    return 1.0 - sum * std::exp(log_prefactor);
  }
  // Modified Lentz evaluation of 1 / (x + 1 - a - 1(1 - a) / (x + 3 - a - ...)).
  const double tiny = 1e-300;
  double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
  for (int k = 1; k < 100000; ++k) {
    double an = -k * (k - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    double step = d * c;
    h *= step;
    if (std::fabs(step - 1) < 1e-16) break;
  }
  return std::exp(log_prefactor) * h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) fail("usage: lapack_peer JOB_FILE");
  std::string text = whole_file(argv[1]);
  std::size_t title_end = text.find('\n');
  if (title_end == std::string::npos) fail("no title line");
  number_reader in{text.data() + title_end + 1, text.data() + text.size()};
  int p = static_cast<int>(in.next());
  int n = static_cast<int>(in.next());
  double lambda = in.next();
  std::vector<double> b(p), S(static_cast<std::size_t>(p) * p);
  for (double& x : b) x = in.next();
  for (int i = 0; i < p; ++i)
    for (int j = 0; j <= i; ++j) S[static_cast<std::size_t>(i) * p + j] = S[static_cast<std::size_t>(j) * p + i] = in.next();

  std::vector<double> inverse = S;
  std::vector<int> pivots(p);
  int info = 0, lwork = -1;
  dgetrf_(&p, &p, inverse.data(), &p, pivots.data(), &info);
  double best_work = 0;
  dgetri_(&p, inverse.data(), &p, pivots.data(), &best_work, &lwork, &info);
  lwork = static_cast<int>(best_work);
  std::vector<double> work(static_cast<std::size_t>(lwork > 1 ? lwork : 1));
  dgetri_(&p, inverse.data(), &p, pivots.data(), work.data(), &lwork, &info);
  std::vector<double> check(static_cast<std::size_t>(p) * p);
  const double one = 1, zero = 0;
  dgemm_("N", "N", &p, &p, &p, &one, S.data(), &p, inverse.data(), &p, &zero, check.data(), &p);

  double q1 = 0, q2 = 0;
  for (int i = 0; i < p; ++i) {
    double u = 0, v = 0;
    for (int j = 0; j < p; ++j) {
      u += b[j] * inverse[static_cast<std::size_t>(i) * p + j];
      v += b[j] * S[static_cast<std::size_t>(i) * p + j];
    }
    q1 += u * b[i];
    q2 += v * b[i];
  }
  double chi_square = (n - 1) * (lambda * q1 + q2 / lambda - 2);
  double trace = 0;
  for (int i = 0; i < p; ++i) trace += check[static_cast<std::size_t>(i) * p + i];
  std::printf("Chi-square value = %7.3f, p = %10.9f, %d Degrees of Freedom (check trace %.3f)\n",
              chi_square, upper_gamma_tail((p - 1) / 2.0, chi_square / 2), p - 1, trace);
  return 0;
}
