#!/usr/bin/python3
"""Reference values for the numerical unit tests.

Two independent sources for every pinned float:

* "emulated": the routine re-done in exact rational arithmetic, rounding
  every operation to the x87 extended format (64-bit significand) and every
  stored value to single or double precision, in the routine's own order.
  ln and exp come from Python's math module, which calls the same C library
  as the program. This gives the exact bits the program must produce.
* "true": the mathematical value, from closed forms (math.erf, math.exp,
  math.lgamma) or from a 60-digit decimal series; the emulated float must lie
  within a few units in the last place of it (printed as "ulps").

Run with the standard library only:  python3 tests/numerics/reference_values.py
"""

import math
import struct
from decimal import Decimal, getcontext
from fractions import Fraction as Q


def round_to(value, bits, min_exponent):
    """Rounds a rational to `bits` significant bits, ties to even, with the
    gradual underflow below 2**min_exponent."""
    value = Q(value)
    if value == 0:
        return Q(0)
    sign = -1 if value < 0 else 1
    m = abs(value)
    e = m.numerator.bit_length() - m.denominator.bit_length()
    if Q(2) ** e > m:
        e -= 1
    quantum = Q(2) ** (max(e, min_exponent) - (bits - 1))
    scaled = m / quantum
    n = scaled.numerator // scaled.denominator
    rest = scaled - n
    if rest > Q(1, 2) or (rest == Q(1, 2) and n % 2 == 1):
        n += 1
    return sign * n * quantum


def F(v):  # store in single precision
    r = round_to(v, 24, -126)
    assert abs(r) < Q(2) ** 128, "single-precision overflow"
    return r


def D(v):  # store in double precision
    return round_to(v, 53, -1022)


def X(v):  # one extended-precision operation
    return round_to(v, 64, -16382)


def ln(v):
    return Q(math.log(float(v)))


def exp(v):
    return Q(math.exp(float(v)))


def hexf(v):
    return float(v).hex()


def long_double_literal(v):
    """An exact C++ literal for a binary rational that fits a long double."""
    v = Q(v)
    shift = v.denominator.bit_length() - 1
    assert v.denominator == 1 << shift
    return f"{'-' if v < 0 else ''}0x{abs(v.numerator):x}p-{shift}L"


def float_bits(v):
    return struct.unpack(">I", struct.pack(">f", float(v)))[0]


def ulps(single, true):
    """Distance of a single-precision value from the true value, in units of
    the single-precision spacing at the true value."""
    true = Q(true)
    if true == 0:
        return float("nan")
    e = math.floor(math.log2(abs(float(true))))
    return float(abs(Q(single) - true) / Q(2) ** (max(e, -126) - 23))


# ---------------------------------------------------------------- gamma
ITMAX = 1000
EPS = Q(3.0e-7)
LANCZOS = [Q(c) for c in (76.18009173, -86.50532033, 24.01409822,
                          -1.231739516, 0.120858003e-2, -0.536382e-5)]


class NoConvergence(Exception):
    pass


def log_gamma(z):
    zs = F(z)
    y = D(X(zs - 1))
    t = D(X(y + Q(5.5)))
    t = D(X(t - X(X(y + Q(0.5)) * ln(t))))
    s = Q(1)
    for c in LANCZOS:
        y = D(X(y + 1))
        s = D(X(X(c / y) + s))
    return X(ln(D(X(Q(2.50662827465) * s))) - t)


def prefactor(a, x, lng):
    return exp(D(X(X(X(a * ln(x)) + (-x)) - lng)))


def gser(a, x):
    a, x = F(a), F(x)
    lng = F(log_gamma(a))
    if x == 0:
        return Q(0), lng
    ak = a
    term = sum_ = F(X(1 / a))
    for _ in range(ITMAX):
        ak = F(X(ak + 1))
        term = F(X(term * X(x / ak)))
        sum_ = F(X(sum_ + term))
        if abs(term) < X(abs(sum_) * EPS):
            return F(X(sum_ * prefactor(a, x, lng))), lng
    raise NoConvergence("GSER")


