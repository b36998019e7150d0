"""The stage-view page in a real browser: headless Chromium renders the page
of a fixed history to PNG, and a table of fixed histories is checked through
the browser's DOM (--dump-dom): each row's cells, the colour the browser
computed for each cell, and each cell's tooltip.

Needs QUILLON_STAGE_VIEW_PAGES (the stage_view_pages tool) and Chromium on
PATH or in QUILLON_CHROMIUM; tests/browser/run.sh sets both up.
QUILLON_STAGE_VIEW_SCREENSHOT=file.png copies the rendered screenshot there,
QUILLON_STAGE_VIEW_TREND_SCREENSHOT=file.png the trend chart's.
"""

import concurrent.futures
import datetime
import html.parser
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCREENSHOT_SIZE = (1160, 860)
TREND_SCREENSHOT_SIZE = (1200, 400)
BROWSER_TIMEOUT_S = 90

STAGES = ["GetLatestTools", "GetLatestExe", "GetLatestData", "DeleteTempFiles", "Export", "Compile", "JoinDLC"]
BATCH = {
    "GetLatestTools": r"X:\tools\ScheduledBuild\GetLatestAB.bat",
    "GetLatestExe": r"X:\tools\ScheduledBuild\GetLatestParskExe.bat",
    "GetLatestData": r"X:\tools\ScheduledBuild\GetLatestParskP4.bat",
    "DeleteTempFiles": r"X:\tools\ScheduledBuild\DeleteTempFiles.bat",
    "Export": r"X:\tools\ScheduledBuild\ExportGeometry.bat",
    "Compile": r"X:\tools\ScheduledBuild\ScheduledCompile.bat",
    "JoinDLC": r"X:\tools\ScheduledBuild\JoinDLC.bat",
}
SETTINGS = r"C:\Quillon\nightly.ini"

# Appended to a copy of a page (the page itself has no script): stores the
# background colour the browser computed for each cell as data-bg, so the
# dumped DOM shows what a person sees.
PROBE = (
    b"<script>for (const e of document.querySelectorAll('td,th,span'))"
    b" e.setAttribute('data-bg', getComputedStyle(e).backgroundColor);"
    # and, for the chart's shapes, the box the browser laid out and the colours it painted
    b"for (const e of document.querySelectorAll('svg rect,svg line')) {"
    b" const b = e.getBBox(), c = getComputedStyle(e);"
    b" e.setAttribute('data-box', [b.x, b.y, b.width, b.height].join(' '));"
    b" e.setAttribute('data-fill', c.fill); e.setAttribute('data-stroke', c.stroke); }</script>"
)


def find_chromium():
    named = os.environ.get("QUILLON_CHROMIUM")
    if named:
        return named
    return shutil.which("chromium") or shutil.which("chromium-browser")


