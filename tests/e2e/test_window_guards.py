"""What the window does with Escape and close requests (nothing), the tray
icon, the screen-saver, monitor-power and power-broadcast guards, and Exit."""

import re

import harness

STAMP = harness.STAMP
WM_CLOSE = 0x10
SC_CLOSE, SC_SCREENSAVE, SC_MONITORPOWER = 0xF060, 0xF140, 0xF170
WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK = 0x201, 0x202, 0x203, 0x206
VK_ESCAPE = 0x1B
BROADCAST_QUERY_DENY = 0x424D5144
WHOLE_MAP = 1031
ONLY_DATA = dict(bGetLatestToolsFirst=0, bGetLatestExeFirst=0, bDeleteTempFilesBeforeBuild=0, bDoExport=0,
                 bDoCompile=0, bCheckNavmeshesIntoPerforce=0)


class GuardTestCase(harness.QuillonTestCase):
    def setUp(self):
        super().setUp()
        self.app = self.start_quillon()
        self.driver = self.app.driver

    def settle(self):
        """Posts a click on "Whole Map" behind whatever was posted before and
        waits for the settings summary it writes: by then the window has
        handled the earlier messages, and the loop has run its build step."""
        summaries = self.app.log().count("Settings:\n")
        self.driver.post_click(WHOLE_MAP)
        self.app.wait_log("Settings:\n", count=summaries + 1)


class EscapeAndCloseTest(GuardTestCase):
    def test_escape_and_close_requests_start_nothing(self):
        self.load_settings(self.app, self.write_settings(**ONLY_DATA))
        title = self.driver.title()
        self.driver.key(VK_ESCAPE)
        self.driver.key(VK_ESCAPE, 1015)
        self.driver.syscommand(SC_CLOSE)
        self.driver.send(WM_CLOSE, 0)
        self.settle()
        self.assertNotIn("Started build at ", self.app.log())
        self.assertEqual(self.record(), [])
        self.assertEqual(self.driver.title(), title)
        self.assertTrue(self.driver.visible())
        self.assertIsNone(self.app.process.poll())

        # The same window does start a build on the button.
        self.driver.click(2)
        self.app.wait_log("Finished build at ")
        self.assertEqual(self.record(), harness.runs("GetLatestParskP4.bat"))


class TrayTest(GuardTestCase):
    def test_minimise_to_tray_and_restore_by_double_click(self):
        before = self.driver.dump()[0]
        self.driver.click(1007)
        harness.poll(lambda: not self.driver.visible(), 10, what="the window to hide")
        for wparam, lparam in ((16, WM_LBUTTONDOWN), (16, WM_LBUTTONUP), (16, WM_RBUTTONDBLCLK),
                               (17, WM_LBUTTONDBLCLK)):
            self.driver.tray(wparam, lparam)
        self.settle()
        self.assertFalse(self.driver.visible())

        self.driver.tray()
        harness.poll(self.driver.visible, 10, what="the window to come back")
        after = self.driver.dump()[0]
        self.assertEqual(after["windowpx"], before["windowpx"])
        self.assertEqual(after["title"], before["title"])


class PowerGuardTest(GuardTestCase):
    def test_screen_saver_and_monitor_power_are_blocked_and_logged(self):
        commands = [(SC_SCREENSAVE, 0, "Blocked screen-saver activation at "),
                    (SC_SCREENSAVE | 0x2, 0, "Blocked screen-saver activation at "),
                    (SC_MONITORPOWER, 2, "Blocked monitor power-down at "),
                    (SC_MONITORPOWER, 1, "Blocked monitor power-down at "),
                    (SC_MONITORPOWER | 0xF, -1, "Blocked monitor power-down at ")]
        # What the sender receives tells nothing here (a dialog that handles
        # the command leaves its message result at 0): the log line does.
        for command, lparam, _ in commands:
            self.driver.syscommand(command, lparam)
        expected = "".join(re.escape(text) + STAMP + "\n" for _, _, text in commands)
        self.assertRegex(self.app.log(), expected + "$")

    def test_every_power_broadcast_is_refused(self):
        log = self.app.log()
        for event in (0x0, 0x4, 0x7, 0xA, 0x12, 0x8013):
            with self.subTest(event=hex(event)):
                self.assertEqual(self.driver.power_broadcast(event), BROADCAST_QUERY_DENY)
        self.assertEqual(self.app.log(), log)


class ExitTest(GuardTestCase):
    def test_exit_ends_the_process_with_status_1(self):
        self.driver.post_click(3)
        self.assertEqual(self.app.wait_exit(), 1)
        self.assertNotIn("Quitting app at ", self.app.log())

    def test_exit_after_a_build_closes_the_log_file_with_the_quitting_line(self):
        none_on = dict(ONLY_DATA, bGetLatestDataFirst=0)
        self.load_settings(self.app, self.write_settings(**none_on))
        self.driver.click(2)
        self.app.wait_log("Finished build at ")
        self.driver.post_click(3)
        self.assertEqual(self.app.wait_exit(), 1)
        file_text = (self.folder / "export" / "Quillon_quillon-sample.log").read_bytes().decode("latin-1")
        self.assertRegex(file_text, r"Finished build at %s\r\n(Time until next build is \d+ millisecs\r\n)?"
                                    r"Quitting app at %s\r\n$" % (STAMP, STAMP))
        self.assertRegex(self.app.log(), r"Quitting app at %s\n$" % STAMP)
