"""A modal loop left open while a build runs: the open-file dialog of a "..."
button, the window's system menu (Alt+Space) or a move of the window,
begun while a stage runs, lasts across that stage's end, and the build still moves on within the
5-second wake-up period and finishes behind it."""

import re

import harness
from harness import ACTIVE, GAME, IDLE

STAMP = harness.STAMP
# With check-in and DLC off; the get-latest-exe stage waits for release_hold().
SETTINGS = {"bCheckNavmeshesIntoPerforce": 0, "bDLC": 0, "batchFileForGetLatestExe": "Hold.bat"}
AFTER_HOLD = ("GetLatestParskP4.bat", "DeleteTempFiles.bat", "ExportGeometry.bat", "ScheduledCompile.bat")
BROWSE_LST = 1021
WM_SYSCOMMAND = 0x0112
SC_MOVE = 0xF010
SC_KEYMENU = 0xF100
VK_ESCAPE = 0x1B


class ModalLoopTest(harness.QuillonTestCase):
    def open_dialogs(self, app):
        """Titles of the program's own visible dialogs other than its window."""
        dialog, _ = app.driver.dump()
        return [w["title"] for w in app.driver.windows()
                if w["same_process"] and w["visible"] and w["class"] == "#32770" and w["hwnd"] != dialog["hwnd"]]

    def open_menus(self, app):
        return app.driver.call("menus")[0]

    def begun(self):
        return [name for event, name, _ in self.record() if event == "begin"]

    def test_open_file_dialog_across_a_stages_end_does_not_stall_the_build(self):
        self.add_hold_batch()
        settings = self.write_settings(**SETTINGS)
        app = self.start_quillon()
        self.load_settings(app, settings)
        list_file = app.driver.get_text(1020)
        app.driver.click(2)
        self.wait_record(lambda r: ("begin", "Hold.bat", "") in r, what="the held stage")
        app.driver.wait_title(ACTIVE)

        # The click is posted: its handler runs the dialog's modal loop.
        app.driver.post_click(BROWSE_LST)
        harness.poll(lambda: self.open_dialogs(app) == ["Please select .lst file"], 30, interval=0.1,
                     what="the open-file dialog")
        self.release_hold()
        # One 5-second wake-up after the held stage sees its release; without
        # the timers' help the build would wait for the dialog to close.
        self.wait_record(lambda r: ("begin", AFTER_HOLD[0], "") in r, timeout=15,
                         what="the next stage behind the open dialog")
        self.assertEqual(self.open_dialogs(app), ["Please select .lst file"])

        # The rest of the build, one wake-up per stage at most, still behind it.
        log = app.wait_log(r"Finished build at %s\n" % STAMP, timeout=60)
        self.assertEqual(self.open_dialogs(app), ["Please select .lst file"])
        app.driver.wait_title(IDLE)
        self.assertEqual(self.begun()[-len(AFTER_HOLD):], list(AFTER_HOLD))
        self.assertNotRegex(log, r"Build aborted|already in progress|not launched")
        self.assertEqual(len(re.findall(r"Started build at ", log)), 1)

        self.assertEqual(app.driver.cancel_modal(), "Please select .lst file")
        self.assertEqual(self.open_dialogs(app), [])
        self.assertEqual(app.driver.get_text(1020), list_file)
        # The window works as before: a second build runs to its end.
        done = len(re.findall(r"Finished build at ", app.log()))
        app.driver.click(2)
        app.wait_log(r"Finished build at %s\n" % STAMP, count=done + 1, timeout=60)

    def loops(self, app):
        """The window's own modal loops running now, of "menu" and "movesize"."""
        status = app.driver.call("loops")[1]
        return [name for name in ("menu", "movesize") if status[name]]

    def run_build_behind_the_windows_loop(self, command, loop):
        """A build whose held stage ends while the window's own loop, started
        by the system command (posted, as the keyboard's would be: the
        stage's console window may hold the keyboard by now), holds the
        thread; the loop is ended with Escape after the build."""
        self.add_hold_batch()
        settings = self.write_settings(**SETTINGS)
        app = self.start_quillon()
        self.load_settings(app, settings)
        app.driver.click(2)
        self.wait_record(lambda r: ("begin", "Hold.bat", "") in r, what="the held stage")
        app.driver.wait_title(ACTIVE)

        app.driver.call("post %d %d %d" % (WM_SYSCOMMAND, command, ord(" ") if command == SC_KEYMENU else 0))
        harness.poll(lambda: self.loops(app) == [loop], 20, interval=0.1, what="the %s loop" % loop)
        self.release_hold()
        self.wait_record(lambda r: ("begin", AFTER_HOLD[0], "") in r, timeout=15,
                         what="the next stage behind the %s loop" % loop)
        self.assertEqual(self.loops(app), [loop])

        log = app.wait_log(r"Finished build at %s\n" % STAMP, timeout=60)
        self.assertEqual(self.loops(app), [loop], "the whole build ran behind the loop")
        self.assertEqual(self.begun()[-len(AFTER_HOLD):], list(AFTER_HOLD))
        self.assertNotRegex(log, r"Build aborted|already in progress|not launched")
        self.assertEqual(len(re.findall(r"Started build at ", log)), 1)
        return app, log

    def test_system_menu_open_across_a_stages_end_does_not_stall_the_build(self):
        app, log = self.run_build_behind_the_windows_loop(SC_KEYMENU, "menu")
        self.assertEqual(len(self.open_menus(app)), 1, "the system menu is shown")
        # Closed with no choice, the window works as before. Opened from the
        # keyboard, the menu takes two Escapes: the first closes the popup,
        # the second leaves the menu mode.
        app.driver.key(VK_ESCAPE)
        harness.poll(lambda: not self.open_menus(app), 20, what="the system menu closed")
        app.driver.key(VK_ESCAPE)
        harness.poll(lambda: not self.loops(app), 20, what="the menu's loop ended")
        app.driver.wait_title(IDLE)
        done = len(re.findall(r"Finished build at ", log))
        app.driver.click(2)
        app.wait_log(r"Finished build at %s\n" % STAMP, count=done + 1, timeout=60)

    def test_a_move_of_the_window_across_a_stages_end_does_not_stall_the_build(self):
        app, log = self.run_build_behind_the_windows_loop(SC_MOVE, "movesize")
        app.driver.key(VK_ESCAPE)
        harness.poll(lambda: not self.loops(app), 20, what="the move ended")
        done = len(re.findall(r"Finished build at ", log))
        app.driver.click(2)
        app.wait_log(r"Finished build at %s\n" % STAMP, count=done + 1, timeout=60)
