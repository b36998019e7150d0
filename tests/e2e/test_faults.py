"""Faults against the real program under Wine: missing batch folder and batch
file, stages that crash, exit with 259 or never end, saves that cannot
complete, settings files that must not load, values at the length limits,
and a log file that cannot be opened. Each test ends with the program's
own trace of the fault, the window back at "(idle)" where a build ran, the
settings in the window unchanged, and a next build (or save) that works."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import harness
from harness import ACTIVE, DURATION, FAST, GAME, IDLE, STAGES

STAMP = harness.STAMP
FAULT_TOOLS = Path(__file__).resolve().parent / "fault_tools"
ACCESS_VIOLATION = 0xC0000005
ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND = 2, 3
TEXT_LIMIT = 2047  # characters of a text setting
LINE_LIMIT = 8191  # characters of a batch file's parameter line
CMD_LINE_LIMIT = 8192  # characters of the whole line cmd takes: quoted name, blank, parameter line
# A build's last line, whole: its text, stamp and line end are written apart.
BUILD_RESULT = r"(Finished build at |Batch file launch failed\.  Build aborted at )%s\n" % STAMP
EXITED_0 = r"%s - Batch file exited with code 0 after %s" % (STAMP, DURATION)


def fault_tool(name, libraries=()):
    """A helper of fault_tools/, cross-built once per change of its source,
    linked with the system libraries named (e.g. "crypt32")."""
    source = FAULT_TOOLS / (name + ".c")
    target = harness.WORK_ROOT / "fault-tools" / (name + ".exe")
    if not target.is_file() or target.stat().st_mtime < source.stat().st_mtime:
        target.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["x86_64-w64-mingw32-gcc-posix", "-std=c11", "-O2", "-Wall", "-Wextra", "-Werror", "-static",
                        "-o", str(target), str(source)] + ["-l" + library for library in libraries],
                       check=True, timeout=120)
    return target


def batch_file(path, *commands):
    """A stage batch file that records its start and end like the samples."""
    lines = ["@echo off", '>>"%~dp0record.txt" echo begin %~nx0 %*', *commands,
             '>>"%~dp0record.txt" echo end %~nx0', "exit /b 0"]
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode("latin-1"))


class ReadOnlyFolder:
    """Takes a folder's write bits away for the test's Wine programs, which
    have an ordinary user's powers over files (harness.plain_session): the
    folder refuses them new entries also where the tests run as root, on any
    file system. Under Wine the Windows read-only attribute of a folder is
    these same bits. Checked, as those programs would be refused, before the
    test goes on: a folder that still takes a file fails the test."""

    def __init__(self, path, wine_session):
        self.path = path
        self.wrapper = wine_session.wrapper

    def __enter__(self):
        self.mode = self.path.stat().st_mode
        os.chmod(self.path, 0o555)
        probe = self.path / ".write-probe"
        made = subprocess.run(self.wrapper + ["sh", "-c", ': > "$1"', "sh", str(probe)], capture_output=True,
                              stdin=subprocess.DEVNULL)
        if made.returncode == 0 or probe.exists():
            probe.unlink(missing_ok=True)
            self.__exit__()
            raise AssertionError("%s still takes new files from the test's Wine programs" % self.path)
        return self

    def __exit__(self, *exc):
        os.chmod(self.path, self.mode)


class FaultTestCase(harness.QuillonTestCase):
    """A started program with the sample settings (check-in and DLC off) for
    this test's folder loaded through the window."""

    game = GAME  # gameExtraParams, which the title shows
    extra_env = {}  # for the program, beside the sample batch files' own

    def setUp(self):
        super().setUp()
        self.settings = self.write_settings(**FAST)
        self.app = self.start_quillon(extra_env=dict({"QUILLON_NAVMESHES_KB": "1"}, **self.extra_env))
        self.driver = self.app.driver
        self.load_settings(self.app, self.settings)
        self.driver.wait_title(IDLE)

    def idle_title(self):
        return "Quillon - %s (idle)" % self.game

    # --- reading the program back --------------------------------------------

    def shown(self):
        """Every control's text, check mark and enabled state, by id (the
        labels, which have none, left out)."""
        _, controls = self.driver.dump()
        return {c["id"]: (c["text"], c["check"], c["enabled"]) for c in controls if c["id"] not in (-1, 0xFFFF)}

    def assert_no_message_box(self):
        """Nothing but the main window is shown by the program: no shell or
        error box waits for a click."""
        dialog, _ = self.driver.dump()
        own = [w for w in self.driver.windows() if w["same_process"]]
        self.assertIn(dialog["hwnd"], [w["hwnd"] for w in own])
        others = [w for w in own if w["visible"] and w["hwnd"] != dialog["hwnd"]]
        self.assertEqual(others, [], "the program shows another window")

    def builds(self):
        return len(re.findall(BUILD_RESULT, self.app.log()))

    def start_build(self):
        """Presses "Start Build Now" and waits for the build's last line;
        returns the log lines from "Started build at " on."""
        before = self.app.log()
        done = self.builds()
        self.driver.click(2)
        log = self.app.wait_log(BUILD_RESULT, count=done + 1, timeout=60)
        self.driver.wait_title(self.idle_title())
        written = log[len(before):]
        # The click's own delay lines come first, and the warning of a log
        # file that cannot be opened.
        self.assertRegex(written, r"^(Time until next build is \d+ millisecs\n)*"
                                  r"(Warning: cannot open log file [^\n]*\n)?Started build at ")
        return written[written.index("Started build at "):]

    def assert_build_works(self):
        """A build that runs every stage and finishes."""
        self.batch_record_clear()
        written = self.start_build()
        self.assertRegex(written, r"Finished build at %s\n$" % STAMP)
        self.assertNotRegex(written, r"Launch failed|Build aborted|not launched")
        self.assertEqual([name for event, name, _ in self.record() if event == "begin"], list(STAGES))

    def batch_record_clear(self):
        (self.folder / "batch" / "record.txt").unlink(missing_ok=True)

    def wait_quiet_log(self, seconds):
        """Asserts that the log gains nothing for seconds, over at least one
        5-second wake-up of the loop."""
        before = self.app.log()
        try:
            harness.poll(lambda: self.app.log() != before, seconds, interval=0.1)
        except TimeoutError:
            return
        self.fail("the log went on: %r" % self.app.log()[len(before):])


