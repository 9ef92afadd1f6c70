"""The interactive run's exit status tells scripts whether every job went
through: 2 when a job of the run was refused (however the run then ends), 0
when every job was analysed and every report written."""

import os
import subprocess

import harness
from harness import CONTINUE_PROMPT, PRESS_ANY_KEY, Checks, Session

BAD_JOB = os.path.join(harness.SOURCE, "examples", "bad.job")


def test_refused_job_on_a_terminal():
    with Session() as s:
        s.through_instructions()
        s.job_and_destination(BAD_JOB, "S")
        s.wait_text(PRESS_ANY_KEY)
        s.press("x")
        s.wait_text(CONTINUE_PROMPT.strip())
        s.press("n")
        checks = Checks()
        checks.equal(s.wait_exit(), 2, "exit status after a refused job")
        checks.true(b"expected element 3 of the theoretical vector" in s.stderr(),
                    "the refusal on the error stream")
        checks.equal(s.terminal_given_back(), None, "terminal settings")
        checks.done()


# (what, the keys of the whole run without a terminal, exit status)
JOB = harness.EXAMPLE_JOB.encode()
BAD = BAD_JOB.encode()
PLAIN_CASES = [
    ("one job analysed", b".." + JOB + b"\nS.N", 0),
    ("a refused job, then a good one", b".." + BAD + b"\nS.Y.." + JOB + b"\nS.N", 2),
    ("a good job, then a refused one", b".." + JOB + b"\nS.Y.." + BAD + b"\nS.N", 2),
    ("a refused job, then input ends at the wait", b".." + BAD + b"\nS", 2),
    ("a job that cannot be opened, asked again", b"..missing.job\n" + JOB + b"\nS.N", 0),
]


def test_statuses_without_a_terminal():
    checks = Checks()
    for what, keys, status in PLAIN_CASES:
        done = subprocess.run([harness.BIN], input=keys, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, cwd=harness.SOURCE, timeout=30)
        checks.equal(done.returncode, status, what)
    checks.done()


if __name__ == "__main__":
    harness.run_tests([test_refused_job_on_a_terminal, test_statuses_without_a_terminal])
