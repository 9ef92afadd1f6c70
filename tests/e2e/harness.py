"""Drives the built program the way a person sees it.

Session: the program in a detached tmux session of exactly 80 x 25 on a
private tmux server (its own socket), started by a small shell wrapper that
records the terminal settings before and after, the program's pid, its
error stream and its exit status. The screen is read back as rows of text
and as cells with their bold attribute.

PtyTerminal: the program on a bare pseudo-terminal whose other side is the
test itself, for terminals that answer the position query late, never, or
with keys in front of the answer.

Plain mode: the program without a terminal (keys are the bytes of standard
input, file names its lines), run to its end with run_plain, and the texts
it writes there.

run_tests: the one runner of every end-to-end script: one line per test and
a closing "N passed, N failed, N skipped" line; exits non-zero on any
failure.

Environment: HALVORNE_BIN (the built program), HALVORNE_SOURCE (source root).
"""

import fcntl
import os
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import traceback
import uuid

ROWS = 25
COLUMNS = 80
DEFAULT_TIMEOUT = 15.0
POLL_INTERVAL = 0.02

SOURCE = os.path.abspath(os.environ.get("HALVORNE_SOURCE", os.getcwd()))
BIN = os.path.abspath(os.environ.get("HALVORNE_BIN", os.path.join(SOURCE, "build", "halvorne")))
EXAMPLE_JOB = os.path.join(SOURCE, "examples", "three_measurements.job")
DATA = os.path.join(SOURCE, "tests", "e2e", "data")

TITLE = "Halvorne's Test of a Theoretical Vector"
PRESS_ANY_KEY = "PRESS ANY KEY TO CONTINUE"
JOB_PROMPT = " Enter name of file containing input data "
DESTINATION_PROMPT = " Output to S)creen, F)ile or P)rinter?"
REPORT_FILE_PROMPT = " Name of file to receive output "
CONTINUE_PROMPT = " Do you wish to continue with another analysis (Y/N)? "

# tmux run from inside a tmux session would take itself for nested.
TMUX_ENV = {k: v for k, v in os.environ.items() if k not in ("TMUX", "TMUX_PANE")}

STAMP = re.compile(rb"Compilation Date and Time:  [A-Z][a-z]{2} [0-3][0-9] [0-9]{4} "
                   rb"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\n")
STAMP_MASK = b"Compilation Date and Time:  Mmm dd yyyy hh:mm:ss\n"


def mask_stamp(report):
    """The report with a build stamp of the right form replaced by its mask."""
    return STAMP.sub(STAMP_MASK, report)


REPORT_HEADER = " " * 32 + "Halvorne Test Output"


def report_as_rows(report):
    """The rows that a report of at most 80 columns a line takes on the
    screen, trailing blanks removed, the build stamp masked."""
    lines = mask_stamp(report).decode().split("\n")
    if lines[-1] == "":
        lines.pop()
    return [line.rstrip() for line in lines]


def shown_report(history):
    """The rows of the last report in the pane's history: from the empty row
    before its header on."""
    starts = [i for i, row in enumerate(history) if row == REPORT_HEADER]
    if not starts:
        raise AssertionError("no report header on the screen")
    rows = history[starts[-1] - 1:]
    return [mask_stamp(row.encode() + b"\n").decode()[:-1] for row in rows]


def data_file(name):
    with open(os.path.join(DATA, name), "rb") as f:
        return f.read()


def example_report():
    """The report of the worked example, build stamp masked."""
    return data_file("three_measurements.report")


