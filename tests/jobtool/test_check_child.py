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
LIMIT = 300
with open(TOOL, "rb") as tool_file:
    # A script that runs the tool through a user-mode emulator.
    EMULATED = tool_file.read(2) == b"#!"
# The program's analysis of the big job takes seconds on one thread (some
# 7 s at p = 1500 natively, most of them inverting S after the covariance
# section is written); check's own analysis of it far less. Under the
# sanitizers or an emulator, which slow check's analysis most, a smaller
# one: the child is stopped as soon as it is seen, so that its speed does
# not matter.
BIG_P = 300 if EMULATED else 600 if os.environ.get("HALVORNE_SANITIZED") else 1500
ONE_THREAD = dict(os.environ, HALVORNE_THREADS="1")
# How long a child is given to show the hidden mode before it is stopped
# (stopped before its exec, it is let go on all the same).
EXEC_WAIT = 1.0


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


def state_of(pid):
    """The state letter of pid, or "gone"."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "gone"


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as text:
            return text.read().split(b"\0")
    except OSError:
        return []


def in_hidden_mode(pid):
    return b"--analysis-child" in command_line(pid)


def started_check(workdir):
    """check on the big job, and the pid of its analysis child: the one in
    the hidden mode, or the first, EXEC_WAIT seconds after a child appeared
    (under an emulator a first spawn may fail, a second one run)."""
    job = big_job(workdir)
    checking = subprocess.Popen([TOOL, "check", job], cwd=workdir, env=ONE_THREAD,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        harness.wait_until(lambda: children_of(checking.pid), "check's analysis child",
                           timeout=LIMIT)
        deadline = time.monotonic() + EXEC_WAIT
        while True:
            children = children_of(checking.pid)
            hidden = [child for child in children if in_hidden_mode(child)]
            if hidden:
                return checking, hidden[0]
            if children and time.monotonic() >= deadline:
                return checking, children[0]
            time.sleep(0.01)
    except BaseException:
        checking.kill()
        checking.communicate()
        raise


def stopped_check(workdir):
    """The same, the child stopped, so that it is there whatever its speed."""
    checking, child = started_check(workdir)
    try:
        os.kill(child, signal.SIGSTOP)
        # Until it has stopped, a signal of a lower number passed on to it
        # would be taken first and end it.
        harness.wait_until(lambda: state_of(child) in ("T", "gone"), "the child's stop",
                           timeout=LIMIT)
    except ProcessLookupError:
        pass
    if state_of(child) != "T":
        end_quietly(checking, child)
        check(False, "the analysis child ended before it could be stopped")
    return checking, child


def let_go_on(pid):
    """SIGCONT to pid, when it is still there."""
    try:
        os.kill(pid, signal.SIGCONT)
    except ProcessLookupError:
        pass


def ended_within(pid, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not is_running(pid):
            return True
        time.sleep(0.05)
    return False


def end_quietly(checking, child):
    for pid in (checking.pid, child):
        if is_running(pid):
            os.kill(pid, signal.SIGKILL)
    checking.communicate()


def test_child_is_a_program_started_afresh(workdir):
    checking, child = started_check(workdir)
    try:
        harness.wait_until(lambda: in_hidden_mode(child) or not is_running(child),
                           "the child's exec", timeout=LIMIT)
        check(in_hidden_mode(child),
              "the analysis child runs %r, a copy of check itself" % command_line(child))
    finally:
        end_quietly(checking, child)


def test_terminating_signals_reach_the_child(workdir):
    # The signal comes while the child is stopped; check must pass it on
    # and wait for the child, which the signal ends (stopped or let go on).
    # Every signal whose default action ends a program, as the batch has
    # them, but for the faults that only a program raises itself.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1,
                   signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU, signal.SIGVTALRM,
                   signal.SIGPROF, signal.SIGPOLL, signal.SIGPWR):
        checking, child = stopped_check(workdir)
        try:
            checking.send_signal(number)
            time.sleep(0.2)
            # The stopped child keeps the signal pending; a check that
            # only died with it (its child then killed by the kernel) has
            # not waited.
            check(checking.poll() is None and is_running(child),
                  "check did not wait for its child after %s (check's status %s, child %s)"
                  % (number.name, checking.poll(), state_of(child)))
            let_go_on(child)
            checking.communicate(timeout=LIMIT)
            check_equal(checking.returncode, -number, "check's ending by %s" % number.name)
            check(ended_within(child, 1), "the child runs on after check ended by %s"
                  % number.name)
        finally:
            end_quietly(checking, child)


def test_killed_check_takes_its_child_along(workdir):
    checking, child = stopped_check(workdir)
    try:
        checking.kill()
        checking.wait()
        let_go_on(child)
        check(ended_within(child, 1), "the child runs on after check was killed")
    finally:
        end_quietly(checking, child)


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
