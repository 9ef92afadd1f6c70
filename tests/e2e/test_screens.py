"""The screens of the dialogue as a person sees them on an 80 x 25 terminal:
every line on its row and from its column, and the key wait of each screen
as the only bright text."""

import harness
from harness import PRESS_ANY_KEY, Checks, Session, text_at

KEY_WAIT = (23, 27, PRESS_ANY_KEY)

TITLE_ROWS = {5: harness.TITLE}

INSTRUCTION_ROWS = {
    10: (23, "All input comes from a single file"),
    11: (20, "Line 1 must contain a Title for the Job"),
    12: (5, "Variables MUST then appear in the following order separated by spaces:"),
    13: (9, "Number of Variables; Number of Individuals in ORIGINAL Sample"),
    14: (15, "EIGENVALUE associated with the vector being tested"),
    15: (10, "Theoretical Eigenvector - must have same number of elements"),
    16: (10, "as number of variables making up variance-covariance matrix"),
    17: (12, "Finally, the Variance-Covariance Matrix is entered as a"),
    18: (28, "Lower Triangular Matrix"),
}

PRINTER_ROWS = {12: (29, "Make Printer Ready!!!!")}


def check_screen(session, expected, screen):
    """expected: {row: (column, text)}; every other row but the key wait's is
    blank, and the key wait is the only bold text."""
    rows = session.wait_at(*KEY_WAIT)
    checks = Checks()
    for row, (column, text) in expected.items():
        checks.equal(text_at(rows, row, column, len(text)), text, f"{screen} row {row}")
        checks.equal(rows[row - 1].strip(), text, f"{screen} row {row} holds only its text")
    for row in range(1, harness.ROWS + 1):
        if row not in expected and row != KEY_WAIT[0]:
            checks.equal(rows[row - 1], "", f"{screen} row {row} blank")
    checks.equal(session.bold_text(), [KEY_WAIT], f"{screen} bold text")
    checks.done(session.screen_dump())
    return rows


def check_title_screen(session):
    """The title on row 5 from column 20 and two credit lines, each centred,
    on rows 7 and 8."""
    rows = session.wait_at(5, 20, harness.TITLE)
    credits = {}
    checks = Checks()
    for row in (7, 8):
        text = rows[row - 1].strip()
        checks.true(text, f"credit line {row} missing")
        credits[row] = ((80 - len(text)) // 2, text)
    checks.done(session.screen_dump)
    check_screen(session, {5: (20, harness.TITLE), **credits}, "title screen")


def test_title_screen():
    with Session() as s:
        check_title_screen(s)


def test_instruction_screen_follows_in_normal_attribute():
    with Session() as s:
        s.wait_at(*KEY_WAIT)
        s.press("x")
        s.wait_at(18, 28, "Lower Triangular Matrix")
        check_screen(s, INSTRUCTION_ROWS, "instruction screen")


def test_printer_screen():
    s = Session()
    harness.stand_in_lp(s)
    with s:
        s.through_instructions()
        s.job_and_destination(harness.EXAMPLE_JOB, "P")
        s.wait_at(12, 29, "Make Printer Ready!!!!")
        check_screen(s, PRINTER_ROWS, "printer screen")


if __name__ == "__main__":
    harness.run_tests([
        test_title_screen,
        test_instruction_screen_follows_in_normal_attribute,
        test_printer_screen,
    ])
