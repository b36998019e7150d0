"""The stage-view page in a real browser: headless Chromium renders the page
of a fixed history to PNG, and a table of fixed histories is checked through
the browser's DOM (--dump-dom): each row's cells, the colour the browser
computed for each cell, and each cell's tooltip.

Needs QUILLON_STAGE_VIEW_PAGES (the stage_view_pages tool) and Chromium on
PATH or in QUILLON_CHROMIUM; tests/browser/run.sh sets both up.
QUILLON_STAGE_VIEW_SCREENSHOT=file.png copies the rendered screenshot there.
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

SCREENSHOT_SIZE = (1160, 580)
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
    b" e.setAttribute('data-bg', getComputedStyle(e).backgroundColor);</script>"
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
        if tag == "title":
            self._in_title = True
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

    def handle_data(self, data):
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
