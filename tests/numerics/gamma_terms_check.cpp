// How many terms the series and how many steps the continued fraction of
// the incomplete gamma function take, over every a a job can give
// (a = (p - 1) / 2 for p = 2..32767 variables, and one more, a = 16383.5)
// and x across the range the
// statistic reaches: the series on [0, a + 1), the continued fraction from
// a + 1 up to 1e19 (above about 1.8e19 its first step overflows single
// precision). For each a, x runs over the 256 floats on either side of
// a + 1, where both methods are slowest, a grid of 255 points below a + 1,
// a grid of 256 points from a + 1 to 5(a + 1), powers of two times a + 1 up
// to 1e19, and tiny x (the smallest subnormal, FLT_MIN, 1e-20, 1e-3).
//
// usage: gamma_terms_check
// Prints, per range of a, the most terms and steps taken and where; then
// the most over all, the bound ITMAX, and how often the most for an a lay
// away from a + 1; then, for the continued fraction at the largest a, how
// often its convergence test would pass step by step if it ran on (see
// run_on). Exits with status 1 when any evaluation did not converge within
// ITMAX, or converged only at the ITMAX-th term, else 0.
#include <algorithm>
#include <iterator>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "numerics/gamma.h"
#include "platform/extended/extended.h"
#include "platform/extended/fp_env.h"
#include "tests/support/on_every_thread.h"

namespace halvorne {
namespace {

constexpr int LARGEST_P = 32768;  // one beyond the most variables of a job
constexpr int NEAR_FLOATS = 256;
constexpr int GRID_POINTS = 256;
constexpr double LARGEST_CONTINUED_FRACTION_X = 1e19;
constexpr int RANGE_OF_A = 1024;  // a per line of the table

// The most terms of one method, and where.
struct most {
  int terms = -1;
  double a = 0, x = 0;

  void take(int t, double at_a, double at_x) {
    if (t > terms) {
      terms = t;
      a = at_a;
      x = at_x;
    }
  }
  void merge(const most& other) {
    if (other.terms > terms || (other.terms == terms && other.a < a)) *this = other;
  }
};

struct range_result {
  most series, continued_fraction;
};

struct sweep_result {
  std::vector<range_result> ranges = std::vector<range_result>(LARGEST_P / (2 * RANGE_OF_A) + 1);
  std::uint64_t evaluations = 0, failures = 0;
  // a whose largest count came from x away from a + 1, per method
  std::uint64_t series_far = 0, continued_fraction_far = 0;
  std::vector<most> failed;

