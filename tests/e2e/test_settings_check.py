"""The real program's settings check: "quillon.exe FILE /check" prints a
line per problem and the counts and ends with 0, 1 or 2, writing nothing
anywhere; loading a file with problems in the window writes the check's
warnings for its lines after the load's own."""

import re

import harness


def tree(folder):
    """Every file under folder with its size and change time, and every
    folder's name (a folder's own time moves with the probe file the check
    makes and removes in it), but the harness's capture of the output."""
    entries = {}
    for path in folder.rglob("*"):
        if path.name in ("quillon-stdout.txt", "quillon-stderr.txt"):
            continue
        info = path.stat()
        entries[str(path.relative_to(folder))] = "folder" if path.is_dir() else (info.st_size, info.st_mtime_ns)
    return entries


class SettingsCheckTest(harness.QuillonTestCase):
    def broken_settings(self):
        """The sample with five lines appended after its 45 keys and its empty
        line 46, and one batch file of the night taken away."""
        path = self.write_settings("broken.ini")
        path.write_bytes(path.read_bytes() + b"".join(line + b"\r\n" for line in (
            b"notifyon = failures",
            b"iRetryDelaySeconds = 99999",
            ("metricsFolder = %s\\nometrics" % harness.win_path(self.folder)).encode(),
            b"bDoExport = 0",
            b"this is no setting")))
        (self.folder / "batch" / "GetLatestAB.bat").unlink()
        return path

    def check(self, name):
        before = tree(self.folder)
        app = self.start_quillon(args=(name, "/check"), find_window=False)
        status = app.wait_exit(60)
        self.assertEqual(tree(self.folder), before, "nothing written: no log, history, page or probe file")
        return status, app.log()

    def test_a_clean_file_prints_only_the_counts_and_ends_with_0(self):
        name = harness.win_path(self.write_settings("nightly.ini"))
        self.assertEqual(self.check(name), (0, "%s: 0 errors, 0 warnings\n" % name))

    def test_a_broken_file_prints_each_problem_with_its_line_and_ends_with_1(self):
        self.broken_settings()
        run = harness.win_path(self.folder)
        status, output = self.check("broken.ini")
        self.assertEqual(status, 1)
        self.assertEqual(output, "".join([
            "broken.ini:15: error: batch file not found: %s\\batch\\GetLatestAB.bat\n" % run,
            "broken.ini:47: error: notifyon is not a settings key, did you mean notifyOn?\n",
            "broken.ini:48: error: iRetryDelaySeconds = 99999 is not valid, using 3600\n",
            "broken.ini:49: error: folder not found for metricsFolder: %s\\nometrics\n" % run,
            "broken.ini:50: warning: bDoExport is given again with another value; line 31 counts\n",
            "broken.ini:51: error: the line is not \"key = value\" (nor a comment beginning with ;), so it is "
            "not read\n",
            "broken.ini: 5 errors, 1 warning\n"]))

    def test_a_file_that_cannot_be_read_ends_with_2(self):
        status, output = self.check("missing.ini")
        self.assertEqual(status, 2)
        # The start-up's own line, with the file's full name.
        self.assertRegex(output, r'^Could not load settings file "%s", quitting at %s\n$'
                         % (re.escape(harness.win_path(self.folder / "missing.ini")), harness.STAMP))

    def test_another_option_beside_check_is_a_bad_command_line(self):
        name = harness.win_path(self.write_settings("nightly.ini"))
        status, output = self.check_with((name, "/check", "/once"))
        self.assertEqual(status, 2)
        self.assertRegex(output, r'^Bad command-line argument "/check", quitting at %s\n$' % harness.STAMP)

    def check_with(self, args):
        app = self.start_quillon(args=args, find_window=False)
        return app.wait_exit(60), app.log()

    def test_the_windows_load_warns_after_its_own_lines_errors_first(self):
        path = self.broken_settings()
        app = self.start_quillon()
        self.load_settings(app, path)
        where = "Warning: %s line " % harness.win_path(path)
        run = harness.win_path(self.folder)
        log = app.wait_log(r"line 50: (.|\n)*Settings:\n")
        # What "/check" says but the metrics folder (the metrics file's own
        # write warns about it): the load's own line for the value first,
        # then the errors, then the warning, one after another, and then the
        # settings the window shows, as a load has always written them.
        warnings = "".join([
            where + "48: iRetryDelaySeconds = 99999 is not valid, using 3600\n",
            where + "15: batch file not found: %s\\batch\\GetLatestAB.bat\n" % run,
            where + "47: notifyon is not a settings key, did you mean notifyOn?\n",
            where + "51: the line is not \"key = value\" (nor a comment beginning with ;), so it is not read\n",
            where + "50: bDoExport is given again with another value; line 31 counts\n"])
        self.assertEqual("".join(line for line in log.splitlines(True) if line.startswith("Warning: ")), warnings)
        self.assertIn(warnings + "Settings:\niBuildHour24 : 2\n", log)

if __name__ == "__main__":
    import unittest
    unittest.main()
