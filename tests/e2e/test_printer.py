"""The printer destination on a terminal: the printer screen, the bytes the
spooler receives, and a system without a spooler."""

import os

import harness
from harness import DESTINATION_PROMPT, PRESS_ANY_KEY, Checks, Session


def test_printer_gets_the_report_with_bare_line_feeds():
    s = Session()
    printed = harness.stand_in_lp(s)
    with s:
        s.through_instructions()
        s.job_and_destination(harness.EXAMPLE_JOB, "p")
        s.wait_at(12, 29, "Make Printer Ready!!!!")
        s.wait_at(23, 27, PRESS_ANY_KEY)
        s.press("x")
        rows = s.wait_at(1, 27, PRESS_ANY_KEY)
        checks = Checks()
        checks.true(all(row == "" for row in rows[1:]),
                    "screen blank below the end-of-analysis text")
        with open(printed, "rb") as f:
            spooled = f.read()
        checks.equal(harness.mask_stamp(spooled), harness.example_report(), "bytes given to lp")
        checks.true(b"\r" not in spooled, "no carriage return in the printed bytes")
        checks.done(s.screen_dump())
        s.press("x")
        s.wait_text(harness.CONTINUE_PROMPT.rstrip())
        s.press("n")
        checks.equal(s.wait_exit(), 0, "exit status")
        checks.done()


def test_without_a_spooler_the_destination_prompt_comes_back():
    s = Session()
    s.path = s.file("empty-bin")  # no lp anywhere on PATH
    os.mkdir(s.path)
    report = s.file("out.txt")
    with s:
        s.through_instructions()
        s.type_line(harness.EXAMPLE_JOB)
        s.wait_text(DESTINATION_PROMPT)
        s.press("P")
        message = " The printer cannot be used: cannot start the print spooler lp: " \
                  "No such file or directory"
        rows = s.wait_for(lambda rows: sum(row == DESTINATION_PROMPT for row in rows) == 2,
                          "the destination prompt again")
        at = rows.index(message[:80].rstrip())
        checks = Checks()
        checks.equal(rows[at + 1], message[80:], "rest of the message on the next row")
        checks.equal(rows[at + 2], DESTINATION_PROMPT, "the prompt again below it")
        checks.equal(s.bold_text(), [], "no printer screen shown")
        checks.done(s.screen_dump())
        s.press("F")
        s.wait_text(harness.REPORT_FILE_PROMPT.rstrip())
        s.type_line(report)
        s.wait_at(1, 27, PRESS_ANY_KEY)
        with open(report, "rb") as f:
            checks.equal(harness.mask_stamp(f.read()), harness.example_report(), "report file")
        checks.done()


if __name__ == "__main__":
    harness.run_tests([
        test_printer_gets_the_report_with_bare_line_feeds,
        test_without_a_spooler_the_destination_prompt_comes_back,
    ])
