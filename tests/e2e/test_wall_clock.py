"""The schedule by the wall clock, for real: a build set for the next minute
starts on the minute, and, with the program's clock moved by libfaketime
(Debian's faketime package) in the Europe/Berlin zone, the night on which
summer time begins (02:00 becomes 03:00) and the night on which it ends
(03:00 becomes 02:00), a history holding a night built while the clock
ran days ahead, and a weekdays-only schedule over a Saturday. Takes up to
about four minutes."""

import re
import time
from datetime import datetime, timezone
from pathlib import Path

import harness

STAMP = harness.STAMP
ONLY_DATA = dict(bGetLatestToolsFirst=0, bGetLatestExeFirst=0, bDeleteTempFilesBeforeBuild=0, bDoExport=0,
                 bDoCompile=0, bCheckNavmeshesIntoPerforce=0)
LIBFAKETIME = Path("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1")
ZONE_FILE = Path("/usr/share/zoneinfo/Europe/Berlin")


def started_stamps(log):
    return re.findall(r"Started build at \[(\d+):(\d+):(\d+)\]\n", log)


class WallClockTest(harness.QuillonTestCase):
    def scheduled_program(self, extra_env=None, hour=0, minute=0):
        """A program with the data stage alone, its build time set and the
        schedule switched on."""
        path = self.write_settings(gameExtraParams="wallclock", **ONLY_DATA)
        app = self.start_quillon(extra_env=extra_env)
        self.load_settings(app, path)
        app.driver.wait_title("Quillon - wallclock (idle)")
        self.switch_on(app, hour, minute)
        return app

    @staticmethod
    def switch_on(app, hour, minute):
        app.driver.set_text(1009, str(hour))
        app.driver.set_text(1008, str(minute))
        app.driver.click(1006)

    def test_build_set_for_the_next_minute_starts_on_the_minute(self):
        # The switch must be over well before the minute it aims at.
        harness.poll(lambda: time.localtime().tm_sec < 50, 20, what="the first 50 s of a minute")
        target = time.localtime(time.time() + 60)
        app = self.scheduled_program(hour=target.tm_hour, minute=target.tm_min)
        self.assertNotIn("Started build at ", app.log())
        log = app.wait_log("Finished build at ", timeout=80)
        starts = started_stamps(log)
        self.assertEqual(len(starts), 1, log)
        hour, minute, second = (int(part) for part in starts[0])
        self.assertEqual((hour, minute), (target.tm_hour, target.tm_min))
        # On the minute; the margin only absorbs a slow machine.
        self.assertLessEqual(second, 5, log)
        self.assertNotIn("Scheduled build is late", log)
        self.assertEqual(self.record(), harness.runs("GetLatestParskP4.bat"))


