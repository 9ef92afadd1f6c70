"""Shared pieces of the robustness tests: running the program without a
terminal (plain mode: keys are bytes of standard input, file names its
lines), the texts it writes, and a small table runner."""

import os
import shutil
import subprocess
import sys
import tempfile
import traceback

BIN = os.path.abspath(os.environ.get("HALVORNE_BIN", "build/halvorne"))
SOURCE = os.path.abspath(os.environ.get("HALVORNE_SOURCE", "."))
SANITIZED = os.environ.get("HALVORNE_SANITIZED") == "1"

# Two keys for the title and instruction screens.
OPENING = b".."
JOB_PROMPT = b"\n Enter name of file containing input data "
DESTINATION_PROMPT = b"\n Output to S)creen, F)ile or P)rinter?"
REPORT_PROMPT = b"\n Name of file to receive output "
PRESS_ANY_KEY = b"PRESS ANY KEY TO CONTINUE"
CONTINUE_PROMPT = b"\n Do you wish to continue with another analysis (Y/N)? "

HEADER = b"\n                                Halvorne Test Output\n"

EXAMPLE_JOB = (b"Three correlated measurements\n3 50 8.0\n0.58 0.58 0.58\n"
               b"4.0\n2.0 4.0\n2.0 2.0 4.0\n")

TIMEOUT = 60 if SANITIZED else 20


def session(job_name, destination=b"F", report_name=None, after=b".N"):
    """The keys of one pass: openings, job name, destination (and report
    name), then `after` (end-of-analysis key and continue key)."""
    keys = OPENING + as_bytes(job_name) + b"\n" + destination
    if report_name is not None:
        keys += as_bytes(report_name) + b"\n"
    return keys + after


def as_bytes(text):
    return text if isinstance(text, bytes) else text.encode()


def run(keys, cwd, env=None, timeout=TIMEOUT, preexec_fn=None, merge_stderr=False):
    """Runs the program in cwd with keys as its whole standard input."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run([BIN], input=keys, cwd=cwd, env=full_env, timeout=timeout,
                          stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if merge_stderr else subprocess.PIPE,
                          preexec_fn=preexec_fn)


def write(path, data):
    with open(path, "wb") as f:
        f.write(as_bytes(data))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def complete_report(workdir, job_bytes, name="reference"):
    """The report of a job analysed to the end, written to a file."""
    job = os.path.join(workdir, name + ".job")
    out = os.path.join(workdir, name + ".out")
    write(job, job_bytes)
    result = run(session(job, b"F", out), workdir)
    check(result.returncode == 0, "reference run ended with %d: %r" %
          (result.returncode, result.stderr))
    return read(out)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure("%s:\n  expected %r\n  actual   %r" % (what, expected, actual))


class Skip(Exception):
    pass


def run_cases(cases):
    """Runs each (name, function) with a fresh working folder; prints one
    line per case and the closing count; exits non-zero on any failure."""
    passed = failed = skipped = 0
    for name, case in cases:
        workdir = tempfile.mkdtemp(prefix="halvorne-robust-")
        try:
            case(workdir)
            print("ok      " + name)
            passed += 1
        except Skip as why:
            print("skipped " + name + ": " + str(why))
            skipped += 1
        except subprocess.TimeoutExpired as timeout:
            print("FAILED  " + name + ": no end within %ss (looping or waiting?)" %
                  timeout.timeout)
            failed += 1
        except Exception as error:  # a failed check or a broken case alike
            print("FAILED  " + name + ": " + str(error))
            if not isinstance(error, Failure):
                traceback.print_exc()
            failed += 1
        finally:
            shutil.rmtree(workdir, ignore_errors=True)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    sys.exit(1 if failed else 0)
