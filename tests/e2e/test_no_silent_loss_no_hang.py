"""A report cut short is told on every ending (a fatal error, an arithmetic
trap, a terminating signal), and no destination that stops reading (a pipe,
a FIFO, a print spooler) keeps a terminating signal from ending the program
at once, with no byte of the report written twice and no spooler left
running."""

import os
import signal
import subprocess
import time

from harness import (BIN, Checks, EXAMPLE_JOB_TEXT, PLAIN_TIMEOUT, Skip, WRITTEN_HEADER,
                     complete_report, read, run_plain, run_tests, session, stand_in_spooler, write)

FULL = "/dev/full"
# Time within which a terminating signal must end the program.
PROMPTLY = 5.0


def cut_short(name, reason):
    return b" The report was not written completely to %s: %s\n" % (name, reason)


def big_job(p):
    """S = I + J, b the first unit vector, lambda = 1: a report of three p x p
    matrices, far larger than a pipe's buffer."""
    lines = ["A job with a long report", "%d 50 1.0" % p, " ".join(["1"] + ["0"] * (p - 1))]
    for i in range(1, p + 1):
        lines.append(" ".join(["1.0"] * (i - 1) + ["2.0"]))
    return ("\n".join(lines) + "\n").encode()


BIG = big_job(80)
# Large enough for the covariance section to be written on a thread of its
# own while the factorisation runs.
LARGER = big_job(300)


def trap_in_a_shared_update(p, k):
    """S[1][1] = S[k][1] = 3e38, S[k][k] = -3e38, the rest diagonal: the
    first panel's update of row k, shared among threads, overflows at once,
    while the covariance section is still being written."""
    lines = ["Overflow in a shared update", "%d 20 1" % p, " ".join(["1"] * p)]
    for i in range(p):
        row = ["0"] * (i + 1)
        row[i] = "3e38" if i == 0 else "-3e38" if i == k else "%d" % (2 + i % 7)
        if i == k:
            row[0] = "3e38"
        lines.append(" ".join(row))
    return ("\n".join(lines) + "\n").encode()
FATAL = (b"Numerical run-time error...\nSingular matrix in routine LUDCMP\n"
         b"...now exiting to system...\n")
TRAP = b"Floating point error: Singularity (or div by zero)."

ENDINGS_ON_A_FULL_DEVICE = [
    # (what, job, exit status, error stream)
    ("a fatal numerical error", b"zero row\n2 10 1.0\n1 1\n1\n0 0\n", 1,
     FATAL + cut_short(b'"/dev/full"', b"No space left on device")),
    ("an arithmetic trap", EXAMPLE_JOB_TEXT.replace(b"3 50 8.0", b"3 50 0"), 3,
     TRAP + b"\n" + cut_short(b'"/dev/full"', b"No space left on device")),
]


def endings_on_a_full_device(workdir):
    checks = Checks()
    if not os.path.exists(FULL):
        raise Skip("no /dev/full")
    for what, job, status, errors in ENDINGS_ON_A_FULL_DEVICE:
        write(os.path.join(workdir, "x.job"), job)
        result = run_plain(session("x.job", b"F", FULL), workdir)
        checks.equal(result.returncode, status, what + ": exit status")
        checks.equal(result.stderr, errors, what + ": error stream")
    checks.done()


def default_signals():
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


