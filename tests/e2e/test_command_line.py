"""The real program started with command-line arguments: a settings file with
the schedule and the tray, a copied settings file that keeps its own name, a
run that builds once and says how it went by its exit status, the start-up
errors, the usage, two copies building into one export folder, and a run
whose export folder's volume has less free space than the settings ask."""

import re
import subprocess
import shutil

import harness
from harness import STAGES

STAMP = harness.STAMP
REFUSAL = "Another copy of Quillon is building into this export folder, not started at "


def begun(record):
    return [name for event, name, _ in record if event == "begin"]


def stage_batch_file(path, *commands):
    """A stage batch file that records its start and end like the samples,
    running commands in between."""
    lines = ["@echo off", '>>"%~dp0record.txt" echo begin %~nx0 %*', *commands,
             '>>"%~dp0record.txt" echo end %~nx0', "exit /b 0"]
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode("latin-1"))


class StartOptionsTest(harness.QuillonTestCase):
    def test_settings_file_schedule_and_tray_come_up_loaded_scheduled_and_in_the_tray(self):
        # A relative name with a blank: the quoting keeps it one argument.
        settings = self.write_settings("my nightly.ini")
        app = self.start_quillon(args=("my nightly.ini", "-Schedule", "/TRAY"))
        driver = app.driver
        harness.poll(lambda: not driver.visible(), 30, what="the window going to the tray")
        log = app.wait_log(r"iBuildHour24 : 2\niBuildMinute : 30\n")
        self.assertEqual(driver.title(), "Quillon - -level=harbour -nosound (idle)")
        self.assertEqual(driver.get_text(1014), harness.win_path(settings))
        self.assertEqual(driver.control(1006)["check"], 1)
        self.assertFalse(driver.control(1009)["enabled"], "the schedule greys the build time")
        self.assertEqual(driver.get_text(1005), harness.win_path(self.folder / "export"))
        self.assertNotIn("Started build at ", log)
        # The tray icon's double click brings the window back.
        driver.tray()
        harness.poll(driver.visible, 30, what="the window back from the tray")

    def test_copied_settings_file_is_the_file_in_use_and_the_file_that_saves(self):
        original = self.write_settings("nightly.ini")
        text = original.read_bytes()
        copy = self.folder / "dlc.ini"
        copy.write_bytes(text)
        app = self.start_quillon(args=("dlc.ini",))
        driver = app.driver
        log = app.wait_log(re.escape("Warning: %s names another settings file, %s; using %s\n" % (
            harness.win_path(copy), harness.win_path(original), harness.win_path(copy))))
        self.assertEqual(log.count("names another settings file"), 1)
        self.assertEqual(driver.get_text(1014), harness.win_path(copy))
        self.assertEqual(copy.read_bytes(), text, "unchanged until the user saves")
        # The button's load of the original names no other file.
        self.load_settings(app, original)
        harness.poll(lambda: driver.get_text(1014) == harness.win_path(original), 30, what="the load")
        self.assertEqual(app.log().count("names another settings file"), 1)
        self.load_settings(app, copy)
        app.wait_log(re.escape("; using %s\n" % harness.win_path(copy)), count=2)
        driver.set_text(1010, "-level=dlc")
        driver.click(5)
        harness.poll(lambda: b"gameExtraParams = -level=dlc\r\n" in copy.read_bytes(), 30, what="the save")
        self.assertIn(("iniFileName = %s\r\n" % harness.win_path(copy)).encode("latin-1"), copy.read_bytes())
        self.assertEqual(original.read_bytes(), text, "the original is untouched")