class BatchLaunchFaultTest(FaultTestCase):
    def assert_launch_failure(self, written, batch_name, error, stage, stages_run):
        """The launch line, the failure with the system's error number, the
        build's result naming the stage, and the abort, and nothing after
        them."""
        name = harness.win_path(self.folder / batch_name)
        match = re.search(r"%s - Running Batch File \"\"%s\"\"[^\n]*\n%s - Launch failed \(error (\d+)\)\n"
                          r"Build result: FAILED, %d stages run, 1 failed \(%s launch failed\), took %s\n"
                          r"Batch file launch failed\.  Build aborted at %s\n$"
                          % (STAMP, re.escape(name), STAMP, stages_run, stage, DURATION, STAMP), written)
        self.assertIsNotNone(match, written)
        self.assertEqual(int(match.group(1)), error)
        self.assertEqual(self.driver.title(), IDLE)
        self.assert_no_message_box()

    def test_missing_batch_folder_fails_the_launch_and_the_next_build_works(self):
        missing = self.folder / "no-such-batch"
        self.driver.set_text(1014, harness.win_path(self.write_settings(
            name="missing-folder.ini", pathForBatchFiles=harness.win_path(missing) + "\\", **FAST)))
        self.driver.click(4)
        shown = self.shown()
        written = self.start_build()
        # Every stage's batch file is warned of before the first launch.
        warnings = "".join(r"Warning: batch file not found: %s\n" % re.escape(harness.win_path(missing / name))
                           for name in STAGES)
        self.assertRegex(written, r"^Started build at %s\n%s\n%sIncremented build stage at %s\n"
                         % (STAMP, harness.PROGRAM_LINE, warnings, STAMP))
        self.assert_launch_failure(written, "no-such-batch/GetLatestAB.bat", ERROR_PATH_NOT_FOUND, "GetLatestTools", 1)
        self.assertEqual(self.shown(), shown)
        # Same settings, now that the folder is there.
        shutil.copytree(self.folder / "batch", missing)
        written = self.start_build()
        self.assertRegex(written, r"Finished build at %s\n$" % STAMP)
        launched = re.findall(r"- Running Batch File \"\"%s" % re.escape(harness.win_path(missing)), written)
        self.assertEqual(len(launched), len(STAGES))

    def test_missing_stage_batch_file_aborts_at_that_stage_and_the_next_build_works(self):
        export = self.folder / "batch" / "ExportGeometry.bat"
        saved = export.read_bytes()
        export.unlink()
        shown = self.shown()
        written = self.start_build()
        self.assertRegex(written, r"^Started build at %s\n%s\nWarning: batch file not found: %s\n"
                         r"Incremented build stage at " % (STAMP, harness.PROGRAM_LINE, re.escape(harness.win_path(export))))
        self.assert_launch_failure(written, "batch/ExportGeometry.bat", ERROR_FILE_NOT_FOUND, "Export", 5)
        self.assertEqual([name for event, name, _ in self.record() if event == "begin"], list(STAGES[:4]))
        self.assertEqual(self.shown(), shown)
        export.write_bytes(saved)
        self.assert_build_works()


