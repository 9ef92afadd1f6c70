#!/usr/bin/python3
"""The same analysis done the way a user without this program would: numpy
and scipy in double precision (LAPACK and BLAS from the system, OpenBLAS on
Debian), computing the same results (the LU factors, the inverse from them,
the check product, the statistic and its probability) and printing nothing
but the statistic, its probability and the degrees of freedom.

usage: peer.py JOB_FILE
OPENBLAS_NUM_THREADS=1 limits OpenBLAS to one thread.
"""
import sys

import numpy as np
from scipy.linalg import lapack
from scipy.special import gammaincc


def main():
    with open(sys.argv[1]) as job:
        job.readline()
        numbers = job.read().split()
    p, n = int(numbers[0]), int(numbers[1])
    lam = float(numbers[2])
    b = np.array(numbers[3:3 + p], dtype=float)
    lower = np.array(numbers[3 + p:3 + p + p * (p + 1) // 2], dtype=float)
    S = np.zeros((p, p))
    S[np.tril_indices(p)] = lower
    S = np.tril(S) + np.tril(S, -1).T
    factors, pivots, _ = lapack.dgetrf(S)
    Sinv, _ = lapack.dgetri(factors, pivots)
    check = Sinv @ S
    chi_square = (n - 1) * (lam * (b @ Sinv @ b) + (b @ S @ b) / lam - 2.0)
    prob = gammaincc((p - 1) / 2.0, chi_square / 2.0)
    print("Chi-square value = %7.3f, p = %10.9f, %d Degrees of Freedom (check trace %.3f)"
          % (chi_square, prob, p - 1, np.trace(check)))


if __name__ == "__main__":
    main()
