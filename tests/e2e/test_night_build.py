"""Whole builds with the sample batch files: a night in each export mode with
every stage on, a batch file that cannot be launched, a second start request
while a stage runs, and the export folder retyped while a stage runs."""

import re
import shutil
import socket

import harness
from harness import DURATION

STAMP = harness.STAMP


def launch_line(batch_dir, name, params):
    """The log line of one launch, as a regular expression."""
    full = re.escape('""%s%s""' % (batch_dir, name))
    if params:
        return r"%s - Running Batch File %s with params \"%s\"" % (STAMP, full, re.escape(params))
    return r"%s - Running Batch File %s" % (STAMP, full)


def event_line(text):
    return re.escape(text) + STAMP


EXITED_0 = r"%s - Batch file exited with code 0 after %s" % (STAMP, DURATION)


def result_line(stages_run, failures=None):
    """The build's result line: ok, or FAILED with the failure list given."""
    if failures is None:
        return r"Build result: ok, %d stages run, took %s" % (stages_run, DURATION)
    return r"Build result: FAILED, %d stages run, %d failed \(%s\), took %s" % (
        stages_run, len(failures), re.escape(", ".join(failures)), DURATION)


class NightTestCase(harness.QuillonTestCase):
    """Helpers to run a build and compare it with what the settings ask for."""

    def stages(self, s, mode, multiplayer=False):
        """(batch file, parameter line) of every stage that the settings s run,
        in stage order, for the export mode given."""
        export, listing, game = s["pathForExport"], s["navmeshesListFile"], s["gameExtraParams"]
        first_four = " ".join((s["projectRoot"], s["exporterExeFile"], export, listing))
        if mode == "whole map":
            export_stage = ("ExportGeometry.bat", '%s "%s"' % (first_four, game))
        elif mode == "continue":
            export_stage = ("ExportContinueFrom.bat",
                            '%s "%s" "%s,%s"' % (first_four, game, s["iRegionMinX"], s["iRegionMinY"]))
        elif mode == "region":
            export_stage = ("ExportRegion.bat", '%s "%s" "%s,%s,%s,%s"' % (
                first_four, game, s["iRegionMinX"], s["iRegionMinY"], s["iRegionMaxX"], s["iRegionMaxY"]))
        else:
            export_stage = ("ExportDLC.bat", '%s "%s%s" %s "-extracontent=%s"' % (
                first_four, game, " -MP_DLC" if multiplayer else "", s["DLC_areasXML"],
                s["DLC_extraContentParams"]))
        stages = [("GetLatestAB.bat", ""), ("GetLatestParskExe.bat", ""), ("GetLatestParskP4.bat", ""),
                  ("DeleteTempFiles.bat", export), export_stage,
                  ("ScheduledCompile.bat", " ".join((export, s["batchFileForCompileNavmeshes"], listing)))]
        if mode == "dlc" or s.get("bDLC") == "1":
            stages.append(("JoinDLC.bat", " ".join(
                (s["projectRoot"], s["exporterExeFile"], export, s["DLC_finalOutputFolder"]))))
        return stages

    def check_ins(self, s):
        export = s["pathForExport"]
        return [("CheckInNavmeshes.bat", "%s %s" % (s["navmeshesImgPath"], export)),
                ("CheckInMapping.bat", "%s\\NavmeshIndexMapping.dat %s\\NavmeshIndexMapping.dat" % (
                    s["levelCommonPath"], export))]

    def build_log(self, app, starts=1):
        """The log from the starts-th "Started build at " line on."""
        log = app.log()
        begin = -1
        for _ in range(starts):
            begin = log.index("Started build at ", begin + 1)
        return log[begin:].split("\n")[:-1]

    def assert_lines(self, lines, patterns):
        self.assertEqual(len(lines), len(patterns), "\n".join(lines))
        for line, pattern in zip(lines, patterns):
            self.assertRegex(line, "^%s$" % pattern)

    def expected_build_log(self, batch_dir, stages, check_ins):
        patterns = [event_line("Started build at "), harness.PROGRAM_LINE]
        for name, params in stages:
            patterns += [event_line("Incremented build stage at "), launch_line(batch_dir, name, params),
                         EXITED_0]
        patterns.append(event_line("Incremented build stage at "))
        patterns += [launch_line(batch_dir, name, params) for name, params in check_ins]
        patterns += [event_line("Aborting build at "), result_line(len(stages)), event_line("Finished build at ")]
        return patterns

    def assert_ran_in_order(self, record, stages):
        """Each stage began only after the one before it had ended."""
        expected = []
        for name, params in stages:
            expected += [("begin", name, params), ("end", name, "")]
        self.assertEqual(record[:len(expected)], expected)
        return record[len(expected):]

    def run_night(self, app, s, check_ins, finished=1):
        """Starts a build, waits for it and for its check-ins (which nothing
        waits for) to end; returns the stages' record."""
        app.driver.click(2)
        app.wait_log("Finished build at ", count=finished)
        app.driver.wait_title("Quillon - %s (idle)" % s["gameExtraParams"])
        for name, params in check_ins:
            record = self.wait_record(lambda entries: len(entries) >= 2 * finished,
                                      name="record-%s.txt" % name[:-len(".bat")], what="%s to end" % name)
            self.assertEqual(record[-2:], [("begin", name, params), ("end", name, "")])
        return self.record()


