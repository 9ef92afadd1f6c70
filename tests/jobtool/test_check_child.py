"""halvorne-job check and its analysis child: the child is a program
started afresh (never a copy of a process that already has threads), it
ends when check is ended by a signal or killed, and it refuses to run for a
parent that is not there.

Environment: HALVORNE_JOB_BIN (the tool), HALVORNE_SOURCE."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import check, check_equal  # noqa: E402

TOOL = os.path.abspath(os.environ.get(
    "HALVORNE_JOB_BIN", os.path.join(harness.SOURCE, "build", "halvorne-job")))
LIMIT = 120
# Large enough that the program's analysis takes seconds (some 4 s on 15
# cores), most of them inverting S after the covariance section was written.
# The signal comes when the child has run for INTO_THE_ANALYSIS seconds.
BIG_P = 2400
INTO_THE_ANALYSIS = 1.0


def big_job(workdir):
    """A correct job of BIG_P variables (S diagonal, b its first axis)."""
    p = BIG_P
    lines = ["Big diagonal job", "%d 5000 2.0" % p, " ".join(["1.0"] + ["0.0"] * (p - 1))]
    zeros = ["0.0"] * p
    for i in range(p):
        lines.append(" ".join(zeros[:i] + ["%.4f" % (2.0 - i / p)]))
    path = os.path.join(workdir, "big.job")
    harness.write(path, "\n".join(lines) + "\n")
    return path


def children_of(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as listing:
            return [int(word) for word in listing.read().split()]
    except OSError:
        return []


def is_running(pid):
    """True while pid exists and is not a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as text:
            return text.read().split(b"\0")
    except OSError:
        return []


def started_check(workdir):
    """check on the big job, and the pid of its analysis child once it runs."""
    job = big_job(workdir)
    checking = subprocess.Popen([TOOL, "check", job], cwd=workdir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
    child = []
    harness.wait_until(lambda: child.extend(children_of(checking.pid)) or child,
                       "check's analysis child", timeout=LIMIT)
    time.sleep(INTO_THE_ANALYSIS)
    return checking, child[0]


def ended_within(pid, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not is_running(pid):
            return True
        time.sleep(0.05)
    return False


def test_child_is_a_program_started_afresh(workdir):
    checking, child = started_check(workdir)
    try:
        arguments = command_line(child)
        check(b"--analysis-child" in arguments,
              "the analysis child runs %r, a copy of check itself" % arguments)
    finally:
        checking.kill()
        checking.wait()
        os.kill(child, signal.SIGKILL) if is_running(child) else None


def test_terminating_signals_reach_the_child(workdir):
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
        checking, child = started_check(workdir)
        try:
            checking.send_signal(number)
            checking.communicate(timeout=LIMIT)
            check_equal(checking.returncode, -number, "check's ending by %s" % number.name)
            check(ended_within(child, 1), "the child runs on after check ended by %s"
                  % number.name)
        finally:
            if is_running(child):
                os.kill(child, signal.SIGKILL)


def test_killed_check_takes_its_child_along(workdir):
    checking, child = started_check(workdir)
    try:
        checking.kill()
        checking.wait()
        check(ended_within(child, 1), "the child runs on after check was killed")
    finally:
        if is_running(child):
            os.kill(child, signal.SIGKILL)


def test_child_refuses_to_run_without_its_parent(workdir):
    job = os.path.join(harness.SOURCE, "examples", "three_measurements.job")
    # Our own parent, or none at all, stands for a parent that already left.
    for parent in (str(os.getppid()), "", None):
        environment = {k: v for k, v in os.environ.items() if k != "HALVORNE_ANALYSIS_PARENT"}
        if parent is not None:
            environment["HALVORNE_ANALYSIS_PARENT"] = parent
        with open(job, "rb") as job_in:
            done = subprocess.run([TOOL, "--analysis-child", "x.job"], stdin=job_in,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment,
                                  cwd=workdir, pass_fds=(), timeout=LIMIT)
        check_equal((done.returncode, done.stdout, done.stderr), (125, b"", b""),
                    "child of %r" % parent)


if __name__ == "__main__":
    harness.run_tests([
        test_child_is_a_program_started_afresh,
        test_terminating_signals_reach_the_child,
        test_killed_check_takes_its_child_along,
        test_child_refuses_to_run_without_its_parent,
    ])
