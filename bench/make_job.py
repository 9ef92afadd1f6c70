#!/usr/bin/env python3
"""Writes a deterministic job file of p variables for the benchmarks.

S is a factor-model covariance matrix, S = W W' + diag(psi), with W of p
rows and a few columns drawn from a seeded generator, so S is positive
definite and its rows differ in scale enough for the pivot search to
interchange rows. b is the first column of W, normalised, and lambda a
rough eigenvalue for it. The same p and seed always give the same bytes:
tests/e2e/test_reports_unchanged.py keeps digests of the reports of such
jobs, so a change here means recording them again from a trusted build.

usage: make_job.py P OUTPUT [SEED]
"""
import math
import random
import sys

FACTORS = 4


def make_job(p, seed):
    rng = random.Random(seed * 1000003 + p)
    scale = [0.5 + 4.5 * rng.random() for _ in range(p)]
    loadings = [[scale[i] * (2.0 * rng.random() - 1.0) for _ in range(FACTORS)]
                for i in range(p)]
    unique = [scale[i] * scale[i] * (0.2 + rng.random()) for i in range(p)]
    lines = ["Generated factor-model job, %d variables, seed %d" % (p, seed)]
    first = [row[0] for row in loadings]
    norm = math.sqrt(sum(x * x for x in first))
    b = [x / norm for x in first]
    rows = []
    for i in range(p):
        wi = loadings[i]
        row = []
        for j in range(i + 1):
            wj = loadings[j]
            value = sum(wi[f] * wj[f] for f in range(FACTORS))
            if i == j:
                value += unique[i]
            row.append(value)
        rows.append(row)
    # A rough eigenvalue for b: the Rayleigh quotient b'Sb.
    quotient = 0.0
    for i in range(p):
        for j in range(p):
            sij = rows[i][j] if j <= i else rows[j][i]
            quotient += b[i] * sij * b[j]
    individuals = 2 * p + 50
    lines.append("%d %d %.6g" % (p, individuals, quotient))
    lines.append(" ".join("%.6f" % x for x in b))
    for row in rows:
        lines.append(" ".join("%.6g" % x for x in row))
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    p = int(sys.argv[1])
    seed = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    with open(sys.argv[2], "w", encoding="ascii", newline="\n") as out:
        out.write(make_job(p, seed))


if __name__ == "__main__":
    main()
