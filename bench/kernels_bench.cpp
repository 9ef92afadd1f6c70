// The kernels of the analysis on the generated jobs: the factorisation, the
// inverse by columns, the check product, the statistic, and the four in
// sequence as the program runs them. per_step divides the time by the
// number of basic steps (s = s - a * b rounded) that the kernel performs.
#include <benchmark/benchmark.h>

#include "bench/bench_jobs.h"
#include "numerics/inverse.h"
#include "numerics/lu.h"
#include "report/report_stream.h"
#include "statistic/theoretical_vector.h"

namespace halvorne::bench {
namespace {

double factorisation_steps(double p) { return p * (p - 1) * (2 * p - 1) / 6; }
double inverse_steps(double p) { return p * (p - 1) * (4 * p + 1) / 6; }
double product_steps(double p) { return p * p * p; }
double statistic_steps(double p) { return 2 * p * p + 2 * p; }
double analysis_steps(double p) { return 2 * p * p * p + p * p + 2 * p; }

void per_step(benchmark::State& state, double steps) {
  state.counters["per_step"] = benchmark::Counter(
      steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["steps"] = steps;
}

void factorise(loaded_job& job) {
  copy_matrix(job.arrays.pristine, job.arrays.working, job.p);
  float parity = 1.0f;
  ludcmp(job.arrays.working, job.p, job.arrays.pivot_rows, parity);
}

// The copy of the matrix is timed too: p^2 element copies beside the
// p^3 / 3 steps.
void BM_Ludcmp(benchmark::State& state) {
  loaded_job job(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    factorise(job);
    benchmark::ClobberMemory();
  }
  per_step(state, factorisation_steps(job.p));
}

void BM_InvertByColumns(benchmark::State& state) {
  loaded_job job(static_cast<int>(state.range(0)));
  factorise(job);
  for (auto _ : state) {
    invert_by_columns(job.arrays.working, job.p, job.arrays.pivot_rows, job.arrays.unit_column, job.arrays.inverse);
    benchmark::ClobberMemory();
  }
  per_step(state, inverse_steps(job.p));
}

void BM_MatProduct(benchmark::State& state) {
  loaded_job job(static_cast<int>(state.range(0)));
  factorise(job);
  invert_by_columns(job.arrays.working, job.p, job.arrays.pivot_rows, job.arrays.unit_column, job.arrays.inverse);
  for (auto _ : state) {
    mat_product(job.arrays.inverse, job.arrays.pristine, job.arrays.check, job.p);
    benchmark::ClobberMemory();
  }
  per_step(state, product_steps(job.p));
}

// Includes the probability and the two report lines, into memory.
void BM_Statistic(benchmark::State& state) {
  loaded_job job(static_cast<int>(state.range(0)));
  factorise(job);
  invert_by_columns(job.arrays.working, job.p, job.arrays.pivot_rows, job.arrays.unit_column, job.arrays.inverse);
  for (auto _ : state) {
    report_stream out;
    theoretical_vector_test(out, job.eigenvalue, job.arrays.theoretical, job.arrays.pristine, job.arrays.inverse,
                            job.p, job.n_individuals);
    benchmark::DoNotOptimize(out.text().data());
  }
  per_step(state, statistic_steps(job.p));
}

// All the arithmetic of one analysis, in the program's order.
void BM_Analysis(benchmark::State& state) {
  loaded_job job(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    factorise(job);
    invert_by_columns(job.arrays.working, job.p, job.arrays.pivot_rows, job.arrays.unit_column, job.arrays.inverse);
    mat_product(job.arrays.inverse, job.arrays.pristine, job.arrays.check, job.p);
    report_stream out;
    theoretical_vector_test(out, job.eigenvalue, job.arrays.theoretical, job.arrays.pristine, job.arrays.inverse,
                            job.p, job.n_individuals);
    benchmark::DoNotOptimize(out.text().data());
  }
  per_step(state, analysis_steps(job.p));
}

void orders(benchmark::internal::Benchmark* b) {
  for (int p : ORDERS) b->Arg(p);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Ludcmp)->Apply(orders);
BENCHMARK(BM_InvertByColumns)->Apply(orders);
BENCHMARK(BM_MatProduct)->Apply(orders);
BENCHMARK(BM_Statistic)->Apply(orders);
BENCHMARK(BM_Analysis)->Apply(orders);

}  // namespace
}  // namespace halvorne::bench
