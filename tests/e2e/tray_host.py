"""A real tray host for the end-to-end tests: a Wine virtual desktop with its
taskbar and system tray (Wine's explorer), on the run's display. Copies of
quillon.exe and the uidriver under their own names join that desktop
(per-program registry defaults), so the other tests' programs stay on the
usual one; an idle uidriver copy keeps the desktop open while the host
lives. Everything started here is ended by its pid.
"""

import json
import os
import shutil
import signal
import subprocess
from pathlib import Path

import harness

DESKTOP = "shell"  # Wine gives a desktop of this name its taskbar
WIDTH, HEIGHT = 1024, 768
QUILLON_COPY = "quillon-tray.exe"
DRIVER_COPY = "uidriver-tray.exe"


def _wine_reg(session, *args):
    subprocess.run(["wine", "reg", *args], env=session.env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)


def _prefix_processes(session, needle):
    """(pid, command line) of the processes of our prefix whose command line
    holds needle."""
    marker = ("WINEPREFIX=%s" % session.env["WINEPREFIX"]).encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            environ = (entry / "environ").read_bytes()
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode("latin-1")
        except OSError:
            continue
        if marker in environ.split(b"\0") and needle in command:
            found.append((int(entry.name), command))
    return found


class TrayHost:
    """Wine's explorer as the desktop and tray host of the desktop named
    DESKTOP. Wine closes a desktop about a second after the last program
    other than its explorer leaves it, and the explorer then exits; so a
    keeper (an idle uidriver copy, which waits on its input) stays on the
    desktop for the host's whole life, and looks for the taskbar. start() and
    stop() may be called once each per host."""

    def __init__(self, session, folder):
        self.session = session
        self.folder = folder
        self.launcher = None
        self.keeper = None
        self.pids = []

    def start(self):
        """Starts the host; raises AssertionError when its taskbar is not
        shown to the keeper (the host is then stopped)."""
        self.launcher = self.session.wine("explorer", "/desktop=%s,%dx%d" % (DESKTOP, WIDTH, HEIGHT),
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # wine's launcher hands the desktop to an explorer process of its own.
            needle = "explorer.exe /desktop=%s" % DESKTOP
            self.pids = harness.poll(lambda: [pid for pid, _ in _prefix_processes(self.session, needle)], 30,
                                     what="the tray host's explorer")
            self.keeper = start_driver(self.session, self.folder)
            # Its taskbar shown, not just made: Wine's default desktop has a
            # hidden one of the same class.
            harness.poll(lambda: taskbar_shown(self.keeper), 30, what="the tray host's taskbar")
        except (TimeoutError, harness.DriverError) as error:
            self.stop()
            raise AssertionError("the tray host did not come up: %s" % error) from None

    def alive(self):
        """Whether the host's explorer still runs."""
        return any(harness._pid_alive(pid) and not _is_zombie(pid) for pid in self.pids)

    def stop(self):
        if self.keeper is not None:
            self.keeper.close()
            self.keeper = None
        for pid in self.pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in self.pids:
            harness.poll(lambda: not harness._pid_alive(pid) or _is_zombie(pid), 10, what="the tray host's end")
        self.pids = []
        harness.end_process(self.launcher, kill=True)


def taskbar_shown(driver):
    """Whether the desktop of a running uidriver shows a taskbar."""
    return any(w["class"] == "Shell_TrayWnd" and w["visible"] for w in driver.windows())


def start_driver(session, folder):
    """A uidriver copy on the tray host's desktop (see join_desktop). The
    copy is made once: a running driver's file must not be written over."""
    driver_exe = folder / DRIVER_COPY
    if not driver_exe.is_file():
        shutil.copy(harness.UIDRIVER_EXE, driver_exe)
    driver = harness.Driver.__new__(harness.Driver)
    driver.process = session.wine(driver_exe, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
    driver.buffer = b""
    return driver


def _is_zombie(pid):
    try:
        return Path("/proc/%d/stat" % pid).read_text().split(") ", 1)[1].startswith("Z")
    except (OSError, IndexError):
        return True


class TrayQuillon(harness.Quillon):
    """quillon.exe (and its driver) on the tray host's desktop."""

    def __init__(self, session, folder, extra_env=None):
        self.session = session
        self.stdout_path = folder / "quillon-stdout.txt"
        env = dict(session.env)
        env.update(extra_env or {})
        exe = folder / QUILLON_COPY
        shutil.copy(harness.QUILLON_EXE, exe)
        with open(self.stdout_path, "wb") as stdout, open(folder / "quillon-stderr.txt", "wb") as stderr:
            self.process = session.wine(exe, cwd=folder, env=env, stdout=stdout, stderr=stderr)
        self.driver = start_driver(session, folder)
        try:
            self.driver.find(harness.TITLE_PREFIX)
        except Exception:
            self.close()
            raise


def join_desktop(session):
    """Puts the two copies' windows on the tray host's desktop."""
    for name in (QUILLON_COPY, DRIVER_COPY):
        _wine_reg(session, "add", r"HKCU\Software\Wine\AppDefaults\%s\Explorer" % name, "/v", "Desktop",
                  "/t", "REG_SZ", "/d", DESKTOP, "/f")


def leave_desktop(session):
    for name in (QUILLON_COPY, DRIVER_COPY):
        _wine_reg(session, "delete", r"HKCU\Software\Wine\AppDefaults\%s" % name, "/f")
