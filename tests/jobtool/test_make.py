"""halvorne-job make on small tables: what it refuses (one table, each row a
table, the options and the message expected word for word), what it detects,
the job it writes, and the files it will not write over.

Environment: HALVORNE_JOB_BIN (the built tool), HALVORNE_SOURCE."""

import math
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import check, check_equal  # noqa: E402

TOOL = os.path.abspath(os.environ.get(
    "HALVORNE_JOB_BIN", os.path.join(harness.SOURCE, "build", "halvorne-job")))
LIMIT = 60


def run_tool(args, cwd, stdin=None):
    return subprocess.run([TOOL] + args, cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=LIMIT)


# (what, file name, its bytes, extra options, the message after "halvorne-job: ")
REFUSALS = [
    ("a decimal comma", "t.csv", b"a;b\n1,5;2\n2;3\n", [],
     't.csv: row 2, column 1 (a): "1,5" is written with a decimal comma; '
     'numbers must have a decimal point (1.5)'),
    ("a decimal comma in blank-separated text", "t.txt", b"1 2\n3,25 4\n", ["--no-header"],
     't.txt: row 2, column 1: "3,25" is written with a decimal comma; '
     'numbers must have a decimal point (3.25)'),
    ("a missing value", "t.csv", b"x,y\n1,2\n3,NA\n5,7\n", ["--no-labels"],
     't.csv: row 3, column 2 (y): a missing value ("NA"); '
     '--drop-incomplete leaves rows with one out'),
    ("an empty field", "t.csv", b"x,y\n1,2\n,4\n5,7\n", [],
     't.csv: row 3, column 1 (x): a missing value (empty); '
     '--drop-incomplete leaves rows with one out'),
    ("a non-number", "t.csv", b"x,y\n1,2\n3,abc\n5,7\n", ["--no-labels"],
     't.csv: row 3, column 2 (y): not a number: "abc"'),
    ("a non-number with --drop-incomplete", "t.csv", b"x,y\n1,2\nNA,abc\n5,7\n",
     ["--drop-incomplete"], 't.csv: row 3, column 2 (y): not a number: "abc"'),
    ("nan is missing, inf is not a number", "t.csv", b"x,y\n1,2\n3,inf\n5,7\n", ["--no-labels"],
     't.csv: row 3, column 2 (y): not a number: "inf"'),
    ("a value beyond double precision", "t.csv", b"x,y\n1,2\n3,1e999\n5,7\n", ["--no-labels"],
     't.csv: row 3, column 2 (y): "1e999" is outside the range of double precision'),
    ("a value of 0 with --log", "t.csv", b"x,y\n1,2\n3,0\n5,7\n", ["--log", "--no-labels"],
     't.csv: row 3, column 2 (y): 0 has no logarithm (--log takes values above 0)'),
    ("a negative value with --log10", "t.csv", b"x,y\n1,2\n3,4\n-5,7\n", ["--log10"],
     't.csv: row 4, column 1 (x): -5 has no logarithm (--log10 takes values above 0)'),
    ("a ragged row", "t.csv", b"x,y\n1,2\n3,4,5\n5,7\n", ["--no-labels"],
     't.csv: row 3: 3 fields, where row 2 has 2'),
    ("a header with another count", "t.csv", b"x,y,z,w\n1,2\n3,4\n", [],
     't.csv: row 2: 2 fields, where the header row has 4 names'),
    ("an empty file", "t.csv", b"", [], "t.csv: no rows of data"),
    ("only blank lines", "t.txt", b"\n  \n\n", [], "t.txt: no rows of data"),
    ("a header only", "t.csv", b"x,y\n", [], "t.csv: a header row and no rows of data"),
    ("a single row", "t.csv", b"x,y\n1,2\n", [],
     "t.csv: only one row of data; a sample covariance needs at least 2"),
    ("every row incomplete", "t.csv", b"x,y\n1,\n,2\n", ["--drop-incomplete"],
     "t.csv: no complete row of data"),
    ("one variable", "t.csv", b"name,x\na,1\nb,2\nc,4\n", [],
     "t.csv: only one variable (x); the test needs at least 2"),
    ("an unclosed quote", "t.csv", b'x,y\n1,2\n"3,4\n', [],
     "t.csv: row 3: a malformed quoted field (a quote inside a quoted field must be "
     "doubled, and a quoted field must be closed)"),
    ("a row number after a quoted line end", "t.csv",
     b'name,x,y\n"two\nlines",1,2\nb,3,x\n', [], 't.csv: row 4, column 3 (y): not a number: "x"'),
    ("an unknown column", "t.csv", b"x,y\n1,2\n3,4\n", ["--columns", "x,z"],
     '--columns: no column named "z"'),
    ("a column beyond the table", "t.csv", b"x,y\n1,2\n3,4\n", ["--columns", "1-3"],
     "--columns: 1-3 is outside the columns of the table (1 to 2)"),
    ("a vector of the wrong length", "t.csv", b"x,y\n1,2\n3,5\n", ["--no-labels", "--vector", "1,2,3"],
     "--vector: 3 elements, where the table has 2 variables"),
    ("a vector without direction", "t.csv", b"x,y\n1,2\n3,5\n", ["--no-labels", "--vector", "0,0"],
     "--vector: the vector has no direction (its length is 0)"),
    ("more individuals than the program takes", "t.txt",
     b"".join(b"%d %d\n" % (k, (k * 7) % 11) for k in range(32768)), [],
     "N = 32768 rows used; the program takes at most 32767 individuals: no job written"),
    ("a covariance beyond single precision", "t.txt", b"1e30 1\n-1e30 2\n3e30 4\n", [],
     "lambda 4e+60 is outside the single-precision range of the program; rescale the data"),
    # A field is capped as the job reader caps a token, before it fills the
    # memory: one quoted field that never ends, 16 MB long.
    ("an endless quoted field", "t.csv", b'x,y\n1,2\n3,4\n"' + b"7" * (1 << 24), ["--no-labels"],
     "t.csv: row 4, column 1: a field longer than 4096 bytes, the longest the program reads "
     "as a number"),
    ("a long label, quoted", "t.csv", b'name,x,y\n"' + b"a" * 4097 + b'",1,2\nb,3,1\n', [],
     "t.csv: row 2, column 1: a field longer than 4096 bytes, the longest the program reads "
     "as a number"),
    ("a long field in blank-separated text", "t.txt", b"1 2\n3 " + b"4" * 5000 + b"\n5 1\n",
     ["--no-header"],
     "t.txt: row 2, column 2: a field longer than 4096 bytes, the longest the program reads "
     "as a number"),
    # lambda as the program will store it: never 0, subnormal or infinite.
    ("lambda given that rounds to 0", "t.txt", b"0 0\n1 2\n2 1\n", ["--lambda=1e-50"],
     "lambda 1e-50 (as given) is below the single-precision range of the program (its float is "
     "0); rescale the data"),
    ("lambda given that rounds to a subnormal", "t.txt", b"0 0\n1 2\n2 1\n", ["--lambda=1e-40"],
     "lambda 1e-40 (as given) is below the single-precision range of the program (its float is "
     "subnormal); rescale the data"),
    ("lambda given beyond single precision", "t.txt", b"0 0\n1 2\n2 1\n", ["--lambda=1e39"],
     "lambda 1e+39 is outside the single-precision range of the program; rescale the data"),
    ("an eigenvalue that rounds to 0", "t.txt", b"0 0\n1e-25 2e-25\n2e-25 1e-25\n", [],
     "lambda 1.5e-50 is below the single-precision range of the program (its float is 0); "
     "rescale the data"),
    ("a constant table", "t.txt", b"1 1\n1 1\n1 1\n", [],
     "t.txt: every variable is constant (S = 0): there is no covariance to test"),
    # A first row or column that could be names as well as data.
    ("a header of whole numbers in order", "t.csv", b"specimen,1,2\nA,1.5,2.5\nB,2.5,1.5\n", [],
     "t.csv: row 1 could name the columns (its numbers are whole, distinct and in order) or "
     "hold data; --header or --no-header tells which"),
    ("a first row of whole numbers in order", "t.txt", b"1 2 3\n2.5 1 3\n1 2.5 2\n", [],
     "t.txt: row 1 could name the columns (its numbers are whole, distinct and in order) or "
     "hold data; --header or --no-header tells which"),
    ("specimen numbers under a name", "t.csv", b"id,x,y\n7,1.5,2.5\n8,2.5,1.5\n10,3.5,1\n", [],
     "t.csv: column 1 (id) could hold labels (whole numbers, distinct and in order, under a "
     "name) or a variable; --labels or --no-labels tells which, or --columns chooses the "
     "columns"),
    ("a name in the file and a header shown as text", "t\x1b]0;x\x07.csv",
     b"\x1b[31mid,x,y\n7,1.5,2.5\n8,2.5,1.5\n", [],
     "t\\x1B]0;x\\x07.csv: column 1 (\\x1B[31mid) could hold labels (whole numbers, distinct "
     "and in order, under a name) or a variable; --labels or --no-labels tells which, or "
     "--columns chooses the columns"),
]


