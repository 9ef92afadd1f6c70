"""No terminal control from a job file: the title's bytes as a real
pseudo-terminal receives them on the screen (C0 controls, DEL, C1 controls
raw and in UTF-8, bytes outside valid UTF-8 shown as '?'; valid UTF-8 as it
is), while a report file keeps them unchanged."""

import os

import harness
from harness import (DESTINATION_PROMPT, JOB_PROMPT, PRESS_ANY_KEY, Checks, PtyTerminal,
                     complete_report, read, run_plain, session, write)

REST_OF_JOB = b"3 50 8.0\n0.58 0.58 0.58\n4.0\n2.0 4.0\n2.0 2.0 4.0\n"

TITLES = [
    # (what, title bytes, as the terminal receives them)
    ("valid UTF-8", b"Gr\xc3\xb6\xc3\x9fe \xc2\xb5m", b"Gr\xc3\xb6\xc3\x9fe \xc2\xb5m"),
    ("escape and bell", b"a\x1b]0;owned\x07b", b"a?]0;owned?b"),
    ("backspace and DEL over the label", b"\b\b\b\b\b\b\x7fX", b"???????X"),
    # (The reader drops carriage returns from the whole file.)
    ("other C0 controls", b"x\x01y\x0b\x0c\x1f", b"x?y???"),
    ("raw C1 controls", b"\x9b2J\x9d0;t\x9c\x85", b"?2J?0;t??"),
    ("C1 controls in UTF-8", b"\xc2\x9b2J\xc2\x9d0;t\xc2\x9c", b"?2J?0;t?"),
    ("no valid UTF-8", b"\xff\xfe\xc0\xaf\xed\xa0\x80\xe2\x82", b"?????????"),
    # After " Title:   " the title starts in column 11: the tab fills 12-16.
    ("a tab", b"a\tb", b"a" + b" " * 5 + b"b"),
]


def shown_title(directory, title):
    job = os.path.join(directory, "title.job")
    write(job, title + b"\n" + REST_OF_JOB)
    with PtyTerminal(cwd=directory) as t:
        for _ in range(2):
            t.wait_output(PRESS_ANY_KEY)
            t.wait_key_mode()
            t.send(b"x")
        t.wait_output(JOB_PROMPT)
        t.wait_line_mode()
        t.send(b"title.job\n")
        t.wait_output(DESTINATION_PROMPT)
        t.wait_key_mode()
        t.send(b"S")
        t.wait_output(b"Variance-Covariance Matrix")
        start = t.output.index(b" Title:   ") + len(b" Title:   ")
        shown = t.output[start:t.output.index(b"\r\n", start)]
        t.wait_output(PRESS_ANY_KEY)
        t.wait_key_mode()
        t.send(b"k")
        t.wait_output(harness.CONTINUE_PROMPT)
        t.wait_key_mode()
        t.send(b"N")
        t.wait_exit()
        return shown


def test_titles_on_the_terminal(directory):
    checks = Checks()
    for what, title, shown in TITLES:
        checks.equal(shown_title(directory, title), shown, what)
    checks.done()


def test_titles_in_a_report_file(directory):
    checks = Checks()
    for what, title, _ in TITLES:
        write(os.path.join(directory, "t.job"), title + b"\n" + REST_OF_JOB)
        result = run_plain(session("t.job", b"F", "t.out"), directory)
        checks.equal(result.returncode, 0, what + ": exit status")
        checks.true(b"\n Title:   " + title + b"\n" in read(os.path.join(directory, "t.out")),
                    what + ": the title's bytes unchanged in the file")
    checks.done()


if __name__ == "__main__":
    harness.run_tests([test_titles_on_the_terminal, test_titles_in_a_report_file])
