"""The console on a terminal played by the test itself: the cursor-position
query answered never, late, or after keys typed before the answer, and keys
that arrive as escape or UTF-8 sequences."""

import re
import shutil
import tempfile

import harness
from harness import (CONTINUE_PROMPT, DESTINATION_PROMPT, JOB_PROMPT, PRESS_ANY_KEY, Checks,
                     PtyTerminal)

QUERY = rb"\x1b\[6n"
END_OF_ANALYSIS = rb"\x1b\[(\d+);(\d+)H" + PRESS_ANY_KEY.encode()
JOB = harness.EXAMPLE_JOB.encode()


def press(t, key):
    t.wait_key_mode()
    t.send(key)


def to_destination_prompt(t):
    for _ in range(2):
        t.wait_output(PRESS_ANY_KEY)
        press(t, b"x")
    t.wait_output(JOB_PROMPT)
    t.wait_line_mode()
    t.send(JOB + b"\n")
    t.wait_output(DESTINATION_PROMPT)


def to_continue_prompt(t, key=b"k"):
    press(t, key)
    t.wait_output(CONTINUE_PROMPT)


def test_terminal_that_never_answers():
    with PtyTerminal() as t:
        to_destination_prompt(t)
        press(t, b"S")
        t.wait_output(QUERY)
        end = t.wait_output(END_OF_ANALYSIS)
        checks = Checks()
        # The report scrolled the screen: the tracked cursor is on the last row.
        checks.equal((int(end[1]), int(end[2])), (25, 27), "end-of-analysis text after a report")
        to_continue_prompt(t)
        press(t, b"y")

        # A terminal that did not answer is not asked again; destination F
        # leaves the cursor at the top left of the cleared screen.
        to_destination_prompt(t)
        press(t, b"F")
        t.wait_output(harness.REPORT_FILE_PROMPT)
        t.wait_line_mode()
        t.send(b"/dev/null\n")
        before = t.seen
        end = t.wait_output(END_OF_ANALYSIS)
        checks.equal((int(end[1]), int(end[2])), (1, 27), "end-of-analysis text, destination F")
        checks.true(re.search(QUERY, t.output[before:end.start()]) is None,
                    "no second query to a silent terminal")
        to_continue_prompt(t)
        press(t, b"N")
        checks.equal(t.wait_exit(), 0, "exit status")
        checks.done()


def test_tracked_row_after_a_refused_job():
    # The report stops after its title line and the refusal goes to the error
    # stream on the same terminal, 80 characters long: the next row is one
    # further down, as on the console.
    suffix = ": line 2: expected the eigenvalue, found end of file"
    directory = tempfile.mkdtemp(prefix="halvorne-query-")
    try:
        name = "j" * (80 - len(suffix))
        harness.write_job(directory, name, "Short job\n2 10\n")
        with PtyTerminal(cwd=directory) as t:
            for _ in range(2):
                t.wait_output(PRESS_ANY_KEY)
                press(t, b"x")
            t.wait_output(JOB_PROMPT)
            t.wait_line_mode()
            t.send(name.encode() + b"\n")
            t.wait_output(DESTINATION_PROMPT)
            press(t, b"S")
            t.wait_output((name + suffix).encode())
            t.wait_output(QUERY)
            end = t.wait_output(END_OF_ANALYSIS)
            # rows 1-4: the report's first lines; 5: the message; 6: its move
            # on after column 80; 7: its line end.
            checks = Checks()
            checks.equal((int(end[1]), int(end[2])), (7, 27),
                         "row and column of the end-of-analysis text")
            checks.done()
    finally:
        shutil.rmtree(directory)


def test_keys_typed_before_the_answer_are_kept():
    with PtyTerminal() as t:
        to_destination_prompt(t)
        press(t, b"S")
        t.wait_output(QUERY)
        t.send(b"q\x1b[7;1R")
        end = t.wait_output(END_OF_ANALYSIS)
        checks = Checks()
        checks.equal((int(end[1]), int(end[2])), (7, 27), "row from the terminal's answer")
        # The q typed before the answer is the end-of-analysis key.
        t.wait_output(CONTINUE_PROMPT)
        press(t, b"N")
        checks.equal(t.wait_exit(), 0, "exit status")
        checks.done()


def test_answer_off_the_screen_is_not_believed():
    # After a screen report the tracked row is 25; an answer of row 0 or of a
    # row below the screen is not taken, and the terminal is asked again.
    checks = Checks()
    for answer in (b"\x1b[0;1R", b"\x1b[26;1R", b"\x1b[999;5R"):
        with PtyTerminal() as t:
            to_destination_prompt(t)
            press(t, b"S")
            t.wait_output(QUERY)
            t.send(answer)
            end = t.wait_output(END_OF_ANALYSIS)
            checks.equal((int(end[1]), int(end[2])), (25, 27), "answer %r" % answer)
            to_continue_prompt(t)
            press(t, b"y")
            to_destination_prompt(t)
            press(t, b"S")
            t.wait_output(QUERY)
            t.send(b"\x1b[9;1R")
            end = t.wait_output(END_OF_ANALYSIS)
            checks.equal((int(end[1]), int(end[2])), (9, 27), "asked again after %r" % answer)
            to_continue_prompt(t)
            press(t, b"N")
            checks.equal(t.wait_exit(), 0, "exit status")
    checks.done()


def test_late_answer_is_no_key():
    with PtyTerminal() as t:
        to_destination_prompt(t)
        press(t, b"S")
        t.wait_output(QUERY)
        t.wait_output(END_OF_ANALYSIS)
        press(t, b"\x1b[25;1R" + b"x")
        t.wait_output(CONTINUE_PROMPT)
        # Had the late answer been taken as the key, x would have answered
        # the continue prompt and the program would have ended.
        press(t, b"y")
        t.wait_output(harness.TITLE)


SEQUENCE_KEYS = [
    # (bytes typed at once, keys they count as)
    (b"\x1b[A", 1),         # cursor up
    (b"\x1bOA", 1),         # cursor up, application mode
    (b"\x1bOP", 1),         # F1
    (b"\x1b[15~", 1),       # F5
    (b"\x1b[1;5C", 1),      # Ctrl-cursor right
    (b"\x1b", 1),           # Escape alone
    (b"\xc3\xa9", 1),       # e acute in UTF-8
    (b"\xe2\x82\xac", 1),   # euro sign in UTF-8
    (b"\x1bx", 2),          # Escape, then x
]


def test_sequences_count_as_one_key():
    with PtyTerminal() as t:
        to_destination_prompt(t)
        expected = 1
        for typed, keys in SEQUENCE_KEYS:
            press(t, typed)
            for _ in range(keys):
                t.wait_output(DESTINATION_PROMPT)
            expected += keys
        press(t, b"S")
        t.wait_output(harness.REPORT_HEADER)
        checks = Checks()
        checks.equal(t.output.count(DESTINATION_PROMPT.encode()), expected, "destination prompts")
        checks.done()


if __name__ == "__main__":
    harness.run_tests([
        test_terminal_that_never_answers,
        test_tracked_row_after_a_refused_job,
        test_keys_typed_before_the_answer_are_kept,
        test_answer_off_the_screen_is_not_believed,
        test_late_answer_is_no_key,
        test_sequences_count_as_one_key,
    ])