class NightInEachModeTest(NightTestCase):
    def night(self, mode, settings_overrides, window_steps=(), multiplayer=False, window_values=None):
        path = self.write_settings(**settings_overrides)
        app = self.start_quillon()
        self.load_settings(app, path)
        s = self.settings_values(**settings_overrides)
        s.update(window_values or {})
        app.driver.wait_title("Quillon - %s (idle)" % s["gameExtraParams"], timeout=5)
        for control_id, text in window_steps:
            if text is None:
                app.driver.click(control_id)
            else:
                app.driver.set_text(control_id, text)
        stages = self.stages(s, mode, multiplayer)
        check_ins = self.check_ins(s)
        record = self.run_night(app, s, check_ins)

        self.assertEqual(self.assert_ran_in_order(record, stages), [])
        batch_dir = s["pathForBatchFiles"]
        self.assert_lines(self.build_log(app), self.expected_build_log(batch_dir, stages, check_ins))

        # The build names the program and the machine it ran on, as Wine names it.
        program = self.build_log(app)[1]
        self.assertEqual(program.rsplit(" on ", 1)[1], socket.gethostname().split(".")[0].upper()[:15], program)
        log_file = self.folder / "export" / "Quillon_quillon-sample.log"
        file_lines = log_file.read_bytes().decode("latin-1").split("\r\n")
        self.assertEqual(file_lines[file_lines.index(self.build_log(app)[0]):-1], self.build_log(app))
        self.assertEqual((self.folder / "navmeshes" / "navmeshes.zip").stat().st_size, 300 * 1024)
        self.assertTrue((self.folder / "levelcommon" / "NavmeshIndexMapping.dat").is_file())
        return app

    def test_whole_map(self):
        self.night("whole map", {})

    def test_continue_from_chosen_in_the_window(self):
        # The radio button enables the two extents boxes of the point.
        self.night("continue", {}, window_steps=[(1032, None), (1029, "-3"), (1035, "12")],
                   window_values={"iRegionMinX": "-3", "iRegionMinY": "12"})

    def test_region_chosen_in_the_window(self):
        self.night("region", {}, window_steps=[(1041, None), (1029, "5"), (1035, "-6"), (1037, "70"),
                                               (1038, "80")],
                   window_values={"iRegionMinX": "5", "iRegionMinY": "-6", "iRegionMaxX": "70",
                                  "iRegionMaxY": "80"})

    def test_multiplayer_dlc_with_join(self):
        app = self.night("dlc", {"bWholeMapBuild": 0, "bDLC": 1, "bIsMultiplayerDLC": 1}, multiplayer=True)
        self.assertEqual(app.driver.control(1040)["check"], 1)
        self.assertEqual((self.folder / "dlc_output" / "navmeshes.zip").stat().st_size, 300 * 1024)


    def test_whole_map_and_dlc_both_loaded_export_the_whole_map_and_still_join(self):
        # A hand-edited file may set two modes: the first set flag picks the
        # export, the DLC flag alone brings the join, and showing the file
        # must keep both marks for the next click to read back.
        app = self.night("whole map", {"bDLC": 1})
        self.assertEqual([app.driver.control(i)["check"] for i in (1031, 1032, 1041, 1033)], [1, 0, 0, 1])


class LaunchFailureTest(NightTestCase):
    def test_missing_batch_file_ends_the_build_without_a_message_box(self):
        path = self.write_settings(batchFileForGetLatestData="Missing.bat")
        s = self.settings_values(batchFileForGetLatestData="Missing.bat")
        app = self.start_quillon()
        self.load_settings(app, path)
        app.driver.click(2)
        app.wait_log(re.escape("Batch file launch failed.  Build aborted at ") + STAMP + "\n")
        app.driver.wait_title("Quillon - %s (idle)" % s["gameExtraParams"])

        batch_dir = s["pathForBatchFiles"]
        self.assert_lines(self.build_log(app), [
            event_line("Started build at "), harness.PROGRAM_LINE,
            re.escape("Warning: batch file not found: %sMissing.bat" % batch_dir),
            event_line("Incremented build stage at "), launch_line(batch_dir, "GetLatestAB.bat", ""), EXITED_0,
            event_line("Incremented build stage at "), launch_line(batch_dir, "GetLatestParskExe.bat", ""),
            EXITED_0,
            event_line("Incremented build stage at "), launch_line(batch_dir, "Missing.bat", ""),
            STAMP + re.escape(" - Launch failed (error 2)"),
            result_line(3, ["GetLatestData launch failed"]),
            event_line("Batch file launch failed.  Build aborted at ")])
        self.assertEqual(self.record(), harness.runs("GetLatestAB.bat", "GetLatestParskExe.bat"))
        dialog_hwnd = app.driver.dump()[0]["hwnd"]
        others = [w for w in app.driver.windows()
                  if w["visible"] and w["hwnd"] != dialog_hwnd and (w["same_process"] or w["class"] == "#32770")]
        self.assertEqual(others, [])

        # With the file in place the next start runs the whole night.
        shutil.copyfile(self.folder / "batch" / "GetLatestParskP4.bat", self.folder / "batch" / "Missing.bat")
        stages = self.stages(s, "whole map")
        stages[2] = ("Missing.bat", "")
        check_ins = self.check_ins(s)
        record = self.run_night(app, s, check_ins)
        self.assertEqual(self.assert_ran_in_order(record[4:], stages), [])
        self.assert_lines(self.build_log(app, starts=2), self.expected_build_log(batch_dir, stages, check_ins))


