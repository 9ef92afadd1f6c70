"""The dialogue of a pass on an 80 x 25 terminal: the destination prompt,
the report on the screen and in a file, the end-of-analysis text, the
continue prompt, and the console's move to the next row after column 80."""

import harness
from harness import (CONTINUE_PROMPT, DESTINATION_PROMPT, JOB_PROMPT, PRESS_ANY_KEY, Checks,
                     Session, text_at)
from test_screens import INSTRUCTION_ROWS, check_screen, check_title_screen

# Keys that are not S, F or P, as tmux names them: letters, Enter, a digit,
# and keys that send an escape sequence, each of which counts as one key.
WRONG_DESTINATION_KEYS = ["X", "Enter", "5", "N", "Escape", "Up", "F5", "C-d"]


def prompt_rows(rows):
    return [i for i, row in enumerate(rows, 1) if row == DESTINATION_PROMPT]


def check_only(rows, row, column, text, what):
    """text on row from column, and nothing else on the screen."""
    checks = Checks()
    checks.equal(text_at(rows, row, column, len(text)), text, what)
    for other in range(1, harness.ROWS + 1):
        if other != row:
            checks.equal(rows[other - 1], "", f"row {other} blank ({what})")
    return checks


def finish_with_continue_prompt(s, answer):
    """From the end-of-analysis text: a key, then the continue prompt on row 2
    from column 1 (row 1 and the rest blank), answered with answer."""
    s.press("Enter")
    rows = s.wait_at(2, 1, CONTINUE_PROMPT.rstrip())
    checks = check_only(rows, 2, 1, CONTINUE_PROMPT.rstrip(), "continue prompt")
    checks.equal(s.bold_text(), [], "bold text at the continue prompt")
    checks.done(s.screen_dump())
    s.press(answer)


def test_wrong_destination_keys_write_the_prompt_again():
    checks = Checks()
    with Session() as s:
        s.through_instructions()
        s.type_line(harness.EXAMPLE_JOB)
        rows = s.wait_text(DESTINATION_PROMPT)
        first = prompt_rows(rows)
        for count, key in enumerate(WRONG_DESTINATION_KEYS, start=2):
            s.press(key)
            rows = s.wait_for(lambda rows: len(prompt_rows(rows)) >= count,
                              f"prompt number {count} after {key}")
            checks.equal(prompt_rows(rows), list(range(first[0], first[0] + count)),
                         f"after {key}: rows of the prompts")
            checks.done(s.screen_dump)
        s.press("s")
        s.wait_text(PRESS_ANY_KEY)
        checks.equal(len(prompt_rows(s.history_rows())), len(WRONG_DESTINATION_KEYS) + 1,
                     f"prompts for {len(WRONG_DESTINATION_KEYS)} keys")
    checks.done()


def test_file_then_screen_then_end():
    s = Session()
    report = s.file("out.txt")
    with open(report, "wb") as f:
        f.write(b"old contents that must go\n" * 400)
    with s:
        # Pass 1: lower-case f, the report in a file, the screen left blank.
        s.through_instructions()
        s.job_and_destination(harness.EXAMPLE_JOB, "f", report_name=report)
        rows = s.wait_at(1, 27, PRESS_ANY_KEY)
        checks = check_only(rows, 1, 27, PRESS_ANY_KEY, "end of analysis, destination F")
        checks.equal(s.bold_text(), [], "bold text at the end of analysis")
        with open(report, "rb") as f:
            checks.equal(harness.mask_stamp(f.read()), harness.example_report(), "report file")
        checks.done(s.screen_dump())
        finish_with_continue_prompt(s, "y")

        # Pass 2: everything again from the title screen; the report on the screen.
        check_title_screen(s)
        s.press("x")
        s.wait_at(18, 28, "Lower Triangular Matrix")
        check_screen(s, INSTRUCTION_ROWS, "second instruction screen")
        s.press("x")
        s.wait_text(JOB_PROMPT.rstrip())
        s.job_and_destination(harness.EXAMPLE_JOB, "S")
        rows = s.wait_text(PRESS_ANY_KEY)
        checks = Checks()
        version_row = next(i for i, row in enumerate(rows, 1)
                           if row.startswith("Compilation Date and Time:"))
        checks.equal(text_at(rows, version_row + 1, 27, len(PRESS_ANY_KEY)) == PRESS_ANY_KEY
                     and rows[version_row].strip() == PRESS_ANY_KEY, True,
                     f"end-of-analysis text alone on the row below the version lines "
                     f"(row {version_row + 1})")
        checks.equal(version_row + 1, harness.ROWS - 1,
                     "its line end scrolled the screen: text on row 24")
        expected = harness.report_as_rows(harness.example_report())
        checks.equal(harness.shown_report(s.history_rows())[:len(expected)], expected,
                     "the report as shown on the screen")
        checks.equal(s.bold_text(), [], "bold text after the screen report")
        checks.done(s.screen_dump())
        finish_with_continue_prompt(s, "N")
        checks = Checks()
        checks.equal(s.wait_exit(), 0, "exit status")
        checks.equal(s.terminal_given_back(), None, "terminal settings")
        checks.equal(text_at(s.rows(), 2, 1, len(CONTINUE_PROMPT.rstrip())),
                     CONTINUE_PROMPT.rstrip(), "continue prompt stays on the screen")
        checks.done(s.screen_dump())


