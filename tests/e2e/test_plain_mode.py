"""Without a terminal: keys are the bytes of standard input, file names its
lines, no control sequence is written, and the end of input ends the run
with status 0 wherever it comes."""

import os
import select
import termios
import shutil
import subprocess
import tempfile
import time

import harness
from harness import BIN, Checks

RUN_LIMIT = 20  # seconds; a run that takes this long is taken to hang
JOB = harness.EXAMPLE_JOB.encode()


def run_plain(data, cwd=None, stdout=subprocess.PIPE):
    return subprocess.run([BIN], input=data, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=RUN_LIMIT, cwd=cwd or harness.SOURCE)


def test_screen_report_on_standard_output():
    # two key waits, the job line, S, the end-of-analysis key, N
    done = run_plain(b"ab" + JOB + b"\nSkN")
    checks = Checks()
    checks.equal(done.returncode, 0, "exit status")
    checks.true(harness.example_report() in harness.mask_stamp(done.stdout),
                "the report, byte for byte, on standard output")
    checks.true(b"\x1b" not in done.stdout, "no control sequence on standard output")
    checks.equal(done.stderr, b"", "error stream")
    checks.done(repr(done.stdout[-300:]))


def test_names_keep_their_blanks():
    directory = tempfile.mkdtemp(prefix="halvorne-plain-")
    try:
        job = harness.write_job(directory, " job with blanks ", open(harness.EXAMPLE_JOB).read())
        report = " report "
        done = run_plain(b"ab" + os.path.basename(job).encode() + b"\nf" + report.encode()
                         + b"\nkn", cwd=directory)
        checks = Checks()
        checks.equal(done.returncode, 0, "exit status")
        with open(os.path.join(directory, report), "rb") as f:
            checks.equal(harness.mask_stamp(f.read()), harness.example_report(), "report file")
        checks.done(repr(done.stdout[-300:]))
    finally:
        shutil.rmtree(directory)


END_OF_INPUT_CASES = [
    # (where input ends, the input)
    ("at the title screen's key wait", b""),
    ("at the instruction screen's key wait", b"a"),
    ("at the job-file prompt", b"ab"),
    ("inside the job file's name", b"ab" + JOB),
    ("at the destination prompt", b"ab" + JOB + b"\n"),
    ("at the destination prompt after wrong keys", b"ab" + JOB + b"\nx\n9"),
    ("at the report-file prompt", b"ab" + JOB + b"\nF"),
    ("at the end-of-analysis wait", b"ab" + JOB + b"\nS"),
    ("at the continue prompt", b"ab" + JOB + b"\nSk"),
    ("in the second pass", b"ab" + JOB + b"\nSky"),
]


def test_texts_of_different_rows_stand_on_lines_of_their_own():
    # Where the terminal's screen would be cleared or the cursor moved to
    # another row, plain mode ends the line it is on (and only then).
    directory = tempfile.mkdtemp(prefix="halvorne-plain-")
    try:
        done = run_plain(b"ab" + JOB + b"\nFreport.txt\ncN", cwd=directory)
    finally:
        shutil.rmtree(directory)
    lines = done.stdout.decode().split("\n")
    checks = Checks()
    checks.equal(lines[:5], [
        "Halvorne's Test of a Theoretical Vector",
        "Is a hypothesised vector an eigenvector of the population covariance?",
        "A chi-square test from the sample covariance matrix",
        "PRESS ANY KEY TO CONTINUE",
        "All input comes from a single file"], "the title screen, its key wait, the next screen")
    checks.equal(lines[13:], [
        "PRESS ANY KEY TO CONTINUE",
        "",
        " Enter name of file containing input data ",
        " Output to S)creen, F)ile or P)rinter?",
        " Name of file to receive output ",
        "PRESS ANY KEY TO CONTINUE",
        "",
        " Do you wish to continue with another analysis (Y/N)? "], "from the second key wait on")
    checks.done(repr(done.stdout))


def test_end_of_input_ends_the_run():
    checks = Checks()
    for where, data in END_OF_INPUT_CASES:
        try:
            done = run_plain(data)
        except subprocess.TimeoutExpired:
            checks.true(False, f"end of input {where}: still running after {RUN_LIMIT}s")
            continue
        checks.equal(done.returncode, 0, f"end of input {where}: exit status")
        checks.true(b"\x1b" not in done.stdout, f"end of input {where}: no control sequence")
    checks.done()


def test_output_to_a_terminal_with_input_from_a_pipe():
    # Standard output is a terminal but standard input is not: still plain,
    # so nothing is asked of the terminal and nothing is drawn.
    master, slave = os.openpty()
    process = None
    try:
        process = subprocess.Popen([BIN], stdin=subprocess.PIPE, stdout=slave,
                                   stderr=subprocess.PIPE, cwd=harness.SOURCE,
                                   start_new_session=True)
        os.close(slave)
        process.stdin.write(b"ab" + JOB + b"\nSkN")
        process.stdin.close()
        output = b""
        deadline = time.monotonic() + RUN_LIMIT
        while time.monotonic() < deadline:
            if not select.select([master], [], [], 0.1)[0]:
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break  # the program has gone
            if not chunk:
                break
            output += chunk
        status = process.wait(timeout=1)
        checks = Checks()
        checks.equal(status, 0, "exit status")
        checks.true(b"\x1b" not in output, "no control sequence on the terminal")
        checks.true(b"Halvorne VERSION: 1.06" in output, "the report on the terminal")
        checks.done(repr(output[-300:]))
    finally:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)


