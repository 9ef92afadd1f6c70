"""Files named by the user: a job or report file that cannot be opened is
named with the system's reason and asked for again; a report file that is
the job file is refused before anything is emptied; names are used exactly
as typed; end of input at any prompt ends the program with status 0."""

import os
import socket
import threading
import time

from harness import (CONTINUE_PROMPT, Checks, DESTINATION_PROMPT, EXAMPLE_JOB_TEXT, JOB_PROMPT,
                     OPENING, PRESS_ANY_KEY, REPORT_FILE_PROMPT, Skip, WRITTEN_HEADER,
                     complete_report, read, run_plain, run_tests, session, write, written)

NOBODY = 65534


def as_nobody_if_root(workdir):
    """Permissions mean nothing to root: run as nobody then, in a folder
    nobody may use. Returns the preexec function (or None)."""
    if os.geteuid() != 0:
        return None
    os.chmod(workdir, 0o777)

    def drop():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)
    return drop


def run_maybe_as_nobody(keys, workdir, preexec):
    try:
        return run_plain(keys, workdir, preexec_fn=preexec)
    except PermissionError:
        raise Skip("the program cannot be started as an unprivileged user here")


def refused_job_name_is_asked_again(name, reason, prepare=None, as_nobody=False):
    def case(workdir):
        checks = Checks()
        write(os.path.join(workdir, "x.job"), EXAMPLE_JOB_TEXT)
        if prepare:
            prepare(workdir)
        preexec = as_nobody_if_root(workdir) if as_nobody else None
        keys = OPENING + name.encode() + b"\nx.job\nFx.out\n.N"
        result = run_maybe_as_nobody(keys, workdir, preexec)
        checks.equal(result.returncode, 0, "exit status")
        message = ('\n Cannot read "%s": %s' % (name, reason)).encode()
        checks.true(written(JOB_PROMPT) + message + written(JOB_PROMPT) + written(DESTINATION_PROMPT) in result.stdout,
                     "no message %r between two job prompts in %r" % (message, result.stdout))
        checks.equal(read(os.path.join(workdir, "x.out")),
                     complete_report(workdir, EXAMPLE_JOB_TEXT), "report after the retry")
        checks.done()
    return case


def refused_report_name_is_asked_again(name, reason, prepare=None, as_nobody=False):
    def case(workdir):
        checks = Checks()
        write(os.path.join(workdir, "x.job"), EXAMPLE_JOB_TEXT)
        if prepare:
            prepare(workdir)
        preexec = as_nobody_if_root(workdir) if as_nobody else None
        keys = OPENING + b"x.job\nF" + name.encode() + b"\nx.out\n.N"
        result = run_maybe_as_nobody(keys, workdir, preexec)
        checks.equal(result.returncode, 0, "exit status")
        message = ('\n Cannot write "%s": %s' % (name, reason)).encode()
        checks.true(written(REPORT_FILE_PROMPT) + message + written(REPORT_FILE_PROMPT) in result.stdout,
                     "no message %r between two report prompts in %r" % (message, result.stdout))
        checks.equal(result.stdout.count(written(DESTINATION_PROMPT)), 1, "destination prompts")
        checks.equal(read(os.path.join(workdir, "x.out")),
                     complete_report(workdir, EXAMPLE_JOB_TEXT), "report after the retry")
        checks.done()
    return case


def empty_job_name_is_asked_again(workdir):
    checks = Checks()
    write(os.path.join(workdir, "x.job"), EXAMPLE_JOB_TEXT)
    result = run_maybe_as_nobody(OPENING + b"\nx.job\nFx.out\n.N", workdir, None)
    checks.equal(result.returncode, 0, "exit status")
    checks.true(written(JOB_PROMPT) + written(JOB_PROMPT) + written(DESTINATION_PROMPT) in result.stdout,
                 "the job prompt not asked again at once in %r" % result.stdout)
    checks.equal(read(os.path.join(workdir, "x.out")),
                 complete_report(workdir, EXAMPLE_JOB_TEXT), "report after the retry")
    checks.done()


def empty_report_name_goes_back_to_the_destination(workdir):
    checks = Checks()
    write(os.path.join(workdir, "x.job"), EXAMPLE_JOB_TEXT)
    result = run_maybe_as_nobody(OPENING + b"x.job\nF\nS.N", workdir, None)
    checks.equal(result.returncode, 0, "exit status")
    checks.true(written(REPORT_FILE_PROMPT) + written(DESTINATION_PROMPT) in result.stdout,
                 "no destination prompt after the empty name in %r" % result.stdout)
    checks.equal(result.stdout.count(written(DESTINATION_PROMPT)), 2, "destination prompts")
    checks.true(complete_report(workdir, EXAMPLE_JOB_TEXT) in result.stdout, "the report on the screen")
    checks.done()


