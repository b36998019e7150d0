"""The stage-view page the real program writes: after a night whose export
exits with 3, beside the log, with the export's cell red; and at start-up
from a history file that is already there, with a build cut short shown as
interrupted."""

import html.parser

import harness


class PageCells(html.parser.HTMLParser):
    """The builds table's rows of a page: each cell's class, tooltip and text."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.rows = []
        self.facts = {}
        self._cell = None
        self._fact = None
        self._in_builds = False
        self._in_body = False
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if tag == "table":
            self._in_builds = attributes.get("class") == "builds"
        if tag == "tbody":
            self._in_body = self._in_builds
        if tag == "tr" and self._in_body:
            self.rows.append([])
        if tag == "td" and attributes.get("id"):
            self._fact = attributes["id"]
            self.facts[self._fact] = ""
        if tag == "td" and self._in_body and self.rows:
            self._cell = {"class": attributes.get("class", ""), "title": attributes.get("title"), "text": ""}
            self.rows[-1].append(self._cell)

    def handle_endtag(self, tag):
        if tag == "td":
            self._cell = None
            self._fact = None
        if tag == "tbody":
            self._in_body = False
        if tag == "table":
            self._in_builds = False

    def handle_data(self, data):
        if self._cell is not None:
            self._cell["text"] += data
        if self._fact is not None:
            self.facts[self._fact] += data


def read_page(path):
    return PageCells(path.read_bytes().decode("windows-1252"))


EXPORT_EXITS_3 = "\r\n".join([
    "@echo off",
    '>>"%~dp0record.txt" echo begin %~nx0 %*',
    '>>"%~dp0record.txt" echo end %~nx0',
    "exit /b 3",
    "",
])

STAGE_COLUMNS = ["GetLatestTools", "GetLatestExe", "GetLatestData", "DeleteTempFiles", "Export", "Compile",
                 "JoinDLC"]


class StageViewPageTest(harness.QuillonTestCase):
    def test_night_with_a_failing_export_shows_its_red_cell(self):
        (self.folder / "batch" / "ExportGeometry.bat").write_bytes(EXPORT_EXITS_3.encode())
        path = self.write_settings()
        app = self.start_quillon()
        self.load_settings(app, path)
        s = self.settings_values()
        app.driver.wait_title("Quillon - %s (idle)" % s["gameExtraParams"], timeout=5)
        app.driver.click(2)
        app.wait_log("Finished build at ", timeout=60)
        page_path = self.folder / "export" / "Quillon_quillon-sample.html"
        harness.poll(page_path.exists, 10, what="the stage-view page")
        self.assertFalse((self.folder / "export" / "Quillon_quillon-sample.html.tmp").exists())

        page = read_page(page_path)
        self.assertEqual(harness.win_path(path), page.facts.get("settings-file"))
        self.assertEqual("schedule off", page.facts.get("next-build"))
        self.assertEqual(1, len(page.rows))
        cells = page.rows[0]
        self.assertEqual(11, len(cells))
        self.assertEqual(["manual", "FAILED"], [cells[1]["text"], cells[3]["text"]])
        classes = dict(zip(STAGE_COLUMNS, (c["class"] for c in cells[4:])))
        self.assertEqual({"GetLatestTools": "stage ok", "GetLatestExe": "stage ok", "GetLatestData": "stage ok",
                          "DeleteTempFiles": "stage ok", "Export": "stage failed", "Compile": "stage ok",
                          "JoinDLC": "stage notrun"}, classes)
        export_tip = cells[8]["title"].split("\n")
        self.assertEqual("Export", export_tip[0])
        self.assertEqual("Batch file: %sExportGeometry.bat" % s["pathForBatchFiles"], export_tip[3])
        self.assertEqual("Exit code: 3", export_tip[4])

    def test_start_up_writes_the_page_of_an_existing_history(self):
        # Start-up runs on the defaults: no settings file name, no export
        # folder, so the history is Quillon_none.history.csv in the program's
        # current folder.
        (self.folder / "Quillon_none.history.csv").write_bytes("\r\n".join([
            "build_start,trigger,stage,batch_file,started,ended,seconds,exit_code,outcome",
            "2026-12-20T02:30:00,scheduled,Export,X:\\bat\\ExportGeometry.bat,2026-12-20T02:30:00,"
            "2026-12-20T03:30:00,3600,0,exited",
            "2026-12-20T02:30:00,scheduled,build,,2026-12-20T02:30:00,2026-12-20T03:30:00,3600,,ok",
            "2026-12-21T02:30:00,scheduled,GetLatestTools,X:\\bat\\GetLatestAB.bat,2026-12-21T02:30:00,"
            "2026-12-21T02:31:40,100,0,exited",
            "",
        ]).encode())
        self.start_quillon()
        page_path = self.folder / "Quillon_none.html"
        harness.poll(page_path.exists, 10, what="the stage-view page")
        page = read_page(page_path)
        self.assertEqual("none", page.facts.get("settings-file"))
        self.assertEqual(2, len(page.rows))
        newest, older = page.rows
        self.assertEqual(["2026-12-21 02:30:00", "-", "interrupted"],
                         [newest[0]["text"], newest[2]["text"], newest[3]["text"]])
        self.assertEqual("stage ok", newest[4]["class"])
        self.assertEqual(["2026-12-20 02:30:00", "1:00:00", "ok"],
                         [older[0]["text"], older[2]["text"], older[3]["text"]])
        self.assertEqual("stage ok", older[8]["class"])
