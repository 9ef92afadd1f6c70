"""Seeded tables of measurements for the job tool's and the page's tests."""

import os

import harness


def grouped_table(workdir):
    """Two groups of 20 and 40 four-variable rows whose first components lean
    differently, seeded, interleaved: groups.csv in workdir."""
    rows = ["sex,a,b,c,d"]
    state = 12345
    for i in range(60):
        values = []
        for _ in range(5):
            state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
            values.append(((state >> 11) / float(1 << 53)) - 0.5)
        size = values[0] * 4
        sex = "F" if i % 3 else "M"
        lean = 0.3 if sex == "F" else -0.3
        row = [10 + size + 0.3 * values[1], 10 + size + 0.3 * values[2],
               10 + size * (1 + lean) + 0.3 * values[3], 10 + size + 0.3 * values[4]]
        rows.append(sex + "," + ",".join("%.6f" % v for v in row))
    path = os.path.join(workdir, "groups.csv")
    harness.write(path, ("\n".join(rows) + "\n").encode())
    return path