class StageProcessFaultTest(FaultTestCase):
    def test_stage_exit_status_never_stops_the_build(self):
        # An access violation's status, and 259, the value that a running
        # process reports: both are ends of the stage like any other.
        for label, status in (("access violation", ACCESS_VIOLATION - (1 << 32)), ("259", 259)):
            with self.subTest(label):
                batch_file(self.folder / "batch" / "GetLatestParskExe.bat", "exit /b %d" % status)
                self.batch_record_clear()
                written = self.start_build()
                self.assertRegex(written, r"Finished build at %s\n$" % STAMP)
                self.assertNotRegex(written, r"Launch failed|Build aborted")
                begun = [name for event, name, _ in self.record() if event == "begin"]
                self.assertEqual(begun, list(STAGES))
                self.assertEqual(self.driver.title(), IDLE)

    def test_stage_that_never_ends_holds_the_build_and_refuses_a_second_start(self):
        release = self.folder / "release.txt"
        batch_file(self.folder / "batch" / "GetLatestParskP4.bat",
                   '"%s" "%s"' % (harness.win_path(fault_tool("waitfile")), harness.win_path(release)))
        shown = self.shown()
        self.driver.click(2)
        self.wait_record(lambda r: ("begin", "GetLatestParskP4.bat", "") in r, what="the endless stage")
        self.driver.wait_title(ACTIVE)
        self.wait_quiet_log(6.0)
        self.driver.click(2)
        log = self.app.wait_log(r"Build already in progress at %s\n" % STAMP)
        self.assertEqual(len(re.findall(r"Started build at ", log)), 1)
        self.assertRegex(log, r"GetLatestParskP4\.bat\"\"\n(Time until next build is \d+ millisecs\n)*"
                              r"Build already in progress at %s\n$" % STAMP)
        self.assertEqual(self.driver.title(), ACTIVE)
        self.assertEqual([name for event, name, _ in self.record() if event == "begin"], list(STAGES[:3]))
        self.assert_no_message_box()
        release.write_bytes(b"")
        self.app.wait_log(BUILD_RESULT, timeout=60)
        self.driver.wait_title(IDLE)
        self.assertEqual([name for event, name, _ in self.record() if event == "begin"], list(STAGES))
        self.assertEqual(self.shown(), shown)
        self.assert_build_works()


class SaveFaultTest(FaultTestCase):
    ordinary_user = True  # for the read-only folder

    def saved_elsewhere(self, folder):
        """Points the window at a settings file in folder, saves it there,
        and returns its path and bytes."""
        folder.mkdir(exist_ok=True)
        target = folder / "quillon.ini"
        self.driver.set_text(1014, harness.win_path(target))
        self.driver.click(5)
        self.assertTrue(target.is_file())
        return target, target.read_bytes()

    def save_failures(self, target):
        return re.findall(r'Could not save settings file "%s" at %s\n' % (re.escape(harness.win_path(target)), STAMP),
                          self.app.log())

    def assert_save_refused(self, target, old):
        """A changed setting, a save that fails: the folder holds what it
        held (the old file, byte for byte, and no temporary), the log has one
        failure line naming the file, and the window keeps the change."""
        self.driver.set_text(1010, "-changed")
        shown = self.shown()
        failures = len(self.save_failures(target))
        self.driver.click(5)
        self.assertEqual(len(self.save_failures(target)), failures + 1)
        if old is None:
            self.assertFalse(target.parent.exists())
        else:
            self.assertEqual(target.read_bytes(), old)
            self.assertEqual([p.name for p in target.parent.iterdir()], [target.name])
        self.assertEqual(self.shown(), shown)

    def test_save_into_read_only_folder_keeps_the_old_file(self):
        target, old = self.saved_elsewhere(self.folder / "locked")
        with ReadOnlyFolder(target.parent, self.session):
            self.assert_save_refused(target, old)
        self.driver.click(5)
        self.assertIn(b"gameExtraParams = -changed\r\n", target.read_bytes())

    def test_save_whose_replace_fails_keeps_the_old_file_and_no_temporary(self):
        # The old file held open without delete sharing, as an editor or a
        # scanner may hold it: the new text is written, the replace fails.
        target, old = self.saved_elsewhere(self.folder / "held")
        self.driver.hold(target)
        try:
            self.assert_save_refused(target, old)
        finally:
            self.driver.release()
        self.driver.click(5)
        self.assertIn(b"gameExtraParams = -changed\r\n", target.read_bytes())

    def test_save_into_missing_folder_writes_nothing(self):
        target = self.folder / "no-such-folder" / "quillon.ini"
        self.driver.set_text(1014, harness.win_path(target))
        self.assert_save_refused(target, None)
        self.assertEqual(self.shown()[1014][0], harness.win_path(target))


