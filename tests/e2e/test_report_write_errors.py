"""A report that could not be written is not passed off as written: a full
device or a failing print spooler is named, with the reason, at the end of
the analysis, and the analysis itself still completes. A working spooler
receives the report's exact bytes."""

import os
import resource

from harness import (CONTINUE_PROMPT, Checks, DESTINATION_PROMPT, EXAMPLE_JOB_TEXT, PRESS_ANY_KEY,
                     Skip, complete_report, read, run_plain, run_tests, session, stand_in_spooler,
                     write, written)


def big_job(p):
    """A job whose report (three p x p matrices) is far larger than a pipe's
    buffer, with S = I + J (2 on the diagonal, 1 elsewhere), b the first
    unit vector and lambda = 1: chi-square = 49 (1 - 1/(p + 1)) > 0."""
    lines = ["A job with a long report", "%d 50 1.0" % p,
             " ".join(["1"] + ["0"] * (p - 1))]
    for i in range(1, p + 1):
        lines.append(" ".join(["1.0"] * (i - 1) + ["2.0"]))
    return ("\n".join(lines) + "\n").encode()


def not_written_message(name, reason):
    return (' The report was not written completely to %s: %s\n' % (name, reason)).encode()


def check_analysis_completed(output):
    checks = Checks()
    # The end-of-analysis wait and the continue prompt follow the message.
    checks.true(output.endswith(PRESS_ANY_KEY.encode() + b"\n" + written(CONTINUE_PROMPT)),
                 "the analysis did not reach the continue prompt: %r" % output[-200:])
    checks.done()


def full_device(job_bytes):
    def case(workdir):
        checks = Checks()
        if not os.path.exists("/dev/full"):
            raise Skip("no /dev/full")
        write(os.path.join(workdir, "x.job"), job_bytes)
        result = run_plain(session("x.job", b"F", "/dev/full"), workdir, merge_stderr=True)
        # A report not written completely: the run tells it in its status.
        checks.equal(result.returncode, 2, "exit status")
        message = not_written_message('"/dev/full"', "No space left on device")
        checks.equal(result.stdout.count(message), 1, "messages %r in %r" % (message, result.stdout))
        before, _, after = result.stdout.partition(message)
        checks.true(after == PRESS_ANY_KEY.encode() + b"\n" + written(CONTINUE_PROMPT),
                     "the message is not followed by the end of the analysis: %r" % after)
        checks.done()
    return case


def file_size_limit(workdir):
    checks = Checks()
    # Under a file-size limit the write that would pass it fails (EFBIG)
    # instead of ending the program by SIGXFSZ in the middle of a row.
    limit = 4096
    write(os.path.join(workdir, "x.job"), BIG)
    limited = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    result = run_plain(session("x.job", b"F", "x.out"), workdir, preexec_fn=limited,
                       merge_stderr=True)
    checks.equal(result.returncode, 2, "exit status (a report not written completely)")
    message = not_written_message('"x.out"', "File too large")
    checks.equal(result.stdout.count(message), 1, "messages %r in %r" % (message, result.stdout[-300:]))
    check_analysis_completed(result.stdout)
    whole = complete_report(workdir, BIG)
    checks.equal(read(os.path.join(workdir, "x.out")), whole[:limit], "the report up to the limit")
    checks.done()


def spooler(workdir, script):
    """A stand-in `lp` first on PATH; it may write what it reads to $LP_OUT."""
    return stand_in_spooler(workdir, script, LP_OUT=os.path.join(workdir, "printed"))


def failing_spooler(script, reason_part, job_bytes=EXAMPLE_JOB_TEXT):
    def case(workdir):
        checks = Checks()
        write(os.path.join(workdir, "x.job"), job_bytes)
        env = spooler(workdir, script)
        # Printer screen key, end-of-analysis key, continue key.
        result = run_plain(session("x.job", b"P", None, b"..N"), workdir, env=env, merge_stderr=True)
        checks.equal(result.returncode, 2, "exit status")
        start = b" The report was not written completely to the printer: "
        checks.equal(result.stdout.count(start), 1, "messages about the printer")
        line = result.stdout[result.stdout.index(start):].split(b"\n")[0]
        checks.true(reason_part.encode() in line, "reason %r not in %r" % (reason_part, line))
        check_analysis_completed(result.stdout)
        checks.done()
    return case