def test_refusals(workdir):
    failures = []
    for what, name, data, options, message in REFUSALS:
        harness.write(os.path.join(workdir, name), data)
        output = os.path.join(workdir, "out.job")
        done = run_tool(["make", "-o", output] + options + [name], workdir)
        last = done.stderr.decode().rstrip("\n").split("\n")[-1]
        if done.returncode != 1 or last != "halvorne-job: " + message:
            failures.append("%s: status %d, last line %r" % (what, done.returncode, last))
        if os.path.exists(output):
            failures.append("%s: an output file was created" % what)
    check(not failures, "\n".join(failures))


# (what, file name, bytes, options, the layout line expected, the job's S lines)
LAYOUTS = [
    ("blank-separated, no header", "t.txt", b"0 0\n1 2\n2 1\n3 4\n4 3\n", [],
     "t.txt: 5 rows used, 2 variables (blank-separated, no header row)", ["2.5", "2 2.5"]),
    ("tab-separated with a header and labels", "t.tsv",
     b"id\tx\ty\na\t0\t0\nb\t1\t2\nc\t2\t1\nd\t3\t4\ne\t4\t3\n", [],
     "t.tsv: 5 rows used, 2 variables (tab-separated, a header row, "
     "the first column taken for labels and skipped)", ["2.5", "2 2.5"]),
    ("semicolons, CR LF and a byte-order mark", "t.csv",
     b"\xef\xbb\xbfx;y\r\n0;0\r\n1;2\r\n\r\n2;1\r\n3;4\r\n4;3\r\n", ["--no-labels"],
     "t.csv: 5 rows used, 2 variables (semicolon-separated, a header row)", ["2.5", "2 2.5"]),
    ("a header with no name over the labels", "t.csv",
     b'"","x","y"\n"1",0,0\n"2",1,2\n"3",2,1\n"4",4,3\n"5",3,4\n', [],
     "t.csv: 5 rows used, 2 variables (comma-separated, a header row, "
     "the first column taken for labels and skipped)", ["2.5", "2 2.5"]),
    ("a header one name short, over labels", "t.txt",
     b"x y\n1 0 0\n2 1 2\n3 2 1\n4 3 4\n5 4 3\n", [],
     "t.txt: 5 rows used, 2 variables (blank-separated, a header row, "
     "the first column taken for labels and skipped)", ["2.5", "2 2.5"]),
    ("columns chosen by name and number", "t.csv",
     b"a,x,junk,y\n9,0,u,0\n9,1,v,2\n9,2,w,1\n9,3,x,4\n9,4,y,3\n", ["--columns", "y,2"],
     "t.csv: 5 rows used, 2 variables (comma-separated, a header row)", ["2.5", "2 2.5"]),
    ("a first row of data read as one", "t.csv", b"0,0\n1,2\n2,1\n3,4\n4,3\n", ["--no-header"],
     "t.csv: 5 rows used, 2 variables (comma-separated, no header row)", ["2.5", "2 2.5"]),
    ("incomplete rows left out", "t.csv",
     b"x,y\n0,0\n1,2\n7,NaN\n2,1\n.,1\n3,4\n4,3\n", ["--drop-incomplete"],
     "t.csv: 5 rows used, 2 variables (comma-separated, a header row)", ["2.5", "2 2.5"]),
]


