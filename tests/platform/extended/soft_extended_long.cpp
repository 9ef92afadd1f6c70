// The long run of the software extended arithmetic against the x87: the
// unit test's comparison with hundreds of millions of operands per
// operation, and every float loaded and stored back, spread over the
// processor's threads; then the time per operation of both backends.
//
// usage: soft_extended_long [ROUNDS_IN_MILLIONS [SEED]]
//   ROUNDS_IN_MILLIONS  random rounds (each one operand pair per operation),
//                       default 300, and as many steps of chains
//   Exit status 0 when everything agreed, 1 otherwise.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/extended/fp_env.h"
#include "platform/extended/soft_extended_trapped.h"
#include "tests/platform/extended/extended_agreement.h"
#include "tests/platform/extended/x87_probe.h"
#include "tests/support/on_every_thread.h"

namespace halvorne {
namespace {

using extended_agreement::tally;
using soft::ext80;

constexpr std::uint64_t ROUNDS_PER_SLICE = 1000000;
constexpr int CHAIN_STEPS = 100;

// Random rounds and chains in slices of a million, taken by the threads in
// turn; slice s has its own seed, so the work is the same whatever the
// number of threads.
tally compare_in_parallel(std::uint64_t seed, std::uint64_t slices) {
  return testing_support::on_every_thread<tally>([&](unsigned t, unsigned thread_count, tally& mine) {
    for (std::uint64_t s = t; s < slices; s += thread_count) {
      extended_agreement::compare_random(seed + 2 * s, ROUNDS_PER_SLICE, mine);
      extended_agreement::compare_chains(seed + 2 * s + 1, ROUNDS_PER_SLICE / CHAIN_STEPS, CHAIN_STEPS, mine);
    }
  });
}

// Every float: loaded, then the loaded value stored to float and to double
// (which give it back exactly, or quiet a signalling NaN), by both.
tally compare_every_float() {
  constexpr std::uint64_t PATTERNS = std::uint64_t{1} << 32;
  return testing_support::on_every_thread<tally>([](unsigned t, unsigned thread_count, tally& mine) {
    x87_probe::masked_exceptions masked;
    for (std::uint64_t bits = t; bits < PATTERNS; bits += thread_count) {
      float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
      ext80 loaded = extended_agreement::compare_load_float(value, mine);
      extended_agreement::compare_store_float(loaded, mine);
      extended_agreement::compare_store_double(loaded, mine);
    }
  });
}

// --- Time per operation ---

constexpr std::size_t OPERANDS = 4096;
constexpr int REPEATS = 2000;

// Random floats with exponents in first..last (biased), loaded.
struct operand_array {
  std::vector<float> floats;
  std::vector<long double> hard;
  std::vector<ext80> soft;
};

operand_array random_operands(std::uint64_t seed, int first_exponent, int last_exponent) {
  extended_agreement::random_bits random(seed);
  operand_array array;
  for (std::size_t i = 0; i < OPERANDS; ++i) {
    std::uint32_t bits = (static_cast<std::uint32_t>(random.next()) & 0x807FFFFFu) |
                         (static_cast<std::uint32_t>(random.between(first_exponent, last_exponent)) << 23);
    array.floats.push_back(std::bit_cast<float>(bits));
    array.hard.push_back(array.floats.back());
    array.soft.push_back(soft::widen(array.floats.back()));
  }
  return array;
}

// Nanoseconds per call of step(i), i over the operands, REPEATS times;
// start() before each pass over them.
template <class Start, class Step>
double nanoseconds_per_step(Start start, Step step) {
  auto begin = std::chrono::steady_clock::now();
  for (int r = 0; r < REPEATS; ++r) {
    start();
    for (std::size_t i = 0; i < OPERANDS; ++i) step(i);
  }
  std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - begin;
  return elapsed.count() / (static_cast<double>(REPEATS) * static_cast<double>(OPERANDS));
}

// Keeps a value alive without a store that the compiler could drop.
template <class T>
inline void keep(const T& value) {
  asm volatile("" : : "m"(value));
}

void print_times(const char* name, double hardware, double software) {
  std::printf("  %-28s %8.2f %8.2f %7.1fx\n", name, hardware, software, software / hardware);
}

// Throughput: independent operations on operands from memory.
void measure_independent(const operand_array& a, const operand_array& b) {
  auto none = [] {};
  const auto& ah = a.hard;
  const auto& bh = b.hard;
  const auto& as = a.soft;
  const auto& bs = b.soft;
  std::printf("ns per operation, independent operations (results not reused):\n");
  std::printf("  %-28s %8s %8s %8s\n", "", "x87", "software", "ratio");
  print_times("add", nanoseconds_per_step(none, [&](std::size_t i) { keep(ah[i] + bh[i]); }),
              nanoseconds_per_step(none, [&](std::size_t i) { keep(as[i] + bs[i]); }));
  print_times("multiply", nanoseconds_per_step(none, [&](std::size_t i) { keep(ah[i] * bh[i]); }),
              nanoseconds_per_step(none, [&](std::size_t i) { keep(as[i] * bs[i]); }));
  print_times("divide", nanoseconds_per_step(none, [&](std::size_t i) { keep(ah[i] / bh[i]); }),
              nanoseconds_per_step(none, [&](std::size_t i) { keep(as[i] / bs[i]); }));
  print_times("compare (<)", nanoseconds_per_step(none, [&](std::size_t i) { keep(ah[i] < bh[i]); }),
              nanoseconds_per_step(none, [&](std::size_t i) { keep(as[i] < bs[i]); }));
  print_times("load float",
              nanoseconds_per_step(none, [&](std::size_t i) { keep(static_cast<long double>(a.floats[i])); }),
              nanoseconds_per_step(none, [&](std::size_t i) { keep(soft::widen(a.floats[i])); }));
  print_times("store float", nanoseconds_per_step(none, [&](std::size_t i) { keep(store_float(ah[i])); }),
              nanoseconds_per_step(none, [&](std::size_t i) { keep(soft::store_float(as[i])); }));
  print_times("store double", nanoseconds_per_step(none, [&](std::size_t i) { keep(store_double(ah[i])); }),
              nanoseconds_per_step(none, [&](std::size_t i) { keep(soft::store_double(as[i])); }));
}

// Nanoseconds per operation when each waits for the one before: the
// running value starts at one on each pass and stays in a register.
template <class T, class Operation>
double nanoseconds_dependent(const std::vector<T>& operands, T one, Operation operation) {
  auto begin = std::chrono::steady_clock::now();
  for (int r = 0; r < REPEATS; ++r) {
    T value = one;
    for (std::size_t i = 0; i < OPERANDS; ++i) value = operation(value, operands[i]);
    T result = value;
    keep(result);
  }
  std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - begin;
  return elapsed.count() / (static_cast<double>(REPEATS) * static_cast<double>(OPERANDS));
}

// Latency, with factors near 1 so that the running value stays in range.
void measure_dependent(const operand_array& near_one) {
  const auto& h = near_one.hard;
  const auto& s = near_one.soft;
  ext80 soft_one = soft::widen(1.0f);
  std::printf("ns per operation, each on the result of the one before:\n");
  print_times("add", nanoseconds_dependent(h, 1.0L, [](long double v, long double x) { return v + x; }),
              nanoseconds_dependent(s, soft_one, [](ext80 v, ext80 x) { return v + x; }));
  print_times("multiply",
              nanoseconds_dependent(h, 1.0L, [](long double v, long double x) { return v * x; }),
              nanoseconds_dependent(s, soft_one, [](ext80 v, ext80 x) { return v * x; }));
  print_times("divide", nanoseconds_dependent(h, 1.0L, [](long double v, long double x) { return v / x; }),
              nanoseconds_dependent(s, soft_one, [](ext80 v, ext80 x) { return v / x; }));
}

// The analysis's basic step s = s - x * y, rounded to float into s.
void measure_step(const operand_array& x, const operand_array& y) {
  float hard_sum = 1.0f;
  float soft_sum = 1.0f;
  auto restart = [&] {
    hard_sum = 1.0f;
    soft_sum = 1.0f;
  };
  const auto& xf = x.floats;
  const auto& yf = y.floats;
  std::printf("ns per step s = s - x * y (three loads, multiply, subtract, store), one chain:\n");
  print_times("step", nanoseconds_per_step(restart, [&](std::size_t i) {
                store_float_into(hard_sum, static_cast<long double>(hard_sum) -
                                               static_cast<long double>(xf[i]) * static_cast<long double>(yf[i]));
              }),
              nanoseconds_per_step(restart, [&](std::size_t i) {
                soft::store_float_into(soft_sum, soft::widen(soft_sum) - soft::widen(xf[i]) * soft::widen(yf[i]));
              }));
  keep(hard_sum);
  keep(soft_sum);
}

void measure_speed() {
  operand_array a = random_operands(7, 100, 150);
  operand_array b = random_operands(8, 100, 150);
  operand_array near_one = random_operands(9, 126, 127);
  measure_independent(a, b);
  measure_dependent(near_one);
  measure_step(a, near_one);
}

}  // namespace
}  // namespace halvorne

int main(int argc, char** argv) {
  std::uint64_t millions = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 300;
  std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20261224;
  std::printf("comparing %llu million rounds (seed %llu) and every float on %u threads...\n",
              static_cast<unsigned long long>(millions), static_cast<unsigned long long>(seed),
              std::thread::hardware_concurrency());
  auto start = std::chrono::steady_clock::now();
  halvorne::extended_agreement::tally counts = halvorne::compare_in_parallel(seed, millions);
  counts.merge(halvorne::compare_every_float());
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%llu comparisons in %.1f s, %llu disagreed\n%s",
              static_cast<unsigned long long>(counts.compared), elapsed.count(),
              static_cast<unsigned long long>(counts.disagreed), counts.first_disagreements.c_str());
  for (const auto& entry : counts.per_operation)
    std::printf("  %-18s %12llu\n", entry.operation, static_cast<unsigned long long>(entry.compared));
  halvorne::measure_speed();
  return counts.disagreed == 0 ? 0 : 1;
}
