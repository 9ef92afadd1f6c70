// The running-sum step on the vector unit (AVX2 with FMA on x86-64, the
// 128-bit vector unit on 64-bit ARM), with every step that the double result
// cannot decide redone on the extended arithmetic.
//
// Steps are taken in blocks: a block runs on the vector unit alone while it
// collects whether any of its steps was undecidable; if one was, the block
// is taken again from the sums it started with, step by step, each
// undecidable step (sum by sum, in order) on the extended arithmetic. The
// vector code is compiled for its instruction set function by function
// (the target attribute); the rest of the program keeps its own flags.
#include "numerics/simd_steps.h"

#include <atomic>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/extended/extended.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define HALVORNE_VECTOR_TARGET __attribute__((target("avx2,fma")))
#elif defined(__aarch64__)
#include <arm_neon.h>
#define HALVORNE_VECTOR_TARGET
#endif

namespace halvorne::simd {

namespace detail {
step_path chosen_path = step_path::extended;
}

namespace {

std::atomic<long long> redone_steps{0};

// ---- What a double result decides -------------------------------------------

// |d| must lie in [FLT_MIN, FLT_MAX]; as bit patterns of non-negative
// doubles that is an interval of integers.
constexpr std::uint64_t SMALLEST_DECIDED = std::bit_cast<std::uint64_t>(double{FLT_MIN});
constexpr std::uint64_t LARGEST_DECIDED = std::bit_cast<std::uint64_t>(double{FLT_MAX});
static_assert(SMALLEST_DECIDED == 0x3810000000000000u && LARGEST_DECIDED == 0x47EFFFFFE0000000u);
// Shifted by this (wrapping), the interval starts at the smallest signed
// 64-bit integer: one signed comparison tests both ends.
constexpr std::uint64_t RANGE_SHIFT = (std::uint64_t{1} << 63) - SMALLEST_DECIDED;
constexpr std::int64_t SHIFTED_LARGEST =
    static_cast<std::int64_t>((std::uint64_t{1} << 63) + (LARGEST_DECIDED - SMALLEST_DECIDED));
// A float midpoint: the 29 significand bits that a float drops are 1000...0.
constexpr std::uint64_t DROPPED_BITS = (std::uint64_t{1} << 29) - 1;
constexpr std::uint64_t MIDPOINT_BITS = std::uint64_t{1} << 28;
constexpr std::uint64_t MAGNITUDE_BITS = ~(std::uint64_t{1} << 63);

// Steps per block: the vector unit alone between two looks at what the
// block could not decide.
constexpr int BLOCK = 64;

// ---- The vector units ---------------------------------------------------------

#if defined(__x86_64__)
// Four double lanes. While vector steps run, the SSE traps are masked: a
// vector step raises nothing; the steps that would are redone on the x87.
struct avx2_lanes {
  static constexpr int N = 4;
  using vec = __m256d;
  using mask = __m256i;