def test_layouts(workdir):
    failures = []
    for what, name, data, options, layout, s_lines in LAYOUTS:
        harness.write(os.path.join(workdir, name), data)
        done = run_tool(["make"] + options + [name], workdir)
        told = done.stderr.decode().split("\n")
        lines = done.stdout.decode().split("\n")
        if done.returncode != 0 or "halvorne-job: " + layout not in told:
            failures.append("%s: status %d, told %r" % (what, done.returncode, told[:2]))
        elif lines[1].split()[:2] != ["2", "5"] or lines[3:5] != s_lines:
            failures.append("%s: job %r" % (what, lines))
    check(not failures, "\n".join(failures))


def example_lines():
    with open(os.path.join(harness.SOURCE, "examples", "skull_and_limb_measurements.csv"),
              "rb") as f:
        return f.read().split(b"\n")[:-1]


def numeric_ids(lines):
    return [lines[0]] + [line.replace(b"MZ ", b"") for line in lines[1:]]


def numeric_header(lines):
    return [b"specimen," + b",".join(b"%d" % k for k in range(1, 9))] + lines[1:]


def tab_separated(lines):
    return [line.replace(b",", b"\t") for line in lines]


# Ordinary exports of the example table (chi-square 21.310 with its 8
# variables under --log): (what, the lines, line end, options, the chi-square
# of the job, or the message of the refusal)
EXPORTS = [
    ("the example as it is", lambda lines: lines, b"\n", [], "21.310"),
    ("tab-separated, labels with a blank", tab_separated, b"\n", [], "21.310"),
    ("tab-separated, CR line ends", tab_separated, b"\r", [], "21.310"),
    ("comma-separated, CR line ends", lambda lines: lines, b"\r", [], "21.310"),
    ("specimen numbers", numeric_ids, b"\n", [],
     "t.csv: column 1 (specimen) could hold labels (whole numbers, distinct and in order, under a "
     "name) or a variable; --labels or --no-labels tells which, or --columns chooses the columns"),
    ("specimen numbers, --labels", numeric_ids, b"\n", ["--labels"], "21.310"),
    ("specimen numbers, --columns", numeric_ids, b"\n", ["--columns", "2-9"], "21.310"),
    ("a header of numbers", numeric_header, b"\n", [],
     "t.csv: row 1 could name the columns (its numbers are whole, distinct and in order) or "
     "hold data; --header or --no-header tells which"),
    ("a header of numbers, --header", numeric_header, b"\n", ["--header"], "21.310"),
]


