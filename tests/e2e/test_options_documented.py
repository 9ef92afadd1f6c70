"""halvorne --help and the OPTIONS of halvorne.1 list the same options: each
long option in one is in the other, with the same short letter and the same
argument form (none, =ARG or [=ARG]) and argument name; where the page names
the literal values of an argument, --help names them too. The comparison
itself is shown to catch each kind of drift on small texts."""

import os

import documented_options
import harness
from harness import BIN, Checks

HELP = """Usage: tool [OPTION]...
  -o, --output=FILE      write to FILE
      --form[=FORM]      FORM tsv or json
  -q, --quiet            say nothing
"""

PAGE = r""".SH OPTIONS
.TP
.BR \-o " \fIFILE\fR, " \-\-output= \fIFILE\fR
Write to
.IR FILE .
.TP
.BR \-\-form [ =tsv ]
Tab-separated.
.TP
.B \-\-form=json
JSON.
.TP
.BR \-q ", " \-\-quiet
Say nothing.
.SH EXIT STATUS
.TP
.B \-\-not\-an\-option
"""

# (what, text replaced in HELP, in PAGE, the faults expected)
DRIFTS = [
    ("the same options", None, None, []),
    ("an option missing from the page", None, (".TP\n.BR \\-q \", \" \\-\\-quiet\nSay nothing.\n", ""),
     ["--quiet is in --help but not in the manual page"]),
    ("an option missing from --help", ("  -q, --quiet            say nothing\n", ""), None,
     ["--quiet is in the manual page but not in --help"]),
    ("another short letter", ("-q, --quiet", "-s, --quiet"), None,
     ["--quiet: --help shows -s, --quiet, the manual page -q, --quiet"]),
    ("an argument made optional", ("--output=FILE     ", "--output[=FILE]   "), None,
     ["--output: --help shows -o, --output[=], the manual page -o, --output="]),
    ("an argument dropped", None,
     ('.BR \\-o " \\fIFILE\\fR, " \\-\\-output= \\fIFILE\\fR', '.BR \\-o ", " \\-\\-output'),
     ["--output: --help shows -o, --output=, the manual page -o, --output"]),
    ("another argument name", ("--output=FILE ", "--output=PATH "), None,
     ["--output: --help calls its argument PATH, the manual page FILE"]),
    ("a value the help does not name", ("FORM tsv or json", "FORM tsv"), None,
     ["--form: the manual page's value json is not in --help"]),
    # Subcommands that share an option's name with their own argument names.
    ("a second argument name missing from the page",
     ("  -q, --quiet            say nothing\n",
      "  -q, --quiet            say nothing\n  -o, --output=PAGE      write the page to PAGE\n"),
     None, ["--output: --help calls its argument FILE or PAGE, the manual page FILE"]),
    # Options used together, under one tag of the page.
    ("one tag for two options",
     ("  -q, --quiet            say nothing\n",
      "  -q, --quiet            say nothing\n      --group=COLUMN     a job per group\n"
      "  -d, --directory=DIR    their folder\n"),
     (".BR \\-q \", \" \\-\\-quiet\nSay nothing.\n",
      ".BR \\-q \", \" \\-\\-quiet\nSay nothing.\n.TP\n"
      ".BR \\-\\-group =\\fICOLUMN\\fR \" \" \\-d \" \" \\fIDIR\\fR "
      "\", \" \\-\\-directory =\\fIDIR\\fR\n"
      "A job per group, into DIR.\n"),
     []),
]


def test_drifts_are_found():
    checks = Checks()
    for what, help_change, page_change, expected in DRIFTS:
        for change, text in ((help_change, HELP), (page_change, PAGE)):
            checks.true(change is None or change[0] in text, f"{what}: {change} fits the fixture")
        help_text = HELP.replace(*help_change) if help_change else HELP
        page = PAGE.replace(*page_change) if page_change else PAGE
        checks.equal(documented_options.disagreements(help_text, page), expected, what)
    checks.done()


def test_help_and_manual_page_agree():
    faults, listed = documented_options.program_against_page(
        BIN, os.path.join(harness.SOURCE, "halvorne.1"))
    checks = Checks()
    checks.equal(faults, [], "halvorne --help against halvorne.1")
    checks.true(listed > 0, "--help lists options")
    checks.done()


if __name__ == "__main__":
    harness.run_tests([test_drifts_are_found, test_help_and_manual_page_agree])
