"""Every way the program ends on a terminal: the exact error-stream bytes and
exit status of the fatal paths, the report file kept as far as it was
written, and the terminal given back (canonical, echoing, as found) after a
normal end, a fatal error, an arithmetic trap, Ctrl-C, SIGTERM, SIGHUP, every
other signal whose default action ends the program, and a stop."""

import signal

import harness
from harness import DESTINATION_PROMPT, JOB_PROMPT, PRESS_ANY_KEY, Checks, Session


def report_start(title):
    return "\n" + " " * 32 + "Halvorne Test Output\n" + "\n Title:   " + title + "\n"


def matrix_section(heading, rows):
    n = len(rows)
    text = heading + "\n" + "".join(f"{k:8d} " for k in range(1, n + 1)) + "\n\n"
    for row in rows:
        text += "".join(f"{value:8.3f} " for value in row) + "\n"
    return text + "\n\n"


COVARIANCE = "\n Variance-Covariance Matrix\n"
INVERSE = "\n Inverse of Variance-Covariance Matrix \n"
CHECK = "\n Inverse Check Matrix \n"


def numerical_error(message):
    return f"Numerical run-time error...\n{message}\n...now exiting to system...\n".encode()


def worked_example_until_check_section():
    report = harness.example_report()
    return report[:report.index(b"\n Chi-square value")]


FATAL_CASES = [
    # (what, job file, error-stream bytes, exit status, report file)
    ("a row of zeros", "Zero row\n2 10 1.0\n1 1\n1\n0 0\n",
     numerical_error("Singular matrix in routine LUDCMP"), 1,
     (report_start("Zero row") + matrix_section(COVARIANCE, [[1, 0], [0, 0]])).encode()),
    ("no variables", "No variables\n0 10 1.0\n",
     numerical_error("allocation failure in vector()"), 1,
     report_start("No variables").encode()),
    ("one variable", "One variable\n1 10 1.0\n1\n1\n",
     numerical_error("Invalid arguments in routine GAMMP"), 1,
     (report_start("One variable") + matrix_section(COVARIANCE, [[1]])
      + matrix_section(INVERSE, [[1]]) + matrix_section(CHECK, [[1]])
      + "\n Chi-square value =   0.000,").encode()),
    ("a zero eigenvalue", "Three correlated measurements\n3 50 0.0\n0.58 0.58 0.58\n4.0\n"
                          "2.0 4.0\n2.0 2.0 4.0\n",
     b"Floating point error: Singularity (or div by zero).", 3,
     worked_example_until_check_section()),
]


def test_fatal_paths():
    checks = Checks()
    for what, job_text, error_bytes, status, report_bytes in FATAL_CASES:
        s = Session()
        job = harness.write_job(s.dir, "job.txt", job_text)
        report = s.file("report.txt")
        with s:
            s.through_instructions()
            s.job_and_destination(job, "F", report_name=report)
            checks.equal(s.wait_exit(), status, f"{what}: exit status")
            checks.equal(s.stderr(), error_bytes, f"{what}: error stream")
            with open(report, "rb") as f:
                checks.equal(f.read(), report_bytes, f"{what}: report file")
            checks.equal(s.terminal_given_back(), None, f"{what}: terminal settings")
    checks.done()


def test_error_lines_follow_the_report_on_the_screen():
    s = Session(errors_on_screen=True)
    job = harness.write_job(s.dir, "job.txt", FATAL_CASES[0][1])
    with s:
        s.through_instructions()
        s.job_and_destination(job, "S")
        checks = Checks()
        checks.equal(s.wait_exit(), 1, "exit status")
        expected = harness.report_as_rows(FATAL_CASES[0][4]) + \
            FATAL_CASES[0][2].decode().rstrip("\n").split("\n")
        checks.equal(harness.shown_report(s.history_rows())[:len(expected)], expected,
                     "report, then the error lines")
        checks.equal(s.terminal_given_back(), None, "terminal settings")
        checks.done(s.screen_dump())


def at_title_key_wait(s):
    s.wait_at(23, 27, PRESS_ANY_KEY)
    s.wait_key_mode()


def typing_a_name(s):
    s.through_instructions()
    s.wait_line_mode()
    s.send_keys("-l", "half a name")
    s.wait_text(JOB_PROMPT + "half a name")


