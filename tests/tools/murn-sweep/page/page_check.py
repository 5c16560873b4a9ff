#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""murn-sweep's HTML page, rendered by sweep_page_render and loaded in a
headless chromium: the DOM its script builds (the signatures of crashes and
hangs among it), its views (sort, filter, a signature's runs), a
hostile document shown as text, and a screenshot that shows the table and
the chart.

Usage: page_check.py CASE --render PROGRAM --fixtures DIR --work DIR
CASE: embedding write_failure dom view hostile screenshot

Standard library only. The browser is $MURN_CHROMIUM, else chromium on PATH;
without one the browser cases exit 77 (skipped), except in CI (CI=true),
where a missing browser fails. They skip under MURN_TEST_CLIENT_WRAPPER.
"""

import argparse
import html.parser
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77
BROWSER_TIMEOUT = 60
OUTCOMES = ["handled", "failed", "crashed", "hung", "not reached"]
VOID_ELEMENTS = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---------------------------------------------------------------- the page

def render(args, fixture):
    """The page for a fixture (or a document at an absolute path), in the
    work directory."""
    source = os.path.join(args.fixtures, fixture)
    out = os.path.join(args.work, os.path.splitext(os.path.basename(fixture))[0] + ".html")
    result = subprocess.run([args.render, source, out],
                            capture_output=True, text=True, timeout=BROWSER_TIMEOUT)
    check(result.returncode == 0, f"sweep_page_render {fixture} exited {result.returncode}: {result.stderr}")
    return out


def load_fixture(args, fixture):
    with open(os.path.join(args.fixtures, fixture), encoding="utf-8") as f:
        return json.load(f)


# ---------------------------------------------------------------- the browser

def find_browser():
    configured = os.environ.get("MURN_CHROMIUM")
    if configured:
        return configured if os.access(configured, os.X_OK) else None
    return shutil.which("chromium") or shutil.which("chromium-browser")


def run_browser(browser, work, page, extra, fragment=""):
    """Runs the browser on the page in a fresh profile; returns its stdout.
    The browser and whatever it started form a process group of their own,
    killed as a whole when it outlives the timeout."""
    profile = tempfile.mkdtemp(prefix="profile.", dir=work)
    command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--disable-extensions", "--enable-logging=stderr", "--v=0", "--user-data-dir=" + profile]
    # Chromium's sandbox refuses to start as root.
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    command += extra + ["file://" + os.path.abspath(page) + fragment]
    env = dict(os.environ, HOME=profile)
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                               start_new_session=True)
    try:
        out, err = process.communicate(timeout=BROWSER_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise Failure(f"the browser did not finish within {BROWSER_TIMEOUT} s: {' '.join(command)}")
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        shutil.rmtree(profile, ignore_errors=True)
    err = err.decode(errors="replace")
    check(process.returncode == 0, f"the browser exited {process.returncode}: {' '.join(command)}\n{err[-3000:]}")
    # The page writes nothing to the console: a line there is a script
    # error or a refused load.
    console = [line for line in err.splitlines() if ":CONSOLE" in line]
    check(not console, "the page's console says:\n" + "\n".join(console))
    return out.decode("utf-8")


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent = tag, dict(attrs), parent
        self.children = []

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def walk(self):
        yield self
        for c in self.children:
            if isinstance(c, Node):
                yield from c.walk()

    def find_all(self, tag):
        return [n for n in self.walk() if n.tag == tag]

    def by_id(self, ident):
        found = [n for n in self.walk() if n.attrs.get("id") == ident]
        check(len(found) == 1, f"the DOM has {len(found)} elements with id {ident}")
        return found[0]

    def classes(self):
        return (self.attrs.get("class") or "").split()


class TreeBuilder(html.parser.HTMLParser):
    """The serialised DOM back into a tree (the browser's serialisation is
    well formed: every element but the void ones is closed)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", [], None)
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.current)
        self.current.children.append(node)
        if tag not in VOID_ELEMENTS:
            self.current = node

    def handle_startendtag(self, tag, attrs):
        self.current.children.append(Node(tag, attrs, self.current))

    def handle_endtag(self, tag):
        node = self.current
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.current = node.parent

    def handle_data(self, data):
        self.current.children.append(data)


def dump_dom(args, browser, page, fragment=""):
    tree = TreeBuilder()
    tree.feed(run_browser(browser, args.work, page, ["--dump-dom"], fragment))
    tree.close()
    return tree.root


