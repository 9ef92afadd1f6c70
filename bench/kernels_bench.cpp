// The kernels of the analysis on the generated jobs: the factorisation, the
// inverse by columns, the check product, the statistic, and the four in
// sequence as the program runs them. per_step divides the time by the
// number of basic steps (s = s - a * b rounded) that the kernel performs.
// Each runs at every order on one thread (second argument 1) and as the
// program runs it (second argument 0: as many threads as its steps are
// worth, at most available_threads()).
#include <benchmark/benchmark.h>

#include "bench/bench_jobs.h"
#include "numerics/inverse.h"
#include "numerics/lu.h"
#include "numerics/simd_steps.h"
#include "platform/system/worker_pool.h"
#include "report/report_stream.h"
#include "statistic/theoretical_vector.h"

namespace halvorne::bench {
namespace {

double factorisation_steps(double p) { return p * (p - 1) * (2 * p - 1) / 6; }
double inverse_steps(double p) { return p * (p - 1) * (4 * p + 1) / 6; }
double product_steps(double p) { return p * p * p; }
double statistic_steps(double p) { return 2 * p * p; }
// Without the statistic's final 2p steps, which run on one thread.
double analysis_steps(double p) { return 2 * p * p * p + p * p; }

void per_step(benchmark::State& state, double steps) {
  state.counters["per_step"] = benchmark::Counter(
      steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["steps"] = steps;
}

// threads = 0: the program's own choice.
void factorise(loaded_job& job, int threads) {
  copy_matrix(job.arrays.pristine, job.arrays.working, job.p);
  float parity = 1.0f;
  if (threads == 0)
    ludcmp(job.arrays.working, job.p, job.arrays.pivot_rows, parity);
  else
    ludcmp(job.arrays.working, job.p, job.arrays.pivot_rows, parity, threads);
}

void invert(loaded_job& job, int threads) {
  if (threads == 0)
    invert_by_columns(job.arrays.working, job.p, job.arrays.pivot_rows, job.arrays.unit_column,
                      job.arrays.inverse);
  else
    invert_by_columns(job.arrays.working, job.p, job.arrays.pivot_rows, job.arrays.unit_column,
                      job.arrays.inverse, threads);
}

void multiply(loaded_job& job, int threads) {
  if (threads == 0)
    mat_product(job.arrays.inverse, job.arrays.pristine, job.arrays.check, job.p);
  else
    mat_product(job.arrays.inverse, job.arrays.pristine, job.arrays.check, job.p, threads);
}

// The statistic's row products b'Sinv and b'S, its only sums of length p.
void row_products(loaded_job& job, int threads) {
  if (threads == 0)
    theoretical_row_products(job.arrays.theoretical, job.arrays.pristine, job.arrays.inverse,
                             job.p, job.arrays.unit_column, job.row_products);
  else
    theoretical_row_products(job.arrays.theoretical, job.arrays.pristine, job.arrays.inverse,
                             job.p, job.arrays.unit_column, job.row_products, threads);
}

// The copy of the matrix is timed too: p^2 element copies beside the
// p^3 / 3 steps.
void BM_Ludcmp(benchmark::State& state) {
  loaded_job job(static_cast<int>(state.range(0)));
  int threads = static_cast<int>(state.range(1));
  for (auto _ : state) {
    factorise(job, threads);
    benchmark::ClobberMemory();
  }
  per_step(state, factorisation_steps(job.p));
}

void BM_InvertByColumns(benchmark::State& state) {
  loaded_job job(static_cast<int>(state.range(0)));
  int threads = static_cast<int>(state.range(1));
  factorise(job, threads);
  for (auto _ : state) {
    invert(job, threads);
    benchmark::ClobberMemory();
  }
  per_step(state, inverse_steps(job.p));
}

void BM_MatProduct(benchmark::State& state) {
  loaded_job job(static_cast<int>(state.range(0)));
  int threads = static_cast<int>(state.range(1));
  factorise(job, threads);
  invert(job, threads);
  for (auto _ : state) {
    multiply(job, threads);
    benchmark::ClobberMemory();
  }
  per_step(state, product_steps(job.p));
}

void BM_Statistic(benchmark::State& state) {
  loaded_job job(static_cast<int>(state.range(0)));
  int threads = static_cast<int>(state.range(1));
  factorise(job, threads);
  invert(job, threads);
  for (auto _ : state) {
    row_products(job, threads);
    benchmark::ClobberMemory();
  }
  per_step(state, statistic_steps(job.p));
}

// All the arithmetic of one analysis, in the program's order, with the
// share of its steps that the vector path redid on the extended arithmetic
// (exact_share; 0 without a vector path).
void BM_Analysis(benchmark::State& state) {
  loaded_job job(static_cast<int>(state.range(0)));
  int threads = static_cast<int>(state.range(1));
  simd::reset_exact_path_steps();
  for (auto _ : state) {
    factorise(job, threads);
    invert(job, threads);
    multiply(job, threads);
    row_products(job, threads);
    benchmark::ClobberMemory();
  }
  per_step(state, analysis_steps(job.p));
  state.counters["exact_share"] = static_cast<double>(simd::exact_path_steps()) /
                                  (analysis_steps(job.p) * static_cast<double>(state.iterations()));
}

void orders(benchmark::internal::Benchmark* b) {
  for (int p : ORDERS)
    for (int threads : {1, 0}) b->Args({p, threads});
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
}

BENCHMARK(BM_Ludcmp)->Apply(orders);
BENCHMARK(BM_InvertByColumns)->Apply(orders);
BENCHMARK(BM_MatProduct)->Apply(orders);
BENCHMARK(BM_Statistic)->Apply(orders);
BENCHMARK(BM_Analysis)->Apply(orders);

}  // namespace
}  // namespace halvorne::bench