class FakedClockNightTest(harness.QuillonTestCase):
    """The program runs under libfaketime with an offset file it reads on
    every clock call, so the test sets the program's clock while it runs.
    Only the wall clock is moved; the tick count and the timers run true."""

    def setUp(self):
        # scripts/install-deps.sh installs both: without them the test fails.
        self.assertTrue(LIBFAKETIME.is_file(), "libfaketime is not installed (run scripts/install-deps.sh)")
        self.assertTrue(ZONE_FILE.is_file(), "the zone Europe/Berlin is not installed (run scripts/install-deps.sh)")
        super().setUp()
        self.offset_file = self.folder / "faketime-offset.txt"

    def set_clock(self, year, month, day, hour, minute, second):
        """Sets the program's clock to the universal time given, from now on."""
        wanted = datetime(year, month, day, hour, minute, second, tzinfo=timezone.utc).timestamp()
        self.offset_file.write_text("%+ds\n" % round(wanted - time.time()))

    def faked_env(self):
        return dict(TZ="Europe/Berlin", LD_PRELOAD=str(LIBFAKETIME), FAKETIME_TIMESTAMP_FILE=str(self.offset_file),
                    FAKETIME_NO_CACHE="1", FAKETIME_DONT_FAKE_MONOTONIC="1")

    def start_night(self, hour, minute):
        path = self.write_settings(gameExtraParams="summer", **ONLY_DATA)
        app = self.start_quillon(extra_env=self.faked_env())
        self.load_settings(app, path)
        app.driver.wait_title("Quillon - summer (idle)")
        WallClockTest.switch_on(app, hour, minute)
        return app

    def test_summer_time_begins_with_the_build_in_the_skipped_hour(self):
        # 01:00 local (CET, UTC+1) when the schedule is switched on for 02:30.
        self.set_clock(2027, 3, 28, 0, 0, 0)
        app = self.start_night(2, 30)
        # Forward to 01:59:52, before the build time; at 01:00 UTC the clock
        # jumps from 02:00 to 03:00 and the night's build starts, late.
        self.set_clock(2027, 3, 28, 0, 59, 52)
        log = app.wait_log("Finished build at ", timeout=40)
        self.assertRegex(log, r"Time until next build is \d+ millisecs\n"
                         + re.escape("Scheduled build is late, starting at [3:0:") + r"[0-4]\]\n"
                         + re.escape("Started build at [3:0:") + r"[0-4]\]\n")
        self.assertEqual(len(started_stamps(log)), 1, log)

    def test_summer_time_ends_with_one_build_at_the_first_showing_of_the_build_time(self):
        # 01:00 local (CEST, UTC+2) when the schedule is switched on for 02:30.
        self.set_clock(2027, 10, 30, 23, 0, 0)
        app = self.start_night(2, 30)
        self.set_clock(2027, 10, 31, 0, 29, 52)  # 02:29:52 CEST
        log = app.wait_log("Finished build at ", timeout=40)
        self.assertEqual([(2, 30)], [(int(h), int(m)) for h, m, s in started_stamps(log)], log)
        self.assertLessEqual(int(started_stamps(log)[0][2]), 4, log)

        # 02:59:52 CEST; at 01:00 UTC the clock goes back to 02:00 (CET).
        self.set_clock(2027, 10, 31, 0, 59, 52)
        harness.poll(lambda: time.time() > self.offset_file.stat().st_mtime + 10, 20, what="the clock to go back")
        # 02:29:52 CET: the build time shows again, and nothing starts.
        self.set_clock(2027, 10, 31, 1, 29, 52)
        harness.poll(lambda: time.time() > self.offset_file.stat().st_mtime + 13, 20, what="02:30:05 CET")
        self.assertEqual(len(started_stamps(app.log())), 1, app.log())

        # The next night builds as usual, so the program was looking.
        self.set_clock(2027, 11, 1, 1, 29, 52)  # 02:29:52 CET
        log = app.wait_log("Finished build at ", count=2, timeout=40)
        self.assertEqual([(2, 30), (2, 30)], [(int(h), int(m)) for h, m, s in started_stamps(log)], log)
        self.assertNotIn("Scheduled build is late", log)
        self.assertNotIn("Skipped scheduled build", log)

    def test_a_night_built_while_the_clock_ran_ahead_leaves_the_next_night_due(self):
        # Last night (2027-01-10) was built, and so was 2027-01-13, while the
        # clock ran three days ahead; the clock is right again: 10:00 CET.
        history = self.folder / "export" / "Quillon_quillon-sample.history.csv"
        rows = ["build_start,trigger,stage,batch_file,started,ended,seconds,exit_code,outcome"]
        for day in ("2027-01-10", "2027-01-13"):
            start, end = day + "T02:30:00", day + "T02:31:00"
            rows += ["%s,scheduled,GetLatestData,C:\\bat\\GetLatestParskP4.bat,%s,%s,60,0,exited" % (start, start, end),
                     "%s,scheduled,build,,%s,%s,60,,ok" % (start, start, end)]
        history.write_text("\n".join(rows) + "\n")
        self.set_clock(2027, 1, 10, 9, 0, 0)
        settings = self.write_settings(gameExtraParams="ahead", iBuildHour24=2, iBuildMinute=30, **ONLY_DATA)
        app = self.start_quillon(extra_env=self.faked_env(),
                                 args=(harness.win_path(settings), "/schedule", "/catch-up"))
        app.driver.wait_title("Quillon - ahead (idle)")
        # Once, at start-up, just after the schedule's delay line; last night
        # is built, so nothing is caught up.
        log = app.wait_log("Warning: the history holds builds dated after now, the clock may have been wrong\n")
        self.assertRegex(log, r"Time until next build is \d+ millisecs\n"
                         r"Warning: the history holds builds dated after now, the clock may have been wrong\n")
        self.assertNotIn("Catching up", log)
        self.assertNotIn("Started build at ", log)

        # 02:29:52 CET of the next night: its build starts on the minute.
        self.set_clock(2027, 1, 11, 1, 29, 52)
        log = app.wait_log("Finished build at ", timeout=40)
        self.assertEqual([(2, 30)], [(int(h), int(m)) for h, m, s in started_stamps(log)], log)
        self.assertLessEqual(int(started_stamps(log)[0][2]), 4, log)
        self.assertEqual(log.count("Warning: the history holds builds dated after now"), 1, log)
        self.assertNotIn("Scheduled build is late", log)

    def test_a_weekdays_only_schedule_builds_nothing_on_saturday_and_builds_on_monday(self):
        # 2027-01-09 is a Saturday; 01:00 CET when the schedule goes on for 02:30.
        self.set_clock(2027, 1, 9, 0, 0, 0)
        path = self.write_settings(gameExtraParams="weekdays", **ONLY_DATA)
        with path.open("ab") as file:
            file.write(b"sBuildDays = Mon-Fri\r\n")
        app = self.start_quillon(extra_env=self.faked_env())
        self.load_settings(app, path)
        app.driver.wait_title("Quillon - weekdays (idle)")
        self.assertNotIn("is not valid", app.log())
        WallClockTest.switch_on(app, 2, 30)
        # To Monday 02:30: two days and an hour and a half.
        app.wait_log(re.escape("Time until next build is %d millisecs\n" % ((2 * 24 + 1.5) * 3600000)))

        # 02:29:52 CET on Saturday: the build time passes, nothing starts.
        self.set_clock(2027, 1, 9, 1, 29, 52)
        harness.poll(lambda: time.time() > self.offset_file.stat().st_mtime + 13, 20, what="02:30:05 CET")
        self.assertNotIn("Started build at ", app.log())
        self.assertNotIn("Skipped scheduled build", app.log())

        # 02:29:52 CET on Monday: its build starts on the minute.
        self.set_clock(2027, 1, 11, 1, 29, 52)
        log = app.wait_log("Finished build at ", timeout=40)
        self.assertEqual([(2, 30)], [(int(h), int(m)) for h, m, s in started_stamps(log)], log)
        self.assertLessEqual(int(started_stamps(log)[0][2]), 4, log)
        self.assertNotIn("Scheduled build is late", log)