# ---------------------------------------------------------------- reading the DOM

def table_rows(dom):
    """The runs table as shown: a list of cell texts per row."""
    body = dom.by_id("runs-body")
    return [[td.text() for td in tr.find_all("td")] for tr in body.find_all("tr")]


def column(dom, label):
    heads = [th.text().rstrip("\u25b2\u25bc") for th in dom.by_id("runs-head").find_all("th")]
    check(label in heads, f"no column {label!r} among {heads}")
    return heads.index(label)


def status_text(run):
    if run.get("signal"):
        return run["signal"]
    return "exit %d" % run["exit_status"] if run.get("exit_status") is not None else "\u2014"


def expected_row(index, run):
    signature = "#%d" % run["signature"] if run.get("signature") is not None else "\u2014"
    return [str(index + 1), run["module"], str(run["id"]), run["description"], str(run["occasion"]),
            run["outcome"], status_text(run), signature, "%.1f" % run["time_ms"], run["reproduce"]]


def frame_text(frame):
    base = lambda v: str(v).split("/")[-1]
    if frame.get("file") and frame.get("line") is not None:
        where = "%s:%d" % (base(frame["file"]), frame["line"])
    else:
        where = "%s+%s" % (base(frame["object"]) if frame.get("object") else "?", frame["offset"])
    return "%s (%s)" % (frame["function"], where) if frame.get("function") else where


def signature_entries(dom):
    """Each signature's article: its data id, heading, occasions, frames,
    command and link."""
    out = []
    for article in dom.by_id("signatures").find_all("article"):
        out.append({"id": article.attrs.get("data-signature"),
                    "heading": article.find_all("h3")[0].text(),
                    "occasions": article.find_all("p")[0].text(),
                    "frames": [li.text() for li in article.find_all("li")],
                    "repro": article.find_all("code")[0].text(),
                    "link": article.find_all("a")[0].attrs.get("href")})
    return out


def expected_signatures(doc):
    out = []
    for s in doc["signatures"]:
        runs = [doc["runs"][i] for i in s["runs"]]
        by_fip = {}
        for run in runs:
            by_fip.setdefault("%s:%d" % (run["module"], run["id"]), []).append(str(run["occasion"]))
        occasions = "; ".join("%s occasion%s %s" % (name, "" if len(o) == 1 else "s", ", ".join(o))
                              for name, o in by_fip.items())
        out.append({"id": str(s["id"]),
                    "heading": "%s #%d %s, %d run%s" % (s["outcome"], s["id"], s["status"], len(runs),
                                                         "" if len(runs) == 1 else "s"),
                    "occasions": occasions, "frames": [frame_text(f) for f in s["frames"]],
                    "repro": s["repro"], "link": "#signature=%d" % s["id"]})
    return out


def check_rows_are_runs(dom, doc, indices, what):
    rows = table_rows(dom)
    expected = [expected_row(i, doc["runs"][i]) for i in indices]
    check(rows == expected, f"{what}: the table shows\n{json.dumps(rows, indent=1)}\nexpected\n"
                            f"{json.dumps(expected, indent=1)}")
    total = len(doc["runs"])
    shown = dom.by_id("shown").text()
    check(shown == f"Showing {len(indices)} of {total} run{'' if total == 1 else 's'}",
          f"{what}: the count says {shown!r}")


def summary_counts(dom):
    cards = [n for n in dom.by_id("summary-cards").walk() if "card" in n.classes()]
    return {c.attrs["data-outcome"]: int(next(n for n in c.walk() if "count" in n.classes()).text()) for c in cards}


# ---------------------------------------------------------------- cases

def case_embedding(args):
    """The document sits in the page as JSON that parses back to itself, and
    nothing in it can end its element or open a comment there."""
    for fixture in ("sweep.json", "empty.json", "hostile.json"):
        with open(render(args, fixture), encoding="utf-8") as f:
            page = f.read()
        opening = '<script type="application/json" id="sweep-data">'
        check(page.count(opening) == 1, f"{fixture}: the page has no single document element")
        start = page.index(opening) + len(opening)
        end = page.index("</script", start)
        embedded = page[start:end]
        check("<" not in embedded, f"{fixture}: a '<' is left in the embedded document")
        try:
            parsed = json.loads(embedded)
        except ValueError as error:
            raise Failure(f"{fixture}: the embedded document does not parse: {error}")
        check(parsed == load_fixture(args, fixture), f"{fixture}: the embedded document differs")
        check(page.lower().count("</script") == 2, f"{fixture}: the page does not close exactly its two scripts")