class OnceRunTest(harness.QuillonTestCase):
    def run_once(self, folder=None, extra_args=()):
        settings = self.write_settings("nightly.ini")
        app = self.start_quillon(args=(harness.win_path(settings), "/once") + tuple(extra_args),
                                 find_window=False, folder=folder)
        return app, app.wait_exit(180)

    def test_clean_night_ends_with_status_0_and_the_quitting_line(self):
        app, status = self.run_once()
        log = app.log()
        self.assertEqual(status, 0, log)
        self.assertEqual(begun(self.record()), list(STAGES))
        self.assertRegex(log, r"Finished build at %s\n(.*\n)*Quitting app at %s\n$" % (STAMP, STAMP))
        self.assertEqual(len(re.findall(r"Started build at ", log)), 1)

    def test_stage_exiting_with_3_ends_with_status_1(self):
        stage_batch_file(self.folder / "batch" / "GetLatestParskExe.bat", "exit /b 3")
        app, status = self.run_once()
        log = app.log()
        self.assertEqual(status, 1, log)
        self.assertEqual(begun(self.record()), list(STAGES), "the build still ran to its end")
        self.assertRegex(log, r"Quitting app at %s\n$" % STAMP)


class FreeSpaceOnceRunTest(harness.QuillonTestCase):
    def test_a_minimum_above_the_free_space_starts_no_stage_and_ends_with_status_1(self):
        # 16 TB, far above what this machine's volume has free.
        needed = 16777216
        settings = self.write_settings("nightly.ini")
        with settings.open("ab") as file:
            file.write(b"iMinFreeDiskMB = %d\r\n" % needed)
        app = self.start_quillon(args=(harness.win_path(settings), "/once"), find_window=False)
        status = app.wait_exit(180)
        log = app.log()
        self.assertEqual(status, 1, log)
        self.assertEqual(self.record(), [], "no stage ran")
        export = harness.win_path(self.folder / "export")
        found = re.search(r"Started build at %s\n" % STAMP + harness.PROGRAM_LINE + r"\n"
                          + re.escape("Warning: only ") + r"(\d+)"
                          + re.escape(" MB free for %s, a build needs %d MB at " % (export, needed)) + STAMP + r"\n"
                          + r"Build result: FAILED, not started \(\1 MB free, %d MB needed\)\n" % needed
                          + r"Finished build at %s\n" % STAMP, log)
        self.assertIsNotNone(found, log)
        # The free space the user may fill, as the volume tells it.
        free_mb = shutil.disk_usage(self.folder).free // (1024 * 1024)
        self.assertLess(abs(int(found.group(1)) - free_mb), max(1024, free_mb // 20), log)
        self.assertNotIn("Incremented build stage at ", log)
        history = (self.folder / "export" / "Quillon_nightly.history.csv").read_text("latin-1")
        self.assertRegex(history, r"\n[^\n]*,command-line,Start,,[^\n]*,no-space\n"
                                  r"[^\n]*,command-line,build,,[^\n]*,failed\n$")
        report = (self.folder / "export" / "Quillon_nightly.junit.xml").read_text("utf-8")
        self.assertRegex(report, r'name="Start" time="[0-9.]+">\n<error type="no space"')


class StartErrorTest(harness.QuillonTestCase):
    def test_settings_file_that_cannot_be_loaded_gives_status_2_and_its_line(self):
        app = self.start_quillon(args=("missing.ini", "/schedule"), find_window=False)
        self.assertEqual(app.wait_exit(60), 2)
        line = 'Could not load settings file "%s", quitting at ' % harness.win_path(self.folder / "missing.ini")
        self.assertRegex(app.log(), re.escape(line) + STAMP + r"\n$")

    def test_bad_option_gives_status_2_and_its_line(self):
        app = self.start_quillon(args=("nightly.ini", "/bogus"), find_window=False)
        self.assertEqual(app.wait_exit(60), 2)
        self.assertRegex(app.log(), r'^Bad command-line argument "/bogus", quitting at %s\n$' % STAMP)

    def test_protect_followed_by_more_than_its_value_names_only_the_option(self):
        # "quillon.exe /protect my SECRET": a value with a blank left unquoted.
        app = self.start_quillon(args=("/protect", "my", "SECRET"), find_window=False)
        self.assertEqual(app.wait_exit(60), 2)
        self.assertRegex(app.log(), r'^Bad command-line argument "/protect", quitting at %s\n$' % STAMP)
        for path in self.folder.rglob("*"):
            if path.is_file():
                self.assertNotIn(b"SECRET", path.read_bytes(), path)

    def test_usage_goes_to_standard_output_with_status_0(self):
        app = self.start_quillon(args=("/?",), find_window=False)
        self.assertEqual(app.wait_exit(60), 0)
        usage = app.log()
        self.assertTrue(usage.startswith("Usage: quillon.exe [SETTINGS_FILE] [options]\n"), usage)
        for option in ("SETTINGS_FILE", "/schedule", "/tray", "/build", "/once", "/catch-up", "/version",
                       "/?, /help"):
            self.assertEqual(len(re.findall(r"^  %s " % re.escape(option), usage, re.M)), 1, option)


    def test_version_goes_to_standard_output_with_status_0(self):
        app = self.start_quillon(args=("/version",), find_window=False)
        self.assertEqual(app.wait_exit(60), 0)
        output = app.log()
        match = re.fullmatch(r"Quillon %s \((%s)\)\n" % (re.escape(harness.VERSION), harness.BUILD_ID), output)
        self.assertIsNotNone(match, output)
        # The commit this tree is at, as the build took it.
        head = subprocess.run(["git", "-C", str(harness.REPO), "rev-parse", "--short=7", "HEAD"],
                              capture_output=True, text=True)
        if head.returncode == 0:
            self.assertEqual(match.group(1).split("-")[0], "g" + head.stdout.strip())
        else:
            self.assertEqual(match.group(1), "unknown")


class TwoCopiesTest(harness.QuillonTestCase):
    def test_two_once_runs_on_one_export_folder_build_once(self):
        self.add_hold_batch()
        settings = self.write_settings("nightly.ini", batchFileForGetLatestTools="Hold.bat")
        args = (harness.win_path(settings), "/once")
        first_folder, second_folder = self.folder / "first", self.folder / "second"
        first_folder.mkdir()
        second_folder.mkdir()

        first = self.start_quillon(args=args, find_window=False, folder=first_folder)
        self.wait_record(lambda r: ("begin", "Hold.bat", "") in r, what="the first copy's first stage")
        second = self.start_quillon(args=args, find_window=False, folder=second_folder)
        self.assertEqual(second.wait_exit(60), 1)
        second_log = second.log()
        self.assertRegex(second_log, re.escape(REFUSAL) + STAMP + r"\n")
        self.assertNotIn("Started build at ", second_log)

        self.release_hold()
        self.assertEqual(first.wait_exit(180), 0, first.log())
        self.assertEqual(begun(self.record()), ["Hold.bat"] + list(STAGES[1:]))
        self.assertNotIn(REFUSAL, first.log())


class ExportFolderSpellingTest(harness.QuillonTestCase):
    """The long (\\?\) and device (\\.\) spellings of the export folder are
    the folder itself: one lock, and the files beside the log are written."""

    def test_long_and_device_spellings_share_the_plain_spellings_lock(self):
        self.add_hold_batch()
        export = harness.win_path(self.folder / "export")
        first_settings = self.write_settings("nightly.ini", batchFileForGetLatestTools="Hold.bat")
        first = self.start_quillon(args=(harness.win_path(first_settings), "/once"), find_window=False)
        self.wait_record(lambda r: ("begin", "Hold.bat", "") in r, what="the first copy's first stage")
        for prefix in ("\\\\?\\", "\\\\.\\"):
            name = "long.ini" if prefix == "\\\\?\\" else "device.ini"
            settings = self.write_settings(name, pathForExport=prefix + export)
            second = self.start_quillon(args=(harness.win_path(settings), "/once"), find_window=False,
                                        folder=self.folder)
            self.assertEqual(second.wait_exit(60), 1, second.log())
            self.assertRegex(second.log(), re.escape(REFUSAL) + STAMP + r"\n", prefix)
            self.assertNotIn("Started build at ", second.log())
        self.release_hold()
        self.assertEqual(first.wait_exit(180), 0, first.log())

    def test_copies_without_an_export_path_in_two_folders_both_build(self):
        # Their files go to their own current folders, so each has its own lock.
        self.add_hold_batch()
        first_folder, second_folder = self.folder / "first", self.folder / "second"
        first_folder.mkdir()
        second_folder.mkdir()
        first_settings = self.write_settings("first.ini", pathForExport="", batchFileForGetLatestTools="Hold.bat")
        second_settings = self.write_settings("second.ini", pathForExport="")
        first = self.start_quillon(args=(harness.win_path(first_settings), "/once"), find_window=False,
                                   folder=first_folder)
        self.wait_record(lambda r: ("begin", "Hold.bat", "") in r, what="the first copy's first stage")
        second = self.start_quillon(args=(harness.win_path(second_settings), "/once"), find_window=False,
                                    folder=second_folder)
        self.assertEqual(second.wait_exit(120), 0, second.log())
        self.assertNotIn(REFUSAL, second.log())
        self.assertIn("Finished build at ", (second_folder / "Quillon_second.log").read_text("latin-1"))
        self.release_hold()
        self.assertEqual(first.wait_exit(180), 0, first.log())
        self.assertIn("Finished build at ", (first_folder / "Quillon_first.log").read_text("latin-1"))

    def test_long_spelling_gets_its_log_history_and_page(self):
        export = self.folder / "export"
        settings = self.write_settings("nightly.ini", pathForExport="\\\\?\\" + harness.win_path(export))
        app = self.start_quillon(args=(harness.win_path(settings), "/once"), find_window=False)
        self.assertEqual(app.wait_exit(180), 0, app.log())
        self.assertNotIn("Warning: cannot", app.log())
        self.assertIn("Finished build at ", (export / "Quillon_nightly.log").read_text("latin-1"))
        history = (export / "Quillon_nightly.history.csv").read_text("latin-1")
        self.assertRegex(history, r"\n[^\n]*,command-line,build,,[^\n]*,ok\n$")
        self.assertIn("<html", (export / "Quillon_nightly.html").read_text("latin-1"))
        self.assertEqual(sorted(p.name for p in export.glob("Quillon_*.tmp")), [])

    def test_export_folder_too_long_for_the_log_name_writes_no_cut_file(self):
        # 515 characters, ending in "export": cut to the log name's 511 it
        # would name a file "ex" beside the folder.
        base = self.folder
        while len(harness.win_path(base)) + 1 + 100 + 1 + 1 + 6 < 515:
            base = base / ("d" * 100)
        parent = base / ("p" * (515 - len(harness.win_path(base)) - 8))
        export = parent / "export"
        export.mkdir(parents=True)
        self.assertEqual(len(harness.win_path(export)), 515)
        settings = self.write_settings("nightly.ini", pathForExport=harness.win_path(export))
        app = self.start_quillon(args=(harness.win_path(settings), "/once"), find_window=False)
        app.wait_exit(180)
        log = app.log()
        warning = re.search(r"Warning: cannot open log file (.*)\n", log)
        self.assertIsNotNone(warning, log)
        intended = harness.win_path(export) + "\\Quillon_nightly.log"
        self.assertEqual(warning.group(1), intended[:254] + "..." + intended[-254:])
        self.assertFalse((parent / "ex").exists())
        self.assertEqual(sorted(p.name for p in parent.iterdir()), ["export"])
        self.assertFalse((export / "Quillon_nightly.log").exists())
        # The page's name fits, so its warning gives it whole; the host takes
        # no name that long through the page's exclusive creation.
        self.assertIn("Warning: cannot write stage view page %s\\Quillon_nightly.html\n" % harness.win_path(export),
                      log)
        self.assertEqual(sorted(p.name for p in export.glob("Quillon_*.tmp")), [], "no temporary page left")
        self.assertIn("Finished build at ", log)
