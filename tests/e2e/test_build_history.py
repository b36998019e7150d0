"""Each stage's result and the build's result in the log, the warnings
before the first stage, and the history file beside the log, against the
real program under Wine: a night whose export exits with 3, a batch file
that an earlier stage fetches, and a program killed while a stage runs."""

import datetime
import re
import shutil

import harness
from harness import DURATION, FAST, GAME, IDLE

STAMP = harness.STAMP
STAGES = (("GetLatestTools", "GetLatestAB.bat"), ("GetLatestExe", "GetLatestParskExe.bat"),
          ("GetLatestData", "GetLatestParskP4.bat"), ("DeleteTempFiles", "DeleteTempFiles.bat"),
          ("Export", "ExportGeometry.bat"), ("Compile", "ScheduledCompile.bat"))
HEADER = "build_start,trigger,stage,batch_file,started,ended,seconds,exit_code,outcome"
ISO = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d"


def batch_file(path, *commands):
    """A stage batch file that records its start and end like the samples."""
    lines = ["@echo off", '>>"%~dp0record.txt" echo begin %~nx0 %*', *commands,
             '>>"%~dp0record.txt" echo end %~nx0']
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode("latin-1"))


class BuildHistoryTestCase(harness.QuillonTestCase):
    def setUp(self):
        super().setUp()
        self.history = self.folder / "export" / "Quillon_quillon-sample.history.csv"
        self.batch_dir = harness.win_path(self.folder / "batch") + "\\"

    def start_loaded(self):
        app = self.start_quillon(extra_env={"QUILLON_NAVMESHES_KB": "1"})
        self.load_settings(app, self.write_settings(**FAST))
        app.driver.wait_title(IDLE)
        return app

    def run_build(self, app):
        """Presses "Start Build Now", waits for the build's closing line;
        returns its log lines from "Started build at " on."""
        app.driver.click(2)
        log = app.wait_log(r"(Finished build at |Build aborted at )%s\n" % STAMP, timeout=60)
        app.driver.wait_title(IDLE)
        return log[log.rindex("Started build at "):].split("\n")[:-1]

    def rows(self):
        """The history file's rows, split at their commas (no field here
        holds one), after checking that every line is whole."""
        text = self.history.read_bytes().decode("latin-1")
        self.assertTrue(text.endswith("\n"), "every row is ended: %r" % text[-80:])
        self.assertNotIn("\r", text, "rows end in a bare line feed")
        lines = text.split("\n")[:-1]
        self.assertEqual(lines[0], HEADER)
        return [line.split(",") for line in lines[1:]]

    def assert_stage_row(self, row, build_start, stage, batch_name, exit_code, outcome="exited"):
        self.assertEqual(len(row), 9, row)
        self.assertEqual(row[:4], [build_start, "manual", stage, self.batch_dir + batch_name])
        self.assertRegex(row[4], "^%s$" % ISO)
        self.assertRegex(row[5], "^%s$" % ISO)
        self.assertGreaterEqual(row[5], row[4])
        self.assertRegex(row[6], r"^\d+$")
        self.assertEqual(row[7:], [exit_code, outcome])