class LoadFaultTest(FaultTestCase):
    def bad_files(self):
        good = self.settings.read_bytes()
        junk = bytes((i * 167 + 13) % 256 for i in range(4096))
        return (
            ("cut inside the version line", good[:len("version =")]),
            ("wrong version", good.replace(b"version = 4", b"version = 3", 1)),
            ("binary junk", junk),
            ("10 MB", good + b"x" * (10 * 1024 * 1024)),
            ("empty", b""),
        )

    def test_files_that_must_not_load_leave_the_settings_shown(self):
        self.driver.set_text(1010, "-edited")
        self.driver.click(1032)  # "Continue", so a load would show a change
        for label, content in self.bad_files():
            with self.subTest(label):
                bad = self.folder / "bad.ini"
                bad.write_bytes(content)
                self.driver.set_text(1014, harness.win_path(bad))
                shown = self.shown()
                self.driver.click(4)
                self.assertEqual(self.shown(), shown)
                self.assertEqual(bad.read_bytes(), content)
        self.load_settings(self.app, self.settings)
        self.assertEqual(self.driver.get_text(1010), GAME)
        self.assertEqual(self.driver.control(1031)["check"], 1)

    def test_file_cut_after_its_version_line_loads_what_it_holds(self):
        # A file with a good version line is a settings file: what it holds
        # is taken, and every key it lost goes back to its default.
        text = self.settings.read_bytes()
        cut = text[:text.index(b"gameExtraParams = ")]
        partial = self.folder / "partial.ini"
        partial.write_bytes(cut)
        self.driver.set_text(1014, harness.win_path(partial))
        self.driver.click(4)
        self.assertEqual(self.driver.get_text(1015), harness.win_path(self.folder / "project") + "\\")
        self.assertEqual(self.driver.get_text(1010), "")
        self.assertEqual(self.driver.get_text(1009), "0")  # iBuildHour24's default; the sample has 2


