// Interleaved running sums. A kernel of the analysis advances W independent
// single-precision sums together, one step of each in turn, so that the
// steps of different sums overlap in the processor while every sum keeps its
// own steps, its own order of steps and its rounding after every step. The
// value of each sum is exactly what a loop over that sum alone would give;
// only the schedule changes.
//
// A step is either s = s - x * y or s = x * y + s, evaluated in extended
// precision and rounded to single precision into s (store_float_into). The
// sums live in memory, so the number of chains is not bounded by the eight
// x87 registers: only the shared factor x stays on the register stack.
//
// Runs of 4, 8 and 16 sums take the vector path of numerics/simd_steps.h
// when one is active: the same steps in the same order, with the same bits.
#pragma once

#include "numerics/simd_steps.h"
#include "platform/extended/extended.h"

namespace halvorne::chains {

// Enough independent sums to hide the latency of one step behind the
// throughput of the others.
inline constexpr int WIDEST = 16;

// sums[c] = sums[c] - x[k] * row(k)[c], for k = first..last-1 in turn and
// c = 0..W-1: one factor shared by all sums, the other from a contiguous row
// of W values (row(k) returns its start; the rows follow one another,
// row(k) = row(first) + (k - first) * W).
template <int W, class RowAt>
inline void subtract_shared(float (&sums)[W], const float* x, RowAt row, int first, int last) {
  if constexpr (W >= simd::NARROWEST) {
    if (simd::active() && first < last) {
      simd::subtract_shared(sums, W, x, row(first), first, last);
      return;
    }
  }
  for (int k = first; k < last; ++k) {
    extended shared = widen(x[k]);
    const float* y = row(k);
#pragma GCC unroll 16
    for (int c = 0; c < W; ++c)
      store_float_into(sums[c], widen(sums[c]) - shared * widen(y[c]));
  }
}

// sums[c] = sums[c] - rows[c][k] * y[k], for k = first..last-1 in turn and
// c = 0..W-1: each sum walks its own row, the second factor is shared.
template <int W>
inline void subtract_own_rows(float (&sums)[W], const float* const (&rows)[W], const float* y,
                              int first, int last) {
  if constexpr (W >= simd::NARROWEST) {
    if (simd::active() && first < last) {
      simd::subtract_own_rows(sums, W, rows, y, first, last);
      return;
    }
  }
  for (int k = first; k < last; ++k) {
    extended shared = widen(y[k]);
#pragma GCC unroll 16
    for (int c = 0; c < W; ++c)
      store_float_into(sums[c], widen(sums[c]) - widen(rows[c][k]) * shared);
  }
}

// sums[c] = x[k] * row(k)[c] + sums[c], for k = first..last-1 in turn and
// c = 0..W-1, the rows as for subtract_shared.
template <int W, class RowAt>
inline void accumulate_shared(float (&sums)[W], const float* x, RowAt row, int first, int last) {
  if constexpr (W >= simd::NARROWEST) {
    if (simd::active() && first < last) {
      simd::accumulate_shared(sums, W, x, row(first), first, last);
      return;
    }
  }
  for (int k = first; k < last; ++k) {
    extended shared = widen(x[k]);
    const float* y = row(k);
#pragma GCC unroll 16
    for (int c = 0; c < W; ++c)
      store_float_into(sums[c], shared * widen(y[c]) + widen(sums[c]));
  }
}

// Calls work.template operator()<W>(start) for consecutive runs that cover
// first..last exactly once, in increasing order: runs of WIDEST, then one
// each of 8, 4, 2 and 1 as the remainder needs. Every run gets a compile-time
// width, so no sum is ever padded with steps that the order does not hold.
template <class Work>
inline void for_each_run(int first, int last, Work&& work) {
  int start = first;
  for (; last - start + 1 >= WIDEST; start += WIDEST) work.template operator()<WIDEST>(start);
  if (last - start + 1 >= 8) { work.template operator()<8>(start); start += 8; }
  if (last - start + 1 >= 4) { work.template operator()<4>(start); start += 4; }
  if (last - start + 1 >= 2) { work.template operator()<2>(start); start += 2; }
  if (last - start + 1 >= 1) work.template operator()<1>(start);
}

// The number of runs for_each_run makes of first..last.
inline int run_count(int first, int last) {
  int length = last - first + 1;
  if (length <= 0) return 0;
  int rest = length % WIDEST;
  return length / WIDEST + ((rest >> 3) & 1) + ((rest >> 2) & 1) + ((rest >> 1) & 1) + (rest & 1);
}

// Calls work.template operator()<W>(start) for run number index (from 0) of
// those that for_each_run makes of first..last: the same runs, one at a
// time, for threads that take them in any order.
template <class Work>
inline void for_run(int index, int first, int last, Work&& work) {
  int length = last - first + 1;
  int full = length / WIDEST;
  if (index < full) {
    work.template operator()<WIDEST>(first + index * WIDEST);
    return;
  }
  int start = first + full * WIDEST;
  int rest = length % WIDEST;
  index -= full;
  for (int width = 8; width >= 1; width /= 2) {
    if ((rest & width) == 0) continue;
    if (index == 0) {
      switch (width) {
        case 8: work.template operator()<8>(start); break;
        case 4: work.template operator()<4>(start); break;
        case 2: work.template operator()<2>(start); break;
        default: work.template operator()<1>(start); break;
      }
      return;
    }
    start += width;
    --index;
  }
}

}  // namespace halvorne::chains
