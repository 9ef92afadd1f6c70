"""The report page of the README's example: its size, gzipped and without
the bootstrap, the size of each SVG file, and the median time of
halvorne-job test and report over RUNS runs each (the pages written to a
temporary folder).

    python3 bench/report_page.py [--build build] [--runs 60]
"""

import argparse
import gzip
import os
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
# Named from the source root, as the README does: the page shows the name.
EXAMPLE = os.path.join("examples", "skull_and_limb_measurements.csv")


def median_ms(command, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, cwd=SOURCE)
        times.append(time.perf_counter() - start)
    return 1000.0 * statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--runs", type=int, default=60)
    given = parser.parse_args()
    tool = os.path.abspath(os.path.join(given.build, "halvorne-job"))
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, "report.html")
        figures = os.path.join(folder, "figures")
        subprocess.run([tool, "report", "--log", EXAMPLE, "-o", page, "--svg=" + figures], check=True, cwd=SOURCE)
        plain = os.path.join(folder, "plain.html")
        subprocess.run([tool, "report", "--log", "--bootstrap=0", EXAMPLE, "-o", plain], check=True, cwd=SOURCE)
        with open(page, "rb") as read:
            data = read.read()
        print("page: %d bytes, %d gzipped; without the bootstrap %d bytes"
              % (len(data), len(gzip.compress(data, mtime=0)), os.path.getsize(plain)))
        for name in sorted(os.listdir(figures)):
            print("  %s: %d bytes" % (name, os.path.getsize(os.path.join(figures, name))))
        commands = [
            ("halvorne-job test --json --bootstrap=0", [tool, "test", "--json", "--log", "--bootstrap=0", EXAMPLE]),
            ("halvorne-job report --bootstrap=0 -o PAGE --svg=DIR",
             [tool, "report", "--log", "--bootstrap=0", EXAMPLE, "-o", plain, "--svg=" + figures]),
            ("halvorne-job test --json (9999 bootstrap replicates)", [tool, "test", "--json", "--log", EXAMPLE]),
            ("halvorne-job report -o PAGE (9999 bootstrap replicates)", [tool, "report", "--log", EXAMPLE, "-o", page]),
        ]
        print("\n| command | median of %d runs |\n|---|---|" % given.runs)
        for name, command in commands:
            print("| `%s` | %.1f ms |" % (name, median_ms(command, given.runs)))


if __name__ == "__main__":
    main()