  void merge(const sweep_result& other) {
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      ranges[i].series.merge(other.ranges[i].series);
      ranges[i].continued_fraction.merge(other.ranges[i].continued_fraction);
    }
    evaluations += other.evaluations;
    failures += other.failures;
    series_far += other.series_far;
    continued_fraction_far += other.continued_fraction_far;
    failed.insert(failed.end(), other.failed.begin(), other.failed.end());
  }
};

enum class method { series, continued_fraction };

// One evaluation, counted; a failure when it did not converge before the
// bound.
int evaluate(method by, double a, float x, sweep_result& result) {
  gamma_evaluation e = by == method::series ? series_evaluation(a, x)
                                            : continued_fraction_evaluation(a, x);
  ++result.evaluations;
  if (!e.converged || e.terms >= ITMAX) {
    ++result.failures;
    if (result.failed.size() < 20) result.failed.push_back({e.terms, a, x});
  }
  return e.terms;
}

void sweep_one_a(int p, sweep_result& result) {
  float df = static_cast<float>(p - 1);
  double a = static_cast<double>(df) / 2.0;
  float a_plus_1 = static_cast<float>(a + 1);  // exact for every a of a job
  range_result& range = result.ranges[static_cast<std::size_t>(a) / RANGE_OF_A];

  // Series, near a + 1 and then away from it.
  most near, far;
  float x = a_plus_1;
  for (int i = 0; i < NEAR_FLOATS; ++i) {
    x = std::nextafter(x, 0.0f);
    near.take(evaluate(method::series, a, x, result), a, x);
  }
  for (int k = 1; k < GRID_POINTS; ++k) {
    float grid = static_cast<float>(static_cast<double>(a_plus_1) * k / GRID_POINTS);
    far.take(evaluate(method::series, a, grid, result), a, grid);
  }
  for (float tiny : {std::nextafter(0.0f, 1.0f), FLT_MIN, 1e-20f, 1e-3f, 0.0f})
    if (tiny < a_plus_1) far.take(evaluate(method::series, a, tiny, result), a, tiny);
  if (far.terms > near.terms) ++result.series_far;
  range.series.merge(near);
  range.series.merge(far);

  // Continued fraction, from a + 1 up.
  near = most();
  far = most();
  x = a_plus_1;
  for (int i = 0; i < NEAR_FLOATS; ++i, x = std::nextafter(x, FLT_MAX))
    near.take(evaluate(method::continued_fraction, a, x, result), a, x);
  for (int k = 1; k <= GRID_POINTS; ++k) {
    float grid = static_cast<float>(static_cast<double>(a_plus_1) * (1.0 + 4.0 * k / GRID_POINTS));
    far.take(evaluate(method::continued_fraction, a, grid, result), a, grid);
  }
  for (double big = 8.0 * a_plus_1; big <= LARGEST_CONTINUED_FRACTION_X; big *= 2.0) {
    float grid = static_cast<float>(big);
    far.take(evaluate(method::continued_fraction, a, grid, result), a, grid);
  }
  if (far.terms > near.terms) ++result.continued_fraction_far;
  range.continued_fraction.merge(near);
  range.continued_fraction.merge(far);
}

// The recurrence of continued_fraction_evaluation, step for step, but run
// on for a fixed number of steps: how often, per window of steps, the
// change of the convergent would pass the convergence test. The series'
// terms shrink and its sum grows at every term, so once its test passes it
// would pass at every later term; the continued fraction's convergent, in
// single precision, moves by a few units of its last place from step to
// step once it has converged, and its test passes or fails by chance. The
// number of steps it takes is then the first pass: these shares say how
// likely a long run of failures is.
constexpr int RUN_ON_STEPS = 2000;
constexpr int WINDOW_STARTS[] = {1, 100, 200, 300, 500, 1000, RUN_ON_STEPS};
constexpr int WINDOWS = static_cast<int>(std::size(WINDOW_STARTS)) - 1;

constexpr int LONG_RUNS_FROM = 200;

struct passing_shares {
  std::uint64_t passed[WINDOWS] = {}, steps[WINDOWS] = {};
  std::uint64_t disagreements = 0;  // first pass here != the program's steps
  int longest_failing_run = 0;      // of steps from LONG_RUNS_FROM on

