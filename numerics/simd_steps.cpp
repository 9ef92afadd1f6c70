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

// The keys of the AVX2 block watch, computed in the two 32-bit halves of
// a result's bits (low half lo, high half hi): lo shifted left by 3 and
// offset by 2^31, and hi shifted left by 1 (which drops the sign), both
// wrapping; the lowest and the highest keys of a block are kept, and each
// is compared with its bound at the end (simd_steps.h shows why these
// bounds decide).
constexpr long long WATCH_SHIFTS = 0x0000000100000003LL;
constexpr long long WATCH_OFFSETS = static_cast<long long>(0xFFFFFFFF80000000ULL);
// Decided: offset low keys of at least 1 (0 is a midpoint), offset high
// keys of at least 2 * 0x38100000 - 1 (FLT_MIN's high half is 0x38100000,
// and a zero gives all ones), shifted high keys of at most 2 * 0x47EFFFFE.
constexpr long long LOWEST_DECIDED_KEYS = static_cast<long long>(0x701FFFFF00000001ULL);
constexpr long long HIGHEST_DECIDED_KEYS = static_cast<long long>(0x8FDFFFFCFFFFFFFFULL);
static_assert((SMALLEST_DECIDED >> 32) * 2 - 1 == 0x701FFFFFu &&
              ((LARGEST_DECIDED >> 32) - 1) * 2 == 0x8FDFFFFCu);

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
  // than undecidable(): per result two shifts in one, an addition, a
  // minimum and a maximum, all on integers (the keys above). Every result
  // that undecidable() marks gives a key beyond its bound, and so do a few
  // that it does not (magnitudes from 2^127 (2 - 2^-20) to FLT_MAX, redone
  // needlessly in redo_block). The result is rounded to float on integers
  // too, as simd_steps.h shows.
  struct block_watch {
    __m256i lowest, highest;

    HALVORNE_VECTOR_TARGET block_watch()
        : lowest(_mm256_set1_epi32(-1)), highest(_mm256_setzero_si256()) {}

    // The step's result d noted, and rounded to float: correct when the
    // block is decided.
    HALVORNE_VECTOR_TARGET vec rounded(vec d) {
      __m256i bits = _mm256_castpd_si256(d);
      __m256i shifted = _mm256_sllv_epi32(bits, _mm256_set1_epi64x(WATCH_SHIFTS));
      lowest = _mm256_min_epu32(_mm256_add_epi32(shifted, _mm256_set1_epi64x(WATCH_OFFSETS)),
                                lowest);
      highest = _mm256_max_epu32(shifted, highest);
      __m256i up = _mm256_add_epi64(bits, _mm256_set1_epi64x(static_cast<long long>(MIDPOINT_BITS)));
      return _mm256_castsi256_pd(
          _mm256_andnot_si256(_mm256_set1_epi64x(static_cast<long long>(DROPPED_BITS)), up));
    }

    // At the end of the block.
    HALVORNE_VECTOR_TARGET bool undecided() const {
      __m256i ones = _mm256_set1_epi32(-1);
      __m256i floor = _mm256_set1_epi64x(LOWEST_DECIDED_KEYS);
      __m256i below = _mm256_xor_si256(
          _mm256_cmpeq_epi32(_mm256_max_epu32(lowest, floor), lowest), ones);
      __m256i ceiling = _mm256_set1_epi64x(HIGHEST_DECIDED_KEYS);
      __m256i above = _mm256_xor_si256(
          _mm256_cmpeq_epi32(_mm256_min_epu32(highest, ceiling), highest), ones);
      return !_mm256_testz_si256(_mm256_or_si256(below, above), ones);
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

    // The step's result d noted and rounded to float.
    vec rounded(vec d) {
      met = vorrq_u64(met, undecidable(d));
      return rounded_to_float(d);
    }
    bool undecided() const { return any(met); }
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
#pragma GCC unroll 8
  for (int v = 0; v < NV; ++v) lanes[v] = L::load(sums + v * L::N);
  for (int start = first; start < last; start += BLOCK) {
    int end = last - start > BLOCK ? start + BLOCK : last;
    vec saved[NV];
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) saved[v] = lanes[v];
    typename L::block_watch watch;
    for (int k = start; k < end; ++k) {
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v) {
        vec d = Step::template on_lanes<L>(lanes[v], operands.left(k, v), operands.right(k, v));
        lanes[v] = watch.rounded(d);
      }
    }
    if (watch.undecided()) [[unlikely]] {
      // A copy, so that the sums of the hot loop need not live in memory.
      vec again[NV];
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v) again[v] = saved[v];
      redo_block<L, NV, Step>(again, operands, start, end);
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v) lanes[v] = again[v];
    }
  }
#pragma GCC unroll 8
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
