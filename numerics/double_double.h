// Unevaluated sums hi + lo of two doubles (about 106 bits), built from the
// error-free transformations of sums and products. Only IEEE double
// additions, subtractions, multiplications and divisions, each rounded to
// nearest, so the bits are the same on every machine whose doubles are
// IEEE: this needs -ffp-contract=off (a fused multiply-add would change
// them) and double expressions evaluated in double, as on x86-64 (SSE)
// and 64-bit ARM.
#pragma once

namespace halvorne::double_double {

struct pair {
  double hi = 0.0;
  double lo = 0.0;
};

// a + b exactly, as the rounded sum and its error.
inline pair two_sum(double a, double b) {
  double s = a + b;
  double b_part = s - a;
  return {s, (a - (s - b_part)) + (b - b_part)};
}

// a + b exactly, for |a| >= |b| (or a = 0).
inline pair fast_two_sum(double a, double b) {
  double s = a + b;
  return {s, b - (s - a)};
}

// a as two halves of at most 26 significant bits each, so that their
// products are exact. For |a| below 2^995.
inline pair split(double a) {
  constexpr double SPLITTER = 134217729.0;  // 2^27 + 1
  double scaled = SPLITTER * a;
  double hi = scaled - (scaled - a);
  return {hi, a - hi};
}

// a * b exactly, as the rounded product and its error (no fused
// multiply-add: the halves' products are exact).
inline pair two_product(double a, double b) {
  double p = a * b;
  pair x = split(a), y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

inline pair negated(pair a) { return {-a.hi, -a.lo}; }

// a + b with a relative error of a few 2^-106.
inline pair add(pair a, pair b) {
  pair s = two_sum(a.hi, b.hi);
  pair t = two_sum(a.lo, b.lo);
  s = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(s.hi, s.lo + t.lo);
}

// a * b with a relative error of a few 2^-106.
inline pair multiply(pair a, pair b) {
  pair p = two_product(a.hi, b.hi);
  return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// a / b for a double b, with a relative error of a few 2^-106: the first
// quotient's remainder is exact, divided again.
inline pair divide(pair a, double b) {
  double first = a.hi / b;
  pair back = two_product(first, b);
  double remainder = ((a.hi - back.hi) - back.lo) + a.lo;
  return fast_two_sum(first, remainder / b);
}

// a / b with a relative error of a few 2^-106.
inline pair divide(pair a, pair b) {
  double first = a.hi / b.hi;
  pair remainder = add(a, negated(multiply(b, {first, 0.0})));
  double second = remainder.hi / b.hi;
  remainder = add(remainder, negated(multiply(b, {second, 0.0})));
  return add(fast_two_sum(first, second), {remainder.hi / b.hi, 0.0});
}

}  // namespace halvorne::double_double