CHANGED = "Settings changed during the build apply from the next build at "


class SettingsEditDuringBuildTest(NightTestCase):
    def test_export_folder_retyped_while_a_stage_runs_changes_only_the_next_build(self):
        self.add_hold_batch()
        path = self.write_settings(batchFileForGetLatestTools="Hold.bat")
        s = self.settings_values(batchFileForGetLatestTools="Hold.bat")
        (self.folder / "export2").mkdir()
        new_export = harness.win_path(self.folder / "export2")
        app = self.start_quillon()
        self.load_settings(app, path)
        app.driver.click(2)
        self.wait_record(lambda entries: ("begin", "Hold.bat", "") in entries, what="Hold.bat to start")
        # Retyped while the first stage runs: the box and the record change.
        app.driver.set_text(1005, new_export)
        app.wait_log(re.escape(CHANGED) + STAMP + "\n")
        self.assertEqual(app.driver.get_text(1005), new_export)
        self.release_hold()
        app.wait_log("Finished build at ")

        # Every later stage and both check-ins ran on the folder the build
        # started with.
        stages = self.stages(s, "whole map")
        stages[0] = ("Hold.bat", "")
        record = self.wait_record(lambda entries: len(entries) >= 2 * len(stages), what="the stages to end")
        self.assertEqual(self.assert_ran_in_order(record, stages), [])
        for name, params in self.check_ins(s):
            check_in = self.wait_record(lambda entries: len(entries) >= 2, name="record-%s.txt" % name[:-4],
                                        what="%s to end" % name)
            self.assertEqual(check_in[0], ("begin", name, params))
        # Its log, history and page stayed beside the old folder's files.
        old = self.folder / "export"
        self.assertIn("Finished build at ", (old / "Quillon_quillon-sample.log").read_bytes().decode("latin-1"))
        self.assertIn(b",build,,", (old / "Quillon_quillon-sample.history.csv").read_bytes())
        self.assertTrue((old / "Quillon_quillon-sample.html").is_file())
        self.assertEqual(sorted(p.name for p in (self.folder / "export2").iterdir()), [])
        self.assertEqual(app.log().count(CHANGED), 1)

        # The next build runs on the new folder and says nothing of edits.
        app.driver.click(2)
        app.wait_log("Finished build at ", count=2)
        deletes = [params for event, name, params in self.record() if event == "begin" and name == "DeleteTempFiles.bat"]
        self.assertEqual(deletes, [s["pathForExport"], new_export])
        self.assertTrue((self.folder / "export2" / "Quillon_quillon-sample.history.csv").is_file())
        self.assertEqual(app.log().count(CHANGED), 1)


class StartDuringStageTest(NightTestCase):
    def test_second_start_is_refused_while_a_stage_runs(self):
        self.add_hold_batch()
        path = self.write_settings(batchFileForGetLatestTools="Hold.bat")
        s = self.settings_values(batchFileForGetLatestTools="Hold.bat")
        app = self.start_quillon()
        self.load_settings(app, path)
        app.driver.click(2)
        self.wait_record(lambda entries: ("begin", "Hold.bat", "") in entries, what="Hold.bat to start")
        app.driver.click(2)
        app.wait_log(re.escape("Build already in progress at ") + STAMP + "\n")
        self.assertEqual(app.driver.title(), "Quillon - %s (active)" % s["gameExtraParams"])
        self.release_hold()

        stages = self.stages(s, "whole map")
        stages[0] = ("Hold.bat", "")
        check_ins = self.check_ins(s)
        app.wait_log("Finished build at ")
        record = self.wait_record(lambda entries: len(entries) >= 2 * len(stages), what="the stages to end")
        self.assertEqual(self.assert_ran_in_order(record, stages), [])
        lines = self.build_log(app)
        refusal = [i for i, line in enumerate(lines) if line.startswith("Build already in progress at ")]
        self.assertEqual(len(refusal), 1)
        # Apart from the refusal (and the delay lines of the click), the log
        # holds exactly one build.
        del lines[refusal[0]]
        lines = [line for line in lines if not line.startswith("Time until next build is ")]
        self.assert_lines(lines, self.expected_build_log(s["pathForBatchFiles"], stages, check_ins))
        self.assertEqual(app.log().count("Started build at "), 1)