def test_exports_of_the_example(workdir):
    failures = []
    for what, layout, line_end, options, expected in EXPORTS:
        harness.write(os.path.join(workdir, "t.csv"), line_end.join(layout(example_lines())) + line_end)
        made = run_tool(["make", "--log", "-o", "t.job"] + options + ["t.csv"], workdir)
        if not expected[0].isdigit():
            last = made.stderr.decode().rstrip("\n").split("\n")[-1]
            if made.returncode != 1 or last != "halvorne-job: " + expected:
                failures.append("%s: status %d, last line %r" % (what, made.returncode, last))
            continue
        if made.returncode != 0:
            failures.append("%s: status %d, %r" % (what, made.returncode, made.stderr.decode()))
            continue
        report = subprocess.run([harness.BIN, "t.job"], cwd=workdir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=LIMIT).stdout.decode()
        statistic = [line for line in report.split("\n") if "Chi-square value" in line]
        if not statistic or " Chi-square value =  %s," % expected not in statistic[0]:
            failures.append("%s: %r" % (what, statistic))
    check(not failures, "\n".join(failures))


def test_names_from_the_file_shown_as_text(workdir):
    name = "e\x1b[1m.csv"
    harness.write(os.path.join(workdir, name), b"a\x1b[31mRED,b\n1.5,2\n2.5,1\n3,4.5\n")
    done = run_tool(["make", name], workdir)
    told = done.stderr.decode().split("\n")
    check_equal(done.returncode, 0, "status")
    check("\x1b" not in done.stderr.decode(), "a control byte told raw: %r" % told)
    check_equal(told[0], "halvorne-job: e\\x1B[1m.csv: 3 rows used, 2 variables "
                "(comma-separated, a header row)", "first line")
    check_equal(told[1], "halvorne-job: variables: a\\x1B[31mRED, b", "variables line")