  void merge(const passing_shares& other) {
    for (int w = 0; w < WINDOWS; ++w) {
      passed[w] += other.passed[w];
      steps[w] += other.steps[w];
    }
    disagreements += other.disagreements;
    longest_failing_run = std::max(longest_failing_run, other.longest_failing_run);
  }
};

void run_on(float a, float x, passing_shares& shares) {
  float prev = 0.0f, scale = 1.0f;
  float num_old = 0.0f, num_new = 1.0f;
  float den_old = 1.0f, den_new = x;
  int first_pass = 0, window = 0, failing_run = 0;
  for (int n = 1; n < RUN_ON_STEPS; ++n) {
    while (n >= WINDOW_STARTS[window + 1]) ++window;
    float k = static_cast<float>(n);
    float t = store_float(widen(k) - widen(a));
    den_old = store_float((widen(den_new) + widen(den_old) * widen(t)) * widen(scale));
    num_old = store_float((widen(num_new) + widen(num_old) * widen(t)) * widen(scale));
    float w = store_float(widen(k) * widen(scale));
    den_new = store_float(widen(x) * widen(den_old) + widen(w) * widen(den_new));
    num_new = store_float(widen(x) * widen(num_old) + widen(w) * widen(num_new));
    if (den_new == 0.0f) continue;
    scale = store_float(widen(1) / widen(den_new));
    float g = store_float(widen(num_new) * widen(scale));
    double change = store_double((widen(g) - widen(prev)) / widen(g));
    bool passes = std::fabs(change) < GAMMA_TOLERANCE;
    if (passes && first_pass == 0) first_pass = n;
    ++shares.steps[window];
    if (passes) ++shares.passed[window];
    if (n >= LONG_RUNS_FROM) {
      failing_run = passes ? 0 : failing_run + 1;
      shares.longest_failing_run = std::max(shares.longest_failing_run, failing_run);
    }
    prev = g;
  }
  gamma_evaluation program = continued_fraction_evaluation(a, x);
  if (!program.converged || program.terms != first_pass) ++shares.disagreements;
}

// The largest a of a job and a few below, over the floats from a + 1 up,
// where the continued fraction is slowest.
constexpr double RUN_ON_A[] = {16383.5, 16383, 16000, 12000.5, 8000};
constexpr int RUN_ON_FLOATS = 2048;

passing_shares run_on_everywhere() {
  return testing_support::on_every_thread<passing_shares>(
      [](unsigned t, unsigned thread_count, passing_shares& mine) {
        enable_arithmetic_traps();
        int jobs = static_cast<int>(std::size(RUN_ON_A)) * RUN_ON_FLOATS;
        for (int j = static_cast<int>(t); j < jobs; j += static_cast<int>(thread_count)) {
          float a = static_cast<float>(RUN_ON_A[j / RUN_ON_FLOATS]);
          float x = a + 1.0f;
          for (int i = 0; i < j % RUN_ON_FLOATS; ++i) x = std::nextafter(x, FLT_MAX);
          run_on(a, x, mine);
        }
      });
}

// The count the comment at ITMAX gives for the series just below a + 1.
double series_estimate(double a) {
  const double pi = 3.14159265358979323846;
  return std::sqrt(2.0 * a * (std::log(1.0 / GAMMA_TOLERANCE) - 0.5 * std::log(pi * a / 2.0)));
}

int run() {
  sweep_result all = testing_support::on_every_thread<sweep_result>(
      [](unsigned t, unsigned thread_count, sweep_result& mine) {
        enable_arithmetic_traps();
        for (int p = 2 + static_cast<int>(t); p <= LARGEST_P; p += static_cast<int>(thread_count))
          sweep_one_a(p, mine);
      });

  std::printf("%-19s %-32s %-32s\n", "a", "series: terms (estimate) at x",
              "continued fraction: steps at x");
  most series, continued_fraction;
  for (std::size_t i = 0; i < all.ranges.size(); ++i) {
    const range_result& r = all.ranges[i];
    if (r.series.terms < 0) continue;
    double low = std::max(0.5, static_cast<double>(i) * RANGE_OF_A);
    double high = std::min(static_cast<double>(i + 1) * RANGE_OF_A - 0.5, (LARGEST_P - 1) / 2.0);
    char label[40], left[40], right[40];
    std::snprintf(label, sizeof label, "%.1f - %.1f", low, high);
    std::snprintf(left, sizeof left, "%4d (%4.0f) at %.9g", r.series.terms,
                  series_estimate(r.series.a), r.series.x);
    std::snprintf(right, sizeof right, "%4d at %.9g", r.continued_fraction.terms,
                  r.continued_fraction.x);
    std::printf("%-19s %-32s %-32s\n", label, left, right);
    series.merge(r.series);
    continued_fraction.merge(r.continued_fraction);
  }
  std::printf("\n%llu evaluations over a = 0.5 .. %.1f\n",
              static_cast<unsigned long long>(all.evaluations), (LARGEST_P - 1) / 2.0);
  std::printf("series: at most %d terms (a = %.1f, x = %.9g); continued fraction: at most %d "
              "steps (a = %.1f, x = %.9g); ITMAX = %d\n",
              series.terms, series.a, series.x, continued_fraction.terms, continued_fraction.a,
              continued_fraction.x, ITMAX);
  std::printf("a whose most terms lay away from a + 1: series %llu, continued fraction %llu\n",
              static_cast<unsigned long long>(all.series_far),
              static_cast<unsigned long long>(all.continued_fraction_far));

  passing_shares shares = run_on_everywhere();
  std::printf("\ncontinued fraction run on for %d steps from the %d floats from a + 1 up, a =",
              RUN_ON_STEPS, RUN_ON_FLOATS);
  for (double a : RUN_ON_A) std::printf(" %.1f", a);
  std::printf(":\nshare of steps whose change would pass the convergence test\n");
  for (int w = 0; w < WINDOWS; ++w)
    std::printf("  steps %4d - %4d: %.4f of %llu\n", WINDOW_STARTS[w], WINDOW_STARTS[w + 1] - 1,
                static_cast<double>(shares.passed[w]) / static_cast<double>(shares.steps[w]),
                static_cast<unsigned long long>(shares.steps[w]));
  std::printf("longest run of steps that would fail, from step %d on: %d\n", LONG_RUNS_FROM,
              shares.longest_failing_run);
  if (shares.disagreements > 0) {
    std::printf("FAILED: the recurrence run on here and the program's disagree on %llu x\n",
                static_cast<unsigned long long>(shares.disagreements));
    return 1;
  }
  if (all.failures > 0) {
    std::printf("FAILED: %llu evaluations reached ITMAX, for instance\n",
                static_cast<unsigned long long>(all.failures));
    for (const most& f : all.failed) std::printf("  a = %.1f, x = %.9g\n", f.a, f.x);
    return 1;
  }
  std::printf("every evaluation converged before ITMAX\n");
  return 0;
}

}  // namespace
}  // namespace halvorne

int main() { return halvorne::run(); }