def test_text_reaching_column_80_moves_on_to_the_next_row():
    s = Session()
    # A missing job file whose message fills row exactly: the console goes on
    # at column 1 of the next row, so the prompt after it leaves a blank row.
    missing = "m" * 38
    message = f' Cannot read "{missing}": No such file or directory'
    Checks().require(len(message) == 80 and len(JOB_PROMPT) + len(missing) == 80,
                     "the message fills its row and the prompt's")
    # A title that fills the report's title line to column 80.
    title = "T" * 70
    job = harness.write_job(s.dir, "wide.job", f"{title}\n3 50 8.0\n0.58 0.58 0.58\n4.0\n"
                                               "2.0 4.0\n2.0 2.0 4.0\n")
    with s:
        s.through_instructions()
        s.type_line(missing)
        rows = s.wait_for(lambda rows: sum(row == JOB_PROMPT.rstrip() for row in rows) == 1,
                          "the job-file prompt again")
        at = rows.index(message)
        checks = Checks()
        # The line editor takes the cursor on to the next row once the name
        # fills the last column; Enter then ends that row.
        checks.equal(rows[at - 3], JOB_PROMPT + missing, "the typed name, echoed to column 80")
        checks.equal(rows[at - 2:at], ["", ""], "rows after the echoed name")
        checks.equal(rows[at + 1], "", "row after the message that reached column 80")
        checks.equal(rows[at + 2], JOB_PROMPT.rstrip(), "the prompt again")
        checks.done(s.screen_dump())
        s.job_and_destination(job, "S")
        s.wait_text(PRESS_ANY_KEY)
        shown = harness.shown_report(s.history_rows())
        checks = Checks()
        checks.equal(shown[3:7], [" Title:   " + title, "", "", " Variance-Covariance Matrix"],
                     "rows of the title that reached column 80")
        checks.done("\n".join(shown))


def rows_of(text):
    """The rows that text written from column 1 takes on the screen."""
    return [text[i:i + 80].rstrip() for i in range(0, len(text), 80)]


def test_names_are_taken_as_typed():
    s = Session()
    # Longer than one read of the terminal's line; made of parts that do not exist.
    missing = "d/" * 300
    report = s.file(" out report ")
    with s:
        s.through_instructions()
        s.type_line(missing)
        message = f' Cannot read "{missing}": No such file or directory'
        expected = rows_of(message)
        rows = s.wait_for(lambda rows: sum(row == JOB_PROMPT.rstrip() for row in rows) == 1,
                          "the job-file prompt again")
        at = rows.index(expected[0])
        checks = Checks()
        checks.equal(rows[at:at + len(expected)], expected, "the whole name in the message")
        checks.done(s.screen_dump())
        s.job_and_destination(harness.EXAMPLE_JOB, "F", report_name=report)
        s.wait_at(1, 27, PRESS_ANY_KEY)
        with open(report, "rb") as f:
            checks.equal(harness.mask_stamp(f.read()), harness.example_report(),
                         "report in the file named with its blanks")
        checks.done()


if __name__ == "__main__":
    harness.run_tests([
        test_wrong_destination_keys_write_the_prompt_again,
        test_file_then_screen_then_end,
        test_text_reaching_column_80_moves_on_to_the_next_row,
        test_names_are_taken_as_typed,
    ])
