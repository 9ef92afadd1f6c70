#!/usr/bin/env python3
"""The Debian package installed into a scratch root (dpkg -x) and its
program run on the worked example it ships: the report must be the one the
tests expect, byte for byte but for the build stamp. Its halvorne-job makes
a job from the example table it ships, and checks it without a finding.

    python3 tests/package/installed_example.py build-package/halvorne_VERSION_ARCH.deb

A package for another processor has its binaries run through an emulator,
given as the command that runs a program:

    python3 tests/package/installed_example.py --emulator "qemu-aarch64 -L /" \
        build-package-arm/halvorne_VERSION_arm64.deb
"""

import os
import shlex
import subprocess
import sys
import tempfile

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXPECTED = os.path.join(SOURCE, "tests", "e2e", "data", "three_measurements.report")
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from harness import mask_stamp  # noqa: E402


def installed(root, *parts):
    """The path of an installed file under root; ends the check when the
    package lacks it."""
    path = os.path.join(root, *parts)
    if not os.path.exists(path):
        sys.exit("the package lacks " + os.path.relpath(path, root))
    return path


def runnable(root, emulator, binary):
    """The command that runs binary. Through an emulator it is a two-line
    script that is also the program's argv[0] (the emulator's -0), so that
    when the tool starts itself again (check's analysis child) it starts the
    script, not a binary this machine cannot execute."""
    if not emulator:
        return [binary]
    script = os.path.join(root, os.path.basename(binary) + "-emulated")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nexec %s -0 "$0" %s "$@"\n'
                % (" ".join(shlex.quote(word) for word in emulator), shlex.quote(binary)))
    os.chmod(script, 0o755)
    return [script]


def check_job_tool(root, emulator):
    tool = runnable(root, emulator, installed(root, "usr", "bin", "halvorne-job"))
    table = installed(root, "usr", "share", "doc", "halvorne", "examples",
                      "skull_and_limb_measurements.csv")
    installed(root, "usr", "share", "man", "man1", "halvorne-job.1")
    job = os.path.join(root, "my.job")
    made = subprocess.run(tool + ["make", "--log", "-o", job, table], capture_output=True,
                          timeout=30)
    if made.returncode != 0:
        sys.exit("the installed halvorne-job make ended with %d: %r" % (made.returncode,
                                                                        made.stderr))
    checked = subprocess.run(tool + ["check", job], capture_output=True, timeout=30)
    if checked.returncode != 0:
        sys.exit("the installed halvorne-job check ended with %d: %r" % (checked.returncode,
                                                                         checked.stdout))


def main(package, emulator):
    with tempfile.TemporaryDirectory(prefix="halvorne-package-") as root:
        subprocess.run(["dpkg-deb", "-x", package, root], check=True)
        program = installed(root, "usr", "bin", "halvorne")
        example = installed(root, "usr", "share", "doc", "halvorne", "examples",
                            "three_measurements.job")
        installed(root, "usr", "share", "man", "man1", "halvorne.1")
        report = os.path.join(root, "report.txt")
        keys = b".." + example.encode() + b"\nF" + report.encode() + b"\n.N"
        done = subprocess.run(emulator + [program], input=keys, capture_output=True, timeout=30)
        if done.returncode != 0:
            sys.exit("the installed program ended with %d: %r" % (done.returncode, done.stderr))
        with open(report, "rb") as f:
            written = mask_stamp(f.read())
        with open(EXPECTED, "rb") as f:
            expected = f.read()
        if written != expected:
            sys.exit("the installed program's report differs:\n%r" % written)
        check_job_tool(root, emulator)
    print("installed package: the worked example's report is the expected one; "
          "halvorne-job makes and checks the example table's job")


if __name__ == "__main__":
    arguments = sys.argv[1:]
    run_through = []
    if len(arguments) == 3 and arguments[0] == "--emulator":
        run_through = shlex.split(arguments[1])
        arguments = arguments[2:]
    if len(arguments) != 1:
        sys.exit(__doc__)
    main(arguments[0], run_through)