def make_folder(name):
    return lambda workdir: os.mkdir(os.path.join(workdir, name))


def make_unreadable(name):
    def prepare(workdir):
        path = os.path.join(workdir, name)
        write(path, EXAMPLE_JOB_TEXT)
        os.chmod(path, 0)
    return prepare


def make_read_only(name):
    def prepare(workdir):
        path = os.path.join(workdir, name)
        write(path, b"kept\n")
        os.chmod(path, 0o444)
    return prepare


def make_file(name):
    return lambda workdir: write(os.path.join(workdir, name), b"a plain file\n")


# Spellings of the job file "x.job" (in a folder "sub") given as the report.
def same_file_spelling(workdir):
    return {
        "the same name": ("sub/x.job", None),
        "dot slash": ("./sub/x.job", None),
        "dot dot": ("sub/../sub/x.job", None),
        "doubled slashes": ("sub//x.job", None),
        "absolute path": (os.path.join(workdir, "sub", "x.job"), None),
        "symbolic link": ("link.job", lambda: os.symlink("sub/x.job",
                                                          os.path.join(workdir, "link.job"))),
        "link to a link": ("link2.job", lambda: (
            os.symlink("sub/x.job", os.path.join(workdir, "link1.job")),
            os.symlink("link1.job", os.path.join(workdir, "link2.job")))),
        "hard link": ("hard.job", lambda: os.link(os.path.join(workdir, "sub", "x.job"),
                                                   os.path.join(workdir, "hard.job"))),
    }


def report_onto_job_file_is_refused(spelling):
    def case(workdir):
        checks = Checks()
        os.mkdir(os.path.join(workdir, "sub"))
        job = os.path.join(workdir, "sub", "x.job")
        write(job, EXAMPLE_JOB_TEXT)
        name, prepare = same_file_spelling(workdir)[spelling]
        if prepare:
            prepare()
        before = os.stat(job)
        keys = OPENING + b"sub/x.job\nF" + name.encode() + b"\nx.out\n.N"
        result = run_plain(keys, workdir)
        checks.equal(result.returncode, 0, "exit status")
        checks.equal(read(job), EXAMPLE_JOB_TEXT, "job file bytes after the refusal")
        checks.equal(os.stat(job).st_size, before.st_size, "job file size")
        message = ('\n "%s" is the job file itself; the report would destroy it' %
                   name).encode()
        checks.true(written(REPORT_FILE_PROMPT) + message + written(REPORT_FILE_PROMPT) in result.stdout,
                     "no refusal %r between two report prompts in %r" % (message, result.stdout))
        checks.equal(read(os.path.join(workdir, "x.out")),
                     complete_report(workdir, EXAMPLE_JOB_TEXT), "report after the retry")
        checks.done()
    return case


def names_kept_as_typed(job_name, report_name):
    def case(workdir):
        checks = Checks()
        write(os.path.join(workdir, job_name), EXAMPLE_JOB_TEXT)
        result = run_plain(session(job_name, b"F", report_name), workdir)
        checks.equal(result.returncode, 0, "exit status")
        checks.equal(result.stderr, b"", "error stream")
        checks.equal(sorted(os.listdir(workdir)), sorted([job_name, report_name]),
                     "files in the folder")
        checks.equal(read(os.path.join(workdir, report_name)),
                     complete_report(workdir, EXAMPLE_JOB_TEXT), "report")
        checks.done()
    return case


def input_ends(keys, prompts_expected, prepare=None, path_folder=False):
    """Input ends after keys: the program must end with status 0, having
    written each prompt no more often than the keys call for."""
    def case(workdir):
        checks = Checks()
        write(os.path.join(workdir, "x.job"), EXAMPLE_JOB_TEXT)
        os.mkdir(os.path.join(workdir, "folder"))
        env = None
        if path_folder:
            spooler = os.path.join(workdir, "bin")
            os.mkdir(spooler)
            write(os.path.join(spooler, "lp"), "#!/bin/sh\ncat > /dev/null\n")
            os.chmod(os.path.join(spooler, "lp"), 0o755)
            env = {"PATH": spooler + os.pathsep + os.environ.get("PATH", "")}
        result = run_plain(keys, workdir, env=env)
        checks.equal(result.returncode, 0, "exit status")
        for prompt, count in prompts_expected.items():
            checks.equal(result.stdout.count(prompt), count, "times %r was written" % prompt)
        checks.done()
    return case


