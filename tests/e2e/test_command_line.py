"""The command line: --help and --version on standard output with status 0,
and each wrong use refused with one line naming the fault and the pointer to
--help on the error stream, status 2, nothing analysed and nothing written."""

import os
import re
import shutil
import subprocess
import tempfile

import harness
from harness import BIN, Checks

TRY = b"Try 'halvorne --help' for more information.\n"
VERSION = re.compile(rb"halvorne 1\.06\nBuilt [A-Z][a-z]{2} [0-3][0-9] [0-9]{4} "
                     rb"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\n")

# (what, arguments, status, standard output (bytes or a pattern), error stream)
CASES = [
    ("help", ["--help"], 0, re.compile(rb"Usage: halvorne \[OPTION\]\.\.\. \[JOB\]\.\.\.\n.*"
                                       rb"--summary\[=FORM\].*Exit status.*", re.S), b""),
    ("version", ["--version"], 0, VERSION, b""),
    ("help, short", ["-h"], 0, re.compile(rb"Usage: halvorne \[OPTION\]\.\.\. \[JOB\]\.\.\.\n.*"
                                          rb"-h, --help.*-V, --version.*", re.S), b""),
    ("version, short", ["-V"], 0, VERSION, b""),
    ("summary form after a blank", ["--summary", "json", "job.job"], 2, b"",
     b"halvorne: 'json' would be read as a JOB: did you mean --summary=json?\n" + TRY),
    ("summary form after a blank, tsv", ["job.job", "--summary", "tsv"], 2, b"",
     b"halvorne: 'tsv' would be read as a JOB: did you mean --summary=tsv?\n" + TRY),
    ("-o twice", ["-o", "a.report", "-o", "b.report", "job.job"], 2, b"",
     b"halvorne: option '-o' given more than once\n" + TRY),
    ("-o twice, long", ["--output=a.report", "job.job", "-ob.report"], 2, b"",
     b"halvorne: option '-o' given more than once\n" + TRY),
    ("-o - beside a summary", ["-o", "-", "--summary", "job.job"], 2, b"",
     b"halvorne: -o - and --summary cannot both write to standard output\n" + TRY),
    ("-o - is standard output", ["-o", "-", "job.job"], 0,
     re.compile(rb"\n +Halvorne Test Output\n\n Title:   Three correlated.*", re.S), b""),
    ("unknown long option", ["--colour", "job.job"], 2, b"",
     b"halvorne: unrecognized option '--colour'\n" + TRY),
    ("unknown short option", ["-x", "job.job"], 2, b"", b"halvorne: invalid option -- 'x'\n" + TRY),
    ("missing argument", ["job.job", "-o"], 2, b"",
     b"halvorne: option requires an argument -- 'o'\n" + TRY),
    ("missing argument, long", ["job.job", "--output-dir"], 2, b"",
     b"halvorne: option '--output-dir' requires an argument\n" + TRY),
    ("unknown summary form", ["--summary=csv", "job.job"], 2, b"",
     b"halvorne: invalid form 'csv' for '--summary' (tsv or json)\n" + TRY),
    ("no job", ["--summary"], 2, b"", b"halvorne: no JOB given\n" + TRY),
    ("-o with two jobs", ["-o", "out.report", "job.job", "job.job"], 2, b"",
     b"halvorne: -o takes one JOB only (2 given); use -d for several\n" + TRY),
    ("-o naming the job file", ["-o", "./job.job", "job.job"], 2, b"",
     b'halvorne: "./job.job" is the job file itself; the report would destroy it\n'),
    ("-o naming the job file, with a summary", ["--summary=json", "--output=job.job", "job.job"],
     2, b'{"file":"job.job","title":null,"p":null,"N":null,"lambda":null,"b_length":null,'
     b'"chi_square":null,"df":null,"probability":null,"outcome":"refused","message":'
     b'"\\"job.job\\" is the job file itself; the report would destroy it"}\n',
     b'halvorne: "job.job" is the job file itself; the report would destroy it\n'),
    ("-d missing", ["-d", "no_such_folder", "job.job"], 2, b"",
     b'halvorne: Cannot write "no_such_folder": No such file or directory\n'),
    ("-d not a folder", ["-d", "job.job", "job.job"], 2, b"",
     b'halvorne: Cannot write "job.job": Not a directory\n'),
]


def test_options():
    directory = tempfile.mkdtemp(prefix="halvorne-options-")
    try:
        job = harness.write_job(directory, "job.job", open(harness.EXAMPLE_JOB).read())
        checks = Checks()
        for what, arguments, status, out, err in CASES:
            done = subprocess.run([BIN, *arguments], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  cwd=directory, timeout=30)
            checks.equal(done.returncode, status, f"{what}: status")
            if isinstance(out, bytes):
                checks.equal(done.stdout, out, f"{what}: standard output")
            else:
                checks.true(out.fullmatch(done.stdout), f"{what}: standard output {done.stdout!r}")
            checks.equal(done.stderr, err, f"{what}: error stream")
            checks.equal(sorted(os.listdir(directory)), ["job.job"], f"{what}: files")
        with open(job) as f:
            checks.equal(f.read(), open(harness.EXAMPLE_JOB).read(), "the job file unchanged")
        checks.done()
    finally:
        shutil.rmtree(directory)


def test_help_and_version_into_a_full_device():
    if not os.path.exists("/dev/full"):
        raise harness.Skip("no /dev/full")
    checks = Checks()
    for option in ("--help", "-h", "--version", "-V"):
        with open("/dev/full", "wb") as full:
            done = subprocess.run([BIN, option], stdout=full, stderr=subprocess.PIPE, timeout=30)
        checks.equal(done.returncode, 1, f"{option}: status")
        checks.equal(done.stderr, b"halvorne: write error: No space left on device\n",
                     f"{option}: message")
    checks.done()


def test_a_job_named_like_a_summary_form_after_the_end_of_options():
    directory = tempfile.mkdtemp(prefix="halvorne-options-")
    try:
        harness.write_job(directory, "json", open(harness.EXAMPLE_JOB).read())
        done = subprocess.run([BIN, "--summary", "--", "json"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=directory, timeout=30)
        checks = Checks()
        checks.equal(done.returncode, 0, "status")
        checks.true(done.stdout.startswith(b"file\t") and b"\njson\t" in done.stdout,
                    f"the job json analysed: {done.stdout!r}")
        checks.done()
    finally:
        shutil.rmtree(directory)


def test_version_names_the_build_of_the_report():
    version = subprocess.run([BIN, "--version"], stdout=subprocess.PIPE, timeout=30).stdout
    report = subprocess.run([BIN, harness.EXAMPLE_JOB], stdout=subprocess.PIPE, timeout=30).stdout
    stamp = version.split(b"Built ")[1]
    checks = Checks()
    checks.true(report.endswith(b"Halvorne VERSION: 1.06\nCompilation Date and Time:  " + stamp),
                f"the report ends with the version's stamp {stamp!r}: {report[-80:]!r}")
    checks.done()


if __name__ == "__main__":
    harness.run_tests([test_options, test_help_and_version_into_a_full_device,
                       test_a_job_named_like_a_summary_form_after_the_end_of_options,
                       test_version_names_the_build_of_the_report])