def case_write_failure(args):
    """A page that cannot be written is an error, not a short file."""
    result = subprocess.run([args.render, os.path.join(args.fixtures, "sweep.json"), "/dev/full"],
                            capture_output=True, text=True, timeout=BROWSER_TIMEOUT)
    check(result.returncode == 1, f"writing to /dev/full exited {result.returncode}")
    check("could not be written" in result.stderr, f"writing to /dev/full said {result.stderr!r}")


def case_dom(args, browser):
    """The page built from the realistic document and from an empty one:
    every run a row, the summary's numbers, a bar segment per module and
    outcome, the uncovered FIPs."""
    doc = load_fixture(args, "sweep.json")
    dom = dump_dom(args, browser, render(args, "sweep.json"))
    check(dom.by_id("error").attrs.get("hidden") is not None, "the page reports an error: " + dom.by_id("error").text())
    check_rows_are_runs(dom, doc, range(len(doc["runs"])), "the sweep's order")
    counts = summary_counts(dom)
    check(counts == dict(doc["summary"], total=len(doc["runs"])), f"summary {counts}")
    segments = {}
    for rect in dom.by_id("chart").find_all("rect"):
        if "segment" in rect.classes():
            segments[(rect.attrs["data-module"], rect.attrs["data-outcome"])] = int(rect.attrs["data-count"])
    expected = {}
    for run in doc["runs"]:
        expected[(run["module"], run["outcome"])] = expected.get((run["module"], run["outcome"]), 0) + 1
    check(segments == expected, f"chart segments {segments}, expected {expected}")
    swatches = [r for r in dom.by_id("chart").find_all("rect") if "swatch" in r.classes()]
    check(len(swatches) == len({r["outcome"] for r in doc["runs"]}), f"{len(swatches)} legend entries")
    check(len(dom.by_id("chart").find_all("svg")) == 1, "the chart is not one svg")
    uncovered = [li.text() for li in dom.by_id("uncovered").find_all("li")]
    check(uncovered == [f"{f['module']} {f['id']} {f['description']}" for f in doc["uncovered"]],
          f"uncovered {uncovered}")
    signatures = signature_entries(dom)
    check(signatures == expected_signatures(doc),
          f"signatures {json.dumps(signatures, indent=1)}\nexpected {json.dumps(expected_signatures(doc), indent=1)}")
    program = dom.by_id("program").text()
    check(program == " ".join(doc["program"]), f"program {program!r}")
    check(dom.by_id("notes").attrs.get("hidden") is not None, "notes shown for a document without any")

    empty = load_fixture(args, "empty.json")
    dom = dump_dom(args, browser, render(args, "empty.json"))
    check(dom.by_id("error").attrs.get("hidden") is not None, "the empty page reports an error")
    check_rows_are_runs(dom, empty, [], "no runs")
    check(summary_counts(dom) == dict(empty["summary"], total=0), "summary of no runs")
    check(not dom.by_id("chart").find_all("svg"), "a chart of no runs")
    check(dom.by_id("runs-empty").attrs.get("hidden") is None, "no word that the sweep made no runs")
    check("reached every declared FIP" in dom.by_id("uncovered").text(), "no word on the uncovered FIPs")
    # The notes come first, before the program's facts.
    notes = dom.by_id("notes")
    check(notes.attrs.get("hidden") is None, "the baseline's note is hidden")
    check([li.text() for li in notes.find_all("li")] == empty["notes"], f"notes {notes.text()!r}")
    panels = [n.attrs.get("id") for n in dom.by_id("report").walk() if "panel" in n.classes()]
    check(panels[:2] == ["notes", "run-facts"], f"panels in the order {panels}")
    check("no run crashed or hung" in dom.by_id("signatures").text(), "no word that nothing crashed")

    # What is not a sweep's document gets a message instead of a report.
    for name, content, message in (("garbage", "not json {", "no readable sweep document"),
                                   ("other", '{"format": "other", "runs": []}', "not a murn-sweep document")):
        source = os.path.join(args.work, name + ".json")
        with open(source, "w", encoding="utf-8") as f:
            f.write(content)
        dom = dump_dom(args, browser, render(args, source))
        error = dom.by_id("error")
        check(error.attrs.get("hidden") is None and message in error.text(), f"{name}: the error says {error.text()!r}")
        check(dom.by_id("report").attrs.get("hidden") is not None, f"{name}: a report is shown")