  HALVORNE_VECTOR_TARGET static vec load(const float* values) {
    return _mm256_cvtps_pd(_mm_loadu_ps(values));
  }
  HALVORNE_VECTOR_TARGET static vec gather(const float* const* rows, int k) {
    return _mm256_set_pd(rows[3][k], rows[2][k], rows[1][k], rows[0][k]);
  }
  HALVORNE_VECTOR_TARGET static vec broadcast(float value) { return _mm256_set1_pd(value); }
  // s - a * b and a * b + s, rounded once to double.
  HALVORNE_VECTOR_TARGET static vec subtract(vec s, vec a, vec b) {
    return _mm256_fnmadd_pd(a, b, s);
  }
  HALVORNE_VECTOR_TARGET static vec accumulate(vec s, vec a, vec b) {
    return _mm256_fmadd_pd(a, b, s);
  }
  HALVORNE_VECTOR_TARGET static vec rounded_to_float(vec d) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(d));
  }
  HALVORNE_VECTOR_TARGET static void store(float* values, vec d) {
    _mm_storeu_ps(values, _mm256_cvtpd_ps(d));
  }
  HALVORNE_VECTOR_TARGET static mask undecidable(vec d) {
    __m256i bits = _mm256_castpd_si256(d);
    __m256i magnitude = _mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<long long>(MAGNITUDE_BITS)));
    __m256i shifted = _mm256_add_epi64(magnitude, _mm256_set1_epi64x(static_cast<long long>(RANGE_SHIFT)));
    __m256i outside = _mm256_cmpgt_epi64(shifted, _mm256_set1_epi64x(static_cast<long long>(SHIFTED_LARGEST)));
    __m256i zero = _mm256_cmpeq_epi64(magnitude, _mm256_setzero_si256());
    __m256i midpoint = _mm256_cmpeq_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<long long>(DROPPED_BITS))),
                                          _mm256_set1_epi64x(static_cast<long long>(MIDPOINT_BITS)));
    return _mm256_or_si256(_mm256_andnot_si256(zero, outside), midpoint);
  }
  HALVORNE_VECTOR_TARGET static bool any(mask m) { return !_mm256_testz_si256(m, m); }
  // Bit c set for lane c of the mask.
  HALVORNE_VECTOR_TARGET static int lanes(mask m) {
    return _mm256_movemask_pd(_mm256_castsi256_pd(m));
  }

  // Whether a block of steps met an undecidable one, at less cost a step
  // than undecidable(): the midpoint test on every result, and for the
  // range the smallest and the largest of the predecessors of the results'
  // magnitudes (the predecessor of a zero magnitude is a NaN pattern, which
  // the minimum and maximum pass over, so zeros count as in range). A NaN
  // result is passed over too, but it stays in its sum to the end of the
  // block (every later step of that sum is a NaN), where it is seen.
  struct block_watch {
    __m256i midpoints;
    __m256d smallest, largest;

    HALVORNE_VECTOR_TARGET block_watch()
        : midpoints(_mm256_setzero_si256()),
          smallest(_mm256_set1_pd(1.0)),
          largest(_mm256_set1_pd(1.0)) {}

    HALVORNE_VECTOR_TARGET void note(vec d) {
      __m256i bits = _mm256_castpd_si256(d);
      __m256i magnitude =
          _mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<long long>(MAGNITUDE_BITS)));
      __m256d below = _mm256_castsi256_pd(_mm256_sub_epi64(magnitude, _mm256_set1_epi64x(1)));
      smallest = _mm256_min_pd(below, smallest);
      largest = _mm256_max_pd(below, largest);
      __m256i dropped =
          _mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<long long>(DROPPED_BITS)));
      midpoints = _mm256_or_si256(
          midpoints,
          _mm256_cmpeq_epi64(dropped, _mm256_set1_epi64x(static_cast<long long>(MIDPOINT_BITS))));
    }

    // With the sums at the end of the block. A predecessor below FLT_MIN
    // means a magnitude of at most FLT_MIN, one of at least FLT_MAX a
    // magnitude above FLT_MAX (both taken as undecidable, FLT_MIN and the
    // doubles just above FLT_MAX needlessly).
    template <int NV>
    HALVORNE_VECTOR_TARGET bool undecided(const vec (&sums)[NV]) const {
      __m256d out = _mm256_or_pd(_mm256_cmp_pd(smallest, _mm256_set1_pd(FLT_MIN), _CMP_LT_OQ),
                                 _mm256_cmp_pd(largest, _mm256_set1_pd(FLT_MAX), _CMP_GE_OQ));
      for (int v = 0; v < NV; ++v)
        out = _mm256_or_pd(out, _mm256_cmp_pd(sums[v], sums[v], _CMP_UNORD_Q));
      return _mm256_movemask_pd(out) != 0 || !_mm256_testz_si256(midpoints, midpoints);
    }
  };
};

using lanes_type = avx2_lanes;

class vector_traps_masked {
 public:
  vector_traps_masked() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x1F80u); }
  ~vector_traps_masked() { _mm_setcsr(saved_); }
  vector_traps_masked(const vector_traps_masked&) = delete;
  vector_traps_masked& operator=(const vector_traps_masked&) = delete;

 private:
  unsigned saved_;
};

bool processor_has_vector_path() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

constexpr step_path VECTOR_PATH = step_path::avx2;

#elif defined(__aarch64__)
// Two double lanes. The trap enables of the FPCR are cleared while vector
// steps run (the few processors that honour them would otherwise trap on
// what the software arithmetic redoes) and the FPSR's flags restored after.
struct neon_lanes {
  static constexpr int N = 2;
  using vec = float64x2_t;
  using mask = uint64x2_t;

