"""The name prompts on a terminal read their line through the line editor:
cursor keys, Home and End, Ctrl-A/E/K/U/W, Escape and function keys that
never become part of a name, Tab completion of file names (a slash after a
directory, ~ expanded), Up bringing back the names of earlier passes, the
prompt's text intact on its row throughout; an empty report name goes back
to the destination prompt; after the program the shell's prompt starts a
row of its own."""

import os
import shutil
import time

import harness
from harness import (CONTINUE_PROMPT, DESTINATION_PROMPT, JOB_PROMPT, PRESS_ANY_KEY,
                     REPORT_FILE_PROMPT, Checks, Session)

JOB_NAME = "data/worked_example.job"
# Longer than the sequence gap of an escape sequence, so that a lone Escape
# is taken as one.
AFTER_ESCAPE = 0.3


def session_with_jobs(**options):
    s = Session(**options)
    os.mkdir(s.file("data"))
    shutil.copy(harness.EXAMPLE_JOB, s.file(JOB_NAME))
    s.cwd = s.dir
    return s


def typed(s, text):
    s.send_keys("-l", text)


def wait_name_row(s, name, what):
    """The job prompt's row showing exactly the prompt's text and name."""
    return s.wait_for(lambda rows: rows[1] == (JOB_PROMPT + name).rstrip(), what)


def accepted(s):
    """Enter, then the destination prompt: the job file was opened."""
    s.send_keys("Enter")
    s.wait_text(DESTINATION_PROMPT)
    return "Cannot read" not in "\n".join(s.rows())


def test_editing_keys_and_escape():
    with session_with_jobs() as s:
        s.through_instructions()
        s.wait_line_mode()
        typed(s, "junk words")
        s.send_keys("C-w")
        wait_name_row(s, "junk ", "Ctrl-W takes the last word")
        s.send_keys("C-u")
        typed(s, "ata/worked_examplejob")
        s.send_keys("Home")
        typed(s, "d")
        s.send_keys("End", "Left", "Left", "Left")
        typed(s, ".")
        s.send_keys("C-e", "Escape")
        time.sleep(AFTER_ESCAPE)
        s.send_keys("F5")
        time.sleep(AFTER_ESCAPE)
        s.send_keys("C-a", "Right", "C-k")
        wait_name_row(s, "d", "Ctrl-K takes the rest of the line")
        s.send_keys("C-y")
        wait_name_row(s, JOB_NAME, "the name as edited, the prompt intact before it")
        checks = Checks()
        checks.true(accepted(s), "the edited name opens the job\n" + s.screen_dump())
        checks.done()


def test_bytes_that_are_not_utf8_are_kept():
    with session_with_jobs() as s:
        s.through_instructions()
        s.wait_line_mode()
        s.send_keys("-H", "78", "ff", "c3", "a9", "79")  # x, a stray byte, e acute, y
        s.send_keys("Enter")
        rows = s.wait_text("Cannot read")
        checks = Checks()
        checks.true(' Cannot read "x\\xFF\\xC3\\xA9y": No such file or directory' in rows,
                    "the name's bytes as typed")
        checks.done(s.screen_dump())


def test_tab_completes_file_names():
    with session_with_jobs() as s:
        s.through_instructions()
        s.wait_line_mode()
        typed(s, "da")
        s.send_keys("Tab")
        wait_name_row(s, "data/", "a directory completed with its slash")
        typed(s, "wo")
        s.send_keys("Tab")
        wait_name_row(s, JOB_NAME, "a file completed, nothing after it")
        checks = Checks()
        checks.true(accepted(s), "the completed name opens the job\n" + s.screen_dump())
        s.press("F")
        s.wait_text(REPORT_FILE_PROMPT.rstrip())
        s.wait_line_mode()
        typed(s, "~/da")
        s.send_keys("Tab")
        expanded = s.dir + "/data/"
        rows = s.wait_for(lambda rows: any(row == REPORT_FILE_PROMPT + expanded for row in rows),
                          "~ expanded in the line")
        typed(s, "report.txt")
        s.send_keys("Enter")
        s.wait_text(PRESS_ANY_KEY)
        with open(s.file("data/report.txt"), "rb") as f:
            checks.equal(harness.mask_stamp(f.read()), harness.example_report(), "report file")
        checks.done("\n".join(rows))


