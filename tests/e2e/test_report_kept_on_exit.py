"""Every way out keeps the report: a fatal numerical error (status 1), an
arithmetic trap (status 3) and a terminating signal leave the report file
holding exactly what had been written before, flushed and closed."""

import fcntl
import os
import signal
import subprocess
import termios
import threading
import time

from harness import (BIN, Checks, EXAMPLE_JOB_TEXT, PLAIN_TIMEOUT, PRESS_ANY_KEY, WRITTEN_HEADER,
                     complete_report, read, run_plain, run_tests, session, write, written)

FATAL_START = b"Numerical run-time error...\n"
FATAL_END = b"...now exiting to system...\n"


def fatal_lines(message):
    return FATAL_START + message + b"\n" + FATAL_END


def one_by_one(heading, element):
    """A heading and a 1 x 1 matrix as the report prints them."""
    return heading + b"\n       1 \n\n" + element + b" \n\n\n"


COVARIANCE = b"\n Variance-Covariance Matrix\n"
INVERSE = b"\n Inverse of Variance-Covariance Matrix \n"
CHECK = b"\n Inverse Check Matrix \n"

# p = 1, S = (2): the inverse is exactly 0.5 and the check exactly 1.
ONE_BY_ONE_SECTIONS = (one_by_one(COVARIANCE, b"   2.000") +
                       one_by_one(INVERSE, b"   0.500") + one_by_one(CHECK, b"   1.000"))

ZERO_ROW_REPORT = (WRITTEN_HEADER + b"\n Title:   zero row\n" + COVARIANCE + b"\n" +
                   b"       1        2        3 \n\n" +
                   b"   0.000    0.000    0.000 \n" +
                   b"   0.000    4.000    2.000 \n" +
                   b"   0.000    2.000    4.000 \n\n\n")

EXACT_ENDINGS = [
    # (name, job, exit status, error stream, report)
    ("zero row", b"zero row\n3 50 8.0\n0.58 0.58 0.58\n0\n0 4.0\n0 2.0 4.0\n", 1,
     fatal_lines(b"Singular matrix in routine LUDCMP"), ZERO_ROW_REPORT),
    ("no variables", b"no variables\n0 50 8.0\n", 1,
     fatal_lines(b"allocation failure in vector()"), WRITTEN_HEADER + b"\n Title:   no variables\n"),
    ("title of 80 characters and no variables", b"t" * 80 + b"\n0 5 1\n", 1,
     fatal_lines(b"allocation failure in vector()"), WRITTEN_HEADER + b"\n Title:   " + b"t" * 80),
    ("one variable: no degrees of freedom", b"one\n1 50 2.0\n1.0\n2.0\n", 1,
     fatal_lines(b"Invalid arguments in routine GAMMP"),
     WRITTEN_HEADER + b"\n Title:   one\n" + ONE_BY_ONE_SECTIONS + b"\n Chi-square value =   0.000,"),
    ("one variable, zero eigenvalue", b"one\n1 50 0.0\n1.0\n2.0\n", 3,
     b"Floating point error: Singularity (or div by zero).",
     WRITTEN_HEADER + b"\n Title:   one\n" + ONE_BY_ONE_SECTIONS),
    ("one variable, quotient too large", b"one\n1 50 1e-39\n1.0\n2.0\n", 3,
     b"Floating point error: Overflow.", WRITTEN_HEADER + b"\n Title:   one\n" + ONE_BY_ONE_SECTIONS),
]


def exact_ending(job, status, errors, report):
    def case(workdir):
        checks = Checks()
        write(os.path.join(workdir, "x.job"), job)
        result = run_plain(session("x.job", b"F", "x.out"), workdir)
        checks.equal(result.returncode, status, "exit status")
        checks.equal(result.stderr, errors, "error stream")
        checks.equal(read(os.path.join(workdir, "x.out")), report, "report file")
        checks.equal(result.stdout.count(PRESS_ANY_KEY.encode()), 2,
                     "key waits (the end-of-analysis wait must not come)")
        checks.done()
    return case


def trap_keeps_sections_of_a_larger_job(workdir):
    checks = Checks()
    # The matrices do not depend on lambda: with lambda = 0 the report is
    # the complete report of the same job cut before the chi-square line.
    job = EXAMPLE_JOB_TEXT.replace(b"3 50 8.0", b"3 50 0")
    write(os.path.join(workdir, "x.job"), job)
    result = run_plain(session("x.job", b"F", "x.out"), workdir)
    checks.equal(result.returncode, 3, "exit status")
    checks.equal(result.stderr, b"Floating point error: Singularity (or div by zero).",
                 "error stream")
    whole = complete_report(workdir, EXAMPLE_JOB_TEXT)
    cut = whole.index(b"\n Chi-square value")
    checks.true(CHECK in whole[:cut], "no check section before the chi-square line")
    checks.equal(read(os.path.join(workdir, "x.out")), whole[:cut], "report file")
    checks.done()


