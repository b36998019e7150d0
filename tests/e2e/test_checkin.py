"""The check-in at the end of a build: the compile marker and the archive
size decide whether the two check-in batch files run."""

import os
import re
import time

import harness

STAMP = harness.STAMP
NO_STAGES = dict(bGetLatestToolsFirst=0, bGetLatestDataFirst=0, bGetLatestExeFirst=0,
                 bDeleteTempFilesBeforeBuild=0, bDoExport=0, bDoCompile=0)


def event(text):
    return re.escape(text) + STAMP


EXITED_0 = r"%s - Batch file exited with code 0 after \d+:\d\d:\d\d" % STAMP


def result_ok(stages_run):
    return r"Build result: ok, %d stages run, took \d+:\d\d:\d\d" % stages_run


def launch(batch_dir, name, params=""):
    full = re.escape('""%s%s""' % (batch_dir, name))
    tail = r" with params \"%s\"" % re.escape(params) if params else ""
    return r"%s - Running Batch File %s%s" % (STAMP, full, tail)


class CheckInGateTest(harness.QuillonTestCase):
    def build(self, kilobytes=None, compile_stage=False, **overrides):
        """Runs one build with only the compile stage (or none) and the
        check-in on; returns (settings, build log lines)."""
        settings = dict(NO_STAGES, bDoCompile=int(compile_stage), bCheckNavmeshesIntoPerforce=1, **overrides)
        path = self.write_settings(**settings)
        s = self.settings_values(**settings)
        env = {"QUILLON_NAVMESHES_KB": str(kilobytes)} if kilobytes is not None else {}
        app = self.start_quillon(extra_env=env)
        self.load_settings(app, path)
        app.driver.click(2)
        log = app.wait_log("Finished build at " + STAMP + "\n")
        app.driver.wait_title("Quillon - %s (idle)" % s["gameExtraParams"])
        return s, log[log.index("Started build at "):].split("\n")[:-1]

    def assert_lines(self, lines, patterns):
        self.assertEqual(len(lines), len(patterns), "\n".join(lines))
        for line, pattern in zip(lines, patterns):
            self.assertRegex(line, "^%s$" % pattern)

    def check_in_records(self):
        return self.record("record-CheckInNavmeshes.txt") + self.record("record-CheckInMapping.txt")

    def test_missing_marker_skips_the_check_in_silently(self):
        (self.folder / "export" / "navmeshes.zip").write_bytes(b"\0" * 300 * 1024)
        _, lines = self.build()
        self.assert_lines(lines, [event("Started build at "), harness.PROGRAM_LINE, event("Incremented build stage at "),
                                  result_ok(0), event("Finished build at ")])
        self.assertEqual(self.check_in_records(), [])

    def test_archive_one_kilobyte_short_aborts_without_check_in(self):
        s, lines = self.build(kilobytes=255, compile_stage=True)
        export = s["pathForExport"]
        self.assert_lines(lines, [
            event("Started build at "), harness.PROGRAM_LINE, event("Incremented build stage at "),
            launch(s["pathForBatchFiles"], "ScheduledCompile.bat",
                   " ".join((export, s["batchFileForCompileNavmeshes"], s["navmeshesListFile"]))),
            EXITED_0, event("Incremented build stage at "), event("Aborting build at "), result_ok(1),
            event("Finished build at ")])
        self.assertTrue((self.folder / "export" / "compile_complete.txt").is_file())
        self.assertEqual((self.folder / "export" / "navmeshes.zip").stat().st_size, 255 * 1024)
        self.assertEqual(self.check_in_records(), [])

    def test_archive_of_exactly_the_threshold_is_checked_in(self):
        s, lines = self.build(kilobytes=256, compile_stage=True)
        export, batch_dir = s["pathForExport"], s["pathForBatchFiles"]
        navmeshes_params = "%s %s" % (s["navmeshesImgPath"], export)
        mapping_params = "%s\\NavmeshIndexMapping.dat %s\\NavmeshIndexMapping.dat" % (s["levelCommonPath"], export)
        self.assert_lines(lines[4:], [
            EXITED_0,
            event("Incremented build stage at "), launch(batch_dir, "CheckInNavmeshes.bat", navmeshes_params),
            launch(batch_dir, "CheckInMapping.bat", mapping_params),
            event("Aborting build at "), result_ok(1), event("Finished build at ")])
        navmeshes = self.wait_record(lambda entries: len(entries) == 2, name="record-CheckInNavmeshes.txt")
        mapping = self.wait_record(lambda entries: len(entries) == 2, name="record-CheckInMapping.txt")
        self.assertEqual(navmeshes, [("begin", "CheckInNavmeshes.bat", navmeshes_params),
                                     ("end", "CheckInNavmeshes.bat", "")])
        self.assertEqual(mapping, [("begin", "CheckInMapping.bat", mapping_params),
                                   ("end", "CheckInMapping.bat", "")])
        self.assertEqual((self.folder / "navmeshes" / "navmeshes.zip").stat().st_size, 256 * 1024)
        self.assertEqual((self.folder / "levelcommon" / "NavmeshIndexMapping.dat").read_bytes(),
                         (self.folder / "export" / "NavmeshIndexMapping.dat").read_bytes())

    def test_second_archive_name_counts_when_the_first_is_absent(self):
        marker = self.folder / "export" / "compile_complete.txt"
        marker.write_bytes(b"")
        (self.folder / "export" / "navmeshes0.zip").write_bytes(b"\0" * 256 * 1024)
        # No compile ran in this build: the marker is an earlier one's.
        os.utime(marker, (time.time() - 3600, time.time() - 3600))
        s, lines = self.build()
        self.assertEqual(lines[3], "Warning: compile_complete.txt is older than this build")
        self.assertEqual([line.split(" with params")[0].rsplit("\\", 1)[-1] for line in lines[4:6]],
                         ['CheckInNavmeshes.bat""', 'CheckInMapping.bat""'])
        self.assertRegex(lines[6], "^" + event("Aborting build at ") + "$")
        self.wait_record(lambda entries: len(entries) == 2, name="record-CheckInMapping.txt")
