"""The tray icon on a real tray host: Wine's explorer with its taskbar and
system tray on a virtual desktop of the test display, driven with real X
input (xdotool). The icon appears on "Minimize To Tray" with its tip, a
double-click on it restores the window, a right-click opens its menu whose
"Stop Build" ends a build and the processes its batch file started, and the
icon comes back when the shell announces itself again, also for a window
that went to the tray while no shell took its icon.

Wine's explorer cannot be restarted under a living window (the new desktop
fails on the old one's X window) and never broadcasts "TaskbarCreated", so a
shell restart is played as what it is to the program: the shell forgets the
icon, then "TaskbarCreated" reaches every top-level window."""

import re
import subprocess

import harness
from harness import GAME
import tray_host
from test_faults import fault_tool
from test_stop_build import FAST, STAMP, batch_file, processes_with

STOPPED = r"Build stopped by user at %s\n" % STAMP
TRAY_ICON_ID = 16


class RealTrayTest(harness.QuillonTestCase):
    def setUp(self):
        super().setUp()
        # Built before the host starts, so that nothing is built while the
        # host's desktop waits for its programs.
        self.linger = fault_tool("linger")
        tray_host.join_desktop(self.session)
        self.addCleanup(tray_host.leave_desktop, self.session)
        self.host = tray_host.TrayHost(self.session, self.folder)
        self.host.start()
        # Whichever host runs at the end (a retry makes a new one).
        self.addCleanup(lambda: self.host.stop())
        self.release = self.folder / "release.txt"
        # Whatever a test leaves running ends when the test does.
        self.addCleanup(self.release.write_bytes, b"")

    def start_tray_quillon(self):
        """The program on the tray host's desktop, which shows the host's
        taskbar. If it does not (the host gone, or the program put on Wine's
        default desktop, where the icon would go to Wine's stand-in tray),
        the host and the program are both started again, twice at most; a
        taskbar never seen fails the test."""
        seen = []
        for attempt in range(3):
            if attempt > 0:
                self.host.stop()
                self.host = tray_host.TrayHost(self.session, self.folder)
                self.host.start()
            app = tray_host.TrayQuillon(self.session, self.folder, {"QUILLON_NAVMESHES_KB": "1"})
            try:
                harness.poll(lambda: self.sees_taskbar(app), 10, what="the tray host's taskbar")
            except TimeoutError:
                seen.append("host %s" % ("running" if self.host.alive() else "gone"))
                app.close()
                continue
            self.addCleanup(app.close)
            return app
        self.fail("the program never saw the tray host's taskbar (%s)" % ", ".join(seen))

    @staticmethod
    def sees_taskbar(app):
        """Whether the program's desktop shows the tray host's taskbar."""
        return tray_host.taskbar_shown(app.driver)

    # --- real input and what the tray host shows --------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *[str(a) for a in args]], env=self.session.env, check=True, timeout=60)

    def click_control(self, app, control_id):
        x, y = app.driver.center(control_id)
        self.xdotool("mousemove", x, y, "click", 1)

    def tips(self, app):
        """The tray host's tips of the Quillon icons it shows, as (text, x,
        y). A removed icon's tool stays behind with an empty rectangle."""
        data, _ = app.driver.call("traytips")
        return [(d["text"], d["x"], d["y"]) for d in data
                if d["text"].startswith("Quillon") and d["width"] > 0 and d["height"] > 0]

    def wait_tip(self, app, pattern, timeout=30):
        def shown():
            found = [t for t in self.tips(app) if re.fullmatch(pattern, t[0])]
            return found[0] if found else None

        try:
            return harness.poll(shown, timeout, what="a tray tip matching %r" % pattern)
        except TimeoutError as error:
            raise AssertionError("%s; the tips: %r" % (error, self.tips(app))) from None

    def red_pixels(self, x, y):
        """Pixels of the failed picture's red badge in the icon at x, y."""
        shot = self.folder / "icon.png"
        self.session.screenshot(shot, (x - 10, y - 10, 20, 20))
        text = subprocess.run(["convert", str(shot), "txt:-"], capture_output=True, text=True, check=True,
                              timeout=60).stdout
        count = 0
        for match in re.finditer(r"\((\d+),(\d+),(\d+)", text):
            red, green, blue = (int(v) for v in match.groups())
            count += red > 200 and green < 90 and blue < 90
        return count

    def balloons(self, app):
        """Texts the tray host shows that are no icon's tip (its notices)."""
        data, _ = app.driver.call("traytips")
        return [d["text"] for d in data if d["text"] and not d["text"].startswith("Quillon")]

    def dialog_handle(self, app):
        return app.driver.find()["hwnd"]

    def double_click(self, x, y):
        self.xdotool("mousemove", x, y, "click", "--repeat", 2, "--delay", 80, 1)

    # --- tests --------------------------------------------------------------------

    def test_minimize_shows_the_icon_with_its_tip_and_a_double_click_restores(self):
        app = self.start_tray_quillon()
        self.assertEqual(self.tips(app), [])
        self.click_control(app, 1007)
        text, x, y = self.wait_tip(app, r"Quillon - Unknown: idle, no build yet, schedule off")
        self.assertFalse(app.driver.visible())
        # The icon sits in the taskbar's notification area, at its right end.
        self.assertGreater(x, tray_host.WIDTH - 100)
        self.assertGreater(y, tray_host.HEIGHT - 30)

        self.double_click(x, y)
        harness.poll(app.driver.visible, 20, what="the window restored")
        harness.poll(lambda: not self.tips(app), 20, what="the icon removed")

    def test_the_tray_menu_stops_a_build_whose_batch_file_started_a_child(self):
        data = self.folder / "batch" / "GetLatestParskP4.bat"
        child_pid = self.folder / "child.pid"
        linger = " ".join('"%s"' % w for w in (harness.win_path(self.linger), "detach",
                                                harness.win_path(self.release), harness.win_path(child_pid)))
        batch_file(data, linger, "pause")
        settings = self.write_settings(**FAST)
        app = self.start_tray_quillon()
        self.load_settings(app, settings)
        app.driver.wait_title("Quillon - %s (idle)" % GAME)
        app.driver.click(2)
        self.wait_record(lambda r: ("begin", "GetLatestParskP4.bat", "") in r, what="the data stage begun")
        child = int(harness.poll(lambda: child_pid.is_file() and child_pid.read_text().strip(), 30,
                                 what="the child's process id"))

        # The stage's console window may lie over the button by now, so this
        # click goes to the button itself; the tray is still used for real.
        app.driver.click(1007)
        text, x, y = self.wait_tip(app, r"Quillon - %s: stage 3 of 6 \(GetLatestData\) since \d{1,2}:\d\d" % GAME)
        self.assertEqual(self.red_pixels(x, y), 0)
        self.xdotool("mousemove", x, y, "click", 3)
        menu = harness.poll(lambda: app.driver.call("menus")[0], 20, what="the tray menu")[0]
        # The menu opens at the pointer, above the taskbar.
        self.assertLessEqual(menu["bottom"], tray_host.HEIGHT)
        self.assertLessEqual(menu["top"], y)
        shot = self.folder / "tray-menu.png"
        left = max(0, menu["left"] - 40)
        self.session.screenshot(shot, (left, menu["top"] - 20, tray_host.WIDTH - left, tray_host.HEIGHT - menu["top"] + 20))
        # Six items of one height inside a thin frame; Stop Build is the third.
        item_height = (menu["bottom"] - menu["top"]) / 6.0
        self.xdotool("mousemove", (menu["left"] + menu["right"]) // 2, int(menu["top"] + 2.5 * item_height),
                     "click", 1)
        log = app.wait_log(STOPPED)
        self.assertRegex(log, r"Build result: FAILED, 3 stages run, 1 failed \(GetLatestData stopped\)")
        self.assertTrue(app.driver.call("processended 10000 %d" % child, timeout=40)[1]["ended"])
        harness.poll(lambda: not processes_with(harness.win_path(self.folder / "batch"), self.session.env["WINEPREFIX"]),
                     30, what="every process of the stage to end")
        self.assertFalse(self.release.exists(), "the child was ended, not let go")
        self.wait_tip(app, r"Quillon - %s: idle, last build FAILED at \d{1,2}:\d\d \(GetLatestData stopped\), "
                           r"schedule off" % GAME)
        self.assertFalse(app.driver.visible())
        # The failed picture, and the notice with the failure list.
        harness.poll(lambda: self.red_pixels(x, y) > 4, 20, what="the failed picture")
        harness.poll(lambda: "GetLatestData stopped" in self.balloons(app), 20, what="the failure notice")

    def test_the_icon_comes_back_when_the_shell_announces_itself_again(self):
        app = self.start_tray_quillon()
        self.click_control(app, 1007)
        tip = self.wait_tip(app, r"Quillon - Unknown: idle, .*")[0]
        window = self.dialog_handle(app)
        # The shell forgets its icons, as a restarted one has none.
        self.assertEqual(app.driver.call("trayicon delete %d %d" % (window, TRAY_ICON_ID))[1]["result"], 1)
        harness.poll(lambda: not self.tips(app), 20, what="the icon gone from the shell")
        app.driver.call("taskbarcreated")
        text, x, y = self.wait_tip(app, re.escape(tip))
        self.double_click(x, y)
        harness.poll(app.driver.visible, 20, what="the window restored")

    def test_a_window_that_went_to_the_tray_while_no_shell_took_its_icon_comes_back(self):
        app = self.start_tray_quillon()
        window = self.dialog_handle(app)
        # The shell's slot for this icon is taken, so the program's add fails
        # as it does with no shell at all.
        self.assertEqual(app.driver.call("trayicon add %d %d" % (window, TRAY_ICON_ID))[1]["result"], 1)
        self.click_control(app, 1007)
        harness.poll(lambda: not app.driver.visible(), 20, what="the window hidden")
        self.assertEqual(self.tips(app), [])
        self.assertEqual(app.driver.call("trayicon delete %d %d" % (window, TRAY_ICON_ID))[1]["result"], 1)
        app.driver.call("taskbarcreated")
        text, x, y = self.wait_tip(app, r"Quillon - Unknown: idle, no build yet, schedule off")
        self.double_click(x, y)
        harness.poll(app.driver.visible, 20, what="the window restored")

    def test_an_icon_no_shell_took_is_tried_again_on_the_wake_up_timer(self):
        app = self.start_tray_quillon()
        window = self.dialog_handle(app)
        self.assertEqual(app.driver.call("trayicon add %d %d" % (window, TRAY_ICON_ID))[1]["result"], 1)
        self.click_control(app, 1007)
        harness.poll(lambda: not app.driver.visible(), 20, what="the window hidden")
        self.assertEqual(app.driver.call("trayicon delete %d %d" % (window, TRAY_ICON_ID))[1]["result"], 1)
        # No announcement this time: the five-second wake-up adds it.
        text, x, y = self.wait_tip(app, r"Quillon - Unknown: idle, no build yet, schedule off", timeout=20)
        self.double_click(x, y)
        harness.poll(app.driver.visible, 20, what="the window restored")