class Running:
    """The program with a standard input kept open, its output collected."""

    def __init__(self, workdir, keys):
        self.process = subprocess.Popen([BIN], cwd=workdir, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        preexec_fn=self._default_signals)
        self.output = bytearray()
        self.reader = threading.Thread(target=self._collect, daemon=True)
        self.reader.start()
        self.process.stdin.write(keys)
        self.process.stdin.flush()

    @staticmethod
    def _default_signals():
        # A signal ignored by whoever started the tests would stay ignored.
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL)

    def _collect(self):
        for chunk in iter(lambda: self.process.stdout.read1(4096), b""):
            self.output += chunk

    def wait_for_output(self, text, count):
        deadline = time.monotonic() + PLAIN_TIMEOUT
        while bytes(self.output).count(text) < count:
            Checks().require(time.monotonic() <= deadline and self.process.poll() is None,
                             "waited in vain for %r; output %r" % (text, self.output))
            time.sleep(0.01)

    def wait_until_blocked(self):
        """Until the process sleeps (waiting for input) twice in a row."""
        checks = Checks()
        deadline = time.monotonic() + PLAIN_TIMEOUT
        sleeping = 0
        while sleeping < 2:
            checks.require(time.monotonic() < deadline, "the program never waited")
            with open("/proc/%d/stat" % self.process.pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            sleeping = sleeping + 1 if state == "S" else 0
            time.sleep(0.05)
        checks.done()

    def end_by(self, signal_number):
        self.process.send_signal(signal_number)
        try:
            return self.process.wait(timeout=PLAIN_TIMEOUT)
        finally:
            self.close()

    def close(self):
        """Ends the program if a failed check left it running."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdin.close()
        self.reader.join(PLAIN_TIMEOUT)


def signal_at_end_of_analysis(signal_number):
    def case(workdir):
        checks = Checks()
        write(os.path.join(workdir, "x.job"), EXAMPLE_JOB_TEXT)
        program = Running(workdir, session("x.job", b"F", "x.out", after=b""))
        try:
            # Title screen, instruction screen, end of analysis.
            program.wait_for_output(PRESS_ANY_KEY.encode(), 3)
            program.wait_until_blocked()
            status = program.end_by(signal_number)
        finally:
            program.close()
        checks.equal(status, -signal_number, "ending (negative: by that signal)")
        checks.equal(read(os.path.join(workdir, "x.out")),
                     complete_report(workdir, EXAMPLE_JOB_TEXT), "report file")
        checks.done()
    return case


def open_writer(fifo):
    """The writing end of the pipe, opened before the program starts: the
    program refuses a FIFO that no process is writing to. (Opened for
    reading and writing, so that the open does not wait for a reader.)"""
    return os.open(fifo, os.O_RDWR)


def signal_while_reading_the_job(signal_number):
    # The job comes through a pipe that holds the title and counts only:
    # the program has written the header and title into its report buffer
    # and waits for the values. The signal must not lose that buffer.
    def case(workdir):
        checks = Checks()
        fifo = os.path.join(workdir, "job.fifo")
        os.mkfifo(fifo)
        writer = open_writer(fifo)
        program = Running(workdir, session("job.fifo", b"F", "x.out", after=b""))
        try:
            try:
                os.write(writer, b"waiting for values\n2 10 1.0\n0.5 ")
                deadline = time.monotonic() + PLAIN_TIMEOUT
                while fcntl.ioctl(writer, termios.FIONREAD, b"\0\0\0\0") != b"\0\0\0\0":
                    checks.require(time.monotonic() < deadline and program.process.poll() is None,
                                    "the program did not read the job")
                    time.sleep(0.01)
                program.wait_until_blocked()
                status = program.end_by(signal_number)
            finally:
                os.close(writer)
        finally:
            program.close()
        checks.equal(status, -signal_number, "ending (negative: by that signal)")
        checks.equal(read(os.path.join(workdir, "x.out")),
                     WRITTEN_HEADER + b"\n Title:   waiting for values\n", "report file")
        checks.done()
    return case


SIGNALS = [("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP), ("SIGINT", signal.SIGINT)]

CASES = ([(name, exact_ending(*rest)) for name, *rest in EXACT_ENDINGS] +
         [("zero eigenvalue after the check section", trap_keeps_sections_of_a_larger_job)] +
         [(name + " at the end-of-analysis wait", signal_at_end_of_analysis(number))
          for name, number in SIGNALS] +
         [(name + " while the job is being read", signal_while_reading_the_job(number))
          for name, number in SIGNALS])

if __name__ == "__main__":
    run_tests(CASES)
