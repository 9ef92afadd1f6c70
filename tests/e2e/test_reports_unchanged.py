#!/usr/bin/env python3
"""The reports of a fixed set of generated jobs, byte for byte.

Each job is run through the program (destination F, no terminal) and its
report, with the build-stamp line left out, together with the exit status
and the error stream, is reduced to a SHA-256 digest. The digests below were
taken from the straightforward column-by-column loops before the kernels
were interleaved (those of the jobs of 200 and 700 variables from the
single-thread interleaved kernels, before the kernels were shared among
threads); any change in any printed figure shows up here.

Every job runs on one thread (HALVORNE_THREADS=1) and with the default
number of threads; the jobs whose kernels are shared among threads (from
96 variables on) also on 2 and 7 threads. All must give the same digest.

HALVORNE_DIGEST_THREADS=default runs each job once, on the default number
of threads (for an emulated build, whose arithmetic is what is compared);
HALVORNE_DIGEST_TIMEOUT sets the seconds a job may take (240 by default).

A failing job shows its differing lines. When another run of the same job
(on another number of threads) gave the expected digest, its text is the
expected one and the two are compared line by line. Otherwise the lines are
located by the digests of blocks of BLOCK_LINES lines kept in
data/report_blocks.txt: the lines of each differing block are shown as the
build now writes them.

Run with --record to print the digests of the current build instead, and to
write the block digests.
"""
import difflib
import hashlib
import importlib.util
import os
import random
import subprocess
import sys
import tempfile

SOURCE = os.environ.get("HALVORNE_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
PROGRAM = os.environ.get("HALVORNE_BIN", os.path.join(SOURCE, "build", "halvorne"))
TIMEOUT = float(os.environ.get("HALVORNE_DIGEST_TIMEOUT", "240"))
DEFAULT_THREADS_ONLY = os.environ.get("HALVORNE_DIGEST_THREADS") == "default"
BLOCKS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "report_blocks.txt")
BLOCK_LINES = 32
SHOWN_BLOCKS = 3     # differing blocks shown of one run
SHOWN_DIFF_LINES = 60