class LimitFaultTest(FaultTestCase):
    # The export's game parameter is gameExtraParams in double quotes, built
    # in a 2048-byte buffer: 2045 characters is the longest that fits.
    LONGEST_GAME = "g" * (TEXT_LIMIT - 2)

    def setUp(self):
        super().setUp()
        self.game = self.LONGEST_GAME

    def long_values(self, line_length, **overrides):
        """Settings whose export parameter line is line_length characters
        long: the exporter and list file at the 2047-character limit, the
        longest game parameter, and a project root that makes up the rest."""
        export = harness.win_path(self.folder / "export")
        fixed = len(export) + 2 * TEXT_LIMIT + len(self.game) + 2 + 4
        values = dict(FAST, exporterExeFile="e" * TEXT_LIMIT, navmeshesListFile="l" * TEXT_LIMIT,
                      gameExtraParams=self.game, projectRoot="p" * (line_length - fixed), pathForExport=export)
        values.update(overrides)
        return values

    def load_long(self, name, line_length, **overrides):
        path = self.write_settings(name=name, **self.long_values(line_length, **overrides))
        self.driver.set_text(1014, harness.win_path(path))
        self.driver.click(4)
        self.driver.wait_title(self.idle_title())

    def test_values_at_the_limit_are_kept_whole_and_longer_ones_cut_to_it(self):
        over = self.write_settings(name="over.ini", projectRoot="p" * TEXT_LIMIT, exporterExeFile="e" * 3000,
                                   navmeshesListFile="l" * 2048, gameExtraParams=self.game, **FAST)
        self.driver.set_text(1014, harness.win_path(over))
        self.driver.click(4)
        self.driver.wait_title(self.idle_title())
        self.assertEqual(self.driver.get_text(1015), "p" * TEXT_LIMIT)
        self.assertEqual(self.driver.get_text(1026), "e" * TEXT_LIMIT)
        self.assertEqual(self.driver.get_text(1020), "l" * TEXT_LIMIT)
        copy = self.folder / "copy.ini"
        self.driver.set_text(1014, harness.win_path(copy))
        self.driver.click(5)
        lines = copy.read_bytes().split(b"\r\n")
        for key, letter in ((b"projectRoot", b"p"), (b"exporterExeFile", b"e"), (b"navmeshesListFile", b"l")):
            self.assertIn(key + b" = " + letter * TEXT_LIMIT, lines)

    def test_over_long_export_parameters_are_refused_not_cut(self):
        cases = (
            ("parameter line of 8192 characters", {}, self.game),
            ("game parameter over its buffer", {"gameExtraParams": "g" * TEXT_LIMIT, "projectRoot": "p"},
             "g" * TEXT_LIMIT),
        )
        for label, overrides, game in cases:
            with self.subTest(label):
                self.game = game
                self.load_long(label.replace(" ", "-") + ".ini", LINE_LIMIT + 1, **overrides)
                shown = self.shown()
                self.batch_record_clear()
                written = self.start_build()
                self.assertRegex(written, r"DeleteTempFiles\.bat\"\" with params [^\n]*\n%s\n"
                                          r"Incremented build stage at %s\n"
                                          r"%s - Batch file command line too long, not launched\n"
                                          r"Build result: FAILED, 5 stages run, 1 failed \(Export refused\), took %s\n"
                                          r"Batch file launch failed\.  Build aborted at %s\n$"
                                 % (EXITED_0, STAMP, STAMP, DURATION, STAMP))
                self.assertNotIn("ExportGeometry.bat", written)
                self.assertEqual([name for event, name, _ in self.record() if event == "begin"], list(STAGES[:4]))
                self.assertEqual(self.shown(), shown)
        # A shorter project root in the window: the line fits and the build runs.
        self.game = self.LONGEST_GAME
        self.load_long("fits.ini", LINE_LIMIT + 1)
        self.driver.set_text(1015, "p")
        self.assert_build_works()

    def longest_params(self):
        """The length of the longest export parameter line that can be
        launched: the whole line, the quoted full name of the export stage
        and its blank included, at cmd's limit."""
        full_name = '"%s\\ExportGeometry.exe"' % harness.win_path(self.folder / "batch")
        return CMD_LINE_LIMIT - len(full_name) - 1

    def build_at_the_limit(self):
        """A build whose export line is as long as cmd takes. The export
        stage is a program that records its command line exactly as the
        launch passed it."""
        shutil.copyfile(fault_tool("cmdline"), self.folder / "batch" / "ExportGeometry.exe")
        self.load_long("at-limit.ini", self.longest_params(), batchFileForExportGeometry="ExportGeometry.exe")
        written = self.start_build()
        self.assertRegex(written, r"Finished build at %s\n$" % STAMP)
        self.assertNotRegex(written, r"not launched|Launch failed")
        return written

    def test_parameter_line_at_the_limit_is_launched_whole(self):
        self.build_at_the_limit()
        line = self.params_at_the_limit()
        self.assertEqual(len(line), self.longest_params())
        recorded = (self.folder / "batch" / "cmdline.txt").read_bytes().decode("latin-1").split("\r\n")
        self.assertEqual(len(recorded), 2, "one launch")
        self.assertTrue(recorded[0].endswith("ExportGeometry.exe\" " + line), recorded[0][:200])

    def test_launch_line_longer_than_a_log_message_keeps_its_line_end(self):
        # The launch line is longer than any other log message and is
        # written whole; the next event line still starts a line of its own.
        written = self.build_at_the_limit()
        for line in written.split("\n"):
            if "Incremented build stage at " in line:
                self.assertRegex(line, r"^Incremented build stage at %s$" % STAMP)
        launch = [line for line in written.split("\n") if "ExportGeometry.exe" in line]
        self.assertEqual(len(launch), 1)
        self.assertGreater(len(launch[0]), 8191)
        self.assertTrue(launch[0].endswith(' with params "%s"' % self.params_at_the_limit()), launch[0][-200:])

    def params_at_the_limit(self):
        values = self.long_values(self.longest_params())
        return " ".join([values["projectRoot"], values["exporterExeFile"], values["pathForExport"],
                         values["navmeshesListFile"], '"%s"' % self.game])