def test_n_not_above_p_told_before_the_eigenvalues(workdir):
    harness.write(os.path.join(workdir, "t.txt"), b"1.5 2 3\n2 3 5\n4 4 4\n")
    done = run_tool(["make", "t.txt"], workdir)
    told = done.stderr.decode().split("\n")
    check_equal(told[2], "halvorne-job: warning: N = 3 is not above p = 3: S is singular and "
                "the test cannot be trusted", "third line told")
    check_equal(told[3], "halvorne-job: eigenvalues of S, with their share of the total "
                "variance:", "fourth line told")


DOUBLE_LINE = re.compile(r"halvorne-job: in double precision from the data \(S, b and lambda "
                         r"unrounded\): chi-square = (\S+), p = (\S+), 1 degree of freedom$")


def test_double_precision_figures(workdir):
    # Two nearly collinear variables (condition number about 1e8), b = (1, 1)
    # and lambda the larger eigenvalue: the figures computed here from the
    # same rows, in double precision, with S's inverse written out.
    rows = [(1.0, 1.0001), (2.0, 1.9998), (3.0, 3.0002), (4.0, 4.0), (5.0, 4.9999)]
    n = len(rows)
    mean = [sum(r[k] for r in rows) / n for k in range(2)]
    s = [[sum((r[i] - mean[i]) * (r[j] - mean[j]) for r in rows) / (n - 1) for j in range(2)]
         for i in range(2)]
    lam = (s[0][0] + s[1][1]) / 2 + math.sqrt(((s[0][0] - s[1][1]) / 2) ** 2 + s[0][1] ** 2)
    b = [1 / math.sqrt(2), 1 / math.sqrt(2)]
    det = s[0][0] * s[1][1] - s[0][1] ** 2
    inverse_b = [(s[1][1] * b[0] - s[0][1] * b[1]) / det, (s[0][0] * b[1] - s[0][1] * b[0]) / det]
    q1 = b[0] * inverse_b[0] + b[1] * inverse_b[1]
    q2 = sum(b[i] * s[i][j] * b[j] for i in range(2) for j in range(2))
    chi_square = (n - 1) * (lam * q1 + q2 / lam - 2)
    p = math.erfc(math.sqrt(chi_square / 2))
    harness.write(os.path.join(workdir, "t.txt"),
                  "".join("%r %r\n" % r for r in rows).encode())
    done = run_tool(["make", "--lambda", repr(lam), "t.txt"], workdir)
    check_equal(done.returncode, 0, "status")
    told = [DOUBLE_LINE.match(line) for line in done.stderr.decode().split("\n")]
    told = [m for m in told if m]
    check(len(told) == 1, "no double-precision line in\n" + done.stderr.decode())
    check(abs(float(told[0].group(1)) / chi_square - 1) < 1e-5,
          "chi-square %s, computed %r" % (told[0].group(1), chi_square))
    check(abs(float(told[0].group(2)) / p - 1) < 1e-5, "p %s, computed %r" % (told[0].group(2), p))


def test_dropped_rows_are_counted(workdir):
    harness.write(os.path.join(workdir, "t.csv"), b"x,y\n0,0\n1,2\n7,NaN\n2,1\n.,1\n3,4\n4,3\n")
    done = run_tool(["make", "--drop-incomplete", "t.csv"], workdir)
    check_equal(done.stderr.decode().split("\n")[0],
                "halvorne-job: t.csv: 2 rows with a missing value left out (rows 4, 6)",
                "first line told")