def load_job_maker():
    path = os.path.join(SOURCE, "bench", "make_job.py")
    found = importlib.util.spec_from_file_location("make_job", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.make_job


def symmetric_job(p, seed):
    """Entries uniform in (-1, 1), mirrored: indefinite, so the pivot search
    interchanges rows; the statistic may then be refused."""
    rng = random.Random(seed)
    lines = ["Indefinite symmetric matrix, %d variables" % p, "%d 30 1.5" % p]
    lines.append(" ".join("%.5f" % rng.uniform(-1, 1) for _ in range(p)))
    for i in range(p):
        lines.append(" ".join("%.5f" % rng.uniform(-1, 1) for _ in range(i + 1)))
    return "\n".join(lines) + "\n"


def constant_job(p, value):
    """Every element equal: each pivot after the first is exactly zero."""
    lines = ["Constant matrix, %d variables" % p, "%d 20 %s" % (p, value)]
    lines.append(" ".join("1" for _ in range(p)))
    for i in range(p):
        lines.append(" ".join(value for _ in range(i + 1)))
    return "\n".join(lines) + "\n"


def overflowing_job(p, seed):
    """A random diagonally dominant matrix whose last three variables form
    the block ((1, 1, 1), (1, 1, 1), (1, 1, 2)): two exactly zero pivots are
    replaced, and the back substitution overflows (the trap ends the run
    inside the inverse)."""
    rng = random.Random(seed)
    lines = ["Overflowing inverse, %d variables" % p, "%d 10 1" % p]
    lines.append(" ".join("1" for _ in range(p)))
    block = {(0, 0): "1", (1, 0): "1", (1, 1): "1", (2, 0): "1", (2, 1): "1", (2, 2): "2"}
    first = p - 3
    for i in range(p):
        row = []
        for j in range(i + 1):
            if i >= first and j >= first:
                row.append(block[(i - first, j - first)])
            elif i >= first or j >= first:
                row.append("0")
            else:
                row.append("%.4f" % (p + rng.random()) if i == j else "%.4f" % rng.uniform(-1, 1))
        lines.append(" ".join(row))
    return "\n".join(lines) + "\n"


def diagonal_with_block(title, p, block):
    """A diagonal matrix (2..8 down the diagonal) whose last variables form
    block, a lower triangle given row by row: an ending that comes within
    the factorisation of a job large enough to be shared among threads."""
    first = p - len(block)
    lines = [title, "%d 20 1" % p, " ".join("1" for _ in range(p))]
    for i in range(p):
        if i >= first:
            lines.append(" ".join(["0"] * first + block[i - first]))
        else:
            lines.append(" ".join(["0"] * i + ["%d" % (2 + i % 7)]))
    return "\n".join(lines) + "\n"


def jobs():
    make_job = load_job_maker()
    table = []
    for p, seed in [(1, 1), (2, 1), (3, 1), (7, 2), (8, 1), (9, 3), (16, 1), (17, 4),
                    (33, 5), (64, 1), (100, 1), (150, 6), (300, 1), (700, 2)]:
        table.append(("factor_%d_%d" % (p, seed), make_job(p, seed)))
    for p, seed in [(2, 11), (5, 12), (17, 13), (40, 14), (129, 15)]:
        table.append(("indefinite_%d_%d" % (p, seed), symmetric_job(p, seed)))
    table.append(("constant_2", constant_job(2, "1")))
    table.append(("constant_3", constant_job(3, "2.5")))
    table.append(("constant_20", constant_job(20, "1")))
    # Arithmetic traps: overflows within the inverse, in the statistic, and
    # in the scaling of a row whose largest element is below 2.94e-39.
    table.append(("overflow_in_inverse_3", overflowing_job(3, 21)))
    table.append(("overflow_in_inverse_40", overflowing_job(40, 22)))
    table.append(("overflow_in_inverse_200", overflowing_job(200, 23)))
    table.append(("overflow_in_statistic",
                  "Huge elements\n3 10 1\n1 0 0\n3e38\n1e38 3e38\n1 1 3e38\n"))
    table.append(("overflow_in_scaling", "Tiny row\n2 10 1\n1 0\n1e-39\n0 1\n"))
    # Endings within the factorisation of 300 variables: at its start (the
    # scaling of a tiny row, a zero row) and at its last elimination.
    table.append(("overflow_in_scaling_300",
                  diagonal_with_block("Tiny last row", 300, [["1e-39"]])))
    table.append(("zero_rows_300", diagonal_with_block("Two zero rows", 300, [["0"], ["0", "0"]])))
    table.append(("overflow_in_elimination_300",
                  diagonal_with_block("Overflow in the last elimination", 300,
                                      [["3e38"], ["3e38", "-3e38"]])))
    with open(os.path.join(SOURCE, "examples", "three_measurements.job")) as example:
        three = example.read()
    table.append(("three_measurements", three))
    # The same job with b made unit length: a perfect fit whose chi-square
    # rounds to a hair below zero, reported with p = 1.
    table.append(("three_measurements_unit_b",
                  three.replace("0.58 0.58 0.58", "0.57735026 0.57735026 0.57735026")))
    return table


def compared_text(job_text, folder, threads=None):
    """What the digest is taken of: the report without its build-stamp line,
    then the exit status and the error stream."""
    job_path = os.path.join(folder, "job.txt")
    report_path = os.path.join(folder, "report.txt")
    with open(job_path, "w") as job:
        job.write(job_text)
    if os.path.exists(report_path):
        os.unlink(report_path)
    keys = "xx%s\nF%s\nxN" % (job_path, report_path)
    environment = dict(os.environ)
    environment.pop("HALVORNE_THREADS", None)
    if threads is not None:
        environment["HALVORNE_THREADS"] = threads
    run = subprocess.run([PROGRAM], input=keys.encode(), stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, timeout=TIMEOUT, env=environment)
    with open(report_path, "rb") as report:
        lines = report.read().split(b"\n")
    kept = [line for line in lines if not line.startswith(b"Compilation Date and Time:")]
    return b"\n".join(kept) + b"\nstatus %d\n" % run.returncode + run.stderr


def digest(text):
    return hashlib.sha256(text).hexdigest()[:32]


def block_digests(text):
    lines = text.split(b"\n")
    return [hashlib.sha256(b"\n".join(lines[k:k + BLOCK_LINES])).hexdigest()[:8]
            for k in range(0, len(lines), BLOCK_LINES)]


def read_blocks():
    """{job name: [block digest, ...]} as recorded; {} without the file."""
    blocks = {}
    if not os.path.exists(BLOCKS_FILE):
        return blocks
    name = None
    with open(BLOCKS_FILE) as recorded:
        for line in recorded:
            if line.startswith("#") or not line.strip():
                continue
            if not line.startswith(" "):
                name = line.strip()
                blocks[name] = []
            else:
                blocks[name].extend(line.split())
    return blocks


def write_blocks(texts):
    with open(BLOCKS_FILE, "w") as recorded:
        recorded.write("# Digests of blocks of %d lines of the compared text of each job of\n"
                       "# test_reports_unchanged.py, written by its --record; they locate the\n"
                       "# lines of a job whose digest differs.\n" % BLOCK_LINES)
        for name, text in texts:
            recorded.write(name + "\n")
            digests = block_digests(text)
            for k in range(0, len(digests), 8):
                recorded.write("    " + " ".join(digests[k:k + 8]) + "\n")


def shown(line):
    return line.decode("latin-1").rstrip("\n")


def differences_from_text(expected, got):
    """A unified diff of two compared texts, cut to SHOWN_DIFF_LINES lines."""
    diff = list(difflib.diff_bytes(difflib.unified_diff, expected.split(b"\n"), got.split(b"\n"),
                                   b"expected", b"got", n=1, lineterm=b""))
    lines = [shown(line) for line in diff]
    if len(lines) > SHOWN_DIFF_LINES:
        more = len(lines) - SHOWN_DIFF_LINES
        lines = lines[:SHOWN_DIFF_LINES] + ["... %d more lines of difference" % more]
    return lines


def differences_from_blocks(recorded, got):
    """The lines of the blocks whose digest is not the recorded one."""
    if recorded is None:
        return ["(no block digests recorded for this job: run with --record to write them)"]
    lines = got.split(b"\n")
    now = block_digests(got)
    differing = [k for k in range(max(len(now), len(recorded)))
                 if k >= len(now) or k >= len(recorded) or now[k] != recorded[k]]
    if not differing:
        return ["(every block has its recorded digest: data/report_blocks.txt is out of date)"]
    out = ["%d of %d blocks of %d lines differ (recorded %d, now %d)" % (
        len(differing), len(recorded), BLOCK_LINES, len(recorded), len(now))]
    for k in differing[:SHOWN_BLOCKS]:
        first = k * BLOCK_LINES
        block = lines[first:first + BLOCK_LINES]
        if not block:
            out.append("lines %d on: recorded, now missing" % (first + 1))
            continue
        out.append("lines %d-%d now read:" % (first + 1, first + len(block)))
        out.extend("  %6d| %s" % (first + 1 + i, shown(line)) for i, line in enumerate(block))
    if len(differing) > SHOWN_BLOCKS:
        out.append("... and %d more differing blocks" % (len(differing) - SHOWN_BLOCKS))
    return out


EXPECTED = {
    "factor_1_1": "8c18c065f80c71015539691bc77b0b1f",
    "factor_2_1": "6273ef52d9b4d0fa99ebdc5444e919c5",
    "factor_3_1": "8e644367b164f711a1bee9b0c26b9214",
    "factor_7_2": "d0efd260fab92e6fb5937aa870827e7b",
    "factor_8_1": "6b685dac72acaf6419cdb3344e5c26ff",
    "factor_9_3": "d15c638e4aac5edd995248eb91dc8f93",
    "factor_16_1": "ada662820a4ef795bdcb9dfa52af00c3",
    "factor_17_4": "1de340b3eb25aa813dbd0af59927a78a",
    "factor_33_5": "2e3ce1af158f2e98964c4b43ad005bd7",
    "factor_64_1": "f1c6c31f963ce9d0e2890c7c870247ba",
    "factor_100_1": "2fd6f0774ac5850983374b4624bc7696",
    "factor_150_6": "4e752e038f6a866497ce7ddf0f0d37c6",
    "factor_300_1": "71276c62bfdf9053ffec416c407f448d",
    "factor_700_2": "9fbe1a3fadb07c5a6bf1c64b5c3090a1",
    "indefinite_2_11": "068f299a51f8ef411bfe81333b87c5ac",
    "indefinite_5_12": "7ff107a03fb204e918bf3b1e91912671",
    "indefinite_17_13": "9898a277807adc5f088b2b9db882c6e6",
    "indefinite_40_14": "c35bb6a523dcb4077758222b99e6895e",
    "indefinite_129_15": "ac8c915bfcbf70695b0e44cf7a8c861f",
    "constant_2": "7691f93b5f51c00aa0d4251d517d5d5d",
    "constant_3": "9b58f110447bebbc55a4ce4f05eca152",
    "constant_20": "f8c7c0430b0e221072f87243bbf3c9f3",
    "overflow_in_inverse_3": "14265b213aa96357c83ded85dba82031",
    "overflow_in_inverse_40": "edf08b53d16f2d277f07e4f0ae99d9ee",
    "overflow_in_inverse_200": "6dd9583fc8d9aa221922233d3ef2187a",
    "overflow_in_statistic": "1ffed432c0b70d4123c61f0a60d1083f",
    "overflow_in_scaling": "4274d3597a2149f3ec51a8d8234e1fc9",
    "overflow_in_scaling_300": "184747d7e7bcd84b4b7ffed0e9e1eb08",
    "zero_rows_300": "de0a86f19227a58a36f62550c5917f41",
    "overflow_in_elimination_300": "e480169ef5ee39d87b1a2e4993ffb61c",
    "three_measurements": "7fae719491a102a8aa68dff98435d19e",
    "three_measurements_unit_b": "4dd488af162db67894799bdb307fe49a",
}


# Thread counts by job: None is the default (the CPUs the process may use).
def thread_counts(text):
    if DEFAULT_THREADS_ONLY:
        return [None]
    p = int(text.split("\n")[1].split()[0])
    return ["1", None, "2", "7"] if p >= 96 else ["1", None]


def record():
    texts = []
    with tempfile.TemporaryDirectory() as folder:
        for name, job_text in jobs():
            text = compared_text(job_text, folder, "1")
            print('    "%s": "%s",' % (name, digest(text)))
            texts.append((name, text))
    write_blocks(texts)
    return 0


def main():
    if "--record" in sys.argv:
        return record()
    blocks = read_blocks()
    passed = failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, job_text in jobs():
            runs = [(threads, compared_text(job_text, folder, threads))
                    for threads in thread_counts(job_text)]
            matching = [text for _, text in runs if digest(text) == EXPECTED.get(name)]
            for threads, text in runs:
                if digest(text) == EXPECTED.get(name):
                    passed += 1
                    continue
                failed += 1
                print("FAIL %s on %s threads: report digest %s, expected %s" % (
                    name, threads or "the default number of", digest(text), EXPECTED.get(name)))
                if matching:
                    print("  against the run that gave the expected digest:")
                    lines = differences_from_text(matching[0], text)
                else:
                    lines = differences_from_blocks(blocks.get(name), text)
                for line in lines:
                    print("  " + line)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
