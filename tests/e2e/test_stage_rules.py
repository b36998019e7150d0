"""The stage rules against the real program under Wine, set through keys of
the settings file loaded in the window: a fetch batch file that fails once
and then succeeds (the night is ok, with two tries on the page), a stage
waiting at "pause" past its one-minute limit (its tree is ended and the next
stage runs), Exit while a retry waits (the ended try's row, no build row),
and stop on failure after a failing export (no compile)."""

import re

import harness
from harness import ACTIVE, FAST, GAME, IDLE
from test_stop_build import processes_with

STAMP = harness.STAMP
FINISHED = r"Finished build at %s\n" % STAMP
HISTORY = ("export", "Quillon_quillon-sample.history.csv")
PAGE = ("export", "Quillon_quillon-sample.html")


def recording_batch(path, *commands, exit_line="exit /b 0"):
    """A stage batch file that records its start and end like the samples."""
    lines = ["@echo off", '>>"%~dp0record.txt" echo begin %~nx0 %*', *commands,
             '>>"%~dp0record.txt" echo end %~nx0', exit_line]
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode("latin-1"))


class StageRulesTest(harness.QuillonTestCase):
    """A started program with the sample settings (check-in and DLC off) and
    the given stage-rule keys after every older key, loaded through the window."""

    def start_with_keys(self, **keys):
        lines = self.sample_settings(**FAST, iniFileName=harness.win_path(self.folder / "quillon-sample.ini"))
        # The file's closing empty line stays last.
        assert lines[-1] == ("", None), lines[-1]
        lines[-1:-1] = [(key, str(value)) for key, value in keys.items()]
        settings = self.folder / "quillon-sample.ini"
        settings.write_bytes(self.settings_text(lines))
        self.app = self.start_quillon(extra_env={"QUILLON_NAVMESHES_KB": "1"})
        self.driver = self.app.driver
        self.load_settings(self.app, settings)
        self.driver.wait_title(IDLE)

    def run_night(self, timeout=60):
        """Starts a build with the window's button; returns what it logged."""
        before = self.app.log()
        self.driver.click(2)
        log = self.app.wait_log(FINISHED, count=len(re.findall(FINISHED, before)) + 1, timeout=timeout)
        self.driver.wait_title(IDLE)
        return log[len(before):]

    def begun(self):
        return [name for event, name, _ in self.record() if event == "begin"]

    def history(self):
        """The history's rows as (stage, exit code, outcome)."""
        rows = self.folder.joinpath(*HISTORY).read_text().splitlines()[1:]
        return [(f[2], f[7], f[8]) for f in (row.split(",") for row in rows)]

    def test_fetch_that_fails_once_then_succeeds_makes_an_ok_night_with_two_tries(self):
        self.start_with_keys(iRetriesGetLatestData=2, iRetryDelaySeconds=2)
        data = self.folder / "batch" / "GetLatestParskP4.bat"
        recording_batch(data, 'if exist "%~dp0tried.txt" exit /b 0', '>"%~dp0tried.txt" echo once',
                        exit_line="exit /b 1")
        written = self.run_night()
        self.assertRegex(written, r"%s - Running Batch File \"\"[^\n]*GetLatestParskP4\.bat\"\"\n"
                                  r"%s - Batch file exited with code 1 after [^\n]*\n"
                                  r"%s - Retrying GetLatestData in 2 seconds \(try 2 of 3\)\n"
                                  r"%s - Running Batch File \"\"[^\n]*GetLatestParskP4\.bat\"\"\n"
                                  r"%s - Batch file exited with code 0 after [^\n]*\n"
                                  r"Incremented build stage at %s\n" % ((STAMP,) * 6))
        self.assertRegex(written, r"Build result: ok, 6 stages run, took \d+:\d\d:\d\d\n%s$" % FINISHED)
        self.assertNotIn("try 3", written)
        self.assertEqual(self.begun(), ["GetLatestAB.bat", "GetLatestParskExe.bat", "GetLatestParskP4.bat",
                                        "GetLatestParskP4.bat", "DeleteTempFiles.bat", "ExportGeometry.bat",
                                        "ScheduledCompile.bat"])
        rows = self.history()
        self.assertEqual(rows[2:4], [("GetLatestData", "1", "retried"), ("GetLatestData", "0", "exited")])
        self.assertEqual(rows[-1], ("build", "", "ok"))
        page = self.folder.joinpath(*PAGE).read_text(encoding="latin-1")
        self.assertRegex(page, r'<td class="stage ok" title="GetLatestData[^"]*&#10;2 tries">'
                               r'\d+:\d\d:\d\d, 2 tries</td>')

    def test_retried_fetch_with_its_output_kept_writes_both_tries_into_the_stages_file(self):
        self.start_with_keys(bKeepStageOutput=1, iRetriesGetLatestData=1, iRetryDelaySeconds=1)
        data = self.folder / "batch" / "GetLatestParskP4.bat"
        recording_batch(data, 'if exist "%~dp0tried.txt" echo second try output',
                        'if exist "%~dp0tried.txt" exit /b 0', 'echo first try output',
                        '>"%~dp0tried.txt" echo once', exit_line="exit /b 1")
        written = self.run_night()
        output = r"%s - Output goes to ([^\n]*\\3-GetLatestData\.txt)\n" % STAMP
        self.assertRegex(written, r"%s - Running Batch File \"\"[^\n]*GetLatestParskP4\.bat\"\"\n%s"
                                  r"%s - Batch file exited with code 1 after [^\n]*\n"
                                  r"%s - \| first try output\n"
                                  r"%s - Retrying GetLatestData in 1 seconds \(try 2 of 2\)\n"
                                  r"%s - Running Batch File \"\"[^\n]*GetLatestParskP4\.bat\"\"\n%s"
                                  r"%s - Batch file exited with code 0 after [^\n]*\n"
                                  % (STAMP, output, STAMP, STAMP, STAMP, STAMP, output, STAMP))
        self.assertRegex(written, r"Build result: ok, 6 stages run, took \d+:\d\d:\d\d\n%s$" % FINISHED)
        names = re.findall(output, written)
        self.assertEqual(len(names), 2)
        self.assertEqual(names[0], names[1])
        build_folders = list(self.folder.joinpath("export", "Quillon_quillon-sample.output").iterdir())
        self.assertEqual(len(build_folders), 1, build_folders)
        text = build_folders[0].joinpath("3-GetLatestData.txt").read_bytes().decode("latin-1")
        self.assertEqual([line.strip() for line in text.splitlines() if line.strip()],
                         ["first try output", "second try output"])

    def test_pause_stage_past_its_one_minute_limit_is_ended_and_the_next_stage_runs(self):
        self.start_with_keys(iTimeLimitMinutesGetLatestData=1)
        data = self.folder / "batch" / "GetLatestParskP4.bat"
        recording_batch(data, "pause")
        self.driver.click(2)
        self.wait_record(lambda r: "GetLatestParskP4.bat" in [n for e, n, _ in r if e == "begin"],
                         what="GetLatestParskP4.bat begun")
        marker = harness.win_path(self.folder)
        prefix = self.session.env["WINEPREFIX"]
        harness.poll(lambda: processes_with(marker, prefix), 30, what="the stage's cmd")
        log = self.app.wait_log(FINISHED, timeout=120)
        self.driver.wait_title(IDLE)
        # The order of the lines, and a try that ran at least its minute: the
        # limit is looked at on the five-second wake-ups, and how late a loaded
        # machine lets them come is no rule of the program's.
        ended = re.search(r"%s - Running Batch File \"\"[^\n]*GetLatestParskP4\.bat\"\"\n"
                          r"%s - Batch file ran past its time limit of 1 minutes, stopped\n"
                          r"%s - Batch file exited with code 1 after (\d+):(\d\d):(\d\d)\n"
                          r"Incremented build stage at %s\n"
                          r"%s - Running Batch File \"\"[^\n]*DeleteTempFiles\.bat\"\"" % ((STAMP,) * 5), log)
        self.assertIsNotNone(ended, log)
        hours, minutes, seconds = (int(part) for part in ended.groups()[-3:])
        self.assertGreaterEqual(hours * 3600 + minutes * 60 + seconds, 60, ended.group(0))
        self.assertRegex(log, r"Build result: FAILED, 6 stages run, 1 failed \(GetLatestData hung\), "
                              r"took \d+:\d\d:\d\d\n%s" % FINISHED)
        self.assertNotIn("processes running", log)
        self.assertNotIn(("end", "GetLatestParskP4.bat", ""), self.record())
        self.assertEqual(self.begun()[3:], ["DeleteTempFiles.bat", "ExportGeometry.bat", "ScheduledCompile.bat"])
        harness.poll(lambda: not processes_with(marker, prefix), 30, what="the stage's cmd to end")
        self.assertIn(("GetLatestData", "1", "hung"), self.history())

    def test_exit_during_a_retry_wait_writes_the_ended_trys_row_and_leaves_the_build_interrupted(self):
        self.start_with_keys(iRetriesGetLatestData=1, iRetryDelaySeconds=600)
        recording_batch(self.folder / "batch" / "GetLatestParskP4.bat", exit_line="exit /b 1")
        self.driver.click(2)
        self.app.wait_log(r"%s - Retrying GetLatestData in 600 seconds \(try 2 of 2\)\n" % STAMP)
        self.driver.post_click(3)
        self.app.wait_exit(30)
        log = self.app.log()
        after = log.split("Retrying GetLatestData in 600 seconds (try 2 of 2)\n", 1)[1]
        self.assertRegex(after, r"Quitting app at %s\n$" % STAMP)
        self.assertNotIn("Running Batch File", after)
        self.assertNotIn("Build result:", log)
        self.assertEqual(self.history(), [("GetLatestTools", "0", "exited"), ("GetLatestExe", "0", "exited"),
                                          ("GetLatestData", "1", "exited")])

    def test_stop_on_failure_after_a_failing_export_runs_no_compile(self):
        self.start_with_keys(bStopOnFailure=1)
        recording_batch(self.folder / "batch" / "ExportGeometry.bat", exit_line="exit /b 3")
        written = self.run_night()
        self.assertRegex(written, r"%s - Batch file exited with code 3 after [^\n]*\n"
                                  r"Incremented build stage at %s\n"
                                  r"Stopping the build after a failed stage at %s\n"
                                  r"Build result: FAILED, 5 stages run, 1 failed \(Export exit code 3\), "
                                  r"took \d+:\d\d:\d\d\n%s$" % (STAMP, STAMP, STAMP, FINISHED))
        self.assertNotIn("ScheduledCompile.bat", self.begun())
        self.assertEqual([stage for stage, _, _ in self.history()],
                         ["GetLatestTools", "GetLatestExe", "GetLatestData", "DeleteTempFiles", "Export", "build"])
        page = self.folder.joinpath(*PAGE).read_text(encoding="latin-1")
        self.assertIn('<td class="stage notrun" title="Compile&#10;not run">-</td>', page)
