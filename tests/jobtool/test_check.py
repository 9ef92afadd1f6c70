"""halvorne-job check on jobs with the mistakes that silently change the
answer, one job each, and on a clean one; and the round trip from a table to
the program's report: halvorne-job make, then the program itself, run in
plain mode with its keystrokes on standard input.

Expected figures come from tests/jobtool/data/expected.txt (written by
reference_values.py, decimal arithmetic independent of the tool).

Environment: HALVORNE_BIN (the program), HALVORNE_JOB_BIN (the tool),
HALVORNE_SOURCE."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import check, check_equal  # noqa: E402

TOOL = os.path.abspath(os.environ.get(
    "HALVORNE_JOB_BIN", os.path.join(harness.SOURCE, "build", "halvorne-job")))
EXAMPLE_CSV = os.path.join(harness.SOURCE, "examples", "skull_and_limb_measurements.csv")
DATA = os.path.join(harness.SOURCE, "tests", "jobtool", "data")
LIMIT = 60


def expected(quantity, name):
    with open(os.path.join(DATA, "expected.txt")) as table:
        for line in table:
            words = line.split()
            if len(words) == 3 and words[0] == quantity and words[1] == name:
                return float(words[2])
    raise KeyError((quantity, name))


def run_check(args, cwd):
    return subprocess.run([TOOL, "check"] + args, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=LIMIT)


def made_job(workdir, options=(), name="my.job"):
    """The job of the example table's logarithms."""
    done = subprocess.run([TOOL, "make", "--log", "-o", name] + list(options) + [EXAMPLE_CSV],
                          cwd=workdir,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=LIMIT)
    check_equal(done.returncode, 0, "make: %s" % done.stderr.decode())
    return harness.read(os.path.join(workdir, name)).decode()


def job_parts(text):
    """Title, p, N, lambda (texts), b and the lower triangle (lists of texts)."""
    title, rest = text.split("\n", 1)
    words = rest.split()
    p = int(words[0])
    return title, words[0], words[1], words[2], words[3:3 + p], words[3 + p:]


def job_text(title, p, n, lam, b, lower_rows):
    return "%s\n%s %s %s\n%s\n%s\n" % (title, p, n, lam, " ".join(b),
                                       "\n".join(" ".join(row) for row in lower_rows))


def lower_rows(values, p):
    rows, k = [], 0
    for i in range(p):
        rows.append(values[k:k + i + 1])
        k += i + 1
    return rows


def findings(done):
    return [line.split(": finding: ", 1)[1] for line in done.stdout.decode().split("\n")
            if ": finding: " in line]


def test_clean_job(workdir):
    made_job(workdir)
    done = run_check(["my.job"], workdir)
    lines = done.stdout.decode().split("\n")
    check_equal(done.returncode, 0, "status")
    check_equal(findings(done), [], "findings")
    check_equal(lines[0], "my.job: lambda: 0.195609 (eigenvalue 1 of 8, the largest), "
                "4.09 degrees from b", "lambda line")
    check_equal(lines[-2], "my.job: no finding", "closing line")
    check_equal(run_check(["--quiet", "my.job"], workdir).stdout, b"", "--quiet")


