#!/usr/bin/env python3
"""Resident size of one run over many passes, measured, not asserted.

Runs the program without a terminal (keys are bytes of standard input) for
PASSES analyses in one run, cycling through a report to a file, a report to
the screen, a refused job and a larger job (p = 60) to a file, with "Y"
between passes. At checkpoints, while the program waits at the continue
prompt, it reads VmRSS, VmHWM and VmSize from /proc/PID/status and prints
them. Each analysis releases what it obtained, so the figures should stay
flat after the first cycle.

    python3 bench/rss_over_passes.py [BINARY] [PASSES]
"""

import os
import subprocess
import sys
import tempfile
import threading
import time

BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                      os.environ.get("HALVORNE_BIN", "build/halvorne"))
PASSES = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
CONTINUE_PROMPT = b"\n Do you wish to continue with another analysis (Y/N)? "

EXAMPLE = (b"Three correlated measurements\n3 50 8.0\n0.58 0.58 0.58\n"
           b"4.0\n2.0 4.0\n2.0 2.0 4.0\n")
REFUSED = b"A decimal comma\n3 50 8.0\n0.58 0.58 0,58\n"


def larger_job(p):
    lines = ["Sixty variables", "%d 50 1.0" % p, " ".join(["1"] + ["0"] * (p - 1))]
    lines += [" ".join(["1.0"] * (i - 1) + ["2.0"]) for i in range(1, p + 1)]
    return ("\n".join(lines) + "\n").encode()


# Keys of one pass up to the continue prompt, by pass number.
PASS_KINDS = [
    b"..example.job\nFexample.out\n.",
    b"..example.job\nS.",
    b"..refused.job\nFrefused.out\n.",
    b"..larger.job\nFlarger.out\n.",
]


def status_fields(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM", "VmSize"):
                fields[key] = int(value.split()[0])
    return fields


def main():
    workdir = tempfile.mkdtemp(prefix="halvorne-rss-")
    for name, data in [("example.job", EXAMPLE), ("refused.job", REFUSED),
                       ("larger.job", larger_job(60))]:
        with open(os.path.join(workdir, name), "wb") as f:
            f.write(data)
    program = subprocess.Popen([BIN], cwd=workdir, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    prompts = [0]
    tail = [b""]

    def collect():
        for chunk in iter(lambda: program.stdout.read1(1 << 16), b""):
            text = tail[0] + chunk
            prompts[0] += text.count(CONTINUE_PROMPT)
            # Keep what could be the start of a prompt split across reads
            # (too short to hold a whole one, so nothing is counted twice).
            tail[0] = text[-(len(CONTINUE_PROMPT) - 1):]

    reader = threading.Thread(target=collect, daemon=True)
    reader.start()
    checkpoints = sorted({1, 2, 3, 4, 8, 10, 50, 100, 250, 500, 750, PASSES})
    print("%6s %10s %10s %10s" % ("pass", "VmRSS kB", "VmHWM kB", "VmSize kB"))
    done = 0
    started = time.monotonic()
    for checkpoint in checkpoints:
        keys = b"".join(PASS_KINDS[n % len(PASS_KINDS)] + (b"Y" if n + 1 < checkpoint else b"")
                        for n in range(done, checkpoint))
        if done > 0:
            keys = b"Y" + keys
        program.stdin.write(keys)
        program.stdin.flush()
        while prompts[0] < checkpoint:
            if program.poll() is not None:
                sys.exit("the program ended early with status %d" % program.returncode)
            time.sleep(0.005)
        done = checkpoint
        fields = status_fields(program.pid)
        print("%6d %10d %10d %10d" % (done, fields["VmRSS"], fields["VmHWM"], fields["VmSize"]))
    program.stdin.write(b"N")
    program.stdin.close()
    program.wait(timeout=30)
    reader.join(10)
    print("%d passes in %.1f s, exit status %d" % (done, time.monotonic() - started,
                                                  program.returncode))


if __name__ == "__main__":
    main()
