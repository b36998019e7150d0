"""A real tray host for the end-to-end tests: a Wine virtual desktop with its
taskbar and system tray (Wine's explorer), on the run's display. Copies of
quillon.exe and the uidriver under their own names join that desktop
(per-program registry defaults), so the other tests' programs stay on the
usual one. Everything started here is ended by its pid.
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
    DESKTOP. start() and stop() may be called once each per host."""

    def __init__(self, session, folder):
        self.session = session
        self.folder = folder
        self.launcher = None
        self.pids = []

    def start(self):
        self.launcher = self.session.wine("explorer", "/desktop=%s,%dx%d" % (DESKTOP, WIDTH, HEIGHT),
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # wine's launcher hands the desktop to an explorer process of its own.
        needle = "explorer.exe /desktop=%s" % DESKTOP
        self.pids = harness.poll(lambda: [pid for pid, _ in _prefix_processes(self.session, needle)], 30,
                                 what="the tray host's explorer")
        # Programs may join the desktop once its taskbar is up.
        driver = self.folder / DRIVER_COPY
        shutil.copy(harness.UIDRIVER_EXE, driver)
        # Its taskbar shown, not just made: Wine's default desktop has a hidden
        # one of the same class.
        harness.poll(lambda: self.taskbar_shown(driver), 30, what="the tray host's taskbar")

    def taskbar_shown(self, driver):
        for line in self.session_output(driver, "windows").decode("latin-1").splitlines():
            if line.startswith('{"hwnd"'):
                window = json.loads(line)
                if window["class"] == "Shell_TrayWnd" and window["visible"]:
                    return True
        return False

    def session_output(self, program, *args):
        """What a short run of a Wine program prints."""
        result = subprocess.run(["wine", str(program), *args], env=self.session.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        return result.stdout

    def stop(self):
        for pid in self.pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in self.pids:
            harness.poll(lambda: not harness._pid_alive(pid) or _is_zombie(pid), 10, what="the tray host's end")
        self.pids = []
        harness.end_process(self.launcher, kill=True)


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
        driver_exe = folder / DRIVER_COPY
        shutil.copy(harness.UIDRIVER_EXE, driver_exe)
        with open(self.stdout_path, "wb") as stdout, open(folder / "quillon-stderr.txt", "wb") as stderr:
            self.process = session.wine(exe, cwd=folder, env=env, stdout=stdout, stderr=stderr)
        self.driver = harness.Driver.__new__(harness.Driver)
        self.driver.process = session.wine(driver_exe, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                           stderr=subprocess.DEVNULL)
        self.driver.buffer = b""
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