def test_up_brings_back_the_names_of_earlier_passes():
    with session_with_jobs() as s:
        s.through_instructions()
        s.job_and_destination(JOB_NAME, "F", report_name="first.txt")
        s.wait_text(PRESS_ANY_KEY)
        s.press("x")
        s.wait_text(CONTINUE_PROMPT.strip())
        s.press("y")
        s.through_instructions()
        s.wait_line_mode()
        s.send_keys("Up")
        wait_name_row(s, JOB_NAME, "Up brings back the job file of the last pass")
        checks = Checks()
        checks.true(accepted(s), "the name brought back opens the job\n" + s.screen_dump())
        s.press("F")
        s.wait_text(REPORT_FILE_PROMPT.rstrip())
        s.wait_line_mode()
        s.send_keys("Up")
        rows = s.wait_for(lambda rows: any(row == REPORT_FILE_PROMPT + "first.txt" for row in rows),
                          "Up at the report prompt brings back the report name")
        checks.done("\n".join(rows))


def test_empty_report_name_goes_back_to_the_destination_prompt():
    with session_with_jobs() as s:
        s.through_instructions()
        s.job_and_destination(JOB_NAME, "F", report_name="")
        rows = s.wait_for(lambda rows: sum(row == DESTINATION_PROMPT for row in rows) == 2,
                          "the destination prompt again")
        s.press("S")
        s.wait_text(PRESS_ANY_KEY)
        checks = Checks()
        checks.true(harness.REPORT_HEADER in s.history_rows(), "the report on the screen")
        checks.done("\n".join(rows))


def test_shell_prompt_on_a_row_of_its_own():
    with session_with_jobs(after_text="AFTER") as s:
        s.through_instructions()
        s.job_and_destination(JOB_NAME, "F", report_name="out.txt")
        s.wait_text(PRESS_ANY_KEY)
        s.press("x")
        s.wait_at(2, 1, CONTINUE_PROMPT.rstrip())
        s.press("n")
        checks = Checks()
        checks.equal(s.wait_exit(), 0, "exit status")
        rows = s.wait_text("AFTER")
        checks.equal(rows[1], CONTINUE_PROMPT.rstrip(), "the continue prompt alone on its row")
        checks.equal(rows[2], "AFTER", "what follows the program, from column 1 of the next row")
        checks.equal(s.terminal_given_back(), None, "terminal settings")
        checks.done(s.screen_dump())


def test_prompt_and_text_drawn_again_after_stop_and_fg():
    # The program started from an interactive shell with job control, as a
    # person starts it: Ctrl-Z at the job prompt, then fg.
    shell = harness.write_job(harness.tempfile.mkdtemp(prefix="halvorne-shell-"), "shell.sh",
                              "#!/bin/sh\nPS1='$ ' exec bash --norc --noprofile -i\n")
    os.chmod(shell, 0o755)
    try:
        with session_with_jobs(program=shell, errors_on_screen=True) as s:
            s.wait_for(lambda rows: any(row.startswith("$") for row in rows), "the shell")
            typed(s, harness.BIN)
            s.send_keys("Enter")
            s.through_instructions()
            s.wait_line_mode()
            typed(s, "data/worked")
            wait_name_row(s, "data/worked", "the text typed so far")
            s.send_keys("C-z")
            s.wait_text("Stopped")
            typed(s, "fg")
            s.send_keys("Enter")
            rows = s.wait_for(
                lambda rows: any(row == (JOB_PROMPT + "data/worked").rstrip()
                                 for row in rows[rows.index("$ fg") + 1:] if "$ fg" in rows),
                "the prompt and the text drawn again below fg")
            typed(s, "_example.job")
            checks = Checks()
            checks.true(accepted(s), "the name typed before and after the stop is read whole")
            checks.done(s.screen_dump())
    finally:
        shutil.rmtree(os.path.dirname(shell))


def test_prompts_read_their_lines_without_the_editor_library():
    # The editor's library is loaded when a prompt first needs it; a file of
    # its name that is no library stands for one that is missing.
    libraries = harness.tempfile.mkdtemp(prefix="halvorne-no-editor-")
    with open(os.path.join(libraries, "libedit.so.2"), "w") as fake:
        fake.write("not a library\n")
    try:
        with session_with_jobs(extra_env={"LD_LIBRARY_PATH": libraries}) as s:
            s.through_instructions()
            s.job_and_destination(JOB_NAME, "F", report_name="out.txt")
            s.wait_text(PRESS_ANY_KEY)
            checks = Checks()
            with open(s.file("out.txt"), errors="replace") as report:
                checks.true(harness.REPORT_HEADER in report.read(), "the report written")
            checks.done(s.screen_dump())
    finally:
        shutil.rmtree(libraries)


if __name__ == "__main__":
    harness.run_tests([
        test_editing_keys_and_escape,
        test_bytes_that_are_not_utf8_are_kept,
        test_tab_completes_file_names,
        test_up_brings_back_the_names_of_earlier_passes,
        test_empty_report_name_goes_back_to_the_destination_prompt,
        test_shell_prompt_on_a_row_of_its_own,
        test_prompt_and_text_drawn_again_after_stop_and_fg,
        test_prompts_read_their_lines_without_the_editor_library,
    ])
