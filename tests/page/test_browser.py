"""The report page in a real browser (Debian's chromium, headless, driven
over its DevTools pipe): at 1280 x 2000 and at 390 x 844, no console error,
no request but the page's own file, every figure with the marks the JSON
calls for, no text over another, nothing wider than a phone's window, text
of a readable size, and printed on A4. Screenshots and the A4 print go to
build/screenshots/ for a person to look at.

Opens the README example's page, the page of a grouped table, and that of
a table of 30 variables with long names alike at their starts, and the page
the unit tests' fixture makes (tests/page/write_fixture_page); and each
page's figures as the SVG files of --svg, opened alone.
Environment: HALVORNE_JOB_BIN, HALVORNE_FIXTURE_PAGE, HALVORNE_SOURCE,
HALVORNE_BUILD (the build folder, for the screenshots)."""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from harness import check, check_equal  # noqa: E402
import browser  # noqa: E402
from test_report_page import EXAMPLE, run_tool  # noqa: E402
from tables import grouped_table  # noqa: E402

BUILD = os.path.abspath(os.environ.get("HALVORNE_BUILD", os.path.join(harness.SOURCE, "build")))
SHOTS = os.path.join(BUILD, "screenshots")
FIXTURE_PAGE = os.environ.get("HALVORNE_FIXTURE_PAGE", os.path.join(BUILD, "tests", "page", "write_fixture_page"))
SIZES = ((1280, 2000), (390, 844))
# The smallest text a figure may show on a phone, in CSS pixels of its box.
SMALLEST_TEXT = 10.0


def expected_marks(j):
    """The marks of each figure that the JSON calls for (the histogram's
    bins are counted by their replicates instead), and the replicates."""
    test = j if "pooled" not in j else j["pooled"]
    marks = {"fig-scree": len(test["eigenvalues"]),
             "fig-coefficients": len(test["coefficients"]["terms"]),
             "fig-region": len(test["region"]["half_angles"])}
    if "groups" in j:
        marks["fig-groups"] = (len(j["groups"]) + 1) * test["p"]
    return marks, j["bootstrap"]["replicates"] if j["bootstrap"] else 0


# The fixture's page (tests/page/fixture.h): 8 variables, so 8 bars and 8
# intervals, 7 other components toward which the region reaches, two
# groups and the pooled panel of 8 intervals each; 999 replicates.
FIXTURE_MARKS = ({"fig-scree": 8, "fig-coefficients": 8, "fig-region": 7, "fig-groups": 3 * 8}, 999)


def open_and_check(session, page_path, expected, name):
    """Opens the page at each size and checks it against the marks and the
    replicates expected; returns what it found at the first size."""
    marks, replicates = expected
    first = None
    for width, height in SIZES:
        where = "%s at %dx%d" % (name, width, height)
        found = session.open(page_path, width, height)
        first = first or found
        check_equal(found["errors"], [], "console errors of " + where)
        check_equal(found["requests"], ["file://" + os.path.abspath(page_path)], "requests of " + where)
        check(not found["overlaps"], "texts over each other in %s: %s" % (where, found["overlaps"][:5]))
        check_equal(found["broken_numbers"], [], "numbers broken over two lines in " + where)
        check(found["page_width"] <= found["window_width"],
              "%s is %s px wide in a %s px window" % (where, found["page_width"], found["window_width"]))
        figures = found["figures"]
        check_equal(sorted(figures), sorted(list(marks) + ["fig-chi_square"]), "figures of " + where)
        for figure, wanted in marks.items():
            check_equal(figures[figure]["marks"], wanted, "marks of %s in %s" % (figure, where))
        chi = figures["fig-chi_square"]
        check_equal(sum(chi["bin_counts"]), replicates, "replicates in the histogram of " + where)
        check_equal(chi["marks"], len(chi["bin_counts"]) + 3, "marks of the chi-square figure in " + where)
        for figure, seen in figures.items():
            check_equal(seen["marks"], seen["declared"], "marks the page declares for %s in %s" % (figure, where))
            check(seen["width"] > 0.9 * min(width - 32, 600), "%s is %s px wide in %s" % (figure, seen["width"], where))
            check(seen["smallest_text"] >= SMALLEST_TEXT,
                  "the smallest text of %s in %s is %.1f px high" % (figure, where, seen["smallest_text"]))
        session.screenshot(os.path.join(SHOTS, "%s-%dx%d.png" % (name, width, height)))
    pdf = os.path.join(SHOTS, name + "-a4.pdf")
    session.print_a4(pdf)
    printed = harness.read(pdf)
    check(printed.startswith(b"%PDF") and printed.count(b"/Type /Page") >= 2, "the A4 print of " + name)
    return first


def check_svg_files(session, folder, on_page, name):
    """Opens each figure's file of --svg alone: an SVG image the browser
    parses without error, with the marks of the page's figure, no text
    over another and nothing fetched."""
    files = sorted(os.listdir(folder))
    check_equal(files, sorted(figure[len("fig-"):] + ".svg" for figure in on_page["figures"]),
                "SVG files of " + name)
    for file_name in files:
        path = os.path.join(folder, file_name)
        where = "%s's %s alone" % (name, file_name)
        found = session.open(path, 1280, 2000, browser.MEASURE_SVG)
        check_equal(found["errors"], [], "console errors of " + where)
        check_equal(found["requests"], ["file://" + os.path.abspath(path)], "requests of " + where)
        check_equal((found["root"], found["namespace"], found["parse_errors"]),
                    ("svg", "http://www.w3.org/2000/svg", 0), "what the browser read in " + where)
        seen = on_page["figures"]["fig-" + file_name[:-len(".svg")]]
        check_equal(found["marks"], seen["marks"], "marks of " + where)
        check_equal(found["bin_counts"], seen["bin_counts"], "histogram of " + where)
        check(found["texts"] > 0 and not found["overlaps"],
              "texts over each other in %s: %s" % (where, found["overlaps"][:5]))
        check(found["width"] > 0 and found["smallest_text"] >= SMALLEST_TEXT,
              "%s is %s px wide, its smallest text %.1f px high" % (where, found["width"], found["smallest_text"]))


