"""The options as a program's --help lists them and as its manual page's
OPTIONS section lists them, each read into the same form, so that a test
can tell where the two disagree.

An option is named by its long name and holds its short letter (or None),
its argument ("none", "required" or "optional"), the argument's names when
they are placeholders (FILE, DIR; more than one when subcommands share the
option's name, as --output=JOB and --output=PAGE) and the literal values
shown in its place (tsv, json). A page may list one option under several tags (--summary[=tsv]
and --summary=json): they are merged, a literal value of a tag being a
value of the option's argument.
"""

import re
import shlex
import subprocess

HELP_TAG = re.compile(r"^  +(-[^ ].*?)(?: {2,}(.*))?$")
LONG = re.compile(r"^--([A-Za-z0-9][A-Za-z0-9-]*)(?:(\[=)([^\]]+)\]|=(.+))?$")
SHORT = re.compile(r"^-([A-Za-z0-9])(?: (.+))?$")
FONT = re.compile(r"\\f[BIRP]")
ALTERNATING = {".BR", ".RB", ".IR", ".RI", ".BI", ".IB"}
PLAIN = {".B", ".I", ".R"}


class Option:
    def __init__(self, long_name):
        self.long_name = long_name
        self.short = None
        self.argument = "none"
        self.placeholders = set()
        self.values = set()
        self.description = ""

    def form(self):
        """The option as one comparable line."""
        short = f"-{self.short}, " if self.short else ""
        argument = {"none": "", "required": "=", "optional": "[=]"}[self.argument]
        return f"{short}--{self.long_name}{argument}"

    def __repr__(self):
        return self.form()


def is_placeholder(word):
    return word.upper() == word and any(c.isalpha() for c in word)


def add_argument(option, kind, word, where):
    """Records an argument shown as word, required or optional."""
    # A tag with an optional argument makes the argument optional, whatever
    # the option's other tags show.
    if option.argument != "optional":
        option.argument = kind
    if is_placeholder(word):
        option.placeholders.add(word)
    else:
        option.values.add(word)


def read_tag(tag, options, where):
    """The options of one tag ("-o FILE, --output=FILE", "--log, --log10",
    or options used together: "--group=COLUMN -d DIR, --directory=DIR")
    added to options; the names of the long options it holds."""
    pending_short = None
    names = []
    for item in [part.strip() for part in re.split(r", | (?=-)", tag)]:
        short = SHORT.match(item)
        if short:
            pending_short = short
            continue
        long_match = LONG.match(item)
        if not long_match:
            raise ValueError(f"{where}: cannot read the option {item!r} of {tag!r}")
        name, optional, optional_word, required_word = long_match.groups()
        option = options.setdefault(name, Option(name))
        names.append(name)
        if pending_short:
            letter, short_word = pending_short.groups()
            if option.short not in (None, letter):
                raise ValueError(f"{where}: --{name} shown with -{option.short} and -{letter}")
            option.short = letter
            if short_word:
                add_argument(option, "required", short_word, where)
            pending_short = None
        if optional:
            add_argument(option, "optional", optional_word, where)
        elif required_word:
            add_argument(option, "required", required_word, where)
    if pending_short:
        raise ValueError(f"{where}: short option without a long one in {tag!r}")
    return names


def help_options(text):
    """The options of a --help text: each line that starts, indented, with
    a dash, its description the rest of the line and the deeper-indented
    lines that follow."""
    options = {}
    current = []
    for line in text.splitlines():
        tag = HELP_TAG.match(line)
        if tag:
            current = read_tag(tag.group(1), options, "--help")
            for name in current:
                options[name].description += " " + (tag.group(2) or "")
        elif current and line.startswith("        ") and line.strip():
            for name in current:
                options[name].description += " " + line.strip()
        else:
            current = []
    return options


def render_roff_line(line):
    """A line of the page as the reader sees its text (fonts dropped)."""
    plain = FONT.sub("", line).replace("\\-", "-").replace("\\(aq", "'")
    words = plain.split(None, 1)
    request = words[0] if plain.startswith(".") else None
    if request in ALTERNATING or request in PLAIN:
        arguments = shlex.split(words[1]) if len(words) > 1 else []
        return ("" if request in ALTERNATING else " ").join(arguments)
    return plain.replace("\\e", "\\")


def manual_options(page):
    """The options of a manual page's OPTIONS section: each tag line after
    .TP, the paragraph after it its description."""
    options = {}
    inside = False
    lines = page.splitlines()
    current = []
    for index, line in enumerate(lines):
        if line.startswith(".SH"):
            inside = line.split(None, 1)[1].strip('"') == "OPTIONS" if " " in line else False
            current = []
            continue
        if not inside:
            continue
        if line.startswith(".TP") and index + 1 < len(lines):
            current = read_tag(render_roff_line(lines[index + 1]), options,
                               f"the manual page, line {index + 2}")
            continue
        if line.startswith((".PP", ".SS", ".P ", ".LP")):
            current = []
            continue
        if current and lines[index - 1].startswith(".TP"):
            continue
        for name in current:
            options[name].description += " " + render_roff_line(line)
    return options


def disagreements(help_text, page):
    """Each way in which the two lists differ, as a line; empty when they
    agree."""
    shown = help_options(help_text)
    documented = manual_options(page)
    faults = []
    for name in sorted(set(shown) - set(documented)):
        faults.append(f"--{name} is in --help but not in the manual page")
    for name in sorted(set(documented) - set(shown)):
        faults.append(f"--{name} is in the manual page but not in --help")
    for name in sorted(set(shown) & set(documented)):
        in_help, in_page = shown[name], documented[name]
        if in_help.form() != in_page.form():
            faults.append(f"--{name}: --help shows {in_help.form()}, the manual page "
                          f"{in_page.form()}")
            continue
        if in_help.argument == "none":
            continue
        if in_page.values:
            # A page that names the values: the help must name each of them.
            words = set(re.findall(r"[A-Za-z0-9]+", in_help.description)) | in_help.values
            for value in sorted(in_page.values - words):
                faults.append(f"--{name}: the manual page's value {value} is not in --help")
        elif in_help.placeholders != in_page.placeholders:
            faults.append(f"--{name}: --help calls its argument "
                          f"{' or '.join(sorted(in_help.placeholders)) or None}, the manual page "
                          f"{' or '.join(sorted(in_page.placeholders)) or None}")
    return faults


def program_against_page(program, page_path):
    """The disagreements between program --help and the manual page at
    page_path, and the number of options --help lists."""
    help_text = subprocess.run([program, "--help"], stdout=subprocess.PIPE, check=True,
                               timeout=30).stdout.decode()
    with open(page_path, encoding="utf-8") as page:
        faults = disagreements(help_text, page.read())
    return faults, len(help_options(help_text))
