// The bare step s = s - x * y, rounded to single precision into s: once as
// one dependent chain (each step waits for the one before), once as 16
// independent chains interleaved. The second is the bound that the kernels
// are measured against; both run in the same process as the kernels.
// The interleaved step is also measured on several threads at once (as
// many as the kernels use), each running its own chains: the bound of a
// kernel on T threads is its steps times that step, over T.
#include <benchmark/benchmark.h>

#include <vector>

#include "numerics/simd_steps.h"
#include "numerics/step_chains.h"
#include "platform/extended/soft_extended_trapped.h"
#include "platform/system/worker_pool.h"

namespace halvorne::bench {
namespace {

constexpr int STEPS = 1024;

struct step_operands {
  std::vector<float> x = std::vector<float>(STEPS);
  std::vector<float> panel = std::vector<float>(STEPS * chains::WIDEST);
  step_operands() {
    for (int k = 0; k < STEPS; ++k) x[k] = 1.0f / static_cast<float>(k + 1000);
    // Full significands, as the kernels' operands have: operands of a few
    // bits would put far more sums on float midpoints than real data do.
    for (std::size_t e = 0; e < panel.size(); ++e)
      panel[e] = 1.0f + static_cast<float>((e * 2654435761u) % 8388608u) / 8388608.0f;
  }
};

template <int W>
void BM_Step(benchmark::State& state) {
  step_operands operands;
  const float* panel = operands.panel.data();
  auto panel_row = [panel](int k) { return panel + k * W; };
  for (auto _ : state) {
    float sums[W];
    for (int c = 0; c < W; ++c) sums[c] = 1.0f;
    chains::subtract_shared<W>(sums, operands.x.data(), panel_row, 0, STEPS);
    benchmark::DoNotOptimize(sums);
  }
  state.counters["per_step"] = benchmark::Counter(
      static_cast<double>(STEPS) * W,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The kernels' path as chosen (the vector unit where there is one).
void BM_StepLatency(benchmark::State& state) { BM_Step<1>(state); }
void BM_StepInterleaved16(benchmark::State& state) { BM_Step<chains::WIDEST>(state); }

// The interleaved step on each path: 0 the extended arithmetic of the
// build (x87, or the software one), 1 the vector unit.
void BM_StepOnPath(benchmark::State& state) {
  bool was_active = simd::active();
  if (!simd::use_vector_path(state.range(0) == 1) && state.range(0) == 1) {
    state.SkipWithError("no vector path on this processor");
    simd::use_vector_path(was_active);
    return;
  }
  state.SetLabel(simd::path_name(simd::active_path()));
  BM_Step<chains::WIDEST>(state);
  simd::use_vector_path(was_active);
}

// The same step on the software extended arithmetic, whatever the build
// uses: the path that 64-bit ARM has besides its vector unit.
void BM_StepSoftware(benchmark::State& state) {
  step_operands operands;
  constexpr int W = chains::WIDEST;
  for (auto _ : state) {
    float sums[W];
    for (int c = 0; c < W; ++c) sums[c] = 1.0f;
    for (int k = 0; k < STEPS; ++k) {
      soft::ext80 shared = soft::widen(operands.x[k]);
      const float* y = operands.panel.data() + k * W;
      for (int c = 0; c < W; ++c)
        sums[c] = soft::store_float(soft::widen(sums[c]) - shared * soft::widen(y[c]));
    }
    benchmark::DoNotOptimize(sums);
  }
  state.counters["per_step"] = benchmark::Counter(
      static_cast<double>(STEPS) * W,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each of the threads runs ROUNDS of the 16 interleaved chains; per_step is
// the elapsed time over the steps of one thread.
constexpr int ROUNDS = 256;

void BM_StepOnThreads(benchmark::State& state) {
  int threads = static_cast<int>(state.range(0));
  step_operands operands;
  const float* panel = operands.panel.data();
  constexpr int W = chains::WIDEST;
  auto panel_row = [panel](int k) { return panel + k * W; };
  for (auto _ : state) {
    parallel_for(threads, threads, [&](int, int) {
      float sums[W];
      for (int c = 0; c < W; ++c) sums[c] = 1.0f;
      for (int round = 0; round < ROUNDS; ++round)
        chains::subtract_shared<W>(sums, operands.x.data(), panel_row, 0, STEPS);
      benchmark::DoNotOptimize(sums);
    });
  }
  state.counters["per_step"] = benchmark::Counter(
      static_cast<double>(STEPS) * W * ROUNDS,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_StepLatency);
BENCHMARK(BM_StepInterleaved16);
BENCHMARK(BM_StepOnPath)->Arg(0)->Arg(1);
BENCHMARK(BM_StepSoftware);
BENCHMARK(BM_StepOnThreads)->Apply([](benchmark::internal::Benchmark* b) {
  b->Arg(1);
  if (available_threads() > 1) b->Arg(available_threads());
  b->UseRealTime();
});

}  // namespace
}  // namespace halvorne::bench