def test_job_by_hand(workdir):
    # x = 0 1 2 3 4, y = 0 2 1 4 3: S = [2.5 2; 2 2.5], eigenvalues 4.5 and
    # 0.5; b = (2, 1) divided by sqrt 5, 18.43 degrees from (1, 1)/sqrt 2.
    harness.write(os.path.join(workdir, "xy.txt"), b"0 0\n1 2\n2 1\n3 4\n4 3\n")
    done = run_tool(["make", "--vector", "2,1", "--title", "By hand", "xy.txt"], workdir)
    check_equal(done.returncode, 0, "status")
    check_equal(done.stdout, b"By hand\n2 5 4.5\n0.89442718 0.44721359\n2.5\n2 2.5\n", "job")
    told = done.stderr.decode()
    for line in ["halvorne-job: eigenvalues of S, with their share of the total variance:",
                 "halvorne-job:       1  4.5               90.00 %  <- nearest to b: its "
                 "eigenvector is 18.43 degrees from b",
                 "halvorne-job:       2  0.5               10.00 %",
                 "halvorne-job: b: the vector given, of length 2.23606798, divided by its length",
                 "halvorne-job: lambda = 4.5: eigenvalue 1 of 2 (the largest), whose eigenvector "
                 "is 18.43 degrees from b",
                 "halvorne-job: condition number of S: 9"]:
        check(line in told.split("\n"), "missing %r in\n%s" % (line, told))


def test_vector_from_a_file(workdir):
    harness.write(os.path.join(workdir, "xy.txt"), b"0 0\n1 2\n2 1\n3 4\n4 3\n")
    harness.write(os.path.join(workdir, "b.txt"), b"2\n1\n")
    done = run_tool(["make", "--vector", "b.txt", "xy.txt"], workdir)
    check_equal(done.stdout.split(b"\n")[2], b"0.89442718 0.44721359", "b")
    check('halvorne-job: b: the vector in "b.txt", of length 2.23606798, divided by its length'
          in done.stderr.decode().split("\n"), "told:\n" + done.stderr.decode())
    harness.write(os.path.join(workdir, "b.txt"), b"2\nx\n")
    done = run_tool(["make", "--vector", "b.txt", "xy.txt"], workdir)
    check_equal(done.stderr.decode().split("\n")[-2],
                'halvorne-job: --vector "b.txt": element 2 is not a number: "x"', "refusal")


def test_warnings(workdir):
    # Three rows of three variables: N is not above p, S is singular.
    harness.write(os.path.join(workdir, "t.txt"), b"1 2 3\n2 3 5\n4 4 4\n")
    done = run_tool(["make", "--no-header", "t.txt"], workdir)
    told = done.stderr.decode().split("\n")
    check_equal(done.returncode, 0, "status")
    check("halvorne-job: warning: N = 3 is not above p = 3: S is singular and the test "
          "cannot be trusted" in told, "N warning in %r" % told)
    check(any(line.startswith("halvorne-job: warning: S is not positive definite")
              for line in told), "definiteness warning in %r" % told)


def test_lambda_and_title_given(workdir):
    harness.write(os.path.join(workdir, "t.txt"), b"0 0\n1 2\n2 1\n3 4\n4 3\n")
    long_title = "A" * 79 + "\u00e9" + "B"
    done = run_tool(["make", "--lambda", "4.4", "--title", long_title, "t.txt"], workdir)
    lines = done.stdout.decode().split("\n")
    check_equal(lines[0], "A" * 79, "title cut before a character that would not fit")
    check_equal(lines[1], "2 5 4.4000001", "lambda as given, as its nearest float")
    check("halvorne-job: warning: lambda as given is not the eigenvalue of S nearest to b's "
          "direction" in done.stderr.decode().split("\n"), "lambda warning")