def test_keys_from_a_terminal_with_output_to_a_file():
    # Standard input a terminal, standard output a file (as in
    # "halvorne > out" or "halvorne | tee log"): keys are single keys, so the
    # Enter after a line is no key of its own, and F is not followed by an
    # empty report name.
    directory = tempfile.mkdtemp(prefix="halvorne-keys-")
    master, slave = os.openpty()
    process = None
    try:
        output_path = os.path.join(directory, "screen")
        with open(output_path, "wb") as output:
            process = subprocess.Popen([BIN], stdin=slave, stdout=output, stderr=subprocess.PIPE,
                                       cwd=directory, start_new_session=True)
        os.close(slave)

        def shown():
            with open(output_path, "rb") as f:
                return f.read()

        def when(text, count, key_mode, send):
            def ready():
                echo_off = not termios.tcgetattr(master)[3] & (termios.ICANON | termios.ECHO)
                return shown().count(text) >= count and echo_off == key_mode
            harness.wait_until(ready, f"{text!r} #{count}", timeout=RUN_LIMIT)
            os.write(master, send)

        press = harness.PRESS_ANY_KEY.encode()
        when(press, 1, True, b"x")
        when(press, 2, True, b"x")
        when(harness.JOB_PROMPT.encode(), 1, False, JOB + b"\n")
        when(harness.DESTINATION_PROMPT.encode(), 1, True, b"F")
        when(harness.REPORT_FILE_PROMPT.encode(), 1, False, b"report\n")
        when(press, 3, True, b"k")
        when(harness.CONTINUE_PROMPT.encode(), 1, True, b"N")
        status = process.wait(timeout=RUN_LIMIT)
        checks = Checks()
        checks.equal(status, 0, "exit status")
        checks.equal(process.stderr.read(), b"", "error stream")
        checks.true(b"Cannot write" not in shown(), "no refused report name")
        checks.true(b"\x1b" not in shown(), "no control sequence into the file")
        with open(os.path.join(directory, "report"), "rb") as f:
            checks.equal(harness.mask_stamp(f.read()), harness.example_report(), "report file")
        checks.done(repr(shown()[-300:]))
    finally:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)
        shutil.rmtree(directory)


def test_name_longer_than_the_path_limit():
    # A name line of more bytes than PATH_MAX is refused without being kept
    # (so no input line can grow without bound) and the name is asked again.
    refused = b"\n A file name cannot be longer than 4096 bytes"
    checks = Checks()
    for length in (4097, 1 << 20):
        done = run_plain(b"ab" + b"z" * length + b"\n" + JOB + b"\nSkN")
        checks.equal(done.returncode, 0, f"{length}: exit status")
        prompt = harness.written(harness.JOB_PROMPT)
        checks.true(prompt + refused + prompt in done.stdout,
                    f"{length}: the refusal between two job-file prompts")
        checks.true(harness.example_report() in harness.mask_stamp(done.stdout),
                    f"{length}: the report of the job named next")
        checks.equal(done.stderr, b"", f"{length}: error stream")
    done = run_plain(b"ab" + b"z" * 4096 + b"\nSkN")
    checks.true(b"Cannot read" in done.stdout and refused not in done.stdout,
                "a name of 4096 bytes is tried")
    checks.done()


def test_closed_standard_streams_take_no_file():
    # Started with standard output and standard error closed, the job file
    # and the report file would take descriptors 1 and 2, and the refusal of
    # the job would land inside the report.
    directory = tempfile.mkdtemp(prefix="halvorne-plain-")
    try:
        bad = os.path.join(harness.SOURCE, "examples", "bad.job").encode()
        keys = b"ab" + bad + b"\nFreport\nkN"
        checks = Checks()
        expected = run_plain(keys, cwd=directory)
        with open(os.path.join(directory, "report"), "rb") as f:
            expected_report = f.read()
        os.unlink(os.path.join(directory, "report"))
        closed = subprocess.run([BIN], input=keys, cwd=directory, timeout=RUN_LIMIT,
                                preexec_fn=lambda: (os.close(1), os.close(2)))
        checks.equal(closed.returncode, 2, "exit status (the job is refused)")
        with open(os.path.join(directory, "report"), "rb") as f:
            checks.equal(f.read(), expected_report, "the report file")
        checks.true(b"bad.job" in expected.stderr,
                    "the refusal that must not reach the report: %r" % expected.stderr)
        checks.done()
    finally:
        shutil.rmtree(directory)


if __name__ == "__main__":
    harness.run_tests([
        test_screen_report_on_standard_output,
        test_names_keep_their_blanks,
        test_texts_of_different_rows_stand_on_lines_of_their_own,
        test_end_of_input_ends_the_run,
        test_output_to_a_terminal_with_input_from_a_pipe,
        test_closed_standard_streams_take_no_file,
        test_name_longer_than_the_path_limit,
        test_keys_from_a_terminal_with_output_to_a_file,
    ])
