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
// On AVX2 a decided d is rounded, and the undecidable ones are found, on
// its bits as integers, which is cheaper there than the conversions:
//
//   Rounding. Write the bits of a finite nonzero double d as
//   sign * 2^63 + M, with M = E * 2^52 + F its magnitude's pattern
//   (E >= 1 here: every nonzero v is at least 2^-298 in magnitude, so d is
//   normal). The patterns of positive normal doubles are in the order of
//   their values, and those that are multiples of 2^29 are exactly the
//   doubles of at most 24 significant bits. Let M = Q * 2^29 + R with
//   0 <= R < 2^29. Within E's binade the value is linear in the pattern,
//   so |d| lies the fraction R / 2^29 of the way from the 24-bit number
//   with pattern Q * 2^29 to the next one up, whose pattern is
//   (Q + 1) * 2^29 (at the top of the binade that pattern is the next
//   power of two, E + 1 with F = 0, still the next 24-bit number). The
//   nearer is the lower for R < 2^28, the upper for R > 2^28; R = 2^28 is
//   the midpoint, undecidable. M + 2^28 with its low 29 bits cleared is
//   Q * 2^29 for R < 2^28 and (Q + 1) * 2^29 for R > 2^28, and the
//   addition never reaches the sign bit (M + 2^28 < 2^63 for every
//   finite d), so
//   (bits + 2^28) with the low 29 bits cleared is RN24(d) with d's sign.
//   For FLT_MIN <= |d| <= FLT_MAX, RN24(d) lies in the same interval
//   (both ends are 24-bit numbers and rounding is monotone), so it is the
//   float RN24(d) exactly and stores without change. A zero's bits are 0
//   or 2^63, and keep them: a zero sum keeps its sign.
//
//   Watch. Take the bits' low and high 32-bit halves lo and hi, and
//   arithmetic modulo 2^32. R is lo modulo 2^29, so d is a midpoint if and
//   only if lo * 8 = 2^31, that is lo * 8 + 2^31 = 0. With
//   g = hi * 2 (the sign dropped), g = 2 * floor(M / 2^32). Since FLT_MIN's
//   pattern is 0x38100000 * 2^32, |d| >= FLT_MIN if and only if
//   g >= 2 * 0x38100000. g = 0 only for a zero (M < 2^32 is no normal
//   double), so g - 1 is below 2 * 0x38100000 - 1 exactly for the nonzero
//   magnitudes below FLT_MIN, and all ones for a zero. And g <= 2 *
//   0x47EFFFFE means M < 0x47EFFFFF * 2^32 <= FLT_MAX's pattern
//   0x47EFFFFFE0000000, while infinities, NaNs and every magnitude above
//   FLT_MAX give a larger g. So a block whose least lo * 8 + 2^31 is at
//   least 1, whose least g - 1 is at least 2 * 0x38100000 - 1 and whose
//   greatest g is at most 2 * 0x47EFFFFE met only decided results, each
//   rounded as above. A block that fails a bound is taken again from the
//   sums it started with, with the exact test of every result.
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