def job_file_can_be_read_again_after_refused_report(workdir):
    checks = Checks()
    # The refused report name left the open job file untouched: the same
    # pass goes on reading it from its first line.
    write(os.path.join(workdir, "x.job"), EXAMPLE_JOB_TEXT)
    os.mkdir(os.path.join(workdir, "folder"))
    keys = OPENING + b"x.job\nFfolder\nx.job\n./x.job\nx.out\n.N"
    result = run_plain(keys, workdir)
    checks.equal(result.returncode, 0, "exit status")
    checks.equal(result.stdout.count(written(REPORT_FILE_PROMPT)), 4, "report prompts")
    checks.equal(read(os.path.join(workdir, "x.job")), EXAMPLE_JOB_TEXT, "job file")
    checks.equal(read(os.path.join(workdir, "x.out")),
                 complete_report(workdir, EXAMPLE_JOB_TEXT), "report")
    checks.done()


def nul_in_name(workdir):
    checks = Checks()
    # "x.job\0junk" must not open "x.job".
    write(os.path.join(workdir, "x.job"), EXAMPLE_JOB_TEXT)
    keys = OPENING + b"x.job\0junk\nx.job\nFx.out\0junk\nx.out\n.N"
    result = run_plain(keys, workdir)
    checks.equal(result.returncode, 0, "exit status")
    checks.true(b'\n Cannot read "x.job\\x00junk": a file name cannot contain a NUL character'
                 in result.stdout, "no message for the NUL in the job name: %r" % result.stdout)
    checks.true(b'\n Cannot write "x.out\\x00junk": a file name cannot contain a NUL character'
                 in result.stdout, "no message for the NUL in the report name")
    checks.equal(sorted(os.listdir(workdir)), ["x.job", "x.out"], "files in the folder")
    checks.done()


def make_fifo(name):
    return lambda workdir: os.mkfifo(os.path.join(workdir, name))


def make_socket(name):
    def prepare(workdir):
        listening = socket.socket(socket.AF_UNIX)
        listening.bind(os.path.join(workdir, name))
        listening.close()
    return prepare


def fifo_with_other_end(workdir, name, mode, data=b""):
    """A FIFO with a thread at its other end: a writer of data ("wb") or a
    reader ("rb") whose bytes end up in the returned list."""
    path = os.path.join(workdir, name)
    os.mkfifo(path)
    received = []

    def other_end():
        with open(path, mode) as end:
            if mode == "wb":
                end.write(data)
            else:
                received.append(end.read())
    thread = threading.Thread(target=other_end, daemon=True)
    thread.start()
    return thread, received


def fifo_job_with_a_writer(workdir):
    checks = Checks()
    thread, _ = fifo_with_other_end(workdir, "job.fifo", "wb", EXAMPLE_JOB_TEXT)
    # The writer waits in its open() for the program, and counts as there.
    time.sleep(0.2)
    result = run_plain(OPENING + b"job.fifo\nFx.out\n.N", workdir)
    checks.equal(result.returncode, 0, "exit status")
    checks.equal(read(os.path.join(workdir, "x.out")), complete_report(workdir, EXAMPLE_JOB_TEXT),
                 "report of the job read from the FIFO")
    checks.done()


def fifo_report_with_a_reader(workdir):
    checks = Checks()
    write(os.path.join(workdir, "x.job"), EXAMPLE_JOB_TEXT)
    thread, received = fifo_with_other_end(workdir, "report.fifo", "rb")
    time.sleep(0.2)  # the reader in its open(), or the program would not find it
    result = run_plain(OPENING + b"x.job\nFreport.fifo\n.N", workdir)
    checks.equal(result.returncode, 0, "exit status")
    thread.join(5)
    checks.equal(received, [complete_report(workdir, EXAMPLE_JOB_TEXT)], "report read from the FIFO")
    checks.done()


LONG = "a" * 120 + ".job"
LONGEST = "b" * 251 + ".out"  # 255 bytes, the longest name of one component
BLANKS = "  my job file with blanks .job  "
TOO_LONG = "c" * 300