  static vec load(const float* values) { return vcvt_f64_f32(vld1_f32(values)); }
  static vec gather(const float* const* rows, int k) {
    float pair[2] = {rows[0][k], rows[1][k]};
    return vcvt_f64_f32(vld1_f32(pair));
  }
  static vec broadcast(float value) { return vdupq_n_f64(value); }
  static vec subtract(vec s, vec a, vec b) { return vfmsq_f64(s, a, b); }
  static vec accumulate(vec s, vec a, vec b) { return vfmaq_f64(s, a, b); }
  static vec rounded_to_float(vec d) { return vcvt_f64_f32(vcvt_f32_f64(d)); }
  static void store(float* values, vec d) { vst1_f32(values, vcvt_f32_f64(d)); }
  static mask undecidable(vec d) {
    uint64x2_t bits = vreinterpretq_u64_f64(d);
    uint64x2_t magnitude = vandq_u64(bits, vdupq_n_u64(MAGNITUDE_BITS));
    uint64x2_t below = vcltq_u64(magnitude, vdupq_n_u64(SMALLEST_DECIDED));
    uint64x2_t above = vcgtq_u64(magnitude, vdupq_n_u64(LARGEST_DECIDED));
    uint64x2_t zero = vceqq_u64(magnitude, vdupq_n_u64(0));
    uint64x2_t midpoint =
        vceqq_u64(vandq_u64(bits, vdupq_n_u64(DROPPED_BITS)), vdupq_n_u64(MIDPOINT_BITS));
    return vorrq_u64(vorrq_u64(vbicq_u64(below, zero), above), midpoint);
  }
  static bool any(mask m) { return (vgetq_lane_u64(m, 0) | vgetq_lane_u64(m, 1)) != 0; }
  static int lanes(mask m) {
    return static_cast<int>((vgetq_lane_u64(m, 0) & 1) | ((vgetq_lane_u64(m, 1) & 1) << 1));
  }

  // Whether a block of steps met an undecidable one: every result tested.
  struct block_watch {
    mask met = vdupq_n_u64(0);

    void note(vec d) { met = vorrq_u64(met, undecidable(d)); }
    template <int NV>
    bool undecided(const vec (&)[NV]) const { return any(met); }
  };
};

using lanes_type = neon_lanes;

class vector_traps_masked {
 public:
  vector_traps_masked() {
    asm volatile("mrs %0, fpcr" : "=r"(control_));
    asm volatile("mrs %0, fpsr" : "=r"(status_));
    unsigned long untrapped = control_ & ~((1ul << 8) | (1ul << 9) | (1ul << 10) | (1ul << 11) |
                                           (1ul << 12) | (1ul << 15));
    asm volatile("msr fpcr, %0" : : "r"(untrapped));
  }
  ~vector_traps_masked() {
    asm volatile("msr fpsr, %0" : : "r"(status_));
    asm volatile("msr fpcr, %0" : : "r"(control_));
  }
  vector_traps_masked(const vector_traps_masked&) = delete;
  vector_traps_masked& operator=(const vector_traps_masked&) = delete;

 private:
  unsigned long control_ = 0;
  unsigned long status_ = 0;
};

bool processor_has_vector_path() { return true; }

constexpr step_path VECTOR_PATH = step_path::neon;
#endif

// ---- The steps ------------------------------------------------------------------

// The step on the extended arithmetic, as the kernels of step_chains.h
// write it.
struct subtract_step {
  static float exact(float s, float a, float b) {
    return store_float(widen(s) - widen(a) * widen(b));
  }
  template <class L>
  HALVORNE_VECTOR_TARGET static typename L::vec on_lanes(typename L::vec s, typename L::vec a,
                                                         typename L::vec b) {
    return L::subtract(s, a, b);
  }
};

struct accumulate_step {
  static float exact(float s, float a, float b) {
    return store_float(widen(a) * widen(b) + widen(s));
  }
  template <class L>
  HALVORNE_VECTOR_TARGET static typename L::vec on_lanes(typename L::vec s, typename L::vec a,
                                                         typename L::vec b) {
    return L::accumulate(s, a, b);
  }
};

// The operands of step k: x[k] shared, sum c's own from a row of width
// values, row k at y + (k - first) * width.
template <class L>
struct shared_operands {
  const float* x;
  const float* y;
  int first;
  int width;

  HALVORNE_VECTOR_TARGET typename L::vec left(int k, int) const { return L::broadcast(x[k]); }
  HALVORNE_VECTOR_TARGET typename L::vec right(int k, int v) const {
    return L::load(y + static_cast<long>(k - first) * width + v * L::N);
  }
  float left_of(int k, int) const { return x[k]; }
  float right_of(int k, int c) const { return y[static_cast<long>(k - first) * width + c]; }
};

// The operands of step k: sum c's own rows[c][k], y[k] shared.
template <class L>
struct own_row_operands {
  const float* const* rows;
  const float* y;

  HALVORNE_VECTOR_TARGET typename L::vec left(int k, int v) const {
    return L::gather(rows + v * L::N, k);
  }
  HALVORNE_VECTOR_TARGET typename L::vec right(int k, int) const { return L::broadcast(y[k]); }
  float left_of(int k, int c) const { return rows[c][k]; }
  float right_of(int k, int) const { return y[k]; }
};

