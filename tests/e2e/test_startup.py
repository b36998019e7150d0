"""The window and the log right after start-up, with no user action; writes
the start-up screenshot."""

import os
import shutil
import subprocess
import time

import harness

STAGE_CHECK_BOXES = (1002, 1003, 1004, 1016, 1011, 1024, 1025)
SETTINGS_EDITS = (1009, 1008, 1023, 1015, 1005, 1013, 1014, 1020, 1019, 1010, 1026)
EXTENTS = (1029, 1035, 1037, 1038)
DLC_CONTROLS = (1034, 1036, 1039, 1040)
BUTTONS = (2, 3, 4, 5, 1006, 1007, 1012, 1021, 1022, 1031, 1032, 1041, 1033)
DEFAULT_EXPORTER = r"X:\kelp\tools\bin\navgen\Vantrel\Dovrane.exe"


def delays_to_midnight(started, ended):
    """The delays to the next 00:00 that a computation between the two
    wall-clock readings can give (the seconds do not count)."""
    delays = set()
    moment = started
    while True:
        now = time.localtime(moment)
        minutes = (-(now.tm_hour * 60 + now.tm_min)) % 1440 or 1440
        delays.add(minutes * 60000)
        if moment >= ended:
            return delays
        moment = min(ended, moment + 30)


def summary(flag):
    return ("Settings:\niBuildHour24 : 0\niBuildMinute : 0\nbGetLatestToolsFirst : {0}\n"
            "bGetLatestDataFirst : {0}\nbCheckNavmeshesIntoPerforce : {0}\npathForExport : \n\n").format(flag)


class StartupTest(harness.QuillonTestCase):
    def setUp(self):
        super().setUp()
        self.started = time.time()
        self.app = self.start_quillon()
        self.log = self.app.wait_log(r"bCheckNavmeshesIntoPerforce : false\npathForExport : \n\n")
        self.ended = time.time()

    def test_log_holds_two_delays_and_three_summaries(self):
        delays = delays_to_midnight(self.started, self.ended)
        delay_lines = [line for line in self.log.split("\n") if line.startswith("Time until")]
        self.assertEqual(len(delay_lines), 2, self.log)
        first, second = delay_lines
        for line in delay_lines:
            self.assertRegex(line, r"^Time until next build is \d+ millisecs$")
            self.assertIn(int(line.split()[5]), delays)
        expected = (first + "\n" + summary("true") + summary("true") + second + "\n" + summary("false"))
        self.assertEqual(self.log, expected)

    def test_window_shows_cleared_stages_and_whole_map(self):
        driver = self.app.driver
        dialog, controls = driver.dump()
        by_id = {control["id"]: control for control in controls}
        self.assertEqual(dialog["title"], "Quillon - Unknown (idle)")
        self.assertTrue(dialog["visible"])
        for control_id in STAGE_CHECK_BOXES + (1006, 1032, 1041, 1033, 1040):
            self.assertEqual(by_id[control_id]["check"], 0, control_id)
        self.assertEqual(by_id[1031]["check"], 1)
        texts = {control_id: "" for control_id in SETTINGS_EDITS + DLC_CONTROLS[:3]}
        texts.update({1009: "0", 1008: "0", 1026: DEFAULT_EXPORTER})
        texts.update({control_id: "0" for control_id in EXTENTS})
        self.assertEqual({control_id: by_id[control_id]["text"] for control_id in texts}, texts)
        enabled = {control_id: by_id[control_id]["enabled"]
                   for control_id in STAGE_CHECK_BOXES + SETTINGS_EDITS + EXTENTS + DLC_CONTROLS + BUTTONS}
        expected = {control_id: control_id not in (1003, 1004) + EXTENTS + DLC_CONTROLS for control_id in enabled}
        self.assertEqual(enabled, expected)

    def test_screenshot_shows_the_window(self):
        dialog, _ = self.app.driver.dump()
        target = self.session.run_dir / "startup-screenshot.png"
        self.session.screenshot(target, crop=dialog["windowpx"])
        self.assertEqual(target.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
        geometry = subprocess.run(["identify", "-format", "%w %h %k", str(target)], capture_output=True,
                                  text=True, check=True).stdout.split()
        self.assertEqual([int(geometry[0]), int(geometry[1])], dialog["windowpx"][2:])
        self.assertGreater(int(geometry[2]), 8, "an almost single-coloured picture is not the window")
        copy = os.environ.get("QUILLON_E2E_SCREENSHOT")
        if copy:
            shutil.copyfile(target, copy)
