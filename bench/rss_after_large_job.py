#!/usr/bin/env python3
"""Resident size after a large job has been released, measured, not asserted.

Runs the program without a terminal on a job with p = 16000 that is refused
at its first value (after its arrays have been obtained), and reads VmRSS
and VmHWM from /proc/PID/status while it waits at the continue prompt.

    python3 bench/rss_after_large_job.py [BINARY]
"""

import os
import subprocess
import sys
import tempfile
import time

BIN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                      os.environ.get("HALVORNE_BIN", "build/halvorne"))
CONTINUE_PROMPT = b"Do you wish to continue with another analysis (Y/N)? "


def main():
    with tempfile.TemporaryDirectory(prefix="halvorne-rss-") as folder:
        with open(os.path.join(folder, "large.job"), "w") as job:
            job.write("A large job refused at its first value\n16000 50 1.0\nx\n")
        program = subprocess.Popen([BIN], cwd=folder, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        program.stdin.write(b"..large.job\nFlarge.out\n.")
        program.stdin.flush()
        shown = b""
        while CONTINUE_PROMPT not in shown:
            chunk = program.stdout.read1(65536)
            if not chunk:
                sys.exit("the program ended before the continue prompt")
            shown += chunk
        time.sleep(0.2)
        with open("/proc/%d/status" % program.pid) as status:
            for line in status:
                if line.startswith(("VmRSS", "VmHWM")):
                    print(line.strip())
        program.stdin.write(b"N")
        program.stdin.close()
        program.wait()


if __name__ == "__main__":
    main()