def test_pasted_square_matrix(workdir):
    # Five of the example's variables, with the whole square matrix written
    # where the lower triangle belongs.
    text = made_job(workdir, ["--columns", "2-6"])
    title, p, n, lam, b, lower = job_parts(text)
    size = int(p)
    square = [[lower[i * (i + 1) // 2 + j] if j <= i else lower[j * (j + 1) // 2 + i]
               for j in range(size)] for i in range(size)]
    harness.write(os.path.join(workdir, "square.job"), job_text(title, p, n, lam, b, square))
    done = run_check(["square.job"], workdir)
    check_equal(done.returncode, 1, "status")
    check_equal(findings(done)[0],
                "10 numbers after the lower triangle, which the program does not read: exactly "
                "p(p - 1)/2 = 10 more, so a whole square matrix seems to have been given; the "
                "program took its first p(p + 1)/2 = 15 values as the lower triangle, row by row",
                "first finding")


# What follows the triangle, told as the program's grammar tells a number:
# a token over its length limit (4096 bytes) is none, whatever its digits.
# (what follows, the first finding expected, or None)
AFTER_THE_TRIANGLE = [
    ("1 2.5 3 4", "4 numbers after the lower triangle, which the program does not read"),
    ("x\x0b7\x0c", "1 number after the lower triangle, which the program does not read"),
    ("1" * 4096, "1 number after the lower triangle, which the program does not read"),
    ("1" * 4097, None),
]


def test_numbers_after_the_triangle(workdir):
    failures = []
    for after, finding in AFTER_THE_TRIANGLE:
        harness.write(os.path.join(workdir, "after.job"),
                      ("Three\n3 50 4.0\n1 0 0\n4.0\n0.0 1.0\n0.0 0.0 1.0\n%s\n" %
                       after).encode())
        found = findings(run_check(["after.job"], workdir))
        if (found[0] if found else None) != finding:
            failures.append("%r...: %r" % (after[:8], found))
    check(not failures, "\n".join(failures))


def diagonal_job(p, square=False):
    """A correct job of p variables: S diagonal with its largest element
    first, b the first unit vector and lambda that element, so that the
    chi-square is 0. With square, S is written whole instead of its lower
    triangle."""
    elements = ["%.4f" % (2.0 - i / p) for i in range(p)]
    rows = []
    for i in range(p):
        width = p if square else i + 1
        rows.append([elements[i] if j == i else "0.0" for j in range(width)])
    b = ["1.0"] + ["0.0"] * (p - 1)
    return job_text("Diagonal, p = %d" % p, p, 1000, elements[0], b, rows)


def test_count_after_triangle_whatever_the_threads(workdir):
    # From p = 181 the triangle is read on two threads or more.
    for p in (181, 200, 300):
        harness.write(os.path.join(workdir, "right.job"), diagonal_job(p))
        harness.write(os.path.join(workdir, "square.job"), diagonal_job(p, square=True))
        for threads in ("1", "2", "15"):
            environment = dict(os.environ, HALVORNE_THREADS=threads)
            case = "p = %d, %s threads" % (p, threads)
            done = subprocess.run([TOOL, "check", "right.job"], cwd=workdir, env=environment,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=LIMIT)
            check_equal((done.returncode, findings(done)), (0, []), "correct job, " + case)
            done = subprocess.run([TOOL, "check", "square.job"], cwd=workdir, env=environment,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=LIMIT)
            more = p * (p - 1) // 2
            check_equal(findings(done)[:1],
                        ["%d numbers after the lower triangle, which the program does not read: "
                         "exactly p(p - 1)/2 = %d more, so a whole square matrix seems to have "
                         "been given; the program took its first p(p + 1)/2 = %d values as the "
                         "lower triangle, row by row" % (more, more, p * (p + 1) // 2)],
                        "square matrix, " + case)


def test_non_unit_vector(workdir):
    title, p, n, lam, b, lower = job_parts(made_job(workdir))
    harness.write(os.path.join(workdir, "ones.job"),
                  job_text(title, p, n, lam, ["1"] * 8, lower_rows(lower, 8)))
    done = run_check(["ones.job"], workdir)
    check_equal(done.returncode, 1, "status")
    check_equal(findings(done),
                ["b has length 2.82843, not 1: the program uses it as given (the isometric "
                 "vector of 8 variables has 1/sqrt(8) = 0.353553 in every element), which adds "
                 "about 2(N - 1)|b'b - 1| = 546 to the chi-square, more than the 0.27 that "
                 "moves a probability of 0.05 by a tenth"], "findings")


def test_length_judged_by_the_chi_square_it_adds(workdir):
    # S = I + 4uu' with u the isometric vector of 8 variables: u is the
    # eigenvector of 5, so that with b = cu the chi-square is 2(N - 1)(c^2 - 1)
    # exactly. Rounded to four decimals, b has length 1.00013: at N = 30000
    # that adds 15.8 to a chi-square of 0 (p = 0.028 instead of 1); at N = 40
    # only 0.02.
    rows = [["0.5"] * i + ["1.5"] for i in range(8)]
    for n, expected_findings in (
            (30000, ["b has length 1.00013, not 1: the program uses it as given (the isometric "
                     "vector of 8 variables has 1/sqrt(8) = 0.353553 in every element), which "
                     "adds about 2(N - 1)|b'b - 1| = 15.8 to the chi-square, more than the 0.27 "
                     "that moves a probability of 0.05 by a tenth"]),
            (40, [])):
        harness.write(os.path.join(workdir, "rounded.job"),
                      job_text("Isometry, b rounded", 8, n, "5", ["0.3536"] * 8, rows))
        done = run_check(["rounded.job"], workdir)
        check_equal((done.returncode, findings(done)), (1 if expected_findings else 0,
                                                        expected_findings), "N = %d" % n)


def test_wrong_lambda(workdir):
    title, p, n, lam, b, lower = job_parts(made_job(workdir))
    harness.write(os.path.join(workdir, "lambda.job"),
                  job_text(title, p, n, "0.21", b, lower_rows(lower, 8)))
    done = run_check(["lambda.job"], workdir)
    check_equal(done.returncode, 1, "status")
    check_equal(findings(done)[0],
                "lambda = 0.21 is not the eigenvalue of S nearest to b's direction: that is "
                "0.195609 (eigenvalue 1 of 8, the largest), 4.09 degrees from b", "finding")


def test_not_positive_definite(workdir):
    # Eigenvalues 3 and -1; b the eigenvector of 3, so that the chi-square
    # is 0, which the program's rounding puts a hair below zero: the program
    # reports p = 1 for it, so only S itself is a finding.
    harness.write(os.path.join(workdir, "indefinite.job"),
                  "Indefinite\n2 20 3\n0.70710677 0.70710677\n1\n2 1\n")
    done = run_check(["indefinite.job"], workdir)
    check_equal(done.returncode, 1, "status")
    check_equal(findings(done), ["S is not positive definite: its Cholesky factorisation fails "
                                 "in double precision (smallest eigenvalue -1)"], "findings")


def test_few_individuals_and_ending_program(workdir):
    harness.write(os.path.join(workdir, "zero.job"),
                  "Zero lambda, N = 2\n2 2 0\n0.70710677 0.70710677\n1\n0.5 1\n")
    done = run_check(["zero.job"], workdir)
    check_equal(done.returncode, 1, "status")
    check_equal(findings(done),
                ["N = 2 is not above p = 2: the covariance matrix of so few individuals is "
                 "singular",
                 "lambda = 0: the statistic divides by it",
                 "lambda = 0 is not the eigenvalue of S nearest to b's direction: that is 1.5 "
                 "(eigenvalue 1 of 2, the largest), 0.00 degrees from b",
                 "the program would end with an arithmetic trap (status 3): Floating point "
                 "error: Singularity (or div by zero)."], "findings")


def test_ill_conditioned(workdir):
    done = run_check([os.path.join(DATA, "ill_conditioned.job")], workdir)
    check_equal(done.returncode, 1, "status")
    exact = "%.6g" % expected("job_chi_square", "ill_conditioned")
    probability = "%.6g" % expected("job_probability", "ill_conditioned")
    check_equal(findings(done),
                ["the program's single-precision chi-square 6.271 (p = 0.280710876) is not the "
                 "double-precision %s (p = %s): the two probabilities differ by 26 %%; S is "
                 "ill-conditioned (condition number 1.72e+06) and the report's figures have lost "
                 "their digits" % (exact, probability),
                 "S has condition number 1.72e+06, above 1e5: even the double-precision figures "
                 "of its stored single-precision values are uncertain; halvorne-job make gives "
                 "the double-precision answer from the data themselves"], "findings")


def test_unreadable_job(workdir):
    done = run_check([os.path.join(harness.SOURCE, "examples", "bad.job"), "absent.job"], workdir)
    check_equal(done.returncode, 2, "status")
    check_equal(done.stderr.decode().split("\n")[:2],
                [os.path.join(harness.SOURCE, "examples", "bad.job") +
                 ': line 4: expected element 3 of the theoretical vector, found "0,58"',
                 "halvorne-job: absent.job: No such file or directory"], "messages")


def test_round_trip_to_the_report(workdir):
    made_job(workdir, ["--log"])
    run = harness.run_plain(harness.session("my.job", b"F", "my.report"), workdir)
    check_equal(run.returncode, 0, "program's status")
    report = harness.read(os.path.join(workdir, "my.report")).decode()
    shown = re.search(r"Chi-square value = +([-0-9.]+), p = ([0-9.]+), 7 Degrees", report)
    check(shown is not None, "no chi-square line in\n" + report[-400:])
    chi, reference = float(shown.group(1)), expected("chi_square", "example")
    check(abs(chi - reference) <= 1e-3 * reference,
          "report's chi-square %s against %.6f from the data in decimal" % (shown.group(1),
                                                                           reference))
    done = run_check(["my.job"], workdir)
    check("my.job: chi-square: the program %s (p = %s);" % shown.groups()
          in done.stdout.decode(), "check shows the report's figures:\n" + done.stdout.decode())


if __name__ == "__main__":
    harness.run_tests([
        test_clean_job,
        test_pasted_square_matrix,
        test_numbers_after_the_triangle,
        test_count_after_triangle_whatever_the_threads,
        test_non_unit_vector,
        test_length_judged_by_the_chi_square_it_adds,
        test_wrong_lambda,
        test_not_positive_definite,
        test_few_individuals_and_ending_program,
        test_ill_conditioned,
        test_unreadable_job,
        test_round_trip_to_the_report,
    ])