def working_spooler(job_bytes):
    def case(workdir):
        checks = Checks()
        write(os.path.join(workdir, "x.job"), job_bytes)
        env = spooler(workdir, 'cat > "$LP_OUT"')
        result = run_plain(session("x.job", b"P", None, b"..N"), workdir, env=env)
        checks.equal(result.returncode, 0, "exit status")
        checks.equal(result.stderr, b"", "error stream")
        checks.equal(read(env["LP_OUT"]), complete_report(workdir, job_bytes), "printed bytes")
        check_analysis_completed(result.stdout)
        checks.done()
    return case


def spooler_hears_sigpipe(workdir):
    checks = Checks()
    # The program ignores SIGPIPE for itself; the spooler must not inherit
    # that: a spooler writing into a closed pipe dies of it as usual.
    write(os.path.join(workdir, "x.job"), EXAMPLE_JOB_TEXT)
    env = spooler(workdir, 'cat > "$LP_OUT"; grep SigIgn /proc/$$/status > "$LP_OUT.ignored"')
    result = run_plain(session("x.job", b"P", None, b"..N"), workdir, env=env)
    checks.equal(result.returncode, 0, "exit status")
    ignored = int(read(env["LP_OUT"] + ".ignored").split()[1], 16)
    checks.equal(ignored & (1 << (13 - 1)), 0, "SIGPIPE ignored in the spooler")
    checks.done()


def missing_spooler(workdir):
    checks = Checks()
    write(os.path.join(workdir, "x.job"), EXAMPLE_JOB_TEXT)
    empty = os.path.join(workdir, "empty")
    os.mkdir(empty)
    result = run_plain(session("x.job", b"PF", "x.out"), workdir, env={"PATH": empty})
    checks.equal(result.returncode, 0, "exit status")
    message = (b"\n The printer cannot be used: cannot start the print spooler lp: "
               b"No such file or directory")
    checks.true(written(DESTINATION_PROMPT) + message + written(DESTINATION_PROMPT) in result.stdout,
                 "no message between two destination prompts: %r" % result.stdout)
    checks.equal(read(os.path.join(workdir, "x.out")),
                 complete_report(workdir, EXAMPLE_JOB_TEXT), "report to the file chosen instead")
    checks.done()


BIG = big_job(60)

CASES = [
    ("file on a full device", full_device(EXAMPLE_JOB_TEXT)),
    ("long report on a full device", full_device(BIG)),
    ("file-size limit", file_size_limit),
    ("spooler exits 1 without reading", failing_spooler(
        "exit 1", "the print spooler lp failed with exit status 1")),
    ("spooler exits 1 without reading a long report", failing_spooler(
        "exit 1", "the print spooler lp failed with exit status 1", BIG)),
    ("spooler reads and exits 1", failing_spooler(
        "cat > /dev/null; exit 1", "the print spooler lp failed with exit status 1")),
    ("spooler reads part of a long report and exits 2", failing_spooler(
        "head -c 1000 > /dev/null; exit 2", "exit status 2", BIG)),
    ("spooler killed", failing_spooler(
        "cat > /dev/null; kill -KILL $$", "the print spooler lp was ended by signal 9")),
    ("spooler receives the exact report", working_spooler(EXAMPLE_JOB_TEXT)),
    ("spooler receives the exact long report", working_spooler(BIG)),
    ("spooler starts with SIGPIPE at its default", spooler_hears_sigpipe),
    ("no spooler on PATH", missing_spooler),
]

if __name__ == "__main__":
    run_tests(CASES)