// Steps start..end-1 again, one at a time: the lanes that a step decides
// from the vector result, the others on the extended arithmetic in the
// order of the sums.
template <class L, int NV, class Step, class Operands>
[[gnu::noinline, gnu::cold]] HALVORNE_VECTOR_TARGET void redo_block(typename L::vec (&sums)[NV],
                                                                  const Operands& operands,
                                                                  int start, int end) {
  long long redone = 0;
  for (int k = start; k < end; ++k)
    for (int v = 0; v < NV; ++v) {
      typename L::vec d =
          Step::template on_lanes<L>(sums[v], operands.left(k, v), operands.right(k, v));
      int undecided = L::lanes(L::undecidable(d));
      if (undecided == 0) {
        sums[v] = L::rounded_to_float(d);
        continue;
      }
      float before[L::N], after[L::N];
      L::store(before, sums[v]);
      L::store(after, d);
      for (int lane = 0; lane < L::N; ++lane)
        if ((undecided >> lane) & 1) {
          int c = v * L::N + lane;
          after[lane] = Step::exact(before[lane], operands.left_of(k, c), operands.right_of(k, c));
          ++redone;
        }
      sums[v] = L::load(after);
    }
  redone_steps.fetch_add(redone, std::memory_order_relaxed);
}

// NV vectors of L::N sums: steps first..last-1 of every sum.
template <class L, int NV, class Step, class Operands>
HALVORNE_VECTOR_TARGET void run_steps(float* sums, const Operands& operands, int first, int last) {
  using vec = typename L::vec;
  vector_traps_masked masked;
  vec lanes[NV];
  for (int v = 0; v < NV; ++v) lanes[v] = L::load(sums + v * L::N);
  for (int start = first; start < last; start += BLOCK) {
    int end = last - start > BLOCK ? start + BLOCK : last;
    vec saved[NV];
    for (int v = 0; v < NV; ++v) saved[v] = lanes[v];
    typename L::block_watch watch;
    for (int k = start; k < end; ++k)
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v) {
        vec d = Step::template on_lanes<L>(lanes[v], operands.left(k, v), operands.right(k, v));
        watch.note(d);
        lanes[v] = L::rounded_to_float(d);
      }
    if (watch.undecided(lanes)) [[unlikely]] {
      for (int v = 0; v < NV; ++v) lanes[v] = saved[v];
      redo_block<L, NV, Step>(lanes, operands, start, end);
    }
  }
  for (int v = 0; v < NV; ++v) L::store(sums + v * L::N, lanes[v]);
}

// run_steps for a width of 4, 8 or 16 sums.
template <class Step, template <class> class Operands>
void run_width(float* sums, int width, const Operands<lanes_type>& operands, int first,
               int last) {
  constexpr int N = lanes_type::N;
  switch (width) {
    case 16: run_steps<lanes_type, 16 / N, Step>(sums, operands, first, last); break;
    case 8: run_steps<lanes_type, 8 / N, Step>(sums, operands, first, last); break;
    default: run_steps<lanes_type, 4 / N, Step>(sums, operands, first, last); break;
  }
}

// ---- The choice of path -------------------------------------------------------

constexpr step_path EXTENDED_PATH = step_path::extended;

bool wanted_by_environment() {
  const char* text = std::getenv("HALVORNE_SIMD");
  if (text == nullptr) return true;
  return !(std::strcmp(text, "0") == 0 || std::strcmp(text, "off") == 0);
}

step_path best_path() { return processor_has_vector_path() ? VECTOR_PATH : EXTENDED_PATH; }

struct path_at_start {
  path_at_start() {
    detail::chosen_path = wanted_by_environment() ? best_path() : EXTENDED_PATH;
  }
};
const path_at_start choose_at_start;

}  // namespace

bool use_vector_path(bool use) noexcept {
  detail::chosen_path = use ? best_path() : EXTENDED_PATH;
  return active();
}

const char* path_name(step_path path) noexcept {
  switch (path) {
    case step_path::avx2: return "avx2";
    case step_path::neon: return "neon";
    case step_path::extended: break;
  }
  return HALVORNE_EXTENDED_IS_SOFTWARE ? "software" : "x87";
}

long long exact_path_steps() noexcept { return redone_steps.load(std::memory_order_relaxed); }

void reset_exact_path_steps() noexcept { redone_steps.store(0, std::memory_order_relaxed); }

void subtract_shared(float* sums, int width, const float* x, const float* y, int first,
                     int last) {
  run_width<subtract_step, shared_operands>(sums, width, {x, y, first, width}, first, last);
}

void accumulate_shared(float* sums, int width, const float* x, const float* y, int first,
                       int last) {
  run_width<accumulate_step, shared_operands>(sums, width, {x, y, first, width}, first, last);
}

void subtract_own_rows(float* sums, int width, const float* const* rows, const float* y,
                       int first, int last) {
  run_width<subtract_step, own_row_operands>(sums, width, {rows, y}, first, last);
}

}  // namespace halvorne::simd