def sweep_order(runs, key=None, reverse=False, keep=lambda r: True):
    """The indices of the runs kept, sorted by key; ties keep the sweep's
    order in both directions (Python's sort is stable, reversed too)."""
    chosen = [(i, r) for i, r in enumerate(runs) if keep(r)]
    if key:
        chosen.sort(key=lambda p: key(p[1]), reverse=reverse)
    return [i for i, _ in chosen]


def mentions(*words):
    """Whether every word is in one of the run's shown texts."""
    def keep(run):
        texts = " ".join(str(run[k]) for k in ("module", "id", "description", "occasion", "outcome", "reproduce"))
        return all(w in texts.lower() for w in words)
    return keep


def outcome_rank(run):
    return OUTCOMES.index(run["outcome"])


def view_cases(runs):
    """(fragment, the runs shown in order, sorted column, direction)."""
    time, occasion, module = (lambda r: r["time_ms"]), (lambda r: r["occasion"]), (lambda r: r["module"])
    return [
        ("#sort=time_ms:desc", sweep_order(runs, time, True), "Time (ms)", "descending"),
        ("#sort=time_ms:desc&filter=crashed", sweep_order(runs, time, True, mentions("crashed")),
         "Time (ms)", "descending"),
        # Occasions 1 to 12: sorted as text, 12 would come before 2.
        ("#sort=occasion:asc", sweep_order(runs, occasion), "Occasion", "ascending"),
        ("#sort=occasion:desc&outcome=handled,failed",
         sweep_order(runs, occasion, True, lambda r: r["outcome"] in ("handled", "failed")), "Occasion", "descending"),
        ("#sort=outcome", sweep_order(runs, outcome_rank), "Outcome", "ascending"),
        ("#sort=outcome:desc", sweep_order(runs, outcome_rank, True), "Outcome", "descending"),
        ("#sort=module:desc", sweep_order(runs, module, True), "Module", "descending"),
        ("#filter=STORAGE%20fsync", sweep_order(runs, keep=mentions("storage", "fsync")), "#", "ascending"),
        ("#outcome=hung,not%20reached", sweep_order(runs, keep=lambda r: r["outcome"] in ("hung", "not reached")),
         "#", "ascending"),
        ("#filter=no-such-text", [], "#", "ascending"),
        # a signature's link: its runs only
        ("#signature=1", sweep_order(runs, keep=lambda r: r.get("signature") == 1), "#", "ascending"),
        ("#signature=2&sort=time_ms:desc", sweep_order(runs, time, True, lambda r: r.get("signature") == 2),
         "Time (ms)", "descending"),
    ]


# Drives the page as a user would, after its own script ran: clicks on
# column headers, typing in the filter box, an outcome box unticked; notes
# the rows' numbers after each step in an element of its own.
CLICKS_SCRIPT = """<script>
(function () {
  const steps = [];
  const note = name => steps.push({step: name, hash: location.hash,
    rows: [...document.querySelectorAll('#runs-body tr')].map(tr => Number(tr.cells[0].textContent))});
  const header = label => [...document.querySelectorAll('#runs-head button')]
    .find(b => b.firstChild.textContent === label);
  header('Time (ms)').click(); note('time ascending');
  header('Time (ms)').click(); note('time descending');
  header('Module').click(); note('module ascending');
  const filter = document.getElementById('filter');
  filter.value = 'journal';
  filter.dispatchEvent(new Event('input')); note('journal');
  const handled = document.querySelector('#outcome-filter input[value="handled"]');
  handled.click(); note('journal, handled unticked');
  const log = document.createElement('pre');
  log.id = 'clicks-log';
  log.textContent = JSON.stringify(steps);
  document.body.append(log);
})();
</script>
"""


