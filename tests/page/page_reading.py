"""Reading the report page back: its numbers and texts with the place of
each in test's JSON, its figures and their marks, and a tolerance that
follows the digits shown."""

import html
import re

NUMBER = re.compile(r'<span class="(n|t)" data-key="([^"]*)">([^<]*)</span>')
FIGURE = re.compile(r'<figure id="fig-([a-z_]+)" data-marks="([0-9]+)">\n(<svg.*?</svg>\n)', re.S)


def pointer(document, key):
    """The value at a JSON pointer ("/bootstrap/p.value")."""
    value = document
    for part in key.split("/")[1:]:
        part = part.replace("~1", "/").replace("~0", "~")
        value = value[int(part)] if isinstance(value, list) else value[part]
    return value


def half_unit(shown):
    """Half a unit in the last digit shown: "0.00334" -> 5e-6, "2.5e-12" -> 5e-14."""
    mantissa, _, exponent = shown.lower().partition("e")
    decimals = len(mantissa.partition(".")[2])
    return 0.5 * 10.0 ** (-decimals + (int(exponent) if exponent else 0))


def shown_values(page):
    """(kind, key, text) of every marked number ("n") and text ("t")."""
    return [(kind, key, html.unescape(text)) for kind, key, text in NUMBER.findall(page)]


def figures(page):
    """{name: (declared marks, svg)} of the page's figures."""
    return {name: (int(marks), svg) for name, marks, svg in FIGURE.findall(page)}


def mismatches(page, document):
    """Every marked number or text that disagrees with the JSON."""
    wrong = []
    for kind, key, text in shown_values(page):
        try:
            wanted = pointer(document, key)
        except (KeyError, IndexError, ValueError):
            wrong.append("%s: not in the JSON" % key)
            continue
        if kind == "t":
            if text != wanted:
                wrong.append("%s: page %r, JSON %r" % (key, text, wanted))
            continue
        shown = float(text)
        if not abs(shown - wanted) <= half_unit(text) * (1 + 1e-9) + 1e-300:
            wrong.append("%s: page %s, JSON %r" % (key, text, wanted))
    return wrong


def attribute_values(svg, name):
    return [html.unescape(v) for v in re.findall(r' %s="([^"]*)"' % re.escape(name), svg)]


def mark_count(svg):
    return len(re.findall(r'class="mark(?: [^"]*)?"', svg))
