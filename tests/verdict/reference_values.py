#!/usr/bin/env python3
"""Expected values for the verdict's statistics, computed independently of it.

With numpy and scipy (Debian's python3-numpy, python3-scipy), for a few
covariance matrices with known N and b:

- the eigen decomposition (numpy.linalg.eigh), the component k nearest b,
  T = (N - 1)(l_k b'S^-1 b + b'S b / l_k - 2) with numpy.linalg.solve;
- the large-sample probability (scipy.stats.chi2.sf) and the critical value
  c (chi2.ppf);
- the half-angles, asin(sqrt(c / ((N - 1)(l_k - l_j)^2 / (l_k l_j)))) in
  degrees where the ratio is at most 1;
- the coefficients e_k,i / b_i (or e_k,i where some b_i = 0) and their
  standard errors from (1/(N - 1)) sum_{j != k} l_k l_j/(l_k - l_j)^2 e_j e_j';
- the power at N (scipy.stats.ncx2.sf at c with non-centrality T) and the
  smallest N' with power at least 0.8 and 0.9 (a plain search upward);
- Sigma_0 = (b'S b) b b' + P S P.

And, with nothing but Python's integers and math.sqrt/math.log, the first
draws of the SplitMix64 stream for a few (seed, analysis, replicate) and
the uniform, polar-normal, gamma and chi-square variates made from them
(as hexadecimal doubles; math.log is the C library's, correctly rounded on
these arguments in practice, which the C++ test confirms by agreement).

The output is committed as tests/verdict/data/expected.txt.
usage: reference_values.py [--check]   (--check: compare with the committed
file: the variates and whole numbers exactly, the formulas' values to 1e-11
relative, since the linear algebra library's threads may change last bits)
"""
import math
import os
import sys

# One thread in the linear algebra library: the same bits from run to run.
for variable in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(variable, "1")

import numpy as np
from scipy import stats

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "data", "expected.txt")
MASK = (1 << 64) - 1