def case_view(args, browser):
    """A link to a view opens the page sorted and filtered as it says, and
    clicks and typing change the view and its link: numbers sort as numbers,
    ties keep the sweep's order, in either direction."""
    doc = load_fixture(args, "sweep.json")
    runs = doc["runs"]
    page = render(args, "sweep.json")
    for fragment, indices, sorted_by, direction in view_cases(runs):
        dom = dump_dom(args, browser, page, fragment)
        check_rows_are_runs(dom, doc, indices, fragment)
        th = dom.by_id("runs-head").find_all("th")[column(dom, sorted_by)]
        check(th.attrs.get("aria-sort") == direction, f"{fragment}: the {sorted_by} column says {th.attrs}")

    with open(page, encoding="utf-8") as f:
        text = f.read()
    clicked = os.path.join(args.work, "clicks.html")
    with open(clicked, "w", encoding="utf-8") as f:
        f.write(text.replace("</body>", CLICKS_SCRIPT + "</body>"))
    steps = json.loads(dump_dom(args, browser, clicked).by_id("clicks-log").text())
    time, module = (lambda r: r["time_ms"]), (lambda r: r["module"])
    journal = mentions("journal")
    expected = [
        ("time ascending", "#sort=time_ms%3Aasc", sweep_order(runs, time)),
        ("time descending", "#sort=time_ms%3Adesc", sweep_order(runs, time, True)),
        ("module ascending", "#sort=module%3Aasc", sweep_order(runs, module)),
        ("journal", "#sort=module%3Aasc&filter=journal", sweep_order(runs, module, keep=journal)),
        ("journal, handled unticked", "#sort=module%3Aasc&filter=journal&outcome=failed%2Ccrashed%2Chung%2Cnot+reached",
         sweep_order(runs, module, keep=lambda r: journal(r) and r["outcome"] != "handled")),
    ]
    for step, (name, fragment, indices) in zip(steps, expected):
        check(step["step"] == name, f"step {step['step']}, expected {name}")
        check(step["rows"] == [i + 1 for i in indices], f"{name}: rows {step['rows']}, expected {[i + 1 for i in indices]}")
        check(step["hash"] == fragment, f"{name}: the address says {step['hash']!r}, expected {fragment!r}")
    check(len(steps) == len(expected), f"{len(steps)} steps noted")


def case_hostile(args, browser):
    """Markup in every string of the document shows as text: no element,
    no handler, no script of its making."""
    doc = load_fixture(args, "hostile.json")
    dom = dump_dom(args, browser, render(args, "hostile.json"))
    check(dom.by_id("error").attrs.get("hidden") is not None, "the page reports an error: " + dom.by_id("error").text())
    tags = {n.tag for n in dom.walk()}
    for tag in ("img", "b", "i"):
        check(tag not in tags, f"the document made a <{tag}> element")
    handlers = [(n.tag, a) for n in dom.walk() for a in n.attrs if a.startswith("on")]
    check(not handlers, f"event handler attributes in the DOM: {handlers}")
    check(len(dom.find_all("svg")) == 1, "an svg element besides the chart")
    check(len(dom.find_all("script")) == 2, "a script element besides the page's two")
    check(dom.find_all("title")[0].text().startswith("murn-sweep: "), "the title was changed")
    check_rows_are_runs(dom, doc, range(len(doc["runs"])), "hostile runs")
    program = dom.by_id("program").text()
    check("'</script><img src=x onerror=alert(1)>'" in program and "'it'\\''s'" in program
          and "'two\nlines'" in program, f"program {program!r}")
    uncovered = dom.by_id("uncovered").text()
    check(doc["uncovered"][0]["description"] in uncovered, f"uncovered {uncovered!r}")
    options = dom.by_id("options").text()
    check(doc["options"]["arming"] in options, f"options {options!r}")
    notes = [li.text() for li in dom.by_id("notes").find_all("li")]
    check(notes == doc["notes"], f"notes {notes!r}")
    signatures = signature_entries(dom)
    check(signatures == expected_signatures(doc), f"hostile signatures {signatures}")
    check(doc["frames_unresolved"] in dom.by_id("signatures").text(), "no word on the unresolved frames")


# ---------------------------------------------------------------- the screenshot

def read_png(path):
    """The PNG's pixels as rows of (r, g, b) tuples: 8-bit RGB or RGBA,
    not interlaced, as the browser writes it."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    check(depth == 8 and colour in (2, 6) and interlace == 0, f"PNG format {header} not handled")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        unfilter(kind, line, previous, channels)
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def unfilter(kind, line, previous, bpp):
    if kind == 0:
        return
    if kind == 2:
        for i in range(len(line)):
            line[i] = (line[i] + previous[i]) & 0xFF
        return
    for i in range(len(line)):
        left = line[i - bpp] if i >= bpp else 0
        if kind == 1:
            line[i] = (line[i] + left) & 0xFF
        elif kind == 3:
            line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            up, corner = previous[i], previous[i - bpp] if i >= bpp else 0
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        else:
            raise Failure(f"PNG filter type {kind}")


def page_colours(page):
    """The colours the page's style sheet names, so the checks follow it."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    found = dict(re.findall(r"--([a-z-]+):\s*#([0-9a-f]{6})", text))
    return {name: tuple(int(value[i:i + 2], 16) for i in (0, 2, 4)) for name, value in found.items()}