def at_destination_prompt(s):
    s.through_instructions()
    s.type_line(harness.EXAMPLE_JOB)
    s.wait_text(DESTINATION_PROMPT)
    s.wait_key_mode()


def at_end_of_analysis_with_report_file(s):
    s.through_instructions()
    s.job_and_destination(harness.EXAMPLE_JOB, "F", report_name=s.file("report.txt"))
    s.wait_at(1, 27, PRESS_ANY_KEY)
    s.wait_key_mode()


def ctrl_c(s):
    s.send_keys("C-c")


def kill_with(signal_number):
    return lambda s: s.kill(signal_number)


SIGNAL_CASES = [
    # (what, how the program gets there, how it is ended, exit status seen by the shell)
    ("Ctrl-C at a key wait (bright text on)", at_title_key_wait, ctrl_c, 128 + signal.SIGINT),
    ("Ctrl-C while a name is typed", typing_a_name, ctrl_c, 128 + signal.SIGINT),
    ("Ctrl-\\ at a key wait", at_title_key_wait, lambda s: s.send_keys("C-\\"),
     128 + signal.SIGQUIT),
    ("SIGTERM at the destination prompt", at_destination_prompt, kill_with(signal.SIGTERM),
     128 + signal.SIGTERM),
    ("SIGHUP at the end-of-analysis wait", at_end_of_analysis_with_report_file,
     kill_with(signal.SIGHUP), 128 + signal.SIGHUP),
] + [
    # Every other signal whose default action ends the program (or dumps
    # core) is treated as SIGTERM is.
    (f"{signal.Signals(number).name} at a key wait", at_title_key_wait, kill_with(number),
     128 + number)
    for number in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM,
                   signal.SIGPROF, signal.SIGXCPU, signal.SIGSYS, signal.SIGPWR,
                   signal.SIGRTMIN, signal.SIGRTMAX)
]

AFTER = "AFTER-EXIT"


def test_signals_give_the_terminal_back():
    checks = Checks()
    for what, reach, end, status in SIGNAL_CASES:
        with Session(after_text=AFTER) as s:
            reach(s)
            end(s)
            checks.equal(s.wait_exit(), status, f"{what}: exit status")
            checks.equal(s.terminal_given_back(), None, f"{what}: terminal settings")
            s.wait_text(AFTER)
            checks.true(not any(AFTER in text for _, _, text in s.bold_text()),
                        f"{what}: text after the program is not bright")
            if reach is at_end_of_analysis_with_report_file:
                with open(s.file("report.txt"), "rb") as f:
                    checks.equal(harness.mask_stamp(f.read()), harness.example_report(),
                                 f"{what}: report file complete")
    checks.done()


def test_normal_end_gives_the_terminal_back():
    with Session() as s:
        at_end_of_analysis_with_report_file(s)
        s.press("x")
        s.wait_text(harness.CONTINUE_PROMPT.rstrip())
        s.press("Escape")
        checks = Checks()
        checks.equal(s.wait_exit(), 0, "exit status")
        checks.equal(s.terminal_given_back(), None, "terminal settings")
        checks.equal(s.stderr(), b"", "error stream")
        checks.done()


def test_stop_gives_the_terminal_back():
    # With job control the wrapper shell gets the terminal back at the stop
    # and records the settings the program left while it is stopped.
    with Session(job_control=True, after_text=AFTER) as s:
        at_title_key_wait(s)
        s.send_keys("C-z")
        checks = Checks()
        checks.equal(s.wait_exit(), 128 + signal.SIGTSTP, "status of the stopped program")
        checks.equal(s.terminal_given_back(), None, "terminal settings while stopped")
        s.wait_text(AFTER)
        checks.true(not any(AFTER in text for _, _, text in s.bold_text()),
                    "text after the stop is not bright")
        checks.done(s.screen_dump())


if __name__ == "__main__":
    harness.run_tests([
        test_fatal_paths,
        test_error_lines_follow_the_report_on_the_screen,
        test_signals_give_the_terminal_back,
        test_normal_end_gives_the_terminal_back,
        test_stop_gives_the_terminal_back,
    ])
