"""What a batch must never do to its files, its children, its reader or the
terminal: report names decided for the whole run before anything is opened
(no report replaces another or a job file), children that end with their
parent, a reader that went away ending the run, every ending named after its
job, and no control sequence of a job reaching a terminal."""

import os
import pty
import shutil
import signal
import subprocess
import tempfile

import harness
from harness import BIN, Checks

RUN_LIMIT = 60  # seconds
WORKED = open(harness.EXAMPLE_JOB).read()
ZERO_LAMBDA = WORKED.replace("3 50 8.0", "3 50 0.0")
ZERO_ROW = "Zero row\n2 10 1.0\n1 1\n1\n0 0\n"


def run(arguments, cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE):
    return subprocess.run([BIN, *arguments], stdin=stdin, stdout=stdout,
                          stderr=subprocess.PIPE, cwd=cwd, timeout=RUN_LIMIT)


def dialogue_report(directory, job):
    """The report that destination F of the dialogue writes for job."""
    report = os.path.join(directory, "dialogue.report")
    subprocess.run([BIN], input=b"..%s\nF%s\n.N" % (job.encode(), report.encode()),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=directory,
                   timeout=RUN_LIMIT)
    with open(report, "rb") as f:
        written = f.read()
    os.unlink(report)
    return written


def read(path):
    with open(path, "rb") as f:
        return f.read()


def summary_rows(stdout):
    return [line.split("\t") for line in stdout.decode().splitlines()[1:]]


# (what, files to make: name -> job text or ("link", target) or ("hard", target),
#  arguments after "--summary -d out", outcome per job, message per job (None: any),
#  files that must hold their job text afterwards, reports that must hold the
#  dialogue's report of a job)
NAME_CASES = [
    ("two folders, one name",
     {"d1/x.job": WORKED, "d2/x.job": ZERO_ROW},
     ["d1/x.job", "d2/x.job"], ["ok", "refused"],
     [None, '"d2/x.job": its report "out/x.report" is already the report of "d1/x.job"'],
     ["d2/x.job"], {"out/x.report": "d1/x.job"}),
    ("two extensions, one name",
     {"x.job": WORKED, "x.txt": ZERO_ROW},
     ["x.job", "x.txt"], ["ok", "refused"],
     [None, '"x.txt": its report "out/x.report" is already the report of "x.job"'],
     [], {"out/x.report": "x.job"}),
    ("the same job twice",
     {"x.job": WORKED},
     ["x.job", "./x.job"], ["ok", "refused"],
     [None, '"./x.job": its report "out/x.report" is already the report of "x.job"'],
     ["x.job"], {"out/x.report": "x.job"}),
    ("a report that is a later job",
     {"a.job": WORKED, "out/a.report": ZERO_ROW},
     ["a.job", "out/a.report"], ["refused", "refused"],
     ['"a.job": its report "out/a.report" is the job file "out/a.report"',
      '"out/a.report" is the job file itself; the report would destroy it'],
     ["out/a.report"], {}),
    ("a report linked to another job",
     {"a.job": WORKED, "b.job": ZERO_ROW, "out/a.report": ("link", "../b.job")},
     ["a.job", "b.job"], ["refused", "fatal"],
     ['"a.job": its report "out/a.report" is the job file "b.job"', None],
     ["b.job"], {}),
    ("a report hard-linked to an earlier job",
     {"b.job": ZERO_ROW, "a.job": WORKED, "out/a.report": ("hard", "b.job")},
     ["b.job", "a.job"], ["fatal", "refused"],
     [None, '"a.job": its report "out/a.report" is the job file "b.job"'],
     ["b.job"], {}),
    ("a report that is a later job not yet made",
     {"a.job": WORKED},
     ["a.job", "out/./a.report"], ["refused", "refused"],
     ['"a.job": its report "out/a.report" is the job file "out/./a.report"', None],
     [], {}),
]


def make_files(root, files):
    for name, content in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, tuple):
            kind, target = content
            if kind == "link":
                os.symlink(target, path)
            else:
                os.link(os.path.join(root, target), path)
        else:
            harness.write_job(os.path.dirname(path), os.path.basename(path), content)


def test_report_names_decided_for_the_whole_run():
    checks = Checks()
    for what, files, jobs, outcomes, messages, kept, reports in NAME_CASES:
        root = tempfile.mkdtemp(prefix="halvorne-names-")
        try:
            os.makedirs(os.path.join(root, "out"), exist_ok=True)
            make_files(root, files)
            texts = {name: content for name, content in files.items() if isinstance(content, str)}
            done = run(["--summary", "-d", "out", *jobs], root)
            rows = summary_rows(done.stdout)
            checks.equal([row[9] for row in rows], outcomes, f"{what}: outcomes")
            for row, message in zip(rows, messages):
                if message is not None:
                    checks.equal(row[10], message, f"{what}: message of {row[0]}")
                    checks.true(b"halvorne: " + message.encode() + b"\n" in done.stderr,
                                f"{what}: {message!r} on the error stream {done.stderr!r}")
            first_not_ok = next(outcome for outcome in outcomes if outcome != "ok")
            checks.equal(done.returncode, 1 if first_not_ok == "fatal" else 2, f"{what}: status")
            for name in kept:
                checks.equal(read(os.path.join(root, name)).decode(), texts[name],
                             f"{what}: {name} kept")
            for report, job in reports.items():
                checks.equal(read(os.path.join(root, report)), dialogue_report(root, job),
                             f"{what}: {report} is the report of {job}")
        finally:
            shutil.rmtree(root)
    checks.done()


