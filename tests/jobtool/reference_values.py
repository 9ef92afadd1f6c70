#!/usr/bin/env python3
"""Expected values for halvorne-job, computed independently of it.

For each case (a fixture table and the options it is made with) this
computes, with nothing but Python's standard library:

- N, p and the sample covariance matrix (divisor N - 1), from the values
  parsed by Python's csv module (or str.split for blank-separated text) and
  held as decimal.Decimal at 60 digits (the fixtures without logarithms are
  exact at that precision: their covariances are short decimals);
- the eigenvalues and eigenvectors by the cyclic Jacobi method in Decimal,
  run until the off-diagonal part is below 1e-50 of the matrix, and checked
  here (S v = lambda v to 1e-40);
- the angle, in degrees, between the line of b and the nearest eigenvector:
  atan2(|b - (b.v) v|, |b.v|), the two lengths in Decimal, atan2 in double;
- lambda (the eigenvalue of that eigenvector), and the statistic
  chi-square = (N - 1)(lambda b'S^-1 b + b'S b / lambda - 2), with S^-1 b by
  Gaussian elimination in Decimal;
- its upper-tail probability with p - 1 degrees of freedom from the closed
  forms: for even df, e^(-x/2) sum_{i < df/2} (x/2)^i / i!; for odd df,
  erfc(sqrt(x/2)) + e^(-x/2) sum_{i=1}^{(df-1)/2} (x/2)^(i-1/2) / Gamma(i+1/2)
  (erfc from the math module, the rest in Decimal);
- the same statistic and probability from the values stored from a job file
  (each number rounded to the nearest float);
- and, for the double-precision tail routine, Q(df/2, x/2) at a few points.

The output is committed as tests/jobtool/data/expected.txt, which the unit
tests read. usage: reference_values.py [--check]  (--check: compare with the
committed table instead of printing, exit 1 on a difference)
"""
import csv
import decimal
import struct
import io
import math
import os
import sys
from decimal import Decimal as D

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
DATA = os.path.join(HERE, "data")
EXPECTED = os.path.join(DATA, "expected.txt")

decimal.getcontext().prec = 60

# name, file (from the source root), how to read it, options as the unit
# test gives them: scale (none, ln, log10) and vector (isometric or a list).
CASES = [
    ("by_hand", "tests/jobtool/data/by_hand.txt", "blank", "none", "isometric"),
    ("by_hand_vector", "tests/jobtool/data/by_hand.txt", "blank", "none", "2,1"),
    ("header_labels", "tests/jobtool/data/header_labels.tsv", "tab", "none", "isometric"),
    ("quoted", "tests/jobtool/data/quoted.csv", "csv", "none", "isometric"),
    ("quoted_log10", "tests/jobtool/data/quoted.csv", "csv", "log10", "1,2,1"),
    ("example", "examples/skull_and_limb_measurements.csv", "csv", "ln", "isometric"),
]

# Jobs whose statistic is computed from their stored values: each number
# rounded to the nearest float, as the program stores it.
JOBS = [("ill_conditioned", "tests/jobtool/data/ill_conditioned.job")]

TAIL_POINTS = [(0.5, 1), (0.902, 2), (4.8, 7), (10.4, 4), (21.31, 7), (37.24, 7),
               (150.0, 99), (2.0, 30), (0.001, 3)]


def read_rows(path, kind):
    with open(path, newline="") as f:
        text = f.read()
    if kind == "blank":
        rows = [line.split() for line in text.splitlines() if line.strip()]
        return [[D(v) for v in row] for row in rows]
    table = list(csv.reader(io.StringIO(text), delimiter="\t" if kind == "tab" else ","))
    table = [row for row in table if row]
    # These fixtures have a header row and a first column of labels.
    return [[D(v.strip()) for v in row[1:]] for row in table[1:]]


def scaled(rows, scale):
    if scale == "ln":
        return [[v.ln() for v in row] for row in rows]
    if scale == "log10":
        return [[v.log10() for v in row] for row in rows]
    return rows


def covariance(rows):
    n = len(rows)
    p = len(rows[0])
    mean = [sum(row[j] for row in rows) / n for j in range(p)]
    return [[sum((row[i] - mean[i]) * (row[j] - mean[j]) for row in rows) / (n - 1)
             for j in range(p)] for i in range(p)]


def jacobi(matrix):
    """Eigenvalues (largest first) and unit eigenvectors (as columns)."""
    n = len(matrix)
    a = [row[:] for row in matrix]
    v = [[D(1) if i == j else D(0) for j in range(n)] for i in range(n)]
    scale = sum(abs(x) for row in a for x in row)
    for _ in range(100):
        off = sum(a[i][j] * a[i][j] for i in range(n) for j in range(n) if i != j)
        if off.sqrt() <= scale * D("1e-50"):
            break
        for p in range(n - 1):
            for q in range(p + 1, n):
                if a[p][q] == 0:
                    continue
                theta = (a[q][q] - a[p][p]) / (2 * a[p][q])
                t = (1 if theta >= 0 else -1) / (abs(theta) + (theta * theta + 1).sqrt())
                c = 1 / (t * t + 1).sqrt()
                s = t * c
                for k in range(n):
                    akp, akq = a[k][p], a[k][q]
                    a[k][p] = c * akp - s * akq
                    a[k][q] = s * akp + c * akq
                for k in range(n):
                    apk, aqk = a[p][k], a[q][k]
                    a[p][k] = c * apk - s * aqk
                    a[q][k] = s * apk + c * aqk
                for k in range(n):
                    vkp, vkq = v[k][p], v[k][q]
                    v[k][p] = c * vkp - s * vkq
                    v[k][q] = s * vkp + c * vkq
    else:
        raise RuntimeError("Jacobi did not converge")
    order = sorted(range(n), key=lambda k: a[k][k], reverse=True)
    values = [a[k][k] for k in order]
    vectors = [[v[i][k] for i in range(n)] for k in order]  # each a unit vector
    for value, vec in zip(values, vectors):
        residual = max(abs(sum(matrix[i][j] * vec[j] for j in range(n)) - value * vec[i])
                       for i in range(n))
        assert residual <= scale * D("1e-40"), residual
    return values, vectors