def gcf(a, x):
    a, x = F(a), F(x)
    prev, scale, num_old, num_new, den_old = Q(0), Q(1), Q(0), Q(1), Q(1)
    lng = F(log_gamma(a))
    den_new = x
    for n in range(1, ITMAX + 1):
        k = Q(n)
        t = F(X(k - a))
        den_old = F(X(X(den_new + X(den_old * t)) * scale))
        num_old = F(X(X(num_new + X(num_old * t)) * scale))
        w = F(X(k * scale))
        den_new = F(X(X(x * den_old) + X(w * den_new)))
        num_new = F(X(X(x * num_old) + X(w * num_new)))
        if den_new != 0:
            scale = F(X(1 / den_new))
            g = F(X(num_new * scale))
            if abs(D(X(X(g - prev) / g))) < EPS:
                return F(X(prefactor(a, x, lng) * g)), lng
            prev = g
    raise NoConvergence("GCF")


def gammp(a, x):
    a, x = F(a), F(x)
    if x < X(a + 1):
        return F(X(1 - gser(a, x)[0]))
    return gcf(a, x)[0]


def decimal_lower_p(a, x, digits=60, terms=4000):
    """P(a, x) by its series, in decimal arithmetic of the given number of
    digits. For an integer a, ln Gamma(a) = ln((a - 1)!) exactly; otherwise
    it is math.lgamma's, within about 1e-16 relative (3e-11 at a = 16383.5,
    far inside a single-precision ulp of the result). a and x are taken as
    the binary values they hold."""
    getcontext().prec = digits
    whole = Q(a).denominator == 1
    a, x = Decimal(float(a)), Decimal(float(x))
    total, term = Decimal(0), Decimal(1) / a
    for n in range(terms):
        total += term
        term = term * x / (a + n + 1)
    if whole:
        log_gamma_a = sum(Decimal(k).ln() for k in range(2, int(a)))
    else:
        log_gamma_a = Decimal(math.lgamma(float(a)))
    return total * (a * x.ln() - x - log_gamma_a).exp()


# ---------------------------------------------------------------- LU
def ludcmp(a):
    n = len(a)
    a = [[F(v) for v in row] for row in a]
    scale = [F(X(1 / max(abs(v) for v in row))) for row in a]
    pivots, parity = [], 1
    for j in range(n):
        for i in range(j):
            s = a[i][j]
            for k in range(i):
                s = F(X(s - X(a[i][k] * a[k][j])))
            a[i][j] = s
        largest, pivot = Q(0), j
        for i in range(j, n):
            s = a[i][j]
            for k in range(j):
                s = F(X(s - X(a[i][k] * a[k][j])))
            a[i][j] = s
            candidate = scale[i] * abs(s)  # exact
            if candidate >= largest:
                largest, pivot = F(candidate), i
        if pivot != j:
            a[j], a[pivot] = a[pivot], a[j]
            parity = -parity
            scale[pivot] = scale[j]
        pivots.append(pivot + 1)
        if a[j][j] == 0:
            a[j][j] = F(Q(1e-20))
        if j < n - 1:
            r = F(X(1 / a[j][j]))
            for i in range(j + 1, n):
                a[i][j] = F(X(a[i][j] * r))
    return a, pivots, parity


def lu_backsub(a, pivots, rhs):
    n = len(a)
    rhs = list(rhs)
    first = 0
    for i in range(1, n + 1):
        q = pivots[i - 1]
        s = rhs[q - 1]
        rhs[q - 1] = rhs[i - 1]
        if first:
            for k in range(first, i):
                s = F(X(s - X(a[i - 1][k - 1] * rhs[k - 1])))
        elif s != 0:
            first = i
        rhs[i - 1] = s
    for i in range(n, 0, -1):
        s = rhs[i - 1]
        for k in range(i + 1, n + 1):
            s = F(X(s - X(a[i - 1][k - 1] * rhs[k - 1])))
        rhs[i - 1] = F(X(s / a[i - 1][i - 1]))
    return rhs


def inverse(s):
    n = len(s)
    lu, pivots, _ = ludcmp(s)
    cols = [lu_backsub(lu, pivots, [Q(int(i == j)) for i in range(n)]) for j in range(n)]
    return [[cols[j][i] for j in range(n)] for i in range(n)]


def mat_product(left, right):
    n = len(left)
    out = [[Q(0)] * n for _ in range(n)]
    for i in range(n):
        for j in range(n):
            s = Q(0)
            for k in range(n):
                s = F(X(X(left[i][k] * right[k][j]) + s))
            out[i][j] = s
    return out


def exact_inverse(s):
    n = len(s)
    m = [[Q(v) for v in row] + [Q(int(i == j)) for j in range(n)] for i, row in enumerate(s)]
    for c in range(n):
        p = next(r for r in range(c, n) if m[r][c] != 0)
        m[c], m[p] = m[p], m[c]
        m[c] = [v / m[c][c] for v in m[c]]
        for r in range(n):
            if r != c:
                m[r] = [v - m[r][c] * w for v, w in zip(m[r], m[c])]
    return [row[n:] for row in m]