def near(pixel, colour, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def case_screenshot(args, browser):
    """A screenshot at 1280x1600 shows the table, text on striped rows below
    its header, and the chart's bars in every outcome's colour above it."""
    doc = load_fixture(args, "sweep.json")
    page = render(args, "sweep.json")
    png = os.path.join(args.work, "sweep.png")
    if os.path.exists(png):
        os.remove(png)
    run_browser(browser, args.work, page, ["--window-size=1280,1600", "--hide-scrollbars", "--screenshot=" + png])
    width, height, rows = read_png(png)
    print(f"screenshot: {png} ({width}x{height})")
    colours = page_colours(page)

    # The table's header: the first band of rows of its colour across most
    # of the page.
    head = colours["table-head"]
    wide = [sum(near(p, head, 3) for p in row) >= width // 2 for row in rows]
    top = next((y for y in range(height - 12) if all(wide[y:y + 12])), None)
    check(top is not None, "no table header in the screenshot")
    bottom = top
    while bottom + 1 < height and wide[bottom + 1]:
        bottom += 1
    middle = rows[(top + bottom) // 2]
    left = next(x for x in range(width) if near(middle[x], head, 3))
    right = max(x for x in range(width) if near(middle[x], head, 3))
    print(f"table header: rows {top}-{bottom}, columns {left}-{right}")
    check(bottom < height - 100, "the table header sits at the bottom of the screenshot")

    # Text below the header: dark pixels on the light rows.
    dark = sum(1 for row in rows[bottom + 1:] for p in row[left:right + 1] if sum(p) < 3 * 100)
    check(dark > 2000, f"only {dark} dark pixels in the table")

    # Its rows: bands of the two stripe colours in turn, down the cells'
    # left padding.
    bands, last, length = [], None, 0
    for y in range(bottom + 1, height):
        pixel = rows[y][left + 3]
        kind = "odd" if near(pixel, colours["row-odd"], 2) else "even" if near(pixel, colours["row-even"], 2) else None
        if kind == last:
            length += 1
            continue
        if last and length >= 8 and (not bands or bands[-1] != last):
            bands.append(last)
        last, length = kind, 1
    if last and length >= 8 and (not bands or bands[-1] != last):
        bands.append(last)
    check(len(bands) >= 4, f"{len(bands)} row bands in the table: {bands}")

    # The chart above the table: each outcome of the document in its colour.
    above = [p for row in rows[:top] for p in row]
    for outcome in {r["outcome"] for r in doc["runs"]}:
        colour = colours["c-" + outcome.replace(" ", "-")]
        count = sum(1 for p in above if near(p, colour, 6))
        check(count >= 1000, f"{count} pixels of {outcome}'s colour {colour} above the table")


CASES = {"embedding": case_embedding, "write_failure": case_write_failure}
BROWSER_CASES = {"dom": case_dom, "view": case_view, "hostile": case_hostile, "screenshot": case_screenshot}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES) + sorted(BROWSER_CASES))
    parser.add_argument("--render", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    # A directory per case, emptied first: the cases may run at once.
    args.work = os.path.join(args.work, args.case)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    try:
        if args.case in CASES:
            CASES[args.case](args)
        elif os.environ.get("MURN_TEST_CLIENT_WRAPPER"):
            # The wrapped pass (valgrind) checks murn's client images; the
            # browser is none of them, and that pass does not install it.
            print("skipped: the browser cases do not run in a wrapped pass")
            return SKIP
        else:
            browser = find_browser()
            if not browser:
                if os.environ.get("CI") == "true":
                    print("no chromium (MURN_CHROMIUM or chromium on PATH): CI installs it "
                          "through scripts/install-deps.sh", file=sys.stderr)
                    return 1
                print("skipped: no chromium (set MURN_CHROMIUM or put chromium on PATH)")
                return SKIP
            BROWSER_CASES[args.case](args, browser)
    except Failure as failure:
        print(f"FAIL {args.case}: {failure}", file=sys.stderr)
        print(f"files kept in {args.work}", file=sys.stderr)
        return 1
    # The screenshot stays, for a look at the page.
    if args.case != "screenshot":
        shutil.rmtree(args.work, ignore_errors=True)
    print(f"ok {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
