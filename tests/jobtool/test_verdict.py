"""halvorne-job test: the verdict on the example table as text and JSON, the
program's own figures beside the double-precision ones, the same bootstrap
on any number of threads, groups, the refusals, and the progress bar that
appears only on a terminal.

Environment: HALVORNE_JOB_BIN (the built tool), HALVORNE_SOURCE."""

import hashlib
import json
import os
import pty
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import check, check_equal  # noqa: E402
from tables import grouped_table  # noqa: E402

TOOL = os.path.abspath(os.environ.get(
    "HALVORNE_JOB_BIN", os.path.join(harness.SOURCE, "build", "halvorne-job")))
EXAMPLE = os.path.join(harness.SOURCE, "examples", "skull_and_limb_measurements.csv")
LIMIT = 120


def run_tool(args, cwd=None, stdin=None):
    return subprocess.run([TOOL] + args, cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=LIMIT)


def as_json(args, cwd=None, stdin=None):
    done = run_tool(["test", "--json"] + args, cwd, stdin)
    check_equal(done.returncode, 0, "status of %r (%s)" % (args, done.stderr.decode()))
    return json.loads(done.stdout)


def test_the_example_as_text():
    done = run_tool(["test", "--log", EXAMPLE])
    check_equal(done.returncode, 0, "status")
    text = done.stdout.decode()
    for wanted in [
        "40 rows, 8 variables (natural logarithms)",
        "component 1 (eigenvalue 0.195609431) is nearest b, 4.09 degrees from it",
        "chi-square = 21.3101, 7 degrees of freedom, p = 0.00333736 (double precision)",
        # The program's own figures, as its report prints them.
        "chi-square = 21.310, p = 0.003337280",
        "parametric bootstrap (B = 9999, seed 20270101): p = ",
        "b lies outside the region",
        "Verdict: b is rejected at the 5 % level (bootstrap p = ",
    ]:
        check(wanted in text, "%r not in the verdict:\n%s" % (wanted, text))
    # The region is narrow toward component 8 and widest toward component 2.
    check("          2  0.0039635862      5.01 deg" in text, text)
    check("          8  0.000772554196    2.17 deg" in text, text)
    # tibia grows faster than overall size, the snout slower.
    lines = {line.split()[0]: line for line in text.splitlines() if line.startswith("  ") and len(line.split()) == 7}
    check(lines["tibia"].endswith("+") and lines["snout_length"].endswith("-") and
          lines["femur"].endswith("="), text)
    check_equal(done.stderr, b"", "error stream")