class LogFileFaultTest(FaultTestCase):
    ordinary_user = True  # for the read-only folder

    def expected_build_lines(self, history=None, junit=None):
        """The shape of every line a whole build writes, in order; with the
        warning that the history file (beside the log) cannot be written, at
        the first stage's end, when history names it, and the JUnit report's
        warning after the closing line when junit names it."""
        lines = [r"Started build at %s" % STAMP, harness.PROGRAM_LINE]
        for name in STAGES:
            lines += [r"Incremented build stage at %s" % STAMP,
                      r"%s - Running Batch File \"\"[^\n]*\\%s\"\"[^\n]*" % (STAMP, re.escape(name))]
            if history is not None and name == STAGES[0]:
                lines.append(re.escape("Warning: cannot write history file %s" % history))
            lines.append(EXITED_0)
        lines += [r"Incremented build stage at %s" % STAMP,
                  r"Build result: ok, %d stages run, took %s" % (len(STAGES), DURATION),
                  r"Finished build at %s" % STAMP]
        if junit is not None:
            lines.append(re.escape("Warning: cannot write JUnit report %s" % junit))
        return "^" + r"\n".join(lines) + r"\n$"

    def history_name(self, export):
        return harness.win_path(export / "Quillon_quillon-sample.history.csv")

    def log_file(self, export):
        return export / "Quillon_quillon-sample.log"

    def warnings(self, export):
        """The warning lines for the log file in export so far."""
        return self.app.log().count("Warning: cannot open log file %s\nStarted build at "
                                    % harness.win_path(self.log_file(export)))

    def test_missing_log_folder_leaves_stdout_whole(self):
        export = self.folder / "no-such-export"
        self.driver.set_text(1005, harness.win_path(export))
        written = self.start_build()
        self.assertRegex(written, self.expected_build_lines(history=self.history_name(export)))
        self.assertEqual(self.warnings(export), 1)
        # The export stage made the folder; the next build's log goes there.
        self.assertTrue(export.is_dir())
        self.assertFalse(self.log_file(export).exists())
        written = self.start_build()
        self.assertEqual(self.warnings(export), 1)
        self.assertRegex(written, self.expected_build_lines())
        self.assertEqual(self.log_file(export).read_bytes().decode("latin-1").replace("\r\n", "\n"), written)

    def test_read_only_log_folder_leaves_stdout_whole(self):
        export = self.folder / "export"
        with ReadOnlyFolder(export, self.session):
            self.start_build()
            # The JUnit report's listener comes after the closing line.
            junit = harness.win_path(export / "Quillon_quillon-sample.junit.xml")
            log = self.app.wait_log(re.escape("Warning: cannot write JUnit report %s\n" % junit), timeout=10)
            written = log[log.index("Started build at "):]
            self.assertRegex(written, self.expected_build_lines(history=self.history_name(export), junit=junit))
            self.assertEqual(list(export.iterdir()), [])
            self.assertEqual(self.warnings(export), 1)
        written = self.start_build()
        self.assertEqual(self.warnings(export), 1)
        self.assertRegex(written, self.expected_build_lines())
        self.assertTrue(self.log_file(export).read_bytes().decode("latin-1").replace("\r\n", "\n")
                        .endswith(written))


class HeldLogFileTest(FaultTestCase):
    # The debugger output reaches standard error with the debug channel on.
    extra_env = {"WINEDEBUG": "-all,+debugstr"}

    def test_log_file_held_by_another_program_warns_once_per_build(self):
        export = self.folder / "export"
        log_file = export / "Quillon_quillon-sample.log"
        log_file.write_bytes(b"an older night\r\n")
        warning = "Warning: cannot open log file %s" % harness.win_path(log_file)
        # Open without write sharing, as another program may hold it.
        self.driver.hold(log_file)
        try:
            for build in (1, 2):
                written = self.start_build()
                self.assertRegex(written, r"Finished build at %s\n$" % STAMP)
                self.assertEqual(self.app.log().count(warning + "\nStarted build at "), build)
        finally:
            self.driver.release()
        self.assertEqual(log_file.read_bytes(), b"an older night\r\n")
        debug = (self.folder / "quillon-stderr.txt").read_bytes().decode("latin-1")
        self.assertEqual(debug.count(warning.replace("\\", "\\\\")), 2, debug[-2000:])
        # Once the file is free, the next build's lines go into it, unwarned.
        written = self.start_build()
        self.assertEqual(self.app.log().count(warning), 2)
        self.assertTrue(log_file.read_bytes().decode("latin-1").replace("\r\n", "\n").endswith(written))
