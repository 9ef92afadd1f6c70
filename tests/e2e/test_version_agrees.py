"""The version is defined once, by project() in CMakeLists.txt, from which
the build gives it to the code; the texts that must write it out (the
manual pages' headings, the tests' expected texts) and what both programs
print agree with it."""

import os
import re
import subprocess

import harness
from harness import BIN, Checks

DEFINITION = re.compile(r"^project\(halvorne VERSION ([0-9.]+)\b", re.M)

# (file, pattern whose group is the version written there)
WRITTEN = [
    ("halvorne.1", r'^\.TH HALVORNE 1 "[^"]*" "Halvorne ([0-9.]+)"'),
    ("halvorne-job.1", r'^\.TH HALVORNE-JOB 1 "[^"]*" "Halvorne ([0-9.]+)"'),
    ("tests/e2e/data/three_measurements.report", r"^Halvorne VERSION: ([0-9.]+)$"),
    ("tests/analysis/analysis_test.cpp", r'"Halvorne VERSION: ([0-9.]+)\\n"'),
    ("tests/e2e/test_command_line.py", r'rb"halvorne ([0-9]+\\\.[0-9]+)\\n'),
    ("tests/e2e/test_command_line.py", r'b"Halvorne VERSION: ([0-9.]+)\\n'),
    ("tests/e2e/test_plain_mode.py", r'b"Halvorne VERSION: ([0-9.]+)"'),
    ("tests/jobtool/test_make.py", r'"halvorne-job \(Halvorne\) ([0-9.]+)"'),
]


def read(relative):
    with open(os.path.join(harness.SOURCE, relative), encoding="utf-8") as source:
        return source.read()


def defined_version():
    found = DEFINITION.findall(read("CMakeLists.txt"))
    Checks().require(len(found) == 1, f"CMakeLists.txt defines the version {len(found)} times")
    return found[0]


def test_written_versions_agree():
    version = defined_version()
    checks = Checks()
    for relative, pattern in WRITTEN:
        found = [v.replace("\\.", ".") for v in re.findall(pattern, read(relative), re.M)]
        checks.true(found, f"{relative}: no version found by {pattern}")
        for written in found:
            checks.equal(written, version, f"the version in {relative}")
    checks.done()


def test_programs_print_the_version():
    version = defined_version()
    tool = os.path.join(os.path.dirname(BIN), "halvorne-job")
    tool = os.environ.get("HALVORNE_JOB_BIN", tool)
    checks = Checks()
    shown = subprocess.run([BIN, "--version"], stdout=subprocess.PIPE, timeout=30).stdout
    checks.equal(shown.split(b"\n")[0], f"halvorne {version}".encode(), "halvorne --version")
    report = subprocess.run([BIN, harness.EXAMPLE_JOB], stdout=subprocess.PIPE, timeout=30).stdout
    checks.true(f"\nHalvorne VERSION: {version}\n".encode() in report, "the report's version line")
    if os.path.exists(tool):
        shown = subprocess.run([tool, "--version"], stdout=subprocess.PIPE, timeout=30).stdout
        checks.equal(shown.split(b"\n")[0], f"halvorne-job (Halvorne) {version}".encode(),
                     "halvorne-job --version")
    checks.done()


if __name__ == "__main__":
    harness.run_tests([test_written_versions_agree, test_programs_print_the_version])