# ---------------------------------------------------------------- statistic
def statistic(lam, b, s, n_individuals):
    p = len(b)
    lam = F(lam)
    b = [F(v) for v in b]
    s = [[F(v) for v in row] for row in s]
    sinv = inverse(s)
    u, v = [Q(0)] * p, [Q(0)] * p
    for i in range(p):
        for j in range(p):
            u[i] = F(X(X(b[j] * sinv[j][i]) + u[i]))
            v[i] = F(X(X(b[j] * s[j][i]) + v[i]))
    q1 = q2 = Q(0)
    for i in range(p):
        q1 = F(X(X(u[i] * b[i]) + q1))
        q2 = F(X(X(v[i] * b[i]) + q2))
    q1 = F(X(q1 * lam))
    q2 = F(X(q2 * X(1 / lam)))
    chi = F(X(X(X(q1 + q2) - 2) * (n_individuals - 1)))
    prob = F(gammp(Q(p - 1) / 2, chi / 2))
    return chi, prob


# ---------------------------------------------------------------- report
def show(name, value, true=None):
    line = f"{name:44s} {hexf(value):>16s}  {float(value)!r:>24}"
    if true is not None:
        line += f"  true {float(true)!r:<22} {ulps(value, true):.2f} ulps"
    print(line)


def main():
    print("-- gamma (emulated float; true value; distance) --")
    show("gser P(1, 0.5)", gser(1, 0.5)[0], -math.expm1(-0.5))
    show("gser P(0.5, 0.5)", gser(0.5, 0.5)[0], math.erf(math.sqrt(0.5)))
    show("gser lng for a = 1", gser(1, 0.5)[1], 0)
    show("gser lng for a = 0.5", gser(0.5, 0.5)[1], math.lgamma(0.5))
    show("gser x = 0, a = 2.5: lng", gser(2.5, 0)[1], math.lgamma(2.5))
    show("gcf Q(1, 2)", gcf(1, 2)[0], math.exp(-2))
    show("gcf Q(1, 10)", gcf(1, 10)[0], math.exp(-10))
    # P(5/2, x) = erf(sqrt x) - 2 sqrt(x / pi) e^-x (1 + 2x / 3)
    show("gser P(2.5, 2)", gser(2.5, 2)[0],
         math.erf(math.sqrt(2)) - 2 * math.sqrt(2 / math.pi) * math.exp(-2) * (1 + 4 / 3))
    x95 = F(Q(1.9207294))
    show("gcf Q(0.5, fl(1.9207294))", gcf(0.5, x95)[0], math.erfc(math.sqrt(float(x95))))
    for z, true in ((0.5, math.lgamma(0.5)), (1, 0.0), (2, 0.0), (5, math.log(24))):
        lg = log_gamma(z)
        print(f"log_gamma({z}) = {long_double_literal(lg)} = {float(lg)!r}; "
              f"ln Gamma = {true!r}, differs by {float(lg) - true:.2e}")
    below = F(Q(2) - Q(2) ** -23)
    show("gammp(1, 2) = gcf", gammp(1, 2), math.exp(-2))
    show("  against 1 - gser(1, 2)", F(X(1 - gser(1, 2)[0])))
    show("gammp(1, 2 - 2^-23) = 1 - gser", gammp(1, below), math.exp(-float(below)))
    show("  gser P(1, 2 - 2^-23)", gser(1, below)[0], -math.expm1(-float(below)))
    show("  against gcf(1, 2 - 2^-23)", gcf(1, below)[0])
    x1999 = F(Q(1.999))
    show("gammp(1, fl(1.999))", gammp(1, x1999), math.exp(-float(x1999)))
    # For large a the stored single-precision ln Gamma(a) dominates the
    # error: the value is the true one times e^(ln Gamma(a) - stored lng).
    for name, fn, a, x, true in (
            ("gser P(300, 300)", gser, 300, 300, decimal_lower_p(300, 300)),
            ("gcf Q(3000, 3001)", gcf, 3000, 3001, 1 - decimal_lower_p(3000, 3001, digits=80))):
        value, lng = fn(a, x)
        show(name, value, true)
        shifted = float(true) * math.exp(math.lgamma(a) - float(lng))
        show("  true times e^(ln Gamma(a) - lng)", value, shifted)
    show("gcf Q(1, 800)", gcf(1, 800)[0], 0)
    # Near the median, where the series is slowest, at the degrees of
    # freedom where 100 terms were too few, up to the largest a of a job
    # (p = 32767); then the true value times e^(ln Gamma(a) - lng), the
    # error of the stored lng taken out.
    for name, fn, a, x in (
            ("gser P(1000, 1000)", gser, 1000, 1000),
            ("gcf Q(20000, 20001)", gcf, 20000, 20001),
            ("gser P(499.5, 495)", gser, Q(999, 2), 495),
            ("gser P(999.5, 969.5)", gser, Q(1999, 2), Q(1939, 2)),
            ("gser P(999.5, 999.5)", gser, Q(1999, 2), Q(1999, 2)),
            ("gser P(16383, 16383)", gser, 16383, 16383),
            ("gcf Q(16383, 16384)", gcf, 16383, 16384)):
        value, lng = fn(a, x)
        lower = decimal_lower_p(a, x, digits=80, terms=6000)
        true = lower if fn is gser else 1 - lower
        show(name, value, true)
        shifted = float(true) * math.exp(math.lgamma(float(a)) - float(lng))
        show("  true times e^(ln Gamma(a) - lng)", value, shifted)
    for a, x, chi in ((Q(999, 2), 495, 990), (Q(1999, 2), Q(1939, 2), 1939),
                      (Q(1999, 2), Q(1999, 2), 1999), (16383, 16383, 32766),
                      (16383, 16384, 32768)):
        prob = F(gammp(a, x))
        show(f"p for chi-square {chi}, {2 * a} df", prob,
             1 - decimal_lower_p(a, x, digits=80, terms=6000))
    for name, fn, a, x in (("gser", gser, 100000, 100000), ("gcf", gcf, 10**7, 10**7 + 1)):
        try:
            fn(a, x)
            print(f"{name}({a}, {x}) converged")
        except NoConvergence as e:
            print(f"{name}({a}, {x}) does not converge ({e})")

    print("-- LU (factors, pivot rows, parity) --")
    for a in (((3, 3), (2, 1)), ((3, 9), (7, -21)), ((F(Q(0.4)), 1, 2), (1, 5, 3), (2, 3, 6)),
              ((12, -2, -4), (-2, 13, -3), (-4, -3, 15))):
        lu, piv, par = ludcmp(a)
        print(a, "->", [[hexf(v) for v in row] for row in lu], piv, par)
    print("-- inverse, its distance from the exact inverse, check product --")
    for s in (((2, 1), (1, 3)), ((4, 2), (2, 3)), ((5,),), ((1, 1), (1, 1)),
              ((4, 1, 2), (1, 5, 3), (2, 3, 6)), ((12, -2, -4), (-2, 13, -3), (-4, -3, 15))):
        inv = inverse(s)
        print(s, "inverse", [[hexf(v) for v in row] for row in inv])
        if s != ((1, 1), (1, 1)):
            true = exact_inverse(s)
            print("   ulps", [[round(ulps(v, t), 2) for v, t in zip(r, tr)]
                              for r, tr in zip(inv, true)],
                  "largest absolute error", max(float(abs(v - t)) for r, tr in zip(inv, true)
                                                for v, t in zip(r, tr)))
        check = mat_product(inv, [[F(v) for v in r] for r in s])
        print("   check", [[hexf(v) for v in row] for row in check])
    lu, piv, _ = ludcmp(((2, 1), (1, 3)))
    print("solve ((2, 1), (1, 3)) x = (1, 2):", [hexf(v) for v in lu_backsub(lu, piv, [Q(1), Q(2)])],
          "exact (0.2, 0.6)")
    print("substitute bits", hex(float_bits(Q(1e-20))), "r =", hexf(F(X(1 / F(Q(1e-20))))))

    print("-- statistic --")
    for lam, b, s, n in ((2, (1, 0), ((2, 1), (1, 2)), 11), (2, (1, 0), ((2, 1), (1, 2)), 1)):
        chi, prob = statistic(lam, b, s, n)
        show(f"chi-square, N = {n}", chi, Q(10, 3) if n == 11 else 0)
        show(f"p, N = {n}", prob, math.erfc(math.sqrt(5 / 3)) if n == 11 else 1)
        print(repr("\n Chi-square value = %7.3f," % float(chi)
                   + " p = %10.9f, %d Degrees of Freedom" % (float(prob), len(b) - 1)))


if __name__ == "__main__":
    main()