class StageResultTest(BuildHistoryTestCase):
    def test_export_that_exits_with_3_is_logged_and_recorded(self):
        batch_file(self.folder / "batch" / "ExportGeometry.bat", "exit /b 3")
        app = self.start_loaded()
        lines = self.run_build(app)

        exits = [line for line in lines if " - Batch file exited with code " in line]
        self.assertEqual(len(exits), len(STAGES), "\n".join(lines))
        for line, (stage, _) in zip(exits, STAGES):
            code = 3 if stage == "Export" else 0
            self.assertRegex(line, r"^%s - Batch file exited with code %d after %s$" % (STAMP, code, DURATION))
        # Each exit line comes right before the next stage's step.
        for i, line in enumerate(lines):
            if " - Batch file exited with code " in line:
                self.assertRegex(lines[i + 1], r"^Incremented build stage at %s$" % STAMP)
        self.assertRegex(lines[-2], r"^Build result: FAILED, 6 stages run, 1 failed \(Export exit code 3\), "
                                    r"took %s$" % DURATION)
        self.assertRegex(lines[-1], r"^Finished build at %s$" % STAMP)
        self.assertEqual([line for line in lines if line.startswith("Warning: ")], [])

        rows = self.rows()
        self.assertEqual(len(rows), len(STAGES) + 1)
        build_start = rows[0][0]
        self.assertRegex(build_start, "^%s$" % ISO)
        for row, (stage, name) in zip(rows, STAGES):
            self.assert_stage_row(row, build_start, stage, name, "3" if stage == "Export" else "0")
        self.assertEqual(rows[-1][:4], [build_start, "manual", "build", ""])
        self.assertEqual(rows[-1][4], build_start)
        # The build ends in the step its last stage ends in: the two rows'
        # clock readings are milliseconds apart, in whole seconds, so a
        # second may turn between them, never more.
        last_stage_end = datetime.datetime.fromisoformat(rows[-2][5])
        build_end = datetime.datetime.fromisoformat(rows[-1][5])
        self.assertIn((build_end - last_stage_end).total_seconds(), (0, 1), rows[-2:])
        self.assertEqual(rows[-1][7:], ["", "failed"])
        # The log file beside it has the same lines.
        log_file = (self.folder / "export" / "Quillon_quillon-sample.log").read_bytes().decode("latin-1")
        self.assertIn("\r\n".join(lines) + "\r\n", log_file)

    def test_batch_file_fetched_by_an_earlier_stage_is_warned_of_and_the_build_runs(self):
        # The tools stage brings the compile's batch file, as a fetch from
        # version control would.
        stash = self.folder / "stash"
        stash.mkdir()
        shutil.move(str(self.folder / "batch" / "ScheduledCompile.bat"), str(stash / "ScheduledCompile.bat"))
        batch_file(self.folder / "batch" / "GetLatestAB.bat",
                   'copy /y "%s" "%%~dp0ScheduledCompile.bat" >nul' % harness.win_path(stash / "ScheduledCompile.bat"),
                   "exit /b 0")
        app = self.start_loaded()
        lines = self.run_build(app)
        self.assertRegex(lines[1], "^%s$" % harness.PROGRAM_LINE)
        self.assertEqual(lines[2], "Warning: batch file not found: %sScheduledCompile.bat" % self.batch_dir)
        self.assertRegex(lines[3], r"^Incremented build stage at %s$" % STAMP)
        self.assertRegex(lines[-2], r"^Build result: ok, 6 stages run, took %s$" % DURATION)
        self.assertRegex(lines[-1], r"^Finished build at %s$" % STAMP)
        begun = [name for event, name, _ in self.record() if event == "begin"]
        self.assertEqual(begun, [name for _, name in STAGES])
        self.assertEqual(self.rows()[-1][-1], "ok")


class KilledProgramTest(BuildHistoryTestCase):
    def test_history_keeps_the_ended_stages_when_the_program_is_killed(self):
        self.add_hold_batch()
        shutil.copyfile(self.folder / "batch" / "Hold.bat", self.folder / "batch" / "ExportGeometry.bat")
        app = self.start_loaded()
        app.driver.click(2)
        self.wait_record(lambda r: any(e == "begin" and n == "ExportGeometry.bat" for e, n, _ in r),
                         what="the export to start")
        app.close()  # killed outright, mid-stage

        # What reached the disk: the four ended stages, no export row and no
        # build row, so the build reads as interrupted.
        rows = self.rows()
        self.assertEqual([row[2] for row in rows], [stage for stage, _ in STAGES[:4]])
        build_start = rows[0][0]
        for row, (stage, name) in zip(rows, STAGES):
            self.assert_stage_row(row, build_start, stage, name, "0")
        self.release_hold()
        self.wait_record(lambda r: ("end", "ExportGeometry.bat", "") in r, what="the orphaned export to end")

        # The next run appends a whole build after the cut one.
        (self.folder / "batch" / "release.txt").unlink()
        shutil.copyfile(harness.EXAMPLES / "batch" / "ExportGeometry.bat", self.folder / "batch" / "ExportGeometry.bat")
        app = self.start_loaded()
        self.run_build(app)
        rows = self.rows()
        self.assertEqual(len(rows), 4 + len(STAGES) + 1)
        self.assertEqual([row[2] for row in rows[:4]], [stage for stage, _ in STAGES[:4]])
        self.assertEqual([row[2] for row in rows[4:]], [stage for stage, _ in STAGES] + ["build"])
        self.assertEqual(sum(1 for row in rows if row[0] == build_start and row[2] == "build"), 0)
        self.assertEqual(rows[-1][-1], "ok")
