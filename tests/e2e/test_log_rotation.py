"""The log's rotation against the real program under Wine: a /once night
with a 1 MB limit and a log made big beforehand goes on in a new log, the old
logs moved up and the oldest dropped, files of other names untouched; a log
that a viewer holds open is not renamed, the night writes on in it, and the
next night rotates it."""

import re

import harness
from harness import FAST, STAMP

MB = 1048576


class LogRotationTest(harness.QuillonTestCase):
    def setUp(self):
        super().setUp()
        self.export = self.folder / "export"
        self.log_file = self.export / "Quillon_nightly.log"

    def old(self, name):
        return self.export / ("Quillon_nightly." + name)

    def write_night_settings(self, **keys):
        """nightly.ini: the sample settings (check-in and DLC off) with the
        given added keys after every older key."""
        settings = self.folder / "nightly.ini"
        lines = self.sample_settings(**FAST, iniFileName=harness.win_path(settings))
        assert lines[-1] == ("", None), lines[-1]
        lines[-1:-1] = [(key, str(value)) for key, value in keys.items()]
        settings.write_bytes(self.settings_text(lines))
        return settings

    def run_once(self, settings):
        """One /once night; returns its standard output (\\n line ends)."""
        app = self.start_quillon(args=(harness.win_path(settings), "/once"), find_window=False,
                                 extra_env={"QUILLON_NAVMESHES_KB": "1"})
        status = app.wait_exit(180)
        log = app.log()
        self.assertEqual(status, 0, log)
        app.close()
        return log

    @staticmethod
    def big_log(first_line, size):
        """A log of earlier nights: first_line, then log lines up to size bytes."""
        text = (first_line + "\r\n").encode("latin-1")
        filler = b"[1:2:3] - Batch file exited with code 0 after 0:00:01\r\n"
        text += filler * ((size - len(text)) // len(filler) + 1)
        return text[:size]

    def test_night_with_a_big_log_goes_on_in_a_new_one(self):
        settings = self.write_night_settings(iLogRotateMB=1, iLogKeepFiles=2)
        old_log = self.big_log("the nights before", MB + 1)
        self.log_file.write_bytes(old_log)
        self.old("1.log").write_bytes(b"one\r\n")
        self.old("2.log").write_bytes(b"two\r\n")
        others = {"1.log.bak": b"a copy\r\n", "x.log": b"x\r\n", "3.log": b"three\r\n"}
        for name, text in others.items():
            self.old(name).write_bytes(text)

        stdout = self.run_once(settings)

        self.assertEqual(self.old("1.log").read_bytes(), old_log, "the log whole, renamed")
        self.assertEqual(self.old("2.log").read_bytes(), b"one\r\n")
        for name, text in others.items():
            self.assertEqual(self.old(name).read_bytes(), text, name)
        names = sorted(path.name for path in self.export.glob("Quillon_nightly*.log*"))
        self.assertEqual(names, sorted(["Quillon_nightly.log", "Quillon_nightly.1.log", "Quillon_nightly.2.log"] +
                                       ["Quillon_nightly." + name for name in others]), "two dropped")
        new_log = self.log_file.read_bytes().decode("latin-1")
        continued = "Log continued from Quillon_nightly.1.log at "
        self.assertRegex(new_log, r"^%s%s\r\nStarted build at %s\r\n" % (re.escape(continued), STAMP, STAMP))
        self.assertRegex(new_log, r"Finished build at %s\r\n(.*\r\n)*Quitting app at %s\r\n$" % (STAMP, STAMP))
        self.assertEqual(new_log.count("Started build at "), 1)
        self.assertNotIn("Warning: cannot rotate", stdout)
        self.assertRegex(stdout, r"%s%s\nStarted build at " % (re.escape(continued), STAMP))

    def test_log_a_viewer_holds_writes_on_and_the_next_night_rotates_it(self):
        settings = self.write_night_settings(iLogRotateMB=1)
        old_log = self.big_log("the nights before", MB + 1)
        self.log_file.write_bytes(old_log)
        viewer = harness.Driver(self.session)
        self.addCleanup(viewer.close)
        # Read and write shared, deletion not: the program can open the log
        # and write on, but Windows moves no file held so.
        viewer.hold(self.log_file, shared=True)
        try:
            stdout = self.run_once(settings)
        finally:
            viewer.release()
        warning = "Warning: cannot rotate the log %s, writing on at " % harness.win_path(self.log_file)
        self.assertRegex(stdout, r"%s%s\nStarted build at " % (re.escape(warning), STAMP))
        self.assertFalse(self.old("1.log").exists())
        held_night = self.log_file.read_bytes()
        self.assertTrue(held_night.startswith(old_log), "the night wrote on after the old text")
        self.assertRegex(held_night[len(old_log):].decode("latin-1"),
                         r"^%s%s\r\nStarted build at " % (re.escape(warning), STAMP))

        self.run_once(settings)
        self.assertEqual(self.old("1.log").read_bytes(), held_night)
        self.assertRegex(self.log_file.read_bytes().decode("latin-1"),
                         r"^Log continued from Quillon_nightly\.1\.log at %s\r\nStarted build at " % STAMP)