def mix64(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return z ^ (z >> 31)


class Stream:
    def __init__(self, seed, analysis, replicate):
        self.state = mix64((mix64((mix64(seed) + analysis) & MASK) + replicate) & MASK)
        self.spare = None

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        return mix64(self.state)

    def uniform(self):
        return ((self.next() >> 11) + 0.5) * 2.0 ** -53

    def normal(self):
        if self.spare is not None:
            s, self.spare = self.spare, None
            return s
        while True:
            u = 2.0 * self.uniform() - 1.0
            v = 2.0 * self.uniform() - 1.0
            s = u * u + v * v
            if s < 1.0:
                break
        f = math.sqrt(-2.0 * math.log(s) / s)
        self.spare = v * f
        return u * f

    def gamma(self, a):
        d = a - 1.0 / 3.0
        c = 1.0 / math.sqrt(9.0 * d)
        while True:
            while True:
                x = self.normal()
                v = 1.0 + c * x
                if v > 0.0:
                    break
            v = v * v * v
            u = self.uniform()
            x2 = x * x
            if u < 1.0 - 0.0331 * (x2 * x2):
                return d * v
            if math.log(u) < 0.5 * x2 + d * (1.0 - v + math.log(v)):
                return d * v

    def chi_square(self, df):
        if df == 1:
            z = self.normal()
            return z * z
        return 2.0 * self.gamma(0.5 * df)


def variate_lines():
    lines = []
    for seed, analysis, replicate in [(0, 0, 0), (20270101, 0, 0), (20270101, 3, 9998), (2**63 + 5, 1, 17)]:
        s = Stream(seed, analysis, replicate)
        raw = [s.next() for _ in range(3)]
        lines.append("raw %d %d %d %s" % (seed, analysis, replicate, " ".join("%d" % r for r in raw)))
        s = Stream(seed, analysis, replicate)
        lines.append("uniform %d %d %d %s" % (seed, analysis, replicate,
                                             " ".join(s.uniform().hex() for _ in range(3))))
        s = Stream(seed, analysis, replicate)
        lines.append("normal %d %d %d %s" % (seed, analysis, replicate,
                                            " ".join(s.normal().hex() for _ in range(5))))
        s = Stream(seed, analysis, replicate)
        lines.append("gamma %d %d %d %s" % (seed, analysis, replicate,
                                           " ".join(s.gamma(a).hex() for a in (1.0, 1.5, 4.5, 37.0))))
        s = Stream(seed, analysis, replicate)
        lines.append("chisq %d %d %d %s" % (seed, analysis, replicate,
                                           " ".join(s.chi_square(df).hex() for df in (1, 2, 3, 39))))
    return lines


def cases():
    rng = np.random.default_rng(19)
    out = []
    # The README's worked example: S with eigenvalue 8 for (1,1,1)/sqrt(3).
    out.append(("three", np.array([[4.0, 2, 2], [2, 4, 2], [2, 2, 4.0]]) + np.diag([0.0, 0.3, -0.2]),
                50, np.ones(3)))
    # A random p = 5 matrix and a b near its first eigenvector.
    A = rng.standard_normal((5, 5))
    S = A @ A.T + np.diag([3.0, 2, 1, 0.5, 0.2])
    l, V = np.linalg.eigh(S)
    out.append(("five", S, 30, V[:, -1] + 0.15 * rng.standard_normal(5)))
    # A b with a zero element: the elements instead of ratios.
    out.append(("zero", S, 60, np.array([0.5, 0.0, 0.4, -0.3, 0.6])))
    # Close first two eigenvalues (l1/l2 = 1.2): poorly separated.
    Q, _ = np.linalg.qr(rng.standard_normal((4, 4)))
    S = Q @ np.diag([1.2, 1.0, 0.3, 0.1]) @ Q.T
    out.append(("close", (S + S.T) / 2, 25, Q[:, 0] + 0.05 * rng.standard_normal(4)))
    return out


def power_at(T, N, df, c, n):
    return stats.ncx2.sf(c, df, T * (n - 1) / (N - 1))


def smallest_n(T, N, p, df, c, target):
    n = p + 1
    while power_at(T, N, df, c, n) < target:
        n += 1
    return n


def case_lines():
    lines = []
    for name, S, N, b in cases():
        p = S.shape[0]
        b = b / np.linalg.norm(b)
        l, V = np.linalg.eigh(S)
        l, V = l[::-1], V[:, ::-1]
        k = int(np.argmax(np.abs(V.T @ b)))
        e = V[:, k] * np.sign(V[:, k] @ b)
        lk = l[k]
        T = (N - 1) * (lk * b @ np.linalg.solve(S, b) + b @ S @ b / lk - 2)
        df = p - 1
        c = stats.chi2.ppf(0.95, df)
        lines.append("case %s %d %d" % (name, p, N))
        lines.append("S " + " ".join(repr(float(x)) for x in S.ravel()))
        lines.append("b " + " ".join(repr(float(x)) for x in b))
        lines.append("eigenvalues " + " ".join(repr(float(x)) for x in l))
        lines.append("component %d" % k)
        lines.append("statistic %r" % float(T))
        lines.append("p_value %r" % float(stats.chi2.sf(T, df)))
        lines.append("critical %r" % float(c))
        halves = []
        for j in range(p):
            if j == k:
                continue
            ratio = c / ((N - 1) * (lk - l[j]) ** 2 / (lk * l[j]))
            halves.append(repr(float(math.degrees(math.asin(math.sqrt(ratio))))) if ratio <= 1 else "none")
        lines.append("half_angles " + " ".join(halves))
        cov = sum(lk * l[j] / (lk - l[j]) ** 2 * np.outer(V[:, j], V[:, j]) for j in range(p) if j != k) / (N - 1)
        se = np.sqrt(np.diag(cov))
        if np.any(b == 0):
            est, err = e, se
        else:
            est, err = e / b, se / np.abs(b)
        lines.append("estimates " + " ".join(repr(float(x)) for x in est))
        lines.append("std_errors " + " ".join(repr(float(x)) for x in err))
        lines.append("power %r" % float(power_at(T, N, df, c, N)))
        lines.append("n_for %d %d" % (smallest_n(T, N, p, df, c, 0.8), smallest_n(T, N, p, df, c, 0.9)))
        P = np.eye(p) - np.outer(b, b)
        S0 = P @ S @ P + (b @ S @ b) * np.outer(b, b)
        lines.append("null_covariance " + " ".join(repr(float(x)) for x in S0.ravel()))
    return lines


def agree(committed, computed):
    """Word for word, but decimal reals (the formulas' values) to 1e-11."""
    a, b = committed.split("\n"), computed.split("\n")
    if len(a) != len(b):
        return False
    for line_a, line_b in zip(a, b):
        words_a, words_b = line_a.split(), line_b.split()
        if len(words_a) != len(words_b):
            return False
        for x, y in zip(words_a, words_b):
            if x == y:
                continue
            try:
                u, v = float(x), float(y)
            except ValueError:
                return False
            if "x" in x or abs(u - v) > 1e-11 * max(abs(u), abs(v)):
                return False
    return True


def main():
    text = "\n".join(["# written by tests/verdict/reference_values.py; do not edit"] +
                     variate_lines() + case_lines()) + "\n"
    if "--check" in sys.argv[1:]:
        with open(OUT) as f:
            committed = f.read()
        if not agree(committed, text):
            print("tests/verdict/data/expected.txt differs from what reference_values.py computes")
            return 1
        return 0
    with open(OUT, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