def test_the_example_as_json():
    j = as_json(["--log", EXAMPLE])
    for field, kind in [("method", str), ("statistic", float), ("parameter", int), ("p.value", float),
                        ("estimate", float), ("region", dict), ("coefficients", dict),
                        ("bootstrap", dict), ("program", dict), ("provenance", dict)]:
        check(isinstance(j.get(field), kind), "%s: %r" % (field, j.get(field)))
    check_equal(j["parameter"], 7, "parameter")
    check(abs(j["statistic"] - 21.3101) < 1e-4 and abs(j["estimate"] - 4.09) < 0.005, str(j["statistic"]))
    check_equal(j["program"]["shown_statistic"], "21.310", "program's chi-square")
    check_equal(j["program"]["shown_p.value"], "0.003337280", "program's p")
    check_equal(len(j["region"]["half_angles"]), 7, "half-angles")
    check_equal([t["term"] for t in j["coefficients"]["terms"]][-1], "tibia", "last term")
    check(all(t["conf.low"] < t["estimate"] < t["conf.high"] for t in j["coefficients"]["terms"]), "intervals")
    check_equal(j["bootstrap"]["replicates"], 9999, "replicates")
    # The same count on every machine (this test also runs on 64-bit ARM).
    check_equal(j["bootstrap"]["exceed"], 335, "replicates at least T, seed 20270101")
    check_equal(j["region"]["b_inside"], False, "b outside the region")
    with open(EXAMPLE, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    check_equal(j["provenance"]["input"]["sha256"], digest, "sha256 of the table")
    check_equal(j["provenance"]["seed"], 20270101, "seed")
    check_equal(j["provenance"]["options"]["scale"], "log", "scale")
    check_equal(j["power"], None, "power without --power")


def test_the_same_figures_on_any_number_of_threads():
    first = as_json(["--log", "--threads=1", "--bootstrap=3000", "--seed=7", EXAMPLE])
    for threads in ("2", "5", "16"):
        other = as_json(["--log", "--threads=" + threads, "--bootstrap=3000", "--seed=7", EXAMPLE])
        other["provenance"]["options"]["threads"] = 1
        check(other == first, "--threads=%s changed the figures" % threads)
    another_seed = as_json(["--log", "--bootstrap=3000", "--seed=8", EXAMPLE])
    check(another_seed["bootstrap"]["exceed"] != first["bootstrap"]["exceed"] or
          another_seed["bootstrap"]["seed"] == 8, "seed")


def test_options_bootstrap_power_vector():
    j = as_json(["--log", "--bootstrap=0", "--power", EXAMPLE])
    check_equal(j["bootstrap"], None, "--bootstrap=0")
    check(j["power"]["n.80"] < j["power"]["n.90"] and 0 < j["power"]["power"] < 1, str(j["power"]))
    # A zero element: the elements of e_k instead of ratios.
    j = as_json(["--log", "--bootstrap=0", "--vector=1,1,0,1,1,1,1,1", EXAMPLE])
    check_equal(j["coefficients"]["kind"], "element", "kind with a zero element")
    check_equal(j["coefficients"]["terms"][2]["null.value"], 0.0, "null value of the zero element")
    j = as_json(["--log", "--bootstrap=0", "--level=0.99", EXAMPLE])
    check(abs(j["critical"] - 18.475306906582357) < 1e-9, str(j["critical"]))


def test_groups(workdir):
    path = grouped_table(workdir)
    j = as_json(["--group=sex", "--bootstrap=499", path])
    check_equal([g["label"] for g in j["groups"]], ["M", "F"], "labels in the order of their first rows")
    check_equal([g["n"] for g in j["groups"]], [20, 40], "group sizes")
    check_equal(j["pooled"]["n"], 59, "the pooled matrix's N = N - G + 1")
    check_equal(j["parameter"], 6, "G (p - 1)")
    check(abs(j["statistic"] - sum(g["statistic"] for g in j["groups"])) < 1e-9, "sum of T_g")
    check_equal(j["groups"][0]["variables"], ["a", "b", "c", "d"], "the group column is not a variable")
    check(j["bootstrap"]["replicates"] == 499 and j["pooled"]["bootstrap"] is not None, "bootstraps")
    check_equal(j["groups"][0]["program"]["ending"], "figures", "the program on a group's job")
    text = run_tool(["test", "--group=1", "--bootstrap=0", path]).stdout.decode()
    check('Group "M":' in text and "b the direction in every group" in text, text)


def test_make_a_job_per_group(workdir):
    path = grouped_table(workdir)
    folder = os.path.join(workdir, "jobs")
    done = run_tool(["make", "--group=sex", "-d", folder, path])
    check_equal(done.returncode, 0, "status (%s)" % done.stderr.decode())
    check_equal(sorted(os.listdir(folder)), ["F.job", "M.job", "pooled.job"], "the jobs")
    with open(os.path.join(folder, "M.job")) as f:
        head = f.read().split("\n")
    check_equal(head[0], "groups.csv [M]", "title of a group's job")
    check(head[1].startswith("4 20 "), "p and N of group M: %r" % head[1])
    with open(os.path.join(folder, "pooled.job")) as f:
        check(f.read().split("\n")[1].startswith("4 59 "), "N - G + 1 of the pooled job")
    # The program's figures on a group's job are those test reports for it.
    j = as_json(["--group=sex", "--bootstrap=0", path])
    checked = run_tool(["check", os.path.join(folder, "M.job")]).stdout.decode()
    check(("the program " + j["groups"][0]["program"]["shown_statistic"]) in checked, checked)
    # Again: every file is replaced, and that is said.
    done = run_tool(["make", "--group=sex", "-d", folder, path])
    check_equal(done.stderr.decode().count("(replaced the file that was there)"), 3, "replacements told")


# (what, table, message)
GROUP_NAMES = [
    ("labels that become one name", b"g,x,y\na/b,1,2\na b,2,1\na/b,3,5\na b,4,4\n",
     '--group: group "a b" and group "a/b" would both be written to a_b.job; rename one'),
    ("a label that is the pooled job", b"g,x,y\npooled,1,2\nq,2,1\npooled,3,5\nq,4,4\n",
     '--group: group "pooled" and the pooled matrix would both be written to pooled.job; rename one'),
]


def test_group_names_are_safe_and_never_clash(workdir):
    path = os.path.join(workdir, "t.csv")
    harness.write(path, b"g,x,y\n../up,1,2\n.hidden,2,1\n../up,3,5\n.hidden,4,4\n")
    folder = os.path.join(workdir, "jobs")
    done = run_tool(["make", "--group=g", "-d", folder, path])
    check_equal(done.returncode, 0, "status (%s)" % done.stderr.decode())
    check_equal(sorted(os.listdir(folder)), ["_.._up.job", "_.hidden.job", "pooled.job"], "names")
    check_equal(sorted(os.listdir(workdir)), ["jobs", "t.csv"], "nothing outside the folder")
    for what, table, message in GROUP_NAMES:
        harness.write(path, table)
        done = run_tool(["make", "--group=g", "-d", os.path.join(workdir, "other"), path])
        check(done.returncode == 1 and done.stderr.decode() == "halvorne-job: " + message + "\n",
              "%s: %r" % (what, done.stderr))
        check(not os.path.exists(os.path.join(workdir, "other")), what + ": the folder was made")
    # The data file is never a job: a label naming it is refused, the data intact.
    harness.write(os.path.join(workdir, "d.job"), b"g,x,y\ne,1,2\nd,2,1\ne,3,5\nd,4,4\n")
    done = run_tool(["make", "--group=g", "-d", workdir, os.path.join(workdir, "d.job")])
    check("is the data file itself" in done.stderr.decode() and done.returncode == 1, done.stderr.decode())
    with open(os.path.join(workdir, "d.job"), "rb") as f:
        check(f.read().startswith(b"g,x,y"), "the data file was changed")
    check(not os.path.exists(os.path.join(workdir, "e.job")), "a job was written before the refusal")


REFUSALS = [
    (["test", "--group=sex", "ONE"], 1, "one group"),
    (["test", "--group=weight", "ONE"], 1, "--group: no column named \"weight\""),
    (["test", "--level=1.5", "ONE"], 2, "invalid argument '1.5' for '--level'"),
    (["test", "--bootstrap=many", "ONE"], 2, "invalid argument 'many' for '--bootstrap'"),
    (["test", "--threads=0", "ONE"], 2, "invalid argument '0' for '--threads'"),
    (["test", "--log", "--log10", "ONE"], 2, "'--log' and '--log10' exclude each other"),
    (["test"], 2, "test: missing DATA"),
    (["make", "--group=sex", "ONE"], 2, "'--group' and '--directory' go together"),
    (["make", "--group=sex", "-d", "x", "--lambda=1.0", "ONE"], 1, "--lambda cannot hold for every group"),
    (["test", "SINGULAR"], 1, "S is not positive definite"),
    (["test", "--group=sex", "SMALL"], 1, 'group "M": N must be above p'),
]


def test_refusals(workdir):
    one = os.path.join(workdir, "one.csv")
    harness.write(one, b"sex,x,y\nF,1,2\nF,2,1\nF,3,5\nF,4,4\n")
    singular = os.path.join(workdir, "singular.csv")
    harness.write(singular, b"x,y,z\n2,1,3\n1,2,3\n5,3,8\n4,4,8\n3,0,3\n")
    small = os.path.join(workdir, "small.csv")
    harness.write(small, b"sex,x,y\nF,1,2\nM,2,1\nF,3,5\nM,4,4\nF,5,5\n")
    files = {"ONE": one, "SINGULAR": singular, "SMALL": small}
    failures = []
    for args, status, wanted in REFUSALS:
        args = [files.get(a, a) for a in args]
        done = run_tool(args)
        message = done.stderr.decode()
        if done.returncode != status or wanted not in message or done.stdout:
            failures.append("%r: status %d, %r" % (args, done.returncode, message))
    check(not failures, "\n".join(failures))


def test_standard_input():
    with open(EXAMPLE, "rb") as f:
        data = f.read()
    j = as_json(["--log", "--bootstrap=99", "-"], stdin=data)
    check_equal(j["provenance"]["input"]["name"], "standard input", "name")
    check_equal(j["provenance"]["input"]["sha256"], hashlib.sha256(data).hexdigest(), "sha256")


def stderr_on_a_terminal(args):
    """Runs the tool with its error stream on a pseudo-terminal; returns
    what the terminal showed and the standard output."""
    master, slave = pty.openpty()
    process = subprocess.Popen([TOOL] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=slave)
    os.close(slave)
    shown = harness.read_terminal(master, process, LIMIT)
    out = process.stdout.read()
    process.wait(timeout=LIMIT)
    os.close(master)
    return shown, out


def test_progress_bar_only_on_a_terminal_and_for_long_work():
    # Long work: one thread and replicates enough for well over a second,
    # the number found from a short run (so that a sanitized or emulated
    # build is not kept for minutes), doubled until it is so.
    started = time.monotonic()
    run_tool(["test", "--log", "--threads=1", "--bootstrap=2000", EXAMPLE])
    replicates = max(2000, int(2000 * 2.5 / max(time.monotonic() - started, 1e-3)))
    for _ in range(4):
        started = time.monotonic()
        args = ["test", "--log", "--threads=1", "--bootstrap=%d" % replicates, EXAMPLE]
        shown, out = stderr_on_a_terminal(args)
        if time.monotonic() - started > 2.0:
            break
        replicates *= 2
    else:
        raise harness.Skip("the bootstrap is too fast here to take a second")
    check(b"halvorne-job: bootstrap [" in shown, "no bar on the terminal: %r" % shown[-200:])
    check(shown.endswith(b"\r"), "the bar is not cleared at the end: %r" % shown[-80:])
    check(b"bootstrap [" not in out and b"Verdict:" in out, "the bar in the output")
    # Not a terminal: nothing on the error stream.
    done = run_tool(args)
    check_equal(done.stderr, b"", "error stream that is not a terminal")
    # Short work: no bar even on a terminal.
    shown, out = stderr_on_a_terminal(["test", "--log", "--bootstrap=999", EXAMPLE])
    check_equal(shown, b"", "the terminal after a short bootstrap")


if __name__ == "__main__":
    harness.run_tests([
        test_the_example_as_text,
        test_the_example_as_json,
        test_the_same_figures_on_any_number_of_threads,
        test_options_bootstrap_power_vector,
        test_groups,
        test_make_a_job_per_group,
        test_group_names_are_safe_and_never_clash,
        test_refusals,
        test_standard_input,
        test_progress_bar_only_on_a_terminal_and_for_long_work,
    ])