class Checks:
    """The one way the end-to-end tests state what they expect: failed
    expectations are collected so that every bad row of a table is named,
    and done() fails the test with all of them. require() is for what the
    rest of the test depends on (a wait that must end): its failure ends the
    test at once."""

    def __init__(self):
        self.failures = []

    def equal(self, actual, expected, what):
        if actual != expected:
            self.failures.append(f"{what}: expected {expected!r}, got {actual!r}")

    def true(self, condition, what):
        if not condition:
            self.failures.append(what)

    def require(self, condition, what):
        if not condition:
            self.failures.append(what)
            self.done()

    def fail(self, what):
        """Ends the test at once with what, after any failure noted so far."""
        self.failures.append(what)
        self.done()

    def done(self, context=""):
        """Fails the test with every failure noted, then context (a text, or
        a function giving it, called only on failure: a screen dump)."""
        if self.failures:
            if callable(context):
                context = context()
            raise AssertionError("\n".join(self.failures) + ("\n" + context if context else ""))


def wait_until(condition, description, timeout=DEFAULT_TIMEOUT, on_timeout=lambda: ""):
    """Polls condition() until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {description}\n{on_timeout()}")
        time.sleep(POLL_INTERVAL)


def parse_attributes(captured):
    """Rows of (character, bold) from `capture-pane -p -e` output."""
    rows = []
    bold = False
    for line in captured.split("\n"):
        cells = []
        i = 0
        while i < len(line):
            if line[i] == "\x1b" and i + 1 < len(line) and line[i + 1] == "[":
                j = i + 2
                while j < len(line) and not ("\x40" <= line[j] <= "\x7e"):
                    j += 1
                if j < len(line) and line[j] == "m":
                    bold = apply_sgr(line[i + 2:j], bold)
                i = j + 1
                continue
            if line[i] == "\x1b":
                i += 2
                continue
            cells.append((line[i], bold))
            i += 1
        rows.append(cells)
    return rows


def apply_sgr(parameters, bold):
    codes = [int(p) if p.isdigit() else 0 for p in parameters.replace(":", ";").split(";")]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code in (0, 22):
            bold = False
        elif code == 1:
            bold = True
        elif code in (38, 48, 58) and i + 1 < len(codes):
            i += 2 if codes[i + 1] == 5 else 4 if codes[i + 1] == 2 else 0
        i += 1
    return bold


def bold_runs(attribute_rows):
    """[(row, column, text)] of the visible bold text, rows and columns from 1."""
    runs = []
    for row_index, cells in enumerate(attribute_rows, start=1):
        column = 0
        while column < len(cells):
            if cells[column][1] and cells[column][0] != " ":
                start = column
                while column < len(cells) and cells[column][1]:
                    column += 1
                text = "".join(c for c, _ in cells[start:column]).rstrip()
                runs.append((row_index, start + 1, text))
            else:
                column += 1
    return runs


def lflag_of(settings_text):
    """Words of `stty -a` output, for icanon/echo checks."""
    return set(settings_text.replace(";", " ").split())


class Session:
    """The program in a detached tmux session of 80 x 25."""

    def __init__(self, cwd=None, path=None, extra_env=None, job_control=False, after_text=None,
                 program=None, errors_on_screen=False):
        self.program = program or BIN
        self.dir = tempfile.mkdtemp(prefix="halvorne-e2e-")
        self.cwd = cwd or SOURCE
        self.path = path if path is not None else "/usr/local/bin:/usr/bin:/bin"
        self.extra_env = extra_env or {}
        self.job_control = job_control
        self.after_text = after_text
        self.errors_on_screen = errors_on_screen
        self.socket = f"halvorne-{os.getpid()}-{uuid.uuid4().hex[:12]}"
        self._pid = None
        self._tty = None
        self.socket_path = None

    # -- lifetime ---------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def file(self, name):
        return os.path.join(self.dir, name)

    def _write_wrapper(self):
        stty = shutil.which("stty")
        env = shutil.which("env")
        variables = {"PATH": self.path, "HOME": self.dir, "TERM": "screen", "LANG": "C"}
        variables.update(self.extra_env)
        assignments = " ".join(shlex.quote(f"{k}={v}") for k, v in variables.items())
        q = shlex.quote
        lines = [
            "#!/bin/sh",
            f"echo $$ > {q(self.file('wrapper_pid'))}",
            # Caught here, so default again in the program; the wrapper lives on
            # to record how the program ended.
            "trap ':' INT QUIT TERM HUP",
            "ulimit -c 0",
            f"{stty} -g > {q(self.file('stty_before'))}",
            f"{stty} -a > {q(self.file('stty_before_a'))}",
            "set -m" if self.job_control else ":",
            f"cd {q(self.cwd)} || exit 99",
            f"{env} -i {assignments} /bin/sh -c 'echo $$ > \"$0\"; exec \"$1\"' "
            f"{q(self.file('pid'))} {q(self.program)}"
            + ("" if self.errors_on_screen else f" 2> {q(self.file('stderr'))}"),
            f"echo $? > {q(self.file('status.part'))}",
            f"{stty} -g > {q(self.file('stty_after'))}",
            f"{stty} -a > {q(self.file('stty_after_a'))}",
        ]
        if self.after_text is not None:
            lines.append(f"printf '%s' {q(self.after_text)}")
        lines += [
            f"mv {q(self.file('status.part'))} {q(self.file('status'))}",
            "exec sleep 100000",
        ]
        wrapper = self.file("wrapper.sh")
        with open(wrapper, "w") as f:
            f.write("\n".join(lines) + "\n")
        return wrapper

    def start(self):
        conf = self.file("tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g history-limit 2000\n")
        wrapper = self._write_wrapper()
        self.tmux("-f", conf, "new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS),
                  "-s", "main", f"/bin/sh {shlex.quote(wrapper)}")
        self.socket_path = self.tmux("display-message", "-p", "#{socket_path}").strip()
        size = self.tmux("display-message", "-p", "-t", "main", "#{pane_width}x#{pane_height}")
        if size.strip() != f"{COLUMNS}x{ROWS}":
            raise AssertionError(f"pane is {size.strip()}, not {COLUMNS}x{ROWS}")

    def close(self):
        """Ends the program (if it still runs or is stopped), the wrapper and
        the tmux server, and removes the socket and the session's files."""
        status = self.status()
        program = self._read_pid(wait=False)
        if program and (status is None or status == 128 + signal.SIGTSTP):
            kill_quietly(program)
        wrapper_pid = self.file("wrapper_pid")
        if os.path.exists(wrapper_pid):
            text = open(wrapper_pid).read().strip()
            if text:
                kill_quietly(int(text))  # the wrapper, or the sleep it became
        socket_path = self.socket_path
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=TMUX_ENV,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if socket_path and os.path.basename(socket_path) == self.socket:
            try:
                os.unlink(socket_path)
            except FileNotFoundError:
                pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def tmux(self, *args):
        done = subprocess.run(["tmux", "-L", self.socket, *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=DEFAULT_TIMEOUT, env=TMUX_ENV)
        if done.returncode != 0:
            raise AssertionError(f"tmux {' '.join(args)}: {done.stderr.decode(errors='replace')}")
        return done.stdout.decode("utf-8", errors="replace")

    # -- the screen -------------------------------------------------------

    def rows(self):
        """The 25 rows of the screen, trailing blanks removed."""
        lines = self.tmux("capture-pane", "-p", "-t", "main").split("\n")
        lines = [line.rstrip() for line in lines[:ROWS]]
        return lines + [""] * (ROWS - len(lines))

    def history_rows(self):
        """Everything the pane has shown that is still kept: the rows that
        scrolled off the top (and screens that were cleared), then the screen."""
        lines = self.tmux("capture-pane", "-p", "-S", "-", "-E", "-", "-t", "main").split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        return [line.rstrip() for line in lines]

    def attribute_rows(self):
        captured = self.tmux("capture-pane", "-p", "-e", "-t", "main")
        rows = parse_attributes(captured)[:ROWS]
        return rows + [[] for _ in range(ROWS - len(rows))]

    def bold_text(self):
        return bold_runs(self.attribute_rows())

    def screen_dump(self):
        return "screen:\n" + "\n".join(f"{i:2d}|{row}" for i, row in enumerate(self.rows(), 1))

    def wait_for(self, condition, description, timeout=DEFAULT_TIMEOUT):
        """Waits until condition(rows) is true; returns the rows."""
        def check():
            rows = self.rows()
            return rows if condition(rows) else None
        return wait_until(check, description, timeout, self.screen_dump)

    def wait_text(self, text, timeout=DEFAULT_TIMEOUT):
        return self.wait_for(lambda rows: any(text in row for row in rows), repr(text), timeout)

    def wait_at(self, row, column, text, timeout=DEFAULT_TIMEOUT):
        """Waits until text stands on row from column (both from 1)."""
        return self.wait_for(lambda rows: text_at(rows, row, column, len(text)) == text,
                             f"{text!r} at row {row}, column {column}", timeout)

    # -- the keyboard -----------------------------------------------------

    def tty_path(self):
        if self._tty is None:
            self._tty = self.tmux("display-message", "-p", "-t", "main", "#{pane_tty}").strip()
        return self._tty

    def local_modes(self):
        fd = os.open(self.tty_path(), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(fd)[3]
        finally:
            os.close(fd)

    def wait_key_mode(self):
        """Waits until the program reads a key (canonical mode and echo off)."""
        wait_until(lambda: not self.local_modes() & (termios.ICANON | termios.ECHO),
                   "the program to wait for a key", on_timeout=self.screen_dump)

    def wait_line_mode(self):
        wait_until(lambda: reads_a_line(self.local_modes()), "a line to be read",
                   on_timeout=self.screen_dump)

    def press(self, key):
        """One key (a tmux key name such as 'x', 'Enter', 'Up', 'F5', 'C-c')
        once the program is waiting for a key."""
        self.wait_key_mode()
        self.tmux("send-keys", "-t", "main", key)

    def press_bytes(self, data):
        """Raw bytes as typed, once the program is waiting for a key."""
        self.wait_key_mode()
        self.tmux("send-keys", "-t", "main", "-H", *[f"{b:02x}" for b in data])

    def type_line(self, text):
        """A line typed at a prompt, ended with Enter."""
        self.wait_line_mode()
        if text:
            self.tmux("send-keys", "-t", "main", "-l", text)
        self.tmux("send-keys", "-t", "main", "Enter")

    def send_keys(self, *keys):
        """Keys sent at once, whatever the program is doing."""
        self.tmux("send-keys", "-t", "main", *keys)

    # -- the dialogue -----------------------------------------------------

    def through_instructions(self):
        """From the start of a pass to the job-file prompt."""
        self.wait_at(5, 20, TITLE)
        self.wait_at(23, 27, PRESS_ANY_KEY)
        self.press("x")
        self.wait_at(18, 28, "Lower Triangular Matrix")
        self.wait_at(23, 27, PRESS_ANY_KEY)
        self.press("x")
        self.wait_text(JOB_PROMPT.rstrip())

    def job_and_destination(self, job, key, report_name=None):
        """Names the job, chooses the destination (and names the report file)."""
        self.type_line(job)
        self.wait_text(DESTINATION_PROMPT)
        self.press(key)
        if report_name is not None:
            self.wait_text(REPORT_FILE_PROMPT.rstrip())
            self.type_line(report_name)

    # -- the end ----------------------------------------------------------

    def _read_pid(self, wait=True):
        if self._pid is None:
            path = self.file("pid")
            if wait:
                wait_until(lambda: os.path.exists(path) and open(path).read().strip(),
                           "the program's pid")
            if os.path.exists(path):
                text = open(path).read().strip()
                self._pid = int(text) if text else None
        return self._pid

    def pid(self):
        return self._read_pid()

    def kill(self, signal_number):
        os.kill(self.pid(), signal_number)

    def status(self):
        path = self.file("status")
        if not os.path.exists(path):
            return None
        return int(open(path).read().strip())

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """The exit status as the shell saw it (128 + n for signal n)."""
        wait_until(lambda: self.status() is not None, "the program to end", timeout,
                   self.screen_dump)
        return self.status()

    def stderr(self):
        with open(self.file("stderr"), "rb") as f:
            return f.read()

    def settings(self, which):
        with open(self.file(which)) as f:
            return f.read()

    def terminal_given_back(self):
        """None when the settings after the program equal those before it and
        the terminal is canonical with echo; otherwise what is wrong."""
        before, after = self.settings("stty_before"), self.settings("stty_after")
        words = lflag_of(self.settings("stty_after_a"))
        problems = []
        if before != after:
            problems.append(f"stty -g before {before.strip()} after {after.strip()}")
        for mode in ("icanon", "echo", "isig"):
            if mode not in words:
                problems.append(f"{mode} is off afterwards")
        return "; ".join(problems) or None


def reads_a_line(local_modes):
    """The terminal's local modes while the program reads a line: canonical
    mode, or the line editor's own mode (canonical mode, echo and IEXTEN all
    off; a single key is read with IEXTEN kept)."""
    return bool(local_modes & termios.ICANON) or not local_modes & (
        termios.ICANON | termios.ECHO | termios.IEXTEN)


def kill_quietly(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def stand_in_lp(session):
    """Puts a stand-in `lp` that copies its input to a file first on the
    session's PATH (call before the session starts); returns that file."""
    directory = session.file("bin")
    os.makedirs(directory, exist_ok=True)
    printed = session.file("printed")
    script = os.path.join(directory, "lp")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nexec cat > {shlex.quote(printed)}\n")
    os.chmod(script, 0o755)
    session.path = f"{directory}:{session.path}"
    return printed


def text_at(rows, row, column, length):
    """length characters of rows from (column, row), both counted from 1."""
    line = rows[row - 1] if 0 < row <= len(rows) else ""
    return line[column - 1:column - 1 + length].ljust(length) if length else ""


def write_job(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(text)
    return path


class PtyTerminal:
    """The program on a pseudo-terminal whose other side is this object: it
    sees every byte the program writes and types what the test sends."""

    def __init__(self, cwd=None):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.process = subprocess.Popen([BIN], stdin=slave, stdout=slave, stderr=slave,
                                        cwd=cwd or SOURCE, start_new_session=True,
                                        env={"PATH": "/usr/bin:/bin", "LANG": "C"})
        os.close(slave)
        self.output = b""
        self.seen = 0  # how much of output earlier waits have consumed

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.master)
        return False

    def _read_available(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:
                return False
        return True

    def wait_output(self, pattern, timeout=DEFAULT_TIMEOUT):
        """Waits for bytes after the last match; returns the match object."""
        regex = re.compile(pattern if isinstance(pattern, bytes) else re.escape(pattern.encode()))
        deadline = time.monotonic() + timeout
        while True:
            match = regex.search(self.output, self.seen)
            if match:
                self.seen = match.end()
                return match
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {regex.pattern!r}; output tail "
                                     f"{self.output[-400:]!r}")
            if not self._read_available(POLL_INTERVAL) and self.process.poll() is not None:
                raise AssertionError(f"program ended before {regex.pattern!r}; output tail "
                                     f"{self.output[-400:]!r}")

    def local_modes(self):
        return termios.tcgetattr(self.master)[3]

    def wait_key_mode(self):
        wait_until(lambda: not self.local_modes() & (termios.ICANON | termios.ECHO),
                   "the program to wait for a key")

    def wait_line_mode(self):
        wait_until(lambda: reads_a_line(self.local_modes()), "a line to be read")

    def send(self, data):
        os.write(self.master, data)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end")
            self._read_available(POLL_INTERVAL)
        return self.process.returncode


# ----- Plain mode ----------------------------------------------------------

SANITIZED = os.environ.get("HALVORNE_SANITIZED") == "1"
PLAIN_TIMEOUT = 60 if SANITIZED else 20

# Two keys for the title and instruction screens.
OPENING = b".."
with open(EXAMPLE_JOB, "rb") as example:
    EXAMPLE_JOB_TEXT = example.read()
# The report's first lines as written: a blank line, then the heading.
WRITTEN_HEADER = b"\n" + REPORT_HEADER.encode() + b"\n"


def written(prompt):
    """A prompt as plain mode writes it: at the start of a line of its own."""
    return b"\n" + prompt.encode()


def session(job_name, destination=b"F", report_name=None, after=b".N"):
    """The keys of one pass: openings, job name, destination (and report
    name), then `after` (end-of-analysis key and continue key)."""
    keys = OPENING + as_bytes(job_name) + b"\n" + destination
    if report_name is not None:
        keys += as_bytes(report_name) + b"\n"
    return keys + after


def as_bytes(text):
    return text if isinstance(text, bytes) else text.encode()


def run_plain(keys, cwd, env=None, timeout=PLAIN_TIMEOUT, preexec_fn=None, merge_stderr=False):
    """Runs the program in cwd with keys as its whole standard input."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run([BIN], input=keys, cwd=cwd, env=full_env, timeout=timeout,
                          stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if merge_stderr else subprocess.PIPE,
                          preexec_fn=preexec_fn)


def read_terminal(master, process, limit):
    """What a pseudo-terminal's master side shows until its far side closes,
    the process has ended with nothing left to read, or limit seconds pass."""
    shown = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        elif process.poll() is not None:
            break
    return shown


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
    result = run_plain(session(job, b"F", out), workdir)
    check(result.returncode == 0, "reference run ended with %d: %r" %
          (result.returncode, result.stderr))
    return read(out)


def stand_in_spooler(workdir, script, **env):
    """A stand-in `lp` running script, first on PATH: the environment that
    puts it there, with env added."""
    folder = os.path.join(workdir, "bin")
    os.mkdir(folder)
    path = os.path.join(folder, "lp")
    write(path, "#!/bin/sh\n" + script + "\n")
    os.chmod(path, 0o755)
    return {"PATH": folder + os.pathsep + os.environ.get("PATH", ""), **env}


# The companion tool's tests (tests/jobtool) state their expectations with
# these two, which stop at the first failure.
def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise AssertionError("%s:\n  expected %r\n  actual   %r" % (what, expected, actual))


class Skip(Exception):
    """Raised by a test that cannot run here (a missing tool, a sanitized build)."""


def run_tests(tests):
    """Runs each test: a function, or a (name, function) pair. A function
    that takes an argument is given a fresh working folder, removed after
    it. Prints a line per test and the totals; exits non-zero on any
    failure."""
    passed = failed = skipped = 0
    for test in tests:
        name, function = test if isinstance(test, tuple) else (test.__name__, test)
        started = time.monotonic()
        workdir = None
        try:
            if function.__code__.co_argcount:
                workdir = tempfile.mkdtemp(prefix="halvorne-e2e-")
                function(workdir)
            else:
                function()
        except Skip as why:
            skipped += 1
            print(f"skip {name}: {why}", flush=True)
        except subprocess.TimeoutExpired as timeout:
            failed += 1
            print(f"FAIL {name}: no end within {timeout.timeout}s (looping or waiting?)", flush=True)
        except Exception as error:  # any failure of one test is reported, the rest still run
            failed += 1
            detail = str(error) if isinstance(error, AssertionError) else traceback.format_exc()
            elapsed = time.monotonic() - started
            print(f"FAIL {name} ({elapsed:.1f}s)\n{detail}\n", flush=True)
        else:
            passed += 1
            print(f"ok   {name} ({time.monotonic() - started:.1f}s)", flush=True)
        finally:
            if workdir is not None:
                shutil.rmtree(workdir, ignore_errors=True)
    print(f"{passed} passed, {failed} failed, {skipped} skipped", flush=True)
    sys.exit(1 if failed else 0)
