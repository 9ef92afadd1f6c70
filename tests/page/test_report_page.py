"""halvorne-job report: every number of the page against test's JSON, the
figures against the values they draw, the same bytes on every run and
thread count, the SVG files the page's own figures, the date only when
SOURCE_DATE_EPOCH asks, groups, and the refusals.

Environment: HALVORNE_JOB_BIN (the built tool), HALVORNE_SOURCE."""

import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "jobtool"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from harness import check, check_equal  # noqa: E402
import page_reading  # noqa: E402
from tables import grouped_table  # noqa: E402

TOOL = os.path.abspath(os.environ.get(
    "HALVORNE_JOB_BIN", os.path.join(harness.SOURCE, "build", "halvorne-job")))
EXAMPLE = os.path.join(harness.SOURCE, "examples", "skull_and_limb_measurements.csv")
LIMIT = 120


def run_tool(args, env=None, cwd=None):
    return subprocess.run([TOOL] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=LIMIT, env=env, cwd=cwd)


def page_and_json(workdir, options, name="report"):
    page_path = os.path.join(workdir, name + ".html")
    done = run_tool(["report"] + options + ["-o", page_path])
    check_equal(done.returncode, 0, "status of report %r (%s)" % (options, done.stderr.decode()))
    check_equal(done.stdout, b"", "standard output with -o")
    tested = run_tool(["test", "--json"] + options)
    check_equal(tested.returncode, 0, "status of test --json %r" % options)
    return harness.read(page_path).decode(), json.loads(tested.stdout)


def check_analysis_figures(figures, test):
    """The scree, coefficient and region figures against one test object."""
    p = test["p"]
    marks, svg = figures["scree"]
    check_equal(marks, p, "bars of the scree")
    check_equal(page_reading.mark_count(svg), p, "bars drawn in the scree")
    for shown, value in zip(page_reading.attribute_values(svg, "data-value"), test["eigenvalues"]):
        check(abs(float(shown) - value) <= 1e-8 * value, "eigenvalue %s against %r" % (shown, value))
    marks, svg = figures["coefficients"]
    terms = test["coefficients"]["terms"]
    check_equal(marks, len(terms), "intervals of the coefficients")
    check_equal(page_reading.attribute_values(svg, "data-name"), [t["term"] for t in terms], "variables")
    check_equal(page_reading.attribute_values(svg, "data-mark"), [t["mark"] for t in terms], "marks")
    for shown, term in zip(page_reading.attribute_values(svg, "data-estimate"), terms):
        check(abs(float(shown) - term["estimate"]) <= 1e-8 * abs(term["estimate"]), "estimate of " + term["term"])
    marks, svg = figures["region"]
    halves = test["region"]["half_angles"]
    check_equal(marks, len(halves), "rows of the region")
    check_equal(page_reading.attribute_values(svg, "data-component"), [str(h["component"]) for h in halves],
                "components of the region")
    check_equal(page_reading.attribute_values(svg, "data-determined"),
                ["yes" if h["determined"] else "no" for h in halves], "determined half-angles")


def check_chi_square_figure(figures, statistic, critical, bootstrap):
    marks, svg = figures["chi_square"]
    observed = re.search(r'class="mark observed" data-value="([^"]*)"', svg).group(1)
    check(abs(float(observed) - statistic) <= 1e-8 * statistic, "observed %s against %r" % (observed, statistic))
    shown_critical = re.search(r'class="mark critical" data-value="([^"]*)"', svg).group(1)
    check(abs(float(shown_critical) - critical) <= 1e-8 * critical, "critical value %s" % shown_critical)
    counts = [int(c) for c in page_reading.attribute_values(svg, "data-count")]
    check_equal(sum(counts), bootstrap["replicates"] if bootstrap else 0, "replicates in the histogram")
    check_equal(marks, len(counts) + 3, "marks of the chi-square figure (bins, curve, two values)")