def start(workdir, keys, stdout=subprocess.DEVNULL, env=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    process = subprocess.Popen([BIN], cwd=workdir, stdin=subprocess.PIPE, stdout=stdout,
                               stderr=subprocess.PIPE, preexec_fn=default_signals, env=full_env)
    process.stdin.write(keys)
    process.stdin.flush()
    return process


def wait_until_asleep(process, what):
    """Until the process sleeps (in a read, a write or a wait) twice in a row."""
    checks = Checks()
    deadline = time.monotonic() + PLAIN_TIMEOUT
    sleeping = 0
    while sleeping < 2:
        checks.require(time.monotonic() < deadline and process.poll() is None, "never asleep: " + what)
        with open("/proc/%d/stat" % process.pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        sleeping = sleeping + 1 if state == "S" else 0
        time.sleep(0.1)
    checks.done()


def end_promptly(process, signal_number=signal.SIGTERM):
    process.send_signal(signal_number)
    try:
        process.wait(timeout=PROMPTLY)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        Checks().fail("still running %.0fs after signal %d" % (PROMPTLY, signal_number))
    stderr = process.stderr.read()
    process.stdin.close()
    return process.returncode, stderr


def signal_with_a_job_half_read_onto_a_full_device(workdir):
    checks = Checks()
    # The header went to /dev/full and failed; the program then waits for
    # the rest of the job from a FIFO when the signal comes.
    if not os.path.exists(FULL):
        raise Skip("no /dev/full")
    fifo = os.path.join(workdir, "job.fifo")
    os.mkfifo(fifo)
    writer = os.open(fifo, os.O_RDWR)
    try:
        os.write(writer, b"waiting for values\n2 10 1.0\n0.5 ")
        process = start(workdir, session("job.fifo", b"F", FULL, after=b""))
        wait_until_asleep(process, "waiting for the job")
        status, stderr = end_promptly(process)
    finally:
        os.close(writer)
    checks.equal(status, -signal.SIGTERM, "ending")
    checks.equal(stderr, cut_short(b'"/dev/full"', b"No space left on device"), "error stream")
    checks.done()


def screen_into_a_pipe_nobody_reads(workdir):
    checks = Checks()
    write(os.path.join(workdir, "x.job"), BIG)
    read_end, write_end = os.pipe()
    try:
        process = start(workdir, session("x.job", b"S", None, after=b""), stdout=write_end)
        os.close(write_end)
        wait_until_asleep(process, "writing the screen report")
        status, _ = end_promptly(process)
    finally:
        os.close(read_end)
    checks.equal(status, -signal.SIGTERM, "ending")
    checks.done()


def into_a_fifo_never_read(workdir, job):
    """The job's report into a FIFO that the test holds open for reading (so
    that the program may open it) but reads nothing from until the program,
    asleep, has been sent SIGTERM: its exit status, error stream, and what
    the FIFO then holds."""
    write(os.path.join(workdir, "x.job"), job)
    fifo = os.path.join(workdir, "report.fifo")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        process = start(workdir, session("x.job", b"F", "report.fifo", after=b""))
        wait_until_asleep(process, "writing into the FIFO")
        status, stderr = end_promptly(process)
        received = b""
        while True:
            try:
                chunk = os.read(reader, 65536)
            except BlockingIOError:
                break
            if not chunk:
                break
            received += chunk
    finally:
        os.close(reader)
        os.unlink(fifo)
    return status, stderr, received


def proper_start(checks, received, whole):
    checks.true(len(received) > 0 and whole.startswith(received) and len(received) < len(whole),
                "the FIFO holds %d bytes, not a proper start of the %d-byte report"
                % (len(received), len(whole)))


def fifo_report_never_read(workdir):
    checks = Checks()
    # Every byte found must be the report's, once; the section being
    # written on a thread of its own as the factorisation runs (the larger
    # job) changes nothing of that.
    for job in (BIG, LARGER):
        status, stderr, received = into_a_fifo_never_read(workdir, job)
        checks.equal(status, -signal.SIGTERM, "ending")
        proper_start(checks, received, complete_report(workdir, job))
        checks.true(stderr.startswith(b' The report was not written completely to "report.fifo": '),
                    "no note of the report cut short: %r" % stderr)
    checks.done()


def trap_while_a_section_waits_for_a_fifo(workdir):
    checks = Checks()
    # The trap's exit path waits for the covariance section, whose thread
    # waits for the FIFO; SIGTERM, held while the threads compute, must
    # still end the program at once: by itself, or through the trap's
    # ending with the report told cut short.
    job = trap_in_a_shared_update(300, 200)
    status, stderr, received = into_a_fifo_never_read(workdir, job)
    checks.true(status in (-signal.SIGTERM, 3), "ending %d" % status)
    whole = WRITTEN_HEADER + b"\n Title:   Overflow in a shared update\n"
    checks.true(received.startswith(whole), "the FIFO does not hold the report's start")
    checks.true(b' The report was not written completely to "report.fifo": ' in stderr,
                "no note of the report cut short: %r" % stderr)
    if status == 3:
        checks.true(stderr.startswith(b"Floating point error: Overflow."),
                    "the trap's message: %r" % stderr)
    checks.done()


def stand_in_lp(workdir, script):
    """A stand-in `lp` that leaves its pid in $LP_PID, then runs script."""
    return stand_in_spooler(workdir, "echo $$ > \"$LP_PID\"\n" + script,
                            LP_PID=os.path.join(workdir, "lp.pid"))


def spooler_ended_with_us(env):
    checks = Checks()
    pid = int(read(env["LP_PID"]))
    deadline = time.monotonic() + PROMPTLY
    while os.path.exists("/proc/%d" % pid):
        with open("/proc/%d/stat" % pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                return  # ended, not yet collected by its new parent
        checks.require(time.monotonic() < deadline, "the spooler %d is still running" % pid)
        time.sleep(0.05)
    checks.done()


def spooler_that_never_reads(workdir):
    checks = Checks()
    write(os.path.join(workdir, "x.job"), BIG)
    env = stand_in_lp(workdir, "exec sleep 60")
    process = start(workdir, session("x.job", b"P", None, after=b"."), env=env)
    wait_until_asleep(process, "writing to the spooler")
    status, _ = end_promptly(process)
    checks.equal(status, -signal.SIGTERM, "ending")
    spooler_ended_with_us(env)
    checks.done()


def spooler_that_never_finishes(workdir):
    checks = Checks()
    write(os.path.join(workdir, "x.job"), EXAMPLE_JOB_TEXT)
    env = stand_in_lp(workdir, "cat > /dev/null\nexec sleep 60")
    out_path = os.path.join(workdir, "out")
    with open(out_path, "wb") as out:
        process = start(workdir, session("x.job", b"P", None, after=b"."), stdout=out, env=env)
    waiting = b"\n Waiting for the print spooler lp to finish"
    deadline = time.monotonic() + PLAIN_TIMEOUT
    while waiting not in read(out_path):
        checks.require(time.monotonic() < deadline and process.poll() is None,
                        "no word of the wait: %r" % read(out_path)[-200:])
        time.sleep(0.1)
    status, _ = end_promptly(process)
    checks.equal(status, -signal.SIGTERM, "ending")
    spooler_ended_with_us(env)
    checks.done()


if __name__ == "__main__":
    run_tests([
        ("report to a full device, then a fatal error or a trap", endings_on_a_full_device),
        ("report to a full device, then a terminating signal",
         signal_with_a_job_half_read_onto_a_full_device),
        ("SIGTERM with the screen report into a pipe nobody reads", screen_into_a_pipe_nobody_reads),
        ("SIGTERM with the report into a FIFO never read", fifo_report_never_read),
        ("a trap while a section waits for a FIFO never read, then SIGTERM",
         trap_while_a_section_waits_for_a_fifo),
        ("SIGTERM with a spooler that never reads", spooler_that_never_reads),
        ("a spooler that never finishes: told, and ended with us", spooler_that_never_finishes),
    ])
