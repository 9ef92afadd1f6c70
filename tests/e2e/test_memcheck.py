"""The program under valgrind's memcheck: no error and no leak (definite or
indirect) over a session of several passes that ends normally, and none on
the way out of a fatal numerical error."""

import os
import shutil
import subprocess

from harness import (BIN, Checks, EXAMPLE_JOB_TEXT, OPENING, SANITIZED, Skip, run_tests, session,
                     write)

VALGRIND_ERROR = 99


def memcheck(workdir, keys):
    if SANITIZED:
        raise Skip("valgrind cannot run a sanitized binary")
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        raise Skip("valgrind is not installed")
    command = [valgrind, "--quiet", "--error-exitcode=%d" % VALGRIND_ERROR,
               "--leak-check=full", "--show-leak-kinds=definite,indirect",
               "--errors-for-leak-kinds=definite,indirect", "--track-fds=no", BIN]
    return subprocess.run(command, input=keys, cwd=workdir, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=240)


def session_of_passes(workdir):
    checks = Checks()
    write(os.path.join(workdir, "x.job"), EXAMPLE_JOB_TEXT)
    write(os.path.join(workdir, "bad.job"), b"refused\n3 50 8.0\n0.58 0,58\n")
    os.mkdir(os.path.join(workdir, "folder"))
    keys = (OPENING + b"missing.job\nx.job\nFfolder\nx.job\nx.out\n.Y" +   # retries, then F
            OPENING + b"bad.job\nS.Y" +                                    # a refused job
            OPENING + b"x.job\nXs.N")                                      # screen
    result = memcheck(workdir, keys)
    # 2: the run held a refused job.
    checks.equal(result.returncode, 2, "exit status (99: valgrind found errors)\n" +
                 result.stderr.decode(errors="replace"))
    checks.done()


def fatal_ending(workdir):
    checks = Checks()
    write(os.path.join(workdir, "z.job"),
          b"zero row\n3 50 8.0\n0.58 0.58 0.58\n0\n0 4.0\n0 2.0 4.0\n")
    result = memcheck(workdir, OPENING + b"z.job\nFz.out\n.N")
    checks.equal(result.returncode, 1, "exit status (99: valgrind found errors)\n" +
                 result.stderr.decode(errors="replace"))
    checks.true(b"Singular matrix in routine LUDCMP" in result.stderr, "no fatal message")
    checks.done()


CASES = [("several passes end normally", session_of_passes),
         ("fatal numerical error", fatal_ending)]

if __name__ == "__main__":
    run_tests(CASES)