def run_browser(work, args, url):
    """Runs headless Chromium once with a fresh profile; returns its stdout."""
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    command = [
        find_chromium(),
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--hide-scrollbars",
        "--user-data-dir=" + profile,
    ]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    command += args + [url]
    # Its own process group, so a hung browser and its helpers end together.
    process = subprocess.Popen(
        command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True
    )
    try:
        out, err = process.communicate(timeout=BROWSER_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise AssertionError("chromium did not finish within %d s: %s" % (BROWSER_TIMEOUT_S, url))
    if process.returncode != 0:
        raise AssertionError("chromium failed (%d): %s" % (process.returncode, err.decode(errors="replace")[-2000:]))
    shutil.rmtree(profile, ignore_errors=True)
    return out.decode("utf-8")


class DomPage(html.parser.HTMLParser):
    """The dumped DOM: facts by id, the builds table's rows and every tag."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.by_id = {}
        self.rows = []
        self.tags = []
        self.title = ""
        self.charts = 0
        self.bars = []  # the chart's bars: their tooltip and rectangles, in the page's order
        self.chart_texts = []  # (the class of the group it is in, its text)
        self.chart_lines = []
        self._groups = []
        self._svg_depth = 0
        self._chart_text = None
        self._bar_title = False
        self._open_ids = []
        self._cell = None
        self._in_body = False
        self._in_builds = False
        self._in_title = False
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        self.tags.append((tag, attributes))
        if tag in ("meta", "br", "img", "link"):
            return
        self._open_ids.append([tag, attributes.get("id"), ""])
        if tag == "svg":
            self._svg_depth += 1
            self.charts += 1
        if tag == "g":
            self._groups.append(attributes.get("class", ""))
            if attributes.get("class") == "bar":
                self.bars.append({"title": "", "rects": []})
        if tag == "rect" and self._svg_depth:
            if self._groups and self._groups[-1] == "bar":
                self.bars[-1]["rects"].append(attributes)
        if tag == "line" and self._svg_depth:
            self.chart_lines.append(attributes)
        if tag == "text" and self._svg_depth:
            self._chart_text = [self._groups[-1] if self._groups else "", ""]
            self.chart_texts.append(self._chart_text)
        if tag == "title":
            if self._svg_depth == 0:
                self._in_title = True
            elif self._groups and self._groups[-1] == "bar":
                self._bar_title = True
        if tag == "table":
            self._in_builds = attributes.get("class") == "builds"
        if tag == "tbody":
            self._in_body = self._in_builds
        if tag == "tr" and self._in_body:
            self.rows.append({"class": attributes.get("class", ""), "cells": []})
        if tag == "td" and self._in_body:
            self._cell = {
                "class": attributes.get("class", ""),
                "title": attributes.get("title"),
                "bg": attributes.get("data-bg", ""),
                "text": "",
                "attributes": attributes,
            }
            self.rows[-1]["cells"].append(self._cell)

    def handle_endtag(self, tag):
        while self._open_ids:
            name, element_id, text = self._open_ids.pop()
            if element_id:
                self.by_id[element_id] = text
            if name == tag:
                break
        if tag == "td":
            self._cell = None
        if tag == "tbody":
            self._in_body = False
        if tag == "title":
            self._in_title = False
            self._bar_title = False
        if tag == "svg":
            self._svg_depth -= 1
        if tag == "g" and self._groups:
            self._groups.pop()
        if tag == "text":
            self._chart_text = None

    def handle_data(self, data):
        if self._bar_title:
            self.bars[-1]["title"] += data
        if self._chart_text is not None:
            self._chart_text[1] += data
        for entry in self._open_ids:
            entry[2] += data
        if self._cell is not None:
            self._cell["text"] += data
        if self._in_title:
            self.title += data


def colour_family(css):
    """green, red, amber, grey or white for a computed "rgb(r, g, b)"."""
    match = re.fullmatch(r"rgba?\((\d+), (\d+), (\d+)(?:, [\d.]+)?\)", css or "")
    if not match:
        return "none:" + str(css)
    r, g, b = (int(v) for v in match.groups())
    if css.startswith("rgba(") and css.endswith(", 0)"):
        return "transparent"
    if max(r, g, b) - min(r, g, b) < 12:
        return "white" if r > 245 else ("grey" if r > 120 else "dark")
    if g > r + 40 and g > b + 40:
        return "green"
    if r > 180 and g > 100 and r - g >= 30 and g - b >= 60:
        return "amber"
    if r > g + 80 and r > b + 80:
        return "red"
    return "other:" + css


def stamp(moment):
    return moment.strftime("%Y-%m-%d %H:%M:%S")


def duration(seconds):
    return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def ran(name, colour, start, seconds, exit_code, outcome, batch=None):
    """What a cell of a stage that ran shows."""
    end = start + datetime.timedelta(seconds=seconds)
    tip = "%s\nStart: %s\nEnd: %s\nBatch file: %s\nExit code: %s\nOutcome: %s" % (
        name,
        stamp(start),
        stamp(end),
        batch if batch is not None else BATCH[name],
        exit_code,
        outcome,
    )
    return {"stage": name, "colour": colour, "text": duration(seconds), "title": tip}


def night(start, runs):
    """Cells of stages run one after the other from start: (name, seconds, code)."""
    cells = {}
    moment = start
    for name, seconds, code in runs:
        colour = "green" if code == 0 else "red"
        cells[name] = ran(name, colour, moment, seconds, code, "exited")
        moment += datetime.timedelta(seconds=seconds)
    return cells


def row(start, trigger, total, result, cells, result_title=None):
    return {"start": start, "trigger": trigger, "total": total, "result": result, "cells": cells,
            "result_title": result_title}


def december(day, hour, minute, second=0):
    return datetime.datetime(2026, 12, day, hour, minute, second)


def expected_histories():
    """Page name -> (settings shown, rows newest first)."""
    two_thirty = december(21, 2, 30)
    all_ok = night(two_thirty, [(s, 60 * (i + 1) + 5, 0) for i, s in enumerate(STAGES)])
    export_fails = night(two_thirty, [(s, 30, 0) for s in STAGES[:4]] + [("Export", 754, 1)])
    crash = {"Compile": ran("Compile", "red", december(21, 2, 30), 1, "3221225477 (0xC0000005)", "exited")}
    launch = {
        "GetLatestTools": ran(
            "GetLatestTools", "red", two_thirty, 0, "none", "launch failed", batch=r"X:\missing\GetLatestAB.bat"
        ),
        "GetLatestExe": ran("GetLatestExe", "red", two_thirty, 0, "none", "refused"),
    }
    hung = night(december(20, 2, 30), [("DeleteTempFiles", 12, 0)])
    hung["Export"] = ran("Export", "amber", december(20, 2, 30, 12), 86401, "none", "hung")
    stopped = {"JoinDLC": ran("JoinDLC", "amber", december(21, 9, 15), 340, "none", "stopped")}
    interrupted = night(two_thirty, [("GetLatestTools", 100, 0), ("GetLatestExe", 200, 0)])
    hostile = {
        "Export": ran(
            "Export",
            "red",
            two_thirty,
            3,
            "2",
            "exited",
            batch="C:\\a&b\\\"><script>document.title='owned'</script><img src=x>.bat",
        ),
        "Compile": ran(
            "Compile", "green", two_thirty + datetime.timedelta(seconds=3), 4, "0", "exited",
            batch="C:\\Caf\u00e9\\' onmouseover='x'.bat",
        ),
    }
    forty = []
    checked_in = "Ended: 2026-12-01 06:57:15\nCheckInNavmeshes: launched 2026-12-01 06:57:15, %s\n" \
        "CheckInMapping: launched 2026-12-01 06:57:15, %s" % (
            r"X:\tools\ScheduledBuild\CheckInNavmeshes.bat", r"X:\tools\ScheduledBuild\CheckInMapping.bat")
    for i in reversed(range(30, 40)):
        forty.append(row(datetime.datetime(2026, 12, 1 + i % 30, 2, 30), "scheduled", duration(i), "ok", None,
                         checked_in))
    for i in reversed(range(10, 30)):
        forty.append(row(datetime.datetime(2026, 11, 1 + i % 30, 2, 30), "scheduled", duration(i), "ok", None))
    return {
        "all-ok": (SETTINGS, [row(two_thirty, "scheduled", "0:28:35", "ok", all_ok, "Ended: 2026-12-21 02:58:35")]),
        "export-exit-1": (SETTINGS, [row(two_thirty, "scheduled", "0:14:34", "FAILED", export_fails)]),
        "access-violation": (SETTINGS, [row(two_thirty, "manual", "0:00:01", "FAILED", crash)]),
        "launch-failed-refused": (SETTINGS, [row(two_thirty, "command-line", "0:00:00", "FAILED", launch)]),
        "hung-stopped": (
            SETTINGS,
            [
                row(december(21, 9, 15), "catch-up", "0:05:40", "FAILED", stopped),
                row(december(20, 2, 30), "scheduled", "24:00:13", "FAILED", hung),
            ],
        ),
        "interrupted": (
            SETTINGS,
            [row(two_thirty, "scheduled", "-", "interrupted", interrupted,
                 "Interrupted: the history has no end of this build")],
        ),
        "no-stage": (SETTINGS, [row(two_thirty, "manual", "0:00:00", "ok", {})]),
        "hostile": ("C:\\<b>bold</b>&amp;\\n\u00e9ight.ini", [row(two_thirty, "manual", "0:00:07", "FAILED", hostile)]),
        "forty-nights": (SETTINGS, forty),
        "empty": ("none", []),
    }


RESULT_COLOUR = {"ok": "green", "FAILED": "red", "interrupted": "amber"}


def setUpModule():
    global WORK, PAGES
    tool = os.environ.get("QUILLON_STAGE_VIEW_PAGES")
    if not tool or not Path(tool).is_file():
        raise RuntimeError("QUILLON_STAGE_VIEW_PAGES must name the stage_view_pages tool (tests/browser/run.sh)")
    if not find_chromium():
        raise RuntimeError("chromium is missing: install it (scripts/install-deps.sh) or set QUILLON_CHROMIUM")
    WORK = Path(tempfile.mkdtemp(prefix="quillon-browser-"))
    PAGES = WORK / "pages"
    PAGES.mkdir()
    subprocess.run([tool, str(PAGES)], check=True)


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class StageViewDomTest(unittest.TestCase):
    """Each fixed history's page, as the browser built and styled it."""

    @classmethod
    def setUpClass(cls):
        histories = expected_histories()
        probes = {}
        for name in histories:
            page = (PAGES / (name + ".html")).read_bytes()
            probe = WORK / (name + ".probe.html")
            probe.write_bytes(page.replace(b"</body>", PROBE + b"</body>", 1))
            probes[name] = probe
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            futures = {
                name: pool.submit(run_browser, str(WORK), ["--dump-dom"], probe.as_uri())
                for name, probe in probes.items()
            }
            cls.doms = {name: DomPage(future.result()) for name, future in futures.items()}

    def test_facts_rows_cells_colours_and_tooltips(self):
        for name, (settings, rows) in expected_histories().items():
            with self.subTest(history=name):
                dom = self.doms[name]
                self.assertEqual(settings, dom.by_id.get("settings-file"))
                self.assertEqual("2026-12-23 02:30", dom.by_id.get("next-build"))
                self.assertEqual("2026-12-22 07:05:09", dom.by_id.get("written"))
                self.assertEqual("Quillon stage view - " + settings, dom.title)
                self.assertEqual("Quillon 0.9.0 (g3d07d43)", dom.by_id.get("version"), "the footer")
                if not rows:
                    self.assertEqual(1, len(dom.rows))
                    self.assertEqual("No builds recorded yet.", dom.rows[0]["cells"][0]["text"])
                    continue
                self.assertEqual(len(rows), len(dom.rows))
                for index, (want, got) in enumerate(zip(rows, dom.rows)):
                    self.check_row(name, index, want, got)

    def check_row(self, name, index, want, got):
        where = "%s row %d" % (name, index)
        cells = got["cells"]
        self.assertEqual(4 + len(STAGES), len(cells), where)
        self.assertEqual(
            [stamp(want["start"]), want["trigger"], want["total"], want["result"]],
            [c["text"] for c in cells[:4]],
            where,
        )
        self.assertEqual(RESULT_COLOUR[want["result"]], colour_family(cells[3]["bg"]), where)
        if want["result_title"] is not None:
            self.assertEqual(want["result_title"], cells[3]["title"], where)
        for cell in cells[:3]:
            self.assertIn(colour_family(cell["bg"]), ("white", "transparent"), where)
        if want["cells"] is None:
            return
        for stage, cell in zip(STAGES, cells[4:]):
            expected = want["cells"].get(stage)
            if expected is None:
                expected = {"colour": "grey", "text": "-", "title": stage + "\nnot run"}
            self.assertEqual(expected["colour"], colour_family(cell["bg"]), "%s %s" % (where, stage))
            self.assertEqual(expected["text"], cell["text"], "%s %s" % (where, stage))
            self.assertEqual(expected["title"], cell["title"], "%s %s" % (where, stage))

    def test_hostile_texts_stay_text(self):
        dom = self.doms["hostile"]
        names = [tag for tag, _ in dom.tags]
        self.assertEqual(1, names.count("script"), "only the test's own probe may be a script")
        for tag in ("img", "b", "link", "iframe"):
            self.assertNotIn(tag, names)
        for tag, attributes in dom.tags:
            self.assertFalse([a for a in attributes if a.startswith("on")], "%s has a handler" % tag)

    def test_colours_differ_by_outcome(self):
        # The four outcome colours are four different colours on screen.
        seen = {}
        for dom in self.doms.values():
            for got in dom.rows:
                for cell in got["cells"][4:]:
                    seen.setdefault(colour_family(cell["bg"]), set()).add(cell["bg"])
        for family in ("green", "red", "amber", "grey"):
            self.assertEqual(1, len(seen.get(family, ())), "%s: %s" % (family, seen))
        self.assertEqual({"green", "red", "amber", "grey"}, set(seen))


def trend_nights():
    """The "trend" page's 33 nights, as stage_view_pages.cpp's TrendNight()
    makes them: (start, result, [(stage, seconds) of every row in order])."""
    nights = []
    for i in range(33):
        start = datetime.datetime(2026, 11, 20, 2, 0) + datetime.timedelta(days=i)
        rows = []
        if i == 16:
            rows = [("GetLatestTools", 0)]
        elif i != 9:
            rows = [("GetLatestTools", 90 + i % 4 * 10), ("GetLatestExe", 200 + i % 3 * 15)]
            if i == 31:
                rows.append(("GetLatestData", 600))
            rows.append(("GetLatestData", 1500 if i == 31 else 1300 + i % 5 * 40))
            if i != 27:
                rows.append(("DeleteTempFiles", 18))
                if i == 23:
                    rows.append(("Export", 2400))
                else:
                    rows += [("Export", 7200 + 180 * i), ("Compile", 3600 + i % 5 * 240)]
        result = "interrupted" if i == 27 else ("FAILED" if i in (9, 16, 23) else "ok")
        nights.append((start, result, rows))
    return nights


def box(attributes):
    """The x, y, width and height the browser laid the shape out at."""
    return [float(v) for v in attributes["data-box"].split()]


def hours(text):
    match = re.fullmatch(r"(\d+(?:\.\d+)?) h", text)
    return float(match.group(1)) if match else None


class StageViewChartTest(unittest.TestCase):
    """The trend chart of the "trend" page, as the browser laid it out: a bar
    per build of the newest thirty, oldest left, each stage a segment as tall
    as its time on the axis, the outline in the result's colour."""

    @classmethod
    def setUpClass(cls):
        page = (PAGES / "trend.html").read_bytes()
        probe = WORK / "trend.probe.html"
        probe.write_bytes(page.replace(b"</body>", PROBE + b"</body>", 1))
        cls.dom = DomPage(run_browser(str(WORK), ["--dump-dom"], probe.as_uri()))

    def test_the_chart_is_drawn_above_the_unchanged_table(self):
        self.assertEqual(1, self.dom.charts)
        tags = [tag for tag, _ in self.dom.tags]
        builds_table = [i for i, (tag, a) in enumerate(self.dom.tags) if tag == "table" and a.get("class") == "builds"]
        self.assertLess(tags.index("svg"), builds_table[0])
        self.assertEqual(30, len(self.dom.rows))
        self.assertEqual(4 + len(STAGES), len(self.dom.rows[0]["cells"]))
        legend = [text for group, text in self.dom.chart_texts if group == "legend"]
        for stage in STAGES:
            self.assertIn(stage, legend)

    def test_bars_count_heights_and_colours_match_the_history(self):
        nights = trend_nights()[-30:]
        bars = self.dom.bars
        self.assertEqual(len(nights), len(bars))
        axis = [line for line in self.dom.chart_lines if line.get("class") == "axis"]
        self.assertEqual(1, len(axis))
        _, axis_top, _, axis_height = box(axis[0])
        baseline = axis_top + axis_height
        ticks = [hours(text) for group, text in self.dom.chart_texts if group == "ticks"]
        self.assertNotIn(None, ticks)
        self.assertEqual(0, ticks[0])
        scale = max(ticks) * 3600
        totals = [sum(seconds for _, seconds in rows) for _, _, rows in nights]
        self.assertGreaterEqual(scale, max(totals))
        self.assertLess(scale, 2 * max(totals), "the axis is not far taller than the longest bar")
        per_second = axis_height / scale
        stage_fills = {}
        last_x = -1
        for (start, result, rows), bar, total in zip(nights, bars, totals):
            where = stamp(start)
            self.assertTrue(bar["title"].startswith(where + ", " + result + ", "), bar["title"])
            rects = bar["rects"]
            x = box(rects[-1])[0]
            self.assertGreater(x, last_x, "%s: oldest left" % where)
            last_x = x
            if not rows:
                self.assertEqual(["mark"], [r["class"] for r in rects], where)
                self.assertEqual("grey", colour_family(rects[0]["data-fill"]), where)
                self.assertAlmostEqual(4.0, box(rects[0])[3], delta=0.01, msg=where)
                self.assertAlmostEqual(baseline, box(rects[0])[1] + box(rects[0])[3], delta=0.01, msg=where)
                continue
            stages = {}
            for name, seconds in rows:
                stages[name] = stages.get(name, 0) + seconds
            want = [(name, stages[name]) for name in STAGES if stages.get(name, 0) > 0]
            segments, outline = rects[:-1], rects[-1]
            self.assertEqual(["seg s%d" % (STAGES.index(name) + 1) for name, _ in want],
                             [r["class"] for r in segments], where)
            bottom = baseline
            for (name, seconds), rect in zip(want, segments):
                seg_x, seg_y, seg_width, seg_height = box(rect)
                self.assertEqual(x, seg_x, where)
                self.assertAlmostEqual(seconds * per_second, seg_height, delta=0.11, msg="%s %s" % (where, name))
                self.assertAlmostEqual(bottom, seg_y + seg_height, delta=0.01, msg="%s %s" % (where, name))
                bottom = seg_y
                stage_fills.setdefault(name, set()).add(rect["data-fill"])
            self.assertEqual("outline " + result.lower(), outline["class"], where)
            self.assertEqual(RESULT_COLOUR[result], colour_family(outline["data-stroke"]), where)
            self.assertEqual("none", outline["data-fill"], where)
            self.assertAlmostEqual(max(total * per_second, 2.0), box(outline)[3], delta=0.06, msg=where)
        # Each stage one colour of its own, none of them a result's.
        self.assertEqual(set(STAGES) - {"JoinDLC"}, set(stage_fills))
        fills = [next(iter(f)) for f in stage_fills.values()]
        self.assertTrue(all(len(f) == 1 for f in stage_fills.values()), stage_fills)
        self.assertEqual(len(fills), len(set(fills)))
        for fill in fills:
            self.assertNotIn(colour_family(fill), ("green", "red", "amber", "grey"), fill)

    def test_dates_under_every_seventh_bar(self):
        nights = trend_nights()[-30:]
        dates = [text for group, text in self.dom.chart_texts if group == "dates"]
        self.assertEqual([nights[i][0].strftime("%Y-%m-%d") for i in range(0, 30, 7)], dates)


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("not a PNG file")
    return struct.unpack(">II", data[16:24])


def colour_pixels(png):
    """Pixels per colour family, by ImageMagick's histogram of the picture."""
    histogram = subprocess.run(
        ["convert", str(png), "-depth", "8", "-format", "%c", "histogram:info:-"],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    counts = {}
    for line in histogram.splitlines():
        match = re.match(r"\s*(\d+): \(\s*(\d+),\s*(\d+),\s*(\d+)", line)
        if match:
            count, r, g, b = (int(v) for v in match.groups())
            family = colour_family("rgb(%d, %d, %d)" % (r, g, b)).split(":")[0]
            counts[family] = counts.get(family, 0) + count
    return counts


class StageViewScreenshotTest(unittest.TestCase):
    def test_renders_the_fixed_history_to_png(self):
        shot = WORK / "stage-view.png"
        run_browser(
            str(WORK),
            ["--screenshot=" + str(shot), "--window-size=%d,%d" % SCREENSHOT_SIZE],
            (PAGES / "screenshot.html").as_uri(),
        )
        data = shot.read_bytes()
        self.assertEqual(SCREENSHOT_SIZE, png_size(data))
        counts = colour_pixels(shot)
        # The two weeks hold many green cells and a few red, amber and grey:
        # each shows as a solid area of its colour.
        cell_area = 60 * 15
        self.assertGreater(counts.get("green", 0), 40 * cell_area, counts)
        for family in ("red", "amber", "grey"):
            self.assertGreater(counts.get(family, 0), 2 * cell_area, "%s: %s" % (family, counts))
        self.assertGreater(counts.get("white", 0), counts.get("green", 0), counts)
        target = os.environ.get("QUILLON_STAGE_VIEW_SCREENSHOT")
        if target:
            shutil.copyfile(shot, target)
            print("stage-view screenshot: %s" % target, file=sys.stderr)

    def test_renders_the_trend_chart_to_png(self):
        shot = WORK / "stage-view-trend.png"
        run_browser(
            str(WORK),
            ["--screenshot=" + str(shot), "--window-size=%d,%d" % TREND_SCREENSHOT_SIZE],
            (PAGES / "trend.html").as_uri(),
        )
        self.assertEqual(TREND_SCREENSHOT_SIZE, png_size(shot.read_bytes()))
        counts = colour_pixels(shot)
        # The stages' colours are none of the results': thirty bars of some
        # four hours on a 6 h axis of 160 px, 16 px wide, show as a wide area
        # of them, with the green outlines round them.
        self.assertGreater(counts.get("other", 0), 30 * 16 * 60, counts)
        self.assertGreater(counts.get("green", 0), 30 * 2 * 60, counts)
        target = os.environ.get("QUILLON_STAGE_VIEW_TREND_SCREENSHOT")
        if target:
            shutil.copyfile(shot, target)
            print("stage-view trend screenshot: %s" % target, file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
