#!/usr/bin/env python3
"""Writes examples/skull_and_limb_measurements.csv: a simulated, deterministic
table of 40 specimens x 8 skull and limb measurements (mm, one decimal), with
a header row and a first column of specimen labels.

Each specimen has a size z ~ N(0, 0.15) on the log scale; measurement j is
exp(ln m_j + beta_j z + e_j), e_j ~ N(0, s_j). The skull measurements grow at
about the rate of overall size (beta near 1), the long bones of the limbs a
little faster and the snout a little slower: mild allometry, which the
isometry test is to find or not. Run again, it writes the same bytes.

usage: simulate_measurements.py [OUTPUT]
"""
import csv
import math
import os
import random
import sys

NAMES = ["skull_length", "skull_width", "snout_length", "mandible_length",
         "humerus", "radius", "femur", "tibia"]
MEDIANS = [182.0, 96.0, 71.0, 138.0, 164.0, 151.0, 193.0, 188.0]
SLOPES = [1.00, 0.95, 0.85, 1.00, 1.06, 1.10, 1.03, 1.08]
NOISE = [0.035, 0.040, 0.050, 0.035, 0.040, 0.045, 0.035, 0.040]
SPECIMENS = 40
SIZE_SPREAD = 0.15


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "skull_and_limb_measurements.csv")
    draw = random.Random(20261224)
    with open(output, "w", newline="") as out:
        table = csv.writer(out, lineterminator="\n")
        table.writerow(["specimen"] + NAMES)
        for k in range(SPECIMENS):
            z = draw.gauss(0.0, SIZE_SPREAD)
            row = ["MZ %d" % (1001 + k)]
            for m, beta, s in zip(MEDIANS, SLOPES, NOISE):
                row.append("%.1f" % math.exp(math.log(m) + beta * z + draw.gauss(0.0, s)))
            table.writerow(row)


if __name__ == "__main__":
    main()