def test_the_example_page_against_json(workdir):
    page, j = page_and_json(workdir, ["--log", EXAMPLE])
    wrong = page_reading.mismatches(page, j)
    check(not wrong, "numbers of the page that are not the JSON's:\n  " + "\n  ".join(wrong))
    keys = {key for _, key, _ in page_reading.shown_values(page)}
    for key in ("/statistic", "/p.value", "/estimate", "/bootstrap/p.value", "/bootstrap/std.error",
                "/program/shown_statistic", "/program/shown_p.value"):
        check(key in keys, "the page does not show " + key)
    figures = page_reading.figures(page)
    check_equal(sorted(figures), ["chi_square", "coefficients", "region", "scree"], "figures")
    check_analysis_figures(figures, j)
    check_chi_square_figure(figures, j["statistic"], j["critical"], j["bootstrap"])
    # The verdict first, then the data with the table's digest and rows.
    check(page.index('id="verdict"') < page.index('id="figures"') < page.index('id="data"'), "order")
    check(j["provenance"]["input"]["sha256"] in page, "the table's SHA-256")
    check("40 used, 0 dropped" in page, "rows used and dropped")
    check("<code>" + "level=0.95 bootstrap=9999 seed=20270101" in page, "the options of the provenance")
    check(" is <strong>rejected</strong> at the 5% level" in page, "the decision")
    check("Written" not in page, "a date without SOURCE_DATE_EPOCH")


def test_options_reach_the_page(workdir):
    page, j = page_and_json(workdir, ["--log", "--bootstrap=0", "--level=0.99", "--power",
                                      "--vector=1,1,0,1,1,1,1,1", EXAMPLE])
    wrong = page_reading.mismatches(page, j)
    check(not wrong, "numbers of the page that are not the JSON's:\n  " + "\n  ".join(wrong))
    figures = page_reading.figures(page)
    check_analysis_figures(figures, j)
    check_chi_square_figure(figures, j["statistic"], j["critical"], None)
    check("at the 1% level" in page, "the level")
    check("element of the component" in figures["coefficients"][1], "elements where b has a zero")
    check("for power 0.8" in page, "the sample size")


def test_same_bytes_on_every_run(workdir):
    runs = []
    for name, threads in (("first", "4"), ("second", "4"), ("one_thread", "1")):
        path = os.path.join(workdir, name + ".html")
        folder = os.path.join(workdir, name)
        done = run_tool(["report", "--log", "--threads=" + threads, EXAMPLE, "-o", path, "--svg=" + folder])
        check_equal(done.returncode, 0, "status (%s)" % done.stderr.decode())
        files = {n: harness.read(os.path.join(folder, n)) for n in sorted(os.listdir(folder))}
        runs.append((harness.read(path), files))
    check(runs[0][0] == runs[1][0], "two runs with the same options differ")
    check_equal(sorted(runs[0][1]), ["chi_square.svg", "coefficients.svg", "region.svg", "scree.svg"], "SVG files")
    check(runs[0][1] == runs[1][1], "the SVG files of two runs differ")
    # On one thread the same figures; the provenance tells the option.
    check(runs[2][1] == runs[0][1], "the figures depend on the number of threads")
    check(runs[2][0].replace(b"threads=1", b"threads=4") == runs[0][0], "the page depends on the threads")


def test_svg_files_are_the_pages_figures(workdir):
    folder = os.path.join(workdir, "figures")
    page_path = os.path.join(workdir, "page.html")
    done = run_tool(["report", "--log", EXAMPLE, "-o", page_path, "--svg", folder])
    check_equal(done.returncode, 0, "status (%s)" % done.stderr.decode())
    figures = page_reading.figures(harness.read(page_path).decode())
    for name, (_, svg) in figures.items():
        alone = harness.read(os.path.join(folder, name + ".svg")).decode()
        check_equal(alone, '<?xml version="1.0" encoding="UTF-8"?>\n' + svg, name + ".svg")
    # The README's figure is the example's.
    check(harness.read(os.path.join(folder, "coefficients.svg")) ==
          harness.read(os.path.join(harness.SOURCE, "docs", "coefficients.svg")),
          "docs/coefficients.svg is not the example's figure: halvorne-job report --log "
          "examples/skull_and_limb_measurements.csv --svg=DIR, then copy DIR/coefficients.svg")
    # Standard output without -o.
    done = run_tool(["report", "--log", "--bootstrap=0", EXAMPLE])
    check(done.returncode == 0 and done.stdout.startswith(b"<!DOCTYPE html>"), "the page on standard output")


