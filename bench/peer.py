#!/usr/bin/python3
"""The same analysis done the way a user without this program would: numpy
and scipy in double precision, the same report layout.

usage: peer.py JOB_FILE REPORT_FILE
"""
import sys

import numpy as np
from scipy.special import gammaincc


def print_matrix(out, m):
    n = m.shape[0]
    out.write("\n")
    for first in range(0, n, 8):
        block = m[:, first:first + 8]
        out.write("".join("%8d " % (k + 1) for k in range(first, first + block.shape[1])))
        out.write("\n\n")
        for row in block:
            out.write("".join("%8.3f " % x for x in row) + "\n")
        out.write("\n\n")


def main():
    with open(sys.argv[1]) as job:
        title = job.readline()
        numbers = job.read().split()
    p, n = int(numbers[0]), int(numbers[1])
    lam = float(numbers[2])
    b = np.array(numbers[3:3 + p], dtype=float)
    lower = np.array(numbers[3 + p:3 + p + p * (p + 1) // 2], dtype=float)
    S = np.zeros((p, p))
    S[np.tril_indices(p)] = lower
    S = np.tril(S) + np.tril(S, -1).T
    Sinv = np.linalg.inv(S)
    check = Sinv @ S
    chi_square = (n - 1) * (lam * (b @ Sinv @ b) + (b @ S @ b) / lam - 2.0)
    prob = gammaincc((p - 1) / 2.0, chi_square / 2.0)
    with open(sys.argv[2], "w") as out:
        out.write("\n                                Halvorne Test Output\n")
        out.write("\n Title:   " + title)
        out.write("\n Variance-Covariance Matrix\n")
        print_matrix(out, S)
        out.write("\n Inverse of Variance-Covariance Matrix \n")
        print_matrix(out, Sinv)
        out.write("\n Inverse Check Matrix \n")
        print_matrix(out, check)
        out.write("\n Chi-square value = %7.3f," % chi_square)
        out.write(" p = %10.9f, %d Degrees of Freedom" % (prob, p - 1))
        out.write("\n\nHalvorne VERSION: 1.06\nCompilation Date and Time:  -\n")


if __name__ == "__main__":
    main()