class MenuCommandTest(harness.QuillonTestCase):
    """Open Log File and Open Build Report as system commands, as a script
    sends them and as the window's system menu (Alt+Space) delivers them."""

    def test_missing_log_and_report_are_named_in_the_log(self):
        app = self.start_quillon()
        app.driver.syscommand(0x0020)
        app.driver.syscommand(0x0030)
        folder = re.escape(harness.win_path(self.folder))
        log = app.wait_log(r"File not found: .*\.html\n")
        self.assertRegex(log, r"%s - File not found: %s\\Quillon_none\.log\n" % (STAMP, folder))
        self.assertRegex(log, r"%s - File not found: %s\\Quillon_none\.html\n" % (STAMP, folder))
        self.assertTrue(app.driver.visible())

    def test_the_system_menu_delivers_open_log_file(self):
        app = self.start_quillon()
        dialog, _ = app.driver.dump()
        left, top, width, _ = dialog["windowpx"]
        # A click on the caption gives the window the keyboard; Alt+Space
        # opens its system menu.
        subprocess.run(["xdotool", "mousemove", str(left + width // 2), str(top + 8), "click", "1", "key", "alt+space"],
                       env=self.session.env, check=True, timeout=60)
        menu = harness.poll(lambda: app.driver.call("menus")[0], 20, what="the system menu")[0]
        self.session.screenshot(self.folder / "system-menu.png",
                                (menu["left"], menu["top"], menu["right"] - menu["left"], menu["bottom"] - menu["top"]))
        # Opened from the keyboard with its first item (Move) selected; the
        # last two are Open Log File and Open Build Report.
        subprocess.run(["xdotool", "key", "--delay", "80", "Up", "Up", "Return"], env=self.session.env, check=True,
                       timeout=60)
        log = app.wait_log(r"File not found: ")
        self.assertRegex(log, r"%s - File not found: .*\\Quillon_none\.log\n" % STAMP)
        self.assertNotIn(".html", log)