def test_date_only_when_asked(workdir):
    env = dict(os.environ, SOURCE_DATE_EPOCH="1798761600")
    path = os.path.join(workdir, "dated.html")
    done = subprocess.run([TOOL, "report", "--log", "--bootstrap=0", EXAMPLE, "-o", path], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=LIMIT)
    check_equal(done.returncode, 0, "status (%s)" % done.stderr.decode())
    check("<dt>Written</dt><dd>2027-01-01T00:00:00Z</dd>" in harness.read(path).decode(), "the date asked for")
    env["SOURCE_DATE_EPOCH"] = "yesterday"
    done = subprocess.run([TOOL, "report", "--log", "--bootstrap=0", EXAMPLE, "-o", path], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=LIMIT)
    check_equal(done.returncode, 1, "status with a date that is no number")
    check_equal(done.stderr.decode(), 'halvorne-job: SOURCE_DATE_EPOCH is "yesterday", not a number of seconds\n',
                "message")


def test_groups_page_against_json(workdir):
    table = grouped_table(workdir)
    page, j = page_and_json(workdir, ["--group=sex", "--bootstrap=499", table])
    wrong = page_reading.mismatches(page, j)
    check(not wrong, "numbers of the page that are not the JSON's:\n  " + "\n  ".join(wrong))
    figures = page_reading.figures(page)
    check_equal(sorted(figures), ["chi_square", "coefficients", "groups", "region", "scree"], "figures")
    check_analysis_figures(figures, j["pooled"])
    groups = len(j["groups"])
    marks, svg = figures["groups"]
    check_equal(marks, (groups + 1) * j["pooled"]["p"], "intervals of the group panels")
    check_equal(page_reading.mark_count(svg), marks, "intervals drawn in the group panels")
    check_equal(re.findall(r'class="panel-name">([^<]*)<', svg), ["M", "F", "pooled within groups"], "panels")
    counts = [int(c) for c in page_reading.attribute_values(figures["chi_square"][1], "data-count")]
    check_equal(sum(counts), j["bootstrap"]["replicates"], "replicates of the test in every group")
    check("in every group" in page and "/groups/1/statistic" in page, "the groups' verdict")


def test_refusals(workdir):
    data = os.path.join(workdir, "table.csv")
    harness.write(data, harness.read(EXAMPLE))
    done = run_tool(["report", "--log", data, "-o", data])
    check_equal(done.returncode, 1, "status of a page over its data")
    check("is the data file itself" in done.stderr.decode(), done.stderr.decode())
    check(harness.read(data) == harness.read(EXAMPLE), "the data file changed")
    for args, message in ((["report", "--json", EXAMPLE], "halvorne-job: unrecognized option '--json'"),
                          (["test", "-o", "x.html", EXAMPLE], "halvorne-job: invalid option -- 'o'"),
                          (["test", "--svg=d", EXAMPLE], "halvorne-job: unrecognized option '--svg'"),
                          (["report", "--svg=", EXAMPLE], "halvorne-job: invalid argument '' for '--svg'"),
                          (["report"], "halvorne-job: report: missing DATA (a table of measurements, or - "
                                       "for standard input)")):
        done = run_tool(args, cwd=workdir)
        check_equal(done.returncode, 2, "status of %r" % args)
        check_equal(done.stderr.decode().splitlines()[0], message, "message of %r" % args)
    check(not os.path.exists(os.path.join(workdir, "x.html")), "a page written by test")


if __name__ == "__main__":
    harness.run_tests([
        test_the_example_page_against_json,
        test_options_reach_the_page,
        test_same_bytes_on_every_run,
        test_svg_files_are_the_pages_figures,
        test_date_only_when_asked,
        test_groups_page_against_json,
        test_refusals,
    ])