def test_output_never_over_the_data(workdir):
    # The rows out of order, so that x is not taken for specimen numbers.
    data = b"x,y\n1,2\n0,0\n2,1\n3,4\n4,3\n"
    path = os.path.join(workdir, "t.csv")
    harness.write(path, data)
    os.link(path, os.path.join(workdir, "hard link"))
    for name in ["t.csv", "./t.csv", "hard link", os.path.join(workdir, "t.csv")]:
        done = run_tool(["make", "-o", name, "t.csv"], workdir)
        check_equal(done.returncode, 1, "status for %r" % name)
        check_equal(done.stderr.decode().split("\n")[-2],
                    'halvorne-job: "%s" is the data file itself; the job would destroy it' % name,
                    "message for %r" % name)
        check_equal(harness.read(path), data, "data after %r" % name)
    with open(path, "ab") as appended:
        done = subprocess.run([TOOL, "make", "t.csv"], cwd=workdir, stdout=appended,
                              stderr=subprocess.PIPE, timeout=LIMIT)
    check_equal(done.returncode, 1, "status with standard output appending to the data")
    check_equal(harness.read(path), data, "data after appending")
    harness.write(os.path.join(workdir, "old.job"), b"x" * 1000)
    done = run_tool(["make", "-o", "old.job", "t.csv"], workdir)
    check_equal(done.returncode, 0, "status")
    check_equal(harness.read(os.path.join(workdir, "old.job"))[:6], b"t.csv\n", "job emptied first")
    check_equal(len(harness.read(os.path.join(workdir, "old.job"))), 48, "job length")


def test_standard_input(workdir):
    done = run_tool(["make", "-"], workdir, stdin=b"0 0\n1 2\n2 1\n3 4\n4 3\n")
    check_equal(done.returncode, 0, "status")
    check_equal(done.stdout.split(b"\n")[0], b"standard input", "title")


# Every file the tool opens, named by a FIFO that no process has open at
# its other end: refused at once, as the program refuses one, never waited
# on. (arguments, status, last line of the error stream)
FIFO_REFUSALS = [
    (["make", "-o", "fifo", "t.csv"], 1,
     'halvorne-job: cannot write "fifo": a FIFO that no process is reading'),
    (["make", "fifo"], 1, "halvorne-job: fifo: a FIFO that no process is writing to"),
    (["make", "--vector=fifo", "t.csv"], 1,
     'halvorne-job: --vector: cannot read "fifo": a FIFO that no process is writing to'),
    (["check", "fifo"], 2, "halvorne-job: fifo: a FIFO that no process is writing to"),
    (["test", "--bootstrap=0", "fifo"], 1,
     "halvorne-job: fifo: a FIFO that no process is writing to"),
    (["report", "--bootstrap=0", "-o", "fifo", "t.csv"], 1,
     'halvorne-job: cannot write "fifo": a FIFO that no process is reading'),
]


