"""halvorne-job --help and the OPTIONS of halvorne-job.1 list the same
options, each with the same short letter, argument form and argument name
(the comparison is tests/e2e/documented_options.py, whose own test shows
what it catches). The options of every subcommand are compared as one
list.

Environment: HALVORNE_JOB_BIN (the tool), HALVORNE_SOURCE."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import documented_options  # noqa: E402
import harness  # noqa: E402
from harness import Checks  # noqa: E402

TOOL = os.path.abspath(os.environ.get(
    "HALVORNE_JOB_BIN", os.path.join(harness.SOURCE, "build", "halvorne-job")))


def test_help_and_manual_page_agree():
    faults, listed = documented_options.program_against_page(
        TOOL, os.path.join(harness.SOURCE, "halvorne-job.1"))
    checks = Checks()
    checks.equal(faults, [], "halvorne-job --help against halvorne-job.1")
    checks.true(listed > 0, "--help lists options")
    checks.done()


if __name__ == "__main__":
    harness.run_tests([test_help_and_manual_page_agree])
