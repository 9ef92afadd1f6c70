"""Batch analysis from the command line: a batch of jobs covering every
outcome, each report byte for byte the one the interactive program writes
to a file for the same job, the error stream line for line the same (a
fatal error's and a trap's lines under the job's name), each summary field
in both forms, and the exit statuses."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

import harness
from harness import BIN, Checks

RUN_LIMIT = 60  # seconds


def run(arguments, cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE):
    return subprocess.run([BIN, *arguments], stdin=stdin, stdout=stdout,
                          stderr=subprocess.PIPE, cwd=cwd, timeout=RUN_LIMIT)


def interactive_file_report(directory, job):
    """The report, error stream and status of the dialogue (no terminal) for
    job with destination F."""
    report = os.path.join(directory, "interactive.report")
    keys = b"..%s\nF%s\n.N" % (job.encode(), report.encode())
    done = subprocess.run([BIN], input=keys, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          cwd=directory, timeout=RUN_LIMIT)
    with open(report, "rb") as f:
        written = f.read()
    os.unlink(report)
    return written, done.stderr, done.returncode


WORKED_EXAMPLE = open(harness.EXAMPLE_JOB).read()
EIGHT = open(os.path.join(harness.SOURCE, "examples", "isometry_eight_measurements.job")).read()

# (file, job text or None for a missing file, outcome, status, TSV fields
#  after the file name: title p N lambda b_length chi_square df probability
#  outcome message)
JOBS = [
    ("worked.job", WORKED_EXAMPLE, 0,
     ["Three correlated measurements", "3", "50", "8", "1.0045894394832324", "0.90160358", "2",
      "0.637117147", "ok", ""]),
    ("comma.job", "Decimal comma\n3 50 8.0\n0.58 0,58 0.58\n", 2,
     ["Decimal comma", "3", "50", "8", "", "", "2", "", "refused",
      'comma.job: line 3: expected element 2 of the theoretical vector, found "0,58"']),
    ("missing.job", None, 2,
     ["", "", "", "", "", "", "", "", "refused",
      'Cannot read "missing.job": No such file or directory']),
    ("zero_row.job", "Zero row\n2 10 1.0\n1 1\n1\n0 0\n", 1,
     ["Zero row", "2", "10", "1", "1.4142135623730951", "", "1", "", "fatal",
      "Singular matrix in routine LUDCMP"]),
    ("one.job", "One variable\n1 10 1.0\n1\n1\n", 1,
     ["One variable", "1", "10", "1", "1", "0", "0", "", "fatal",
      "Invalid arguments in routine GAMMP"]),
    ("zero_lambda.job", WORKED_EXAMPLE.replace("3 50 8.0", "3 50 0.0"), 3,
     ["Three correlated measurements", "3", "50", "0", "1.0045894394832324", "", "2", "",
      "trap", "Singularity (or div by zero)."]),
    ("eight.job", EIGHT, 0,
     ["Isometry of eight skull and limb measurements (ln mm x 10), 40 specimens", "8", "40",
      "6.61079979", "0.99999888706766771", "4.7996974", "7", "0.684391856", "ok", ""]),
]


class Folder:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="halvorne-batch-")
        for name, text, _, _ in JOBS:
            if text is not None:
                harness.write_job(self.path, name, text)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path)
        return False


def test_reports_and_errors_as_the_dialogue_writes_them():
    with Folder() as folder:
        done = run([name for name, _, _, _ in JOBS], folder.path)
        expected_out, expected_err = b"", b""
        for name, text, _, _ in JOBS:
            if text is None:
                expected_err += b'halvorne: Cannot read "%s": No such file or directory\n' % (
                    name.encode())
                continue
            report, errors, status = interactive_file_report(folder.path, name)
            expected_out += report
            if status in (1, 3):
                # A fatal error's or a trap's lines come under the job's
                # name, the trap's line ended so that the next job's lines
                # start a line of their own.
                expected_err += b"halvorne: %s:\n" % name.encode()
                errors += b"\n" if status == 3 else b""
            expected_err += errors
        checks = Checks()
        checks.equal(done.stdout, expected_out, "the reports one after another")
        checks.equal(done.stderr, expected_err, "the error stream")
        checks.equal(done.returncode, 2, "status of the first job not analysed (refused)")
        checks.done()


def test_reports_in_a_folder():
    with Folder() as folder:
        reports = os.path.join(folder.path, "reports")
        os.mkdir(reports)
        harness.write_job(reports, "worked.report", "an old report, to be replaced\n")
        done = run(["-d", "reports", *[name for name, _, _, _ in JOBS]], folder.path)
        checks = Checks()
        expected = []
        for name, text, _, _ in JOBS:
            if text is None:
                continue
            report_name = name[:-len(".job")] + ".report"
            expected.append(report_name)
            written = open(os.path.join(reports, report_name), "rb").read()
            checks.equal(written, interactive_file_report(folder.path, name)[0], report_name)
        checks.equal(sorted(os.listdir(reports)), sorted(expected), "the reports written")
        checks.equal(done.stdout, b"", "nothing on standard output")
        checks.equal(done.returncode, 2, "status")
        # A job file that would be its own report stays as it was.
        shutil.copy(os.path.join(folder.path, "worked.job"), os.path.join(reports, "self.report"))
        own = run(["--summary", "-d", "reports", "reports/self.report"], folder.path)
        checks.equal(own.stdout.decode().splitlines()[1].split("\t")[9:], [
            "refused", '"reports/self.report" is the job file itself; the report would destroy it'],
            "a job file in the folder of its report")
        checks.equal(open(os.path.join(reports, "self.report")).read(), WORKED_EXAMPLE,
                     "the job file kept")
        checks.done()


def test_summary_of_a_report_not_written_completely():
    if not os.path.exists("/dev/full"):
        return
    with Folder() as folder:
        done = run(["--summary", "-o", "/dev/full", "worked.job"], folder.path)
        checks = Checks()
        checks.equal(done.stdout.decode().splitlines()[1].split("\t"), [
            "worked.job", *JOBS[0][3][:8], "incomplete",
            'The report was not written completely to "/dev/full": No space left on device'],
            "summary line")
        checks.equal(done.returncode, 2, "status")
        checks.done()


def test_summary_fields():
    with Folder() as folder:
        names = [name for name, _, _, _ in JOBS]
        tsv = run(["--summary", *names], folder.path)
        json_lines = run(["--summary=json", *names], folder.path)
        checks = Checks()
        lines = tsv.stdout.decode().split("\n")
        checks.equal(lines[0], "file\ttitle\tp\tN\tlambda\tb_length\tchi_square\tdf\t"
                     "probability\toutcome\tmessage", "TSV header")
        checks.equal(len(lines), len(JOBS) + 2, "a header, a line per job, a last line end")
        # Numbers kept as the text the program wrote, to compare its digits.
        records = [json.loads(line, parse_float=str, parse_int=str)
                   for line in json_lines.stdout.decode().splitlines()]
        keys = lines[0].split("\t")
        for index, (name, _, _, fields) in enumerate(JOBS):
            checks.equal(lines[index + 1].split("\t"), [name, *fields], f"{name}: TSV line")
            record = records[index]
            checks.equal(list(record), keys, f"{name}: JSON keys")
            shown = ["" if value is None else value for value in record.values()]
            checks.equal(shown, [name, *fields], f"{name}: JSON values")
        checks.equal(tsv.returncode, 2, "TSV run status")
        checks.equal(json_lines.returncode, 2, "JSON run status")
        checks.equal(tsv.stderr, json_lines.stderr, "same error stream in both forms")
        checks.done()


def test_figures_of_the_summary_are_those_of_the_report():
    with Folder() as folder:
        summary = run(["--summary", "worked.job", "eight.job"], folder.path)
        reports = run(["worked.job", "eight.job"], folder.path).stdout.decode()
        checks = Checks()
        for line in summary.stdout.decode().splitlines()[1:]:
            fields = line.split("\t")
            shown = " Chi-square value = %7.3f, p = %10.9f, %s Degrees of Freedom" % (
                float(fields[6]), float(fields[8]), fields[7])
            checks.true(shown in reports, f"{shown!r} in the reports")
        checks.done()


# (what, jobs, status): the status is that of the first job not analysed.
STATUS_CASES = [
    ("every job analysed", ["worked.job", "eight.job"], 0),
    ("a fatal error first", ["worked.job", "zero_row.job", "comma.job"], 1),
    ("a trap first, the next job still analysed", ["zero_lambda.job", "eight.job"], 3),
    ("unreadable first", ["missing.job", "zero_lambda.job"], 2),
]


def test_exit_statuses():
    with Folder() as folder:
        checks = Checks()
        for what, jobs, status in STATUS_CASES:
            done = run(["--summary", *jobs], folder.path)
            checks.equal(done.returncode, status, f"{what}: status")
            outcomes = [line.split("\t")[9] for line in done.stdout.decode().splitlines()[1:]]
            expected = [next(f[8] for n, _, _, f in JOBS if n == job) for job in jobs]
            checks.equal(outcomes, expected, f"{what}: outcomes")
        checks.done()


def test_job_from_standard_input():
    with Folder() as folder:
        with open(os.path.join(folder.path, "worked.job"), "rb") as job:
            done = run(["--summary", "-"], folder.path, stdin=job)
        checks = Checks()
        checks.equal(done.stdout.decode().splitlines()[1].split("\t")[:3],
                     ["-", "Three correlated measurements", "3"], "summary of standard input")
        comma = run(["-"], folder.path, stdin=open(os.path.join(folder.path, "comma.job"), "rb"))
        checks.equal(comma.stderr, b"(standard input): line 3: expected element 2 of the "
                     b'theoretical vector, found "0,58"\n', "a refusal names standard input")
        checks.equal(comma.returncode, 2, "refused from standard input")
        checks.done()


def test_report_not_written_completely():
    if not os.path.exists("/dev/full"):
        return
    with Folder() as folder:
        with open("/dev/full", "wb") as full:
            done = run(["worked.job", "eight.job"], folder.path, stdout=full)
        checks = Checks()
        message = (b"halvorne: The report was not written completely to standard output: "
                   b"No space left on device\n")
        checks.equal(done.stderr, message * 2, "a message for each job")
        checks.equal(done.returncode, 2, "status")
        checks.done()


def test_tsv_escapes_and_json_replacement():
    with Folder() as folder:
        harness.write_job(folder.path, "odd\tname.job", WORKED_EXAMPLE)
        with open(os.path.join(folder.path, "latin1.job"), "wb") as f:
            f.write(WORKED_EXAMPLE.replace("Three correlated", "Caf\xe9 \\ tab\there").encode(
                "latin-1"))
        tsv = run(["--summary", "odd\tname.job", "latin1.job"], folder.path).stdout
        lines = tsv.split(b"\n")
        checks = Checks()
        checks.equal(lines[1].split(b"\t")[:2], [b"odd\\tname.job", b"Three correlated measurements"],
                     "a tab in the file name")
        checks.equal(lines[2].split(b"\t")[1], b"Caf\xe9 \\\\ tab\\there measurements",
                     "backslash and tab in a title, other bytes as they are")
        line = run(["--summary=json", "latin1.job"], folder.path).stdout
        record = json.loads(line.decode("utf-8"))
        checks.equal(record["title"], "Caf\ufffd \\ tab\there measurements", "JSON title")
        checks.done(repr(tsv))


def child_of(pid):
    path = f"/proc/{pid}/task/{pid}/children"
    try:
        with open(path) as f:
            children = f.read().split()
    except FileNotFoundError:
        return None
    return int(children[0]) if children else None


def test_a_signal_ends_the_child_and_the_batch():
    for signal_number in (signal.SIGTERM, signal.SIGUSR1):
        signal_ends_the_child_and_the_batch(signal_number)


def signal_ends_the_child_and_the_batch(signal_number):
    with Folder() as folder:
        reader, writer = os.pipe()
        batch = subprocess.Popen([BIN, "-", "worked.job"], stdin=reader, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, cwd=folder.path)
        os.close(reader)
        try:
            child = harness.wait_until(lambda: child_of(batch.pid), "the job's child process")
            batch.send_signal(signal_number)
            out, _ = batch.communicate(timeout=RUN_LIMIT)
            checks = Checks()
            checks.equal(batch.returncode, -signal_number, f"the batch ends by signal {signal_number}")
            checks.equal(out, b"", "the next job is not started")
            checks.true(not os.path.exists(f"/proc/{child}"), "the child is gone")
            checks.done()
        finally:
            os.close(writer)
            if batch.poll() is None:
                batch.kill()
                batch.wait()


if __name__ == "__main__":
    harness.run_tests([
        test_reports_and_errors_as_the_dialogue_writes_them,
        test_reports_in_a_folder,
        test_summary_of_a_report_not_written_completely,
        test_summary_fields,
        test_figures_of_the_summary_are_those_of_the_report,
        test_exit_statuses,
        test_job_from_standard_input,
        test_report_not_written_completely,
        test_tsv_escapes_and_json_replacement,
        test_a_signal_ends_the_child_and_the_batch,
    ])