CASES = [
    ("missing job file", refused_job_name_is_asked_again(
        "missing.job", "No such file or directory")),
    ("job file in a missing folder", refused_job_name_is_asked_again(
        "nowhere/x.job", "No such file or directory")),
    ("empty job file name", empty_job_name_is_asked_again),
    ("job file is a folder", refused_job_name_is_asked_again(
        "folder", "Is a directory", make_folder("folder"))),
    ("job file path through a plain file", refused_job_name_is_asked_again(
        "plain/x.job", "Not a directory", make_file("plain"))),
    ("job file name too long", refused_job_name_is_asked_again(
        TOO_LONG, "File name too long")),
    ("job file without read permission", refused_job_name_is_asked_again(
        "locked.job", "Permission denied", make_unreadable("locked.job"), as_nobody=True)),
    ("report file is a folder", refused_report_name_is_asked_again(
        "folder", "Is a directory", make_folder("folder"))),
    ("report file in a missing folder", refused_report_name_is_asked_again(
        "nowhere/x.out", "No such file or directory")),
    ("empty report file name", empty_report_name_goes_back_to_the_destination),
    ("report file name too long", refused_report_name_is_asked_again(
        TOO_LONG, "File name too long")),
    ("report file read-only", refused_report_name_is_asked_again(
        "kept.out", "Permission denied", make_read_only("kept.out"), as_nobody=True)),
    # Special files: none may make open() wait.
    ("job file is a FIFO without a writer", refused_job_name_is_asked_again(
        "job.fifo", "a FIFO that no process is writing to", make_fifo("job.fifo"))),
    ("report file is a FIFO without a reader", refused_report_name_is_asked_again(
        "report.fifo", "a FIFO that no process is reading", make_fifo("report.fifo"))),
    ("job file is a socket", refused_job_name_is_asked_again(
        "job.socket", "No such device or address", make_socket("job.socket"))),
    ("report file is a socket", refused_report_name_is_asked_again(
        "report.socket", "No such device or address", make_socket("report.socket"))),
    ("job file is a FIFO with a writer", fifo_job_with_a_writer),
    ("report file is a FIFO with a reader", fifo_report_with_a_reader),
] + [
    ("report file is the job file: " + spelling, report_onto_job_file_is_refused(spelling))
    for spelling in ["the same name", "dot slash", "dot dot", "doubled slashes",
                     "absolute path", "symbolic link", "link to a link", "hard link"]
] + [
    ("job file read again after refused report names",
     job_file_can_be_read_again_after_refused_report),
    ("NUL byte in a file name", nul_in_name),
    ("names with blanks kept", names_kept_as_typed(BLANKS, " report with blanks .out ")),
    ("names over 80 characters kept", names_kept_as_typed(LONG, LONGEST)),
] + [
    ("input ends at " + where, input_ends(keys, prompts, path_folder=printer))
    for where, keys, prompts, printer in [
        ("the title screen", b"", {written(JOB_PROMPT): 0}, False),
        ("the instruction screen", b".", {written(JOB_PROMPT): 0}, False),
        ("the job file prompt", OPENING, {written(JOB_PROMPT): 1}, False),
        ("the job file prompt, name not ended", OPENING + b"missing", {written(JOB_PROMPT): 2}, False),
        ("the job file prompt after a refusal", OPENING + b"missing\n", {written(JOB_PROMPT): 2}, False),
        ("the destination prompt", OPENING + b"x.job\n", {written(DESTINATION_PROMPT): 1}, False),
        ("the destination prompt after other keys", OPENING + b"x.job\nXN\r9",
         {written(DESTINATION_PROMPT): 5}, False),
        ("the report file prompt", OPENING + b"x.job\nF", {written(REPORT_FILE_PROMPT): 1}, False),
        ("the report file prompt after a refusal", OPENING + b"x.job\nFfolder\n",
         {written(REPORT_FILE_PROMPT): 2}, False),
        ("the printer screen", OPENING + b"x.job\nP", {PRESS_ANY_KEY.encode(): 3}, True),
        ("the end-of-analysis wait", OPENING + b"x.job\nFx.out\n",
         {PRESS_ANY_KEY.encode(): 3, written(CONTINUE_PROMPT): 0}, False),
        ("the end-of-analysis wait after the screen report", OPENING + b"x.job\nS",
         {PRESS_ANY_KEY.encode(): 3, written(CONTINUE_PROMPT): 0, WRITTEN_HEADER: 1}, False),
        ("the continue prompt", OPENING + b"x.job\nFx.out\n.", {written(CONTINUE_PROMPT): 1}, False),
        ("the second pass", OPENING + b"x.job\nFx.out\n.y" + OPENING,
         {written(CONTINUE_PROMPT): 1, written(JOB_PROMPT): 2}, False),
    ]
]

if __name__ == "__main__":
    run_tests(CASES)