def test_fifos_refused_at_once(workdir):
    harness.write(os.path.join(workdir, "t.csv"), b"x,y\n1,2\n0,0\n2,1\n3,4\n4,3\n")
    os.mkfifo(os.path.join(workdir, "fifo"))
    failures = []
    for args, status, last in FIFO_REFUSALS:
        try:
            done = subprocess.run([TOOL] + args, cwd=workdir, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        except subprocess.TimeoutExpired:
            failures.append("%r: still waiting after 10 s" % args)
            continue
        shown = done.stderr.decode().rstrip("\n").split("\n")[-1]
        if done.returncode != status or shown != last:
            failures.append("%r: status %d, last line %r" % (args, done.returncode, shown))
    check(not failures, "\n".join(failures))


def test_file_names_shown_whole(workdir):
    # As the program shows them: every byte, escaped, however long.
    harness.write(os.path.join(workdir, "t.csv"), b"x,y\n1,2\n0,0\n2,1\n3,4\n4,3\n")
    name = "absent/" + "n" * 250 + "\x01.job"
    done = run_tool(["make", "-o", name, "t.csv"], workdir)
    check_equal(done.returncode, 1, "status")
    check_equal(done.stderr.decode().rstrip("\n").split("\n")[-1],
                'halvorne-job: cannot write "absent/%s\\x01.job": No such file or directory'
                % ("n" * 250), "message")


def test_data_named_alike_by_every_command(workdir):
    # A control byte of the data file's name escaped in every command's
    # messages, as make alone did.
    harness.write(os.path.join(workdir, "t\x01.csv"), b"g,x,y\na,1,2\nb,1,5;2\n")
    failures = []
    for args in (["make"], ["make", "--group=g", "-d", "."], ["test", "--bootstrap=0"],
                 ["report", "--bootstrap=0", "-o", "page.html"]):
        done = run_tool(args + ["t\x01.csv"], workdir)
        last = done.stderr.decode().rstrip("\n").split("\n")[-1]
        if not last.startswith("halvorne-job: t\\x01.csv: row 3"):
            failures.append("%r: %r" % (args, last))
    check(not failures, "\n".join(failures))


# (arguments, status, first line of the error stream, or of standard output)
COMMAND_LINES = [
    ([], 2, "halvorne-job: missing command (make, check, test or report)"),
    (["frob"], 2, "halvorne-job: unknown command 'frob' (make, check, test or report)"),
    (["make", "--frob", "t.csv"], 2, "halvorne-job: unrecognized option '--frob'"),
    (["make", "-x", "t.csv"], 2, "halvorne-job: invalid option -- 'x'"),
    (["make", "t.csv", "--sep"], 2, "halvorne-job: option '--sep' requires an argument"),
    # Abbreviations as the program's command line takes them: one that fits
    # two options is ambiguous, the full name is shown in the others.
    (["make", "--lo", "t.csv"], 2, "halvorne-job: option '--lo' is ambiguous"),
    (["make", "--l", "t.csv"], 2, "halvorne-job: option '--l' is ambiguous"),
    (["make", "t.csv", "--se"], 2, "halvorne-job: option '--sep' requires an argument"),
    (["make", "--log=2", "t.csv"], 2, "halvorne-job: option '--log' doesn't allow an argument"),
    (["make", "--no-l=2", "t.csv"], 2,
     "halvorne-job: option '--no-labels' doesn't allow an argument"),
    (["check", "--qu=1", "t.csv"], 2, "halvorne-job: option '--quiet' doesn't allow an argument"),
    (["check", "-qx", "t.csv"], 2, "halvorne-job: invalid option -- 'x'"),
    (["test", "t.csv", "--see"], 2, "halvorne-job: option '--seed' requires an argument"),
    (["make", "--sep=pipe", "t.csv"], 2,
     "halvorne-job: invalid argument 'pipe' for '--sep' (comma, semicolon, tab or blank)"),
    (["make", "--lambda=0", "t.csv"], 2,
     "halvorne-job: invalid argument '0' for '--lambda' (a number above 0, with a decimal point)"),
    (["make", "--log", "--log10", "t.csv"], 2, "halvorne-job: '--log' and '--log10' exclude each other"),
    (["make"], 2, "halvorne-job: make: missing DATA (a table of measurements, or - for standard input)"),
    (["check"], 2, "halvorne-job: check: missing JOB (one or more job files)"),
    (["make", "absent.csv"], 1, "halvorne-job: absent.csv: No such file or directory"),
    (["--version"], 0, "halvorne-job (Halvorne) 1.06"),
    (["--help"], 0, "Usage: halvorne-job make [OPTION]... DATA"),
    (["check", "--help"], 0, "Usage: halvorne-job make [OPTION]... DATA"),
]


def test_command_lines(workdir):
    harness.write(os.path.join(workdir, "t.csv"), b"x,y\n0,0\n1,2\n2,1\n")
    failures = []
    for args, status, first in COMMAND_LINES:
        done = run_tool(args, workdir)
        stream = done.stdout if status == 0 else done.stderr
        lines = stream.decode().split("\n")
        if done.returncode != status or lines[0] != first:
            failures.append("%r: status %d, %r" % (args, done.returncode, lines[:2]))
        elif status == 2 and lines[1] != "Try 'halvorne-job --help' for more information.":
            failures.append("%r: second line %r" % (args, lines[1]))
    check(not failures, "\n".join(failures))


if __name__ == "__main__":
    harness.run_tests([
        test_refusals,
        test_layouts,
        test_exports_of_the_example,
        test_names_from_the_file_shown_as_text,
        test_n_not_above_p_told_before_the_eigenvalues,
        test_double_precision_figures,
        test_dropped_rows_are_counted,
        test_job_by_hand,
        test_vector_from_a_file,
        test_warnings,
        test_lambda_and_title_given,
        test_output_never_over_the_data,
        test_standard_input,
        test_fifos_refused_at_once,
        test_file_names_shown_whole,
        test_data_named_alike_by_every_command,
        test_command_lines,
    ])
