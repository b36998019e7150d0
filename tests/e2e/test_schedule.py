"""The daily schedule, for real: two programs set to build at the next
minute, one idle (its build starts on time) and one in the middle of a build
(it skips the scheduled build and re-arms). Takes up to about 70 s."""

import re
import time

import harness

STAMP = harness.STAMP
ITEMS = (1009, 1008, 1002, 1003, 1004, 1016, 1011, 1024, 1025, 1023, 1015, 1005, 1013, 1014, 1020, 1019, 1010,
         1026)
ONLY_DATA = dict(bGetLatestToolsFirst=0, bGetLatestExeFirst=0, bDeleteTempFilesBeforeBuild=0, bDoExport=0,
                 bDoCompile=0, bCheckNavmeshesIntoPerforce=0)


class ScheduleTest(harness.QuillonTestCase):
    def switch_on_for(self, app, hour, minute):
        app.driver.set_text(1009, str(hour))
        app.driver.set_text(1008, str(minute))
        app.driver.click(1006)
        _, controls = app.driver.dump()
        by_id = {control["id"]: control for control in controls}
        self.assertEqual(by_id[1006]["check"], 1)
        self.assertEqual([i for i in ITEMS if by_id[i]["enabled"]], [], "settings stay greyed while scheduled")

    def test_scheduled_build_starts_at_the_next_minute_or_is_skipped_during_a_build(self):
        idle_path = self.write_settings(gameExtraParams="idle", **ONLY_DATA)
        idle = self.start_quillon()
        self.load_settings(idle, idle_path)
        idle.driver.wait_title("Quillon - idle (idle)")

        busy_folder = self.folder / "busy"
        self.prepare_folder(busy_folder)
        self.add_hold_batch(busy_folder)
        busy_path = self.write_settings(folder=busy_folder, gameExtraParams="busy",
                                        batchFileForGetLatestTools="Hold.bat",
                                        **dict(ONLY_DATA, bGetLatestToolsFirst=1))
        busy = self.start_quillon(folder=busy_folder, title_prefix="Quillon - Unknown")
        self.load_settings(busy, busy_path)
        busy.driver.click(2)
        self.wait_record(lambda entries: ("begin", "Hold.bat", "") in entries, folder=busy_folder,
                         what="Hold.bat to start")

        # Both switches fall well inside one minute, and the target is the next.
        harness.poll(lambda: time.localtime().tm_sec < 45, 20, what="the first 45 s of a minute")
        now = time.localtime()
        target = time.localtime(time.mktime(now) + 60)
        for app in (idle, busy):
            self.switch_on_for(app, target.tm_hour, target.tm_min)
            delays = re.findall(r"Time until next build is (\d+) millisecs\n", app.log())
            self.assertEqual(delays[-3:], ["60000"] * 3)
        self.assertNotIn("Started build at ", idle.log())

        log = idle.wait_log("Finished build at ", timeout=80)
        started = re.search(r"Time until next build is (\d+) millisecs\n"
                            r"Started build at \[(\d+):(\d+):\d+\]\n", log)
        self.assertIsNotNone(started, log)
        self.assertEqual(started.group(1), "86400000")
        self.assertEqual((int(started.group(2)), int(started.group(3))), (target.tm_hour, target.tm_min))
        self.assertEqual(self.record(), harness.runs("GetLatestParskP4.bat"))

        log = busy.wait_log(re.escape("Skipped scheduled build, build in progress at ") + STAMP + "\n", timeout=30)
        skipped = log[log.index("Skipped scheduled build"):].split("\n")
        self.assertRegex(skipped[0], r"^Skipped scheduled build, build in progress at \[%d:%d:\d+\]$"
                         % (target.tm_hour, target.tm_min))
        self.assertEqual(skipped[1], "Time until next build is 86400000 millisecs")
        self.assertEqual(busy.driver.title(), "Quillon - busy (active)")
        self.release_hold(busy_folder)
        log = busy.wait_log("Finished build at ")
        self.assertEqual(log.count("Started build at "), 1)