def solve(matrix, rhs):
    n = len(matrix)
    a = [row[:] + [rhs[i]] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(col + 1, n):
            f = a[r][col] / a[col][col]
            for k in range(col, n + 1):
                a[r][k] -= f * a[col][k]
    x = [D(0)] * n
    for r in range(n - 1, -1, -1):
        x[r] = (a[r][n] - sum(a[r][k] * x[k] for k in range(r + 1, n))) / a[r][r]
    return x


def dot(u, v):
    return sum(a * b for a, b in zip(u, v))


def upper_tail(chi_square, df):
    x = D(repr(chi_square)) / 2 if not isinstance(chi_square, D) else chi_square / 2
    if df % 2 == 0:
        term, total = D(1), D(1)
        for i in range(1, df // 2):
            term = term * x / i
            total += term
        return (-x).exp() * total
    total = D(repr(math.erfc(math.sqrt(float(x)))))
    # Gamma(i + 1/2) for i = 1, 2, ...: Gamma(3/2) = sqrt(pi)/2, then times (i + 1/2).
    sqrt_pi = D("1.7724538509055160272981674833411451827975494561223871282138")
    gamma = sqrt_pi / 2
    for i in range(1, (df - 1) // 2 + 1):
        if i > 1:
            gamma = gamma * (D(i) - D("0.5"))
        total += (-x).exp() * (x ** (D(i) - D("0.5"))) / gamma
    return total


def case_values(name, path, kind, scale, vector):
    rows = scaled(read_rows(os.path.join(SOURCE, path), kind), scale)
    n, p = len(rows), len(rows[0])
    s = covariance(rows)
    values, vectors = jacobi(s)
    if vector == "isometric":
        b = [1 / D(p).sqrt()] * p
    else:
        raw = [D(x) for x in vector.split(",")]
        length = dot(raw, raw).sqrt()
        b = [x / length for x in raw]
    angles = []
    for vec in vectors:
        along = dot(b, vec)
        off = [bi - along * vi for bi, vi in zip(b, vec)]
        angles.append(math.degrees(math.atan2(float(dot(off, off).sqrt()), float(abs(along)))))
    nearest = min(range(p), key=lambda k: angles[k])
    lam = values[nearest]
    q1 = dot(b, solve(s, b))
    q2 = dot(b, [dot(row, b) for row in s])
    chi = (n - 1) * (lam * q1 + q2 / lam - 2)
    out = ["case %s %s %s %s %s" % (name, path, kind, scale, vector),
           "N %s %d" % (name, n), "p %s %d" % (name, p)]
    for i in range(p):
        for j in range(i + 1):
            out.append("covariance %s %d %d %s" % (name, i + 1, j + 1, format(s[i][j], ".25e")))
    for k, value in enumerate(values):
        out.append("eigenvalue %s %d %s" % (name, k + 1, format(value, ".25e")))
    out.append("nearest %s %d" % (name, nearest + 1))
    out.append("angle %s %.15e" % (name, angles[nearest]))
    out.append("lambda %s %s" % (name, format(lam, ".25e")))
    out.append("chi_square %s %s" % (name, format(chi, ".25e")))
    out.append("probability %s %s" % (name, format(upper_tail(chi, p - 1), ".25e")))
    return out


def as_float32(text):
    return D(struct.unpack("f", struct.pack("f", float(text)))[0])


def job_values(name, path):
    with open(os.path.join(SOURCE, path)) as f:
        words = f.read().split("\n", 1)[1].split()
    p, n, lam = int(words[0]), int(words[1]), as_float32(words[2])
    b = [as_float32(w) for w in words[3:3 + p]]
    lower = [as_float32(w) for w in words[3 + p:3 + p + p * (p + 1) // 2]]
    s = [[D(0)] * p for _ in range(p)]
    k = 0
    for i in range(p):
        for j in range(i + 1):
            s[i][j] = s[j][i] = lower[k]
            k += 1
    chi = (n - 1) * (lam * dot(b, solve(s, b)) + dot(b, [dot(row, b) for row in s]) / lam - 2)
    return ["job_chi_square %s %s" % (name, format(chi, ".25e")),
            "job_probability %s %s" % (name, format(upper_tail(chi, p - 1), ".25e"))]


def table():
    lines = ["# Expected values for halvorne-job's unit tests, written by",
             "# tests/jobtool/reference_values.py (Python decimal arithmetic",
             "# at 60 digits, Jacobi eigenvalues; see its docstring). Do not edit."]
    for case in CASES:
        lines += case_values(*case)
    for job in JOBS:
        lines += job_values(*job)
    for x, df in TAIL_POINTS:
        lines.append("tail %r %d %s" % (x, df, format(upper_tail(D(repr(x)), df), ".25e")))
    return "\n".join(lines) + "\n"


def main():
    text = table()
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        with open(EXPECTED) as f:
            committed = f.read()
        if committed != text:
            print("tests/jobtool/data/expected.txt is not what reference_values.py computes now")
            return 1
        print("1 passed, 0 failed")
        return 0
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
