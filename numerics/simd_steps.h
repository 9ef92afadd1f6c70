// The running-sum step on the processor's vector unit, with the same bits
// as the extended arithmetic.
//
// A step s = fl32(s - a * b) or fl32(a * b + s) of float operands needs no
// extended precision to be exact in most cases. The product of two floats
// has at most 48 significant bits, so one double fused multiply-add gives
// d = RN53(v), the exact v = s -/+ a * b rounded once to 53 bits; and
// RN24(d) equals the extended arithmetic's RN24(RN64(v)) whenever d is a
// normal float magnitude (FLT_MIN <= |d| <= FLT_MAX) and not a midpoint of
// two adjacent floats, or d is zero:
//
//   Every float midpoint m has 25 significant bits, so it is a double and
//   an extended value, and it is not a power of two. Rounding is monotone
//   and fixes representable values, so d = RN53(v) lies on the same side of
//   every midpoint as v, and equals m only if v does or v is within half a
//   double unit of m. So if d is no midpoint, v lies strictly between the
//   same two consecutive midpoints as d, and RN24(v) = RN24(d). The x87's
//   w = RN64(v) likewise lies between or on those two midpoints; it lands on
//   one, m, only if |v - m| <= half an extended unit at m, which is 2^-11 of
//   half a double unit there (both units are constant around m, which is no
//   power of two); then RN53(v) = m, that is d = m, excluded. So w is not a
//   midpoint, lies strictly between the same two as v, and
//   RN24(w) = RN24(v) = RN24(d). The largest float's upper neighbour in the
//   unbounded grid, 2^128, makes the overflow threshold a midpoint of the
//   same kind, so |d| <= FLT_MAX also means that the x87 does not overflow.
//   An exact zero sum has the same sign under both (the rules of IEEE
//   addition for an exact zero), and a zero d means v = 0: the double
//   never underflows here, since every v is a multiple of 2^-298.
//
// A float midpoint is a double whose low 29 significand bits are 1 followed
// by 28 zeros. Everything else (midpoints, results below FLT_MIN in
// magnitude, beyond FLT_MAX, infinities and NaNs from special operands) is
// undecidable from d: such a step is redone by the extended arithmetic
// (x87 or software backend), sum by sum in step order, so that its result,
// and any trap it raises with its message and status, are the extended
// arithmetic's. The vector steps run with the vector unit's traps masked
// and restored afterwards: they raise nothing that the program sees.
//
// The vector path is chosen once, at the first use: the widest the
// processor supports (AVX2 with FMA on x86-64, the 128-bit vector unit on
// 64-bit ARM), unless HALVORNE_SIMD is "0" or "off", which keeps every step
// on the extended arithmetic.
#pragma once

namespace halvorne::simd {

// The vector paths there are.
enum class step_path { extended, avx2, neon };

namespace detail {
// Set once, before main, from the processor and HALVORNE_SIMD; changed
// only by use_vector_path.
extern step_path chosen_path;
}  // namespace detail

// The path the kernels take now.
inline step_path active_path() noexcept { return detail::chosen_path; }

// Whether the kernels take a vector path now.
inline bool active() noexcept { return detail::chosen_path != step_path::extended; }

// Makes the kernels take the best vector path the processor has (use) or
// none: for tests and benchmarks that compare the paths in one process.
// Returns whether a vector path is now active. Not to be called while a
// kernel runs.
bool use_vector_path(bool use) noexcept;

// The name of a path: "x87", "software", "avx2", "neon".
const char* path_name(step_path path) noexcept;

// Steps that a vector path could not decide and redid on the extended
// arithmetic, counted since the start or the last reset, over all threads.
long long exact_path_steps() noexcept;
void reset_exact_path_steps() noexcept;

// The widths a vector path takes (4, 8 and 16 sums); narrower runs stay on
// the extended arithmetic.
inline constexpr int NARROWEST = 4;

// The kernels of numerics/step_chains.h, width sums at a time, for
// first < last, on the active vector path (active() must hold):
//
// subtract_shared:   sums[c] = fl32(sums[c] - x[k] * y[(k - first) * width + c])
// accumulate_shared: sums[c] = fl32(x[k] * y[(k - first) * width + c] + sums[c])
// subtract_own_rows: sums[c] = fl32(sums[c] - rows[c][k] * y[k])
//
// for k = first..last-1 in turn, every sum's steps in order, each rounded.
// An undecidable step ends the program exactly where the extended
// arithmetic's step would.
void subtract_shared(float* sums, int width, const float* x, const float* y, int first, int last);
void accumulate_shared(float* sums, int width, const float* x, const float* y, int first,
                       int last);
void subtract_own_rows(float* sums, int width, const float* const* rows, const float* y,
                       int first, int last);

}  // namespace halvorne::simd