def processes_with_parent(pid):
    """The pids of the live (not zombie) processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (FileNotFoundError, ProcessLookupError, IndexError):
            continue
        if int(fields[1]) == pid and fields[0] != "Z":
            found.append(int(entry))
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def test_the_child_ends_with_its_parent(workdir):
    harness.write_job(workdir, "worked.job", WORKED)
    os.mkdir(os.path.join(workdir, "out"))
    reader, writer = os.pipe()
    # The job from a pipe that never ends: the child waits in its read.
    batch = subprocess.Popen([BIN, "-o", "out/x.report", "-"], stdin=reader,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=workdir)
    os.close(reader)
    child = None
    try:
        children = harness.wait_until(lambda: processes_with_parent(batch.pid),
                                      "the job's child process")
        child = children[0]
        batch.kill()
        batch.wait()
        gone = True
        try:
            harness.wait_until(lambda: not alive(child), "the child gone", timeout=10)
        except AssertionError:
            gone = False
        checks = Checks()
        checks.true(gone, "the child ends when the batch is killed")
        checks.done()
    finally:
        os.close(writer)
        if child is not None and alive(child):
            os.kill(child, signal.SIGKILL)


def test_a_reader_that_went_away_ends_the_batch(workdir):
    names = []
    for index in range(30):
        names.append(harness.write_job(workdir, f"j{index:02}.job", WORKED))
    reader, writer = os.pipe()
    os.close(reader)
    try:
        done = run(names, workdir, stdout=writer)
    finally:
        os.close(writer)
    checks = Checks()
    checks.equal(done.stderr, b"halvorne: The report was not written completely to standard "
                 b"output: Broken pipe\n", "said once")
    checks.equal(done.returncode, 2, "status")
    checks.done()


def test_every_ending_names_its_job(workdir):
    for name, text in (("zero_lambda.job", ZERO_LAMBDA), ("zero_row.job", ZERO_ROW),
                       ("worked.job", WORKED)):
        harness.write_job(workdir, name, text)
    done = run(["zero_lambda.job", "zero_row.job", "worked.job", "zero_lambda.job"], workdir,
               stdout=subprocess.DEVNULL)
    checks = Checks()
    checks.equal(done.stderr.decode(),
                 "halvorne: zero_lambda.job:\nFloating point error: Singularity (or div by zero).\n"
                 "halvorne: zero_row.job:\nNumerical run-time error...\n"
                 "Singular matrix in routine LUDCMP\n...now exiting to system...\n"
                 "halvorne: zero_lambda.job:\nFloating point error: Singularity (or div by zero).\n",
                 "the error stream")
    checks.equal(done.returncode, 3, "status of the first job not analysed")
    checks.done()


def test_a_child_killed_by_a_signal(workdir):
    harness.write_job(workdir, "worked.job", WORKED)
    reader, writer = os.pipe()
    batch = subprocess.Popen([BIN, "--summary", "-", "worked.job"], stdin=reader,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=workdir)
    os.close(reader)
    try:
        child = harness.wait_until(lambda: processes_with_parent(batch.pid),
                                   "the job's child process")[0]
        os.kill(child, signal.SIGKILL)
        out, err = batch.communicate(timeout=RUN_LIMIT)
    finally:
        os.close(writer)
        if batch.poll() is None:
            batch.kill()
            batch.wait()
    rows = summary_rows(out)
    checks = Checks()
    checks.equal(err, b"halvorne: -:\nhalvorne: ended by signal 9 (Killed)\n", "the error stream")
    checks.equal([(row[9], row[10]) for row in rows],
                 [("incomplete", "ended by signal 9 (Killed)"), ("ok", "")], "the records")
    checks.equal(batch.returncode, 2, "status")
    checks.done()


def test_prompt_after_a_trap_on_a_row_of_its_own(workdir):
    harness.write_job(workdir, "zero.job", ZERO_LAMBDA)
    after = "AFTER>"
    with harness.Session(cwd=workdir, errors_on_screen=True, after_text=after) as s:
        s.through_instructions()
        s.job_and_destination("zero.job", "F", "zero.report")
        s.wait_text(after)
        rows = s.rows()
        checks = Checks()
        checks.true(any(row.startswith(after) for row in rows),
                    f"the text after the program starts a row: {rows}")
        checks.done(s.screen_dump())
    # Into a file, the trap's line keeps its bytes (no line end).
    done = subprocess.run([BIN], input=b"..zero.job\nFzero.report\n.N", cwd=workdir,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=RUN_LIMIT)
    checks = Checks()
    checks.equal(done.stderr, b"Floating point error: Singularity (or div by zero).",
                 "the error file")
    checks.done()


def on_a_terminal(arguments, cwd):
    """Standard output of the batch on a pseudo-terminal, read to its end."""
    master, slave = pty.openpty()
    process = subprocess.Popen([BIN, *arguments], stdin=subprocess.DEVNULL, stdout=slave,
                               stderr=subprocess.DEVNULL, cwd=cwd)
    os.close(slave)
    try:
        shown = harness.read_terminal(master, process, RUN_LIMIT)
    finally:
        os.close(master)
        process.wait(timeout=RUN_LIMIT)
    return shown


EVIL_TITLE = "\x1b]0;owned\x07\x1b[41mred\x9b1m\x00end"


def test_no_terminal_control_from_a_job(workdir):
    harness.write_job(workdir, "evil.job", WORKED.replace("Three correlated measurements",
                                                          EVIL_TITLE))
    checks = Checks()
    for what, arguments in (("summary", ["--summary", "evil.job"]),
                            ("JSON summary", ["--summary=json", "evil.job"]),
                            ("report", ["evil.job"])):
        shown = on_a_terminal(arguments, workdir)
        # The report's title line is printed up to the NUL.
        checks.true(b"red" in shown, f"{what}: shown {shown!r}")
        for byte in (b"\x1b", b"\x07", b"\x9b", b"\x00"):
            checks.true(byte not in shown, f"{what}: no {byte!r} on the terminal: {shown!r}")
    checks.true(b"?]0;owned??[41mred" in on_a_terminal(["evil.job"], workdir),
                "the report shows the controls as ?")
    piped = run(["evil.job"], workdir).stdout
    raw = EVIL_TITLE.split("\x00")[0].encode("utf-8")
    checks.true(raw in piped, f"into a pipe the bytes as they are: {piped[:120]!r}")
    summary = run(["--summary=json", "evil.job"], workdir).stdout
    checks.true("\x9b".encode("utf-8") in summary, "the summary into a pipe as it is")
    checks.done()


def test_tsv_escapes_every_control(workdir):
    title = "a\x00b\x01c\x1bd\x7fe\x1ff\tg"
    with open(os.path.join(workdir, "controls.job"), "wb") as f:
        f.write(WORKED.replace("Three correlated measurements", title).encode("latin-1"))
    harness.write_job(workdir, "bell\x07.job", WORKED)
    done = run(["--summary", "controls.job", "bell\x07.job"], workdir)
    rows = summary_rows(done.stdout)
    checks = Checks()
    checks.equal(rows[0][1], "a\\x00b\\x01c\\x1Bd\\x7Fe\\x1Ff\\tg", "the title's controls")
    checks.equal(rows[1][0], "bell\\x07.job", "a control in the file name")
    checks.equal(len(done.stdout.splitlines()), 3, "one line per record")
    checks.done()


HINT = " looks like a table of measurements; halvorne-job make turns a table into a job"

# (file, text, whether the refusal points to halvorne-job make)
TABLE_CASES = [
    ("data.csv", "specimen,length,width\nMZ1,2.5,3.5\nMZ2,2.6,3.1\n", True),
    ("data.txt", "length;width\n2,5;3,5\n2,6;3,1\n", True),
    ("data.tsv", "id\tlength\twidth\nMZ 1\t2.5\t3.5\n", True),
    ("comma.job", "Decimal comma\n3 50 8.0\n0.58 0,58 0.58\n", False),
    ("short.job", "Skull, limb, tail\n3 50 8.0\n0.58 0.58\n", False),
]


def test_a_table_given_as_a_job_points_to_the_job_tool(workdir):
    checks = Checks()
    for name, text, hinted in TABLE_CASES:
        harness.write_job(workdir, name, text)
        done = run(["--summary", name], workdir)
        message = summary_rows(done.stdout)[0][10]
        lines = done.stderr.decode().splitlines()
        hint = f'"{name}"{HINT}'
        checks.equal(done.returncode, 2, f"{name}: refused")
        if hinted:
            checks.equal(len(lines), 2, f"{name}: the refusal and the pointer {lines}")
            checks.equal(lines[-1], "halvorne: " + hint, f"{name}: the pointer")
            checks.equal(message, lines[0] + "; " + hint, f"{name}: the summary's message")
        else:
            checks.equal(len(lines), 1, f"{name}: the refusal alone {lines}")
            checks.equal(message, lines[0], f"{name}: the summary's message")
    checks.done()


if __name__ == "__main__":
    harness.run_tests([
        test_report_names_decided_for_the_whole_run,
        test_the_child_ends_with_its_parent,
        test_a_reader_that_went_away_ends_the_batch,
        test_every_ending_names_its_job,
        test_a_child_killed_by_a_signal,
        test_prompt_after_a_trap_on_a_row_of_its_own,
        test_no_terminal_control_from_a_job,
        test_tsv_escapes_every_control,
        test_a_table_given_as_a_job_points_to_the_job_tool,
    ])