def wide_table(workdir):
    """30 variables of one family of long names (their starts alike), 100
    rows, seeded: many bars, rows and labels to keep apart."""
    state = 99
    def uniform():
        nonlocal state
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (state >> 11) / float(1 << 53) - 0.5
    names = ["a_rather_long_measurement_name_%d" % i for i in range(30)]
    rows = [",".join(names)]
    for _ in range(100):
        size = 3 * uniform()
        rows.append(",".join("%.6f" % (10 + size * (1 + 0.1 * uniform()) + 0.3 * uniform() / (1 + j))
                             for j in range(30)))
    path = os.path.join(workdir, "wide.csv")
    harness.write(path, ("\n".join(rows) + "\n").encode())
    return path


def make_page(workdir, options, name):
    """The page and its --svg folder, and the marks test's JSON calls for."""
    page_path = os.path.join(workdir, name + ".html")
    folder = os.path.join(workdir, name + "-figures")
    done = run_tool(["report"] + options + ["-o", page_path, "--svg=" + folder])
    check_equal(done.returncode, 0, "status of report (%s)" % done.stderr.decode())
    j = json.loads(run_tool(["test", "--json"] + options).stdout)
    return page_path, folder, expected_marks(j)


def chromium():
    """The browser; a skip without one, a failure where CI requires it."""
    executable = browser.find_chromium()
    if executable is None:
        if os.environ.get("HALVORNE_REQUIRE_BROWSER"):
            raise AssertionError("no chromium, and HALVORNE_REQUIRE_BROWSER is set")
        raise harness.Skip("no chromium here (sh cmake/needed_packages.sh ci installs it)")
    return executable


def test_pages_in_the_browser(workdir):
    executable = chromium()
    os.makedirs(SHOTS, exist_ok=True)
    pages = {"report": make_page(workdir, ["--log", EXAMPLE], "report"),
             "groups": make_page(workdir, ["--group=sex", "--bootstrap=499", grouped_table(workdir)], "groups"),
             "wide": make_page(workdir, ["--bootstrap=999", wide_table(workdir)], "wide")}
    # The page of plain values with groups, a region not determined toward
    # one component, poor separation and markup in a group's name.
    fixture = os.path.join(workdir, "fixture.html")
    figures = os.path.join(workdir, "fixture-figures")
    os.makedirs(figures)
    subprocess.run([FIXTURE_PAGE, fixture, figures], check=True, timeout=60)
    pages["fixture"] = (fixture, figures, FIXTURE_MARKS)
    session = browser.Browser(executable)
    try:
        for name, (page_path, folder, expected) in pages.items():
            on_page = open_and_check(session, page_path, expected, name)
            check_svg_files(session, folder, on_page, name)
    finally:
        session.close()


def test_the_harness_sees_faults(workdir):
    """A page with an overlap, a request and a console error is caught, and
    so are an SVG file that is not well-formed and one with texts over each
    other."""
    executable = chromium()
    path = os.path.join(workdir, "faulty.html")
    harness.write(path, b'<!DOCTYPE html><html><body>'
                        b'<p style="position:absolute;top:10px">first text</p>'
                        b'<p style="position:absolute;top:14px">second text</p>'
                        b'<img src="http://example.invalid/x.png">'
                        b'<script>console.error("broken")</script></body></html>')
    svg_head = b'<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" ' \
               b'width="300" height="100"><rect class="mark" x="1" y="1" width="5" height="5"/>'
    unescaped = os.path.join(workdir, "unescaped.svg")
    harness.write(unescaped, svg_head + b'<text x="10" y="40" font-size="12">male <&></text></svg>\n')
    crossing = os.path.join(workdir, "crossing.svg")
    harness.write(crossing, svg_head + b'<text x="10" y="40" font-size="12">first text</text>'
                                       b'<text x="14" y="44" font-size="12">second text</text></svg>\n')
    session = browser.Browser(executable)
    try:
        found = session.open(path, 800, 600)
        broken = session.open(unescaped, 800, 600, browser.MEASURE_SVG)
        crossed = session.open(crossing, 800, 600, browser.MEASURE_SVG)
    finally:
        session.close()
    check(found["overlaps"], "the overlap was not seen")
    check(any(url.startswith("http://example.invalid") for url in found["requests"]), found["requests"])
    check(found["errors"], "the console error was not seen")
    check(broken["root"] != "svg" and broken["parse_errors"] > 0, "the unescaped SVG was read: %s" % broken)
    check_equal((crossed["root"], crossed["marks"], len(crossed["overlaps"])), ("svg", 1, 1),
                "the SVG file with texts over each other")


if __name__ == "__main__":
    harness.run_tests([test_pages_in_the_browser, test_the_harness_sees_faults])
