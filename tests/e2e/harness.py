"""Machinery of the end-to-end tests: a throwaway Wine prefix, a private Xvfb
display and a warm wineserver for the whole run, the real quillon.exe started
per test with its standard output in a file, and the uidriver console program
that inspects and drives its window.

Every process started here is ended by its pid. Waits poll with a timeout.
"""

import atexit
import fcntl
import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
EXAMPLES = REPO / "examples"
WORK_ROOT = Path(os.environ.get("QUILLON_E2E_WORK", REPO / "build" / "e2e"))
QUILLON_EXE = Path(os.environ.get("QUILLON_EXE", REPO / "build" / "win32" / "quillon.exe"))
UIDRIVER_EXE = Path(os.environ.get("QUILLON_UIDRIVER", WORK_ROOT / "uidriver.exe"))

TITLE_PREFIX = "Quillon - "
WINE_DLL_OVERRIDES = "mscoree=;mshtml=;winemenubuilder.exe=d"
STAMP = r"\[\d{1,2}:\d{1,2}:\d{1,2}\]"
DURATION = r"\d+:\d\d:\d\d"  # a duration as the log and the page show it
# The release the VERSION file holds, and a build id as the exe names it: the
# short commit it was built from (marked when the tree had changes), or
# unknown outside a checkout; it changes with every commit, so it is matched.
VERSION = (REPO / "VERSION").read_text().strip()
BUILD_ID = r"(?:g[0-9a-f]{7}(?:-dirty)?|unknown)"
# The line right after "Started build at ": the program and the machine.
PROGRAM_LINE = r"%s - Quillon %s \(%s\) on [^\n]+" % (STAMP, re.escape(VERSION), BUILD_ID)

# The examples' night as most modules run it: its game parameters, the
# window's title while idle and while building, the stages' batch files in the
# order they run, and the settings that leave out the check-in and the DLC.
GAME = "-level=harbour -nosound"
IDLE = TITLE_PREFIX + GAME + " (idle)"
ACTIVE = TITLE_PREFIX + GAME + " (active)"
STAGES = ("GetLatestAB.bat", "GetLatestParskExe.bat", "GetLatestParskP4.bat", "DeleteTempFiles.bat",
          "ExportGeometry.bat", "ScheduledCompile.bat")
FAST = {"bCheckNavmeshesIntoPerforce": 0, "bDLC": 0}


def win_path(path):
    """The Windows name of a host path under Wine's Z: drive."""
    return "Z:" + str(Path(path)).replace("/", "\\")


def runs(*names):
    """The record of batch files that ran one after the other with no
    parameters."""
    return [entry for name in names for entry in (("begin", name, ""), ("end", name, ""))]


def poll(predicate, timeout, interval=0.02, what="condition"):
    """Calls predicate until it returns a true value and returns that value;
    fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def end_process(process, grace=5.0, kill=False):
    """Ends a process we started, by its pid, and reaps it. Wine programs are
    killed outright (kill=True): they have nothing to save."""
    if process is None or process.poll() is not None:
        return
    if kill:
        process.kill()
    else:
        process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(grace)


class WineSession:
    """The Wine prefix, X display and wineserver shared by every test of a run.
    Its Wine programs and wineserver run under the command prefix wrapper
    (see plain_session)."""

    def __init__(self, wrapper=()):
        self.wrapper = list(wrapper)
        self.processes = []
        self.display = None
        self.run_dir = None
        self.tmp_dir = None
        self.env = None

    # --- set-up -------------------------------------------------------------

    def base_env(self, prefix, tmp_dir):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.update(WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES=WINE_DLL_OVERRIDES,
                   TMPDIR=str(tmp_dir))
        return env

    def cached_prefix(self):
        """A prefix made once with wineboot -i (without a display, which is
        faster) and the X11 setting that makes hiding a window instant."""
        cache = WORK_ROOT / "cache"
        prefix = cache / "wineprefix"
        stamp = cache / "wineprefix.ready"
        version = subprocess.run(["wine", "--version"], capture_output=True, text=True,
                                 stdin=subprocess.DEVNULL).stdout.strip()
        cache.mkdir(parents=True, exist_ok=True)
        with open(cache / "lock", "w") as lock:
            # Two runs at once make the prefix only once.
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not (prefix.is_dir() and stamp.is_file() and stamp.read_text() == version):
                self.make_prefix(prefix, stamp, version)
        return prefix

    def make_prefix(self, prefix, stamp, version):
        shutil.rmtree(prefix, ignore_errors=True)
        stamp.unlink(missing_ok=True)
        tmp_dir = Path(tempfile.mkdtemp(prefix="quillon-wineboot-", dir="/tmp"))
        try:
            env = self.base_env(prefix, tmp_dir)
            quiet = dict(env=env, check=True, stdin=subprocess.DEVNULL, capture_output=True)
            subprocess.run(["wineboot", "-i"], timeout=300, **quiet)
            subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                            "/t", "REG_SZ", "/d", "N", "/f"], timeout=120, **quiet)
            # No persistent server was asked for, so this returns once the
            # prefix is written and every Wine process of it has ended.
            subprocess.run(["wineserver", "-w"], timeout=300, **quiet)
        finally:
            shutil.rmtree(tmp_dir, ignore_errors=True)
        stamp.write_text(version)

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"], pass_fds=[write_end], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_end)
        text = b""
        deadline = time.monotonic() + 30
        while not text.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                raise RuntimeError("Xvfb did not report its display")
            text += chunk
        os.close(read_end)
        return ":" + text.decode().strip()

    def start(self, display=None, run_dir=None):
        """Prepares the run; Wine uses the X display given, or a private Xvfb.
        The run's folder is run_dir, or one of its own under WORK_ROOT."""
        WORK_ROOT.mkdir(parents=True, exist_ok=True)
        for old in WORK_ROOT.glob("run-*"):
            owner = old.name[len("run-"):]
            if owner.isdigit() and not _pid_alive(int(owner)):
                shutil.rmtree(old, ignore_errors=True)
        prefix = self.cached_prefix()
        self.run_dir = run_dir or WORK_ROOT / ("run-%d" % os.getpid())
        self.run_dir.mkdir()
        (self.run_dir / "tests").mkdir()
        # A short socket path, and one wineserver per run: the server lives
        # under TMPDIR, so another run or developer never shares it.
        self.tmp_dir = Path(tempfile.mkdtemp(prefix="quillon-e2e-", dir="/tmp"))
        run_prefix = self.run_dir / "wineprefix"
        subprocess.run(["cp", "-a", "--reflink=auto", str(prefix), str(run_prefix)], check=True)
        self.env = self.base_env(run_prefix, self.tmp_dir)
        self.display = display or self.start_xvfb()
        self.env["DISPLAY"] = self.display
        server = subprocess.Popen(self.wrapper + ["wineserver", "-f", "-p"], env=self.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(server)
        # A Wine program started before the server listens would start a
        # second server of its own.
        poll(lambda: any(self.tmp_dir.glob("*/server-*/socket")) or server.poll() is not None, 30,
             what="the wineserver socket")
        if server.poll() is not None:
            raise RuntimeError("wineserver ended at once")

    def stop(self):
        # The wineserver goes before the display. The prefix's service
        # processes (and any stage still running) outlive it and are ended
        # one by one.
        for process in reversed(self.processes):
            end_process(process)
        self.processes.clear()
        if self.run_dir is not None:
            _end_prefix_processes(self.env["WINEPREFIX"])
            shutil.rmtree(self.run_dir / "wineprefix", ignore_errors=True)
        if self.tmp_dir is not None:
            shutil.rmtree(self.tmp_dir, ignore_errors=True)

    # --- per test -----------------------------------------------------------

    def wine(self, program, *args, **popen_args):
        popen_args.setdefault("stdin", subprocess.DEVNULL)
        return subprocess.Popen(self.wrapper + ["wine", str(program), *args], env=popen_args.pop("env", self.env),
                                **popen_args)

    def screenshot(self, target, crop=None):
        """Writes the screen (or the crop rectangle x, y, w, h of it) as PNG."""
        command = ["import", "-window", "root"]
        if crop:
            command += ["-crop", "%dx%d+%d+%d" % (crop[2], crop[3], crop[0], crop[1]), "+repage"]
        command += ["-define", "png:exclude-chunks=date,time", str(target)]
        subprocess.run(command, env=self.env, check=True, timeout=60)


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _end_prefix_processes(prefix):
    """Ends, by pid, any Wine process of our own prefix that outlived the
    wineserver (a stage's cmd, a console host)."""
    needle = ("WINEPREFIX=%s" % prefix).encode()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            environ = (entry / "environ").read_bytes()
        except OSError:
            continue
        if needle in environ.split(b"\0"):
            try:
                os.kill(int(entry.name), signal.SIGKILL)
            except ProcessLookupError:
                pass


_SESSION = None
_SESSION_ERROR = None


def session():
    """The run's Wine session, started on first use and stopped at exit. When
    it cannot start, every test that needs it fails with the same error."""
    global _SESSION, _SESSION_ERROR
    if _SESSION_ERROR is not None:
        raise RuntimeError("the Wine session could not start: %s" % _SESSION_ERROR)
    if _SESSION is None:
        _SESSION = WineSession()
        atexit.register(_SESSION.stop)
        try:
            _SESSION.start()
        except Exception as error:
            _SESSION_ERROR = error
            raise
    return _SESSION


# The capabilities that let a process past a file's or folder's permission
# bits: CAP_DAC_OVERRIDE (1) and CAP_DAC_READ_SEARCH (2).
_FILE_OVERRIDE_CAPABILITIES = (1 << 1) | (1 << 2)


def ordinary_user_wrapper():
    """The command prefix under which a program has no power over file
    permissions beyond an ordinary user's: empty for a user that holds none
    (permission bits bind it already); for root, setpriv drops the two
    override capabilities from the bounding set, so neither the program nor
    anything it starts can take them back, while it stays the owner of every
    file it owned. (A folder without write bits then refuses root too, on
    any file system; chmod alone does not, and chattr +i needs a capability
    a container often lacks.)"""
    status = Path("/proc/self/status").read_text()
    effective = int(re.search(r"^CapEff:\s*([0-9a-fA-F]+)$", status, re.M).group(1), 16)
    if not effective & _FILE_OVERRIDE_CAPABILITIES:
        return []
    return ["setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"]


_PLAIN_SESSION = None
_PLAIN_SESSION_ERROR = None


def plain_session():
    """A Wine session whose programs hold no power over file permissions
    beyond an ordinary user's (ordinary_user_wrapper), for the tests that
    need a folder the program cannot write to: the run's own session where
    that holds already, else a second one on the same display, with its own
    prefix and wineserver, in a folder inside the run's. It fails, never
    skips, when those powers cannot be dropped."""
    global _PLAIN_SESSION, _PLAIN_SESSION_ERROR
    main = session()
    wrapper = ordinary_user_wrapper()
    if not wrapper:
        return main
    if _PLAIN_SESSION_ERROR is not None:
        raise RuntimeError("the ordinary user's Wine session could not start: %s" % _PLAIN_SESSION_ERROR)
    if _PLAIN_SESSION is None:
        try:
            check = subprocess.run(wrapper + ["true"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
            if check.returncode != 0:
                raise RuntimeError("cannot drop the file override capabilities (%s): %s"
                                   % (" ".join(wrapper), check.stderr.strip()))
            plain = WineSession(wrapper)
            # Registered after the run's session, so it stops first, before the display.
            atexit.register(plain.stop)
            plain.start(display=main.display, run_dir=main.run_dir / "plain")
        except Exception as error:
            _PLAIN_SESSION_ERROR = error
            raise
        _PLAIN_SESSION = plain
    return _PLAIN_SESSION


def started_session():
    """The run's Wine session if a test has started it, else None."""
    return _SESSION if _SESSION is not None and _SESSION.run_dir is not None else None


class DriverError(AssertionError):
    pass


class Driver:
    """A running uidriver: one command line in, JSON lines out."""

    def __init__(self, wine_session):
        self.process = wine_session.wine(UIDRIVER_EXE, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL)
        self.buffer = b""

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                pass
        end_process(self.process, kill=True)

    def _read_line(self, deadline):
        while b"\n" not in self.buffer:
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(0.0, remaining))
            if not ready:
                raise DriverError("uidriver did not answer in time")
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise DriverError("uidriver ended")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line.decode("latin-1"))

    def call(self, command, timeout=60.0, check=True):
        """Runs one command; returns (data lines, status line)."""
        self.process.stdin.write(command.encode("latin-1") + b"\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + timeout
        data = []
        while True:
            line = self._read_line(deadline)
            if "ok" in line:
                if check and not line["ok"]:
                    raise DriverError("%s: %s" % (command, line.get("error")))
                return data, line
            data.append(line)

    # Convenience wrappers, one per driver command.

    def find(self, prefix=TITLE_PREFIX, timeout=30.0):
        return self.call("find %d %s" % (timeout * 1000, prefix), timeout + 30)[1]

    def dump(self):
        data, _ = self.call("dump")
        return data[0], data[1:]

    def control(self, control_id):
        return self.call("control %d" % control_id)[0][0]

    def title(self):
        return self.call("title")[1]["title"]

    def wait_title(self, title, timeout=30.0):
        return self.call("waittitle %d %s" % (timeout * 1000, title), timeout + 30)[1]

    def get_text(self, control_id):
        return self.call("gettext %d" % control_id)[1]["text"]

    def set_text(self, control_id, text):
        return self.call("settext %d %s" % (control_id, text))[1]["result"]

    def click(self, control_id):
        return self.call("click %d" % control_id)[1]["result"]

    def post_click(self, control_id):
        self.call("postclick %d" % control_id)

    def key(self, virtual_key, control_id=None):
        self.call("key %d" % virtual_key + ("" if control_id is None else " %d" % control_id))

    def send(self, message, wparam, lparam=0):
        return self.call("send %d %d %d" % (message, wparam, lparam))[1]["result"]

    def syscommand(self, command, lparam=0):
        """Sends WM_SYSCOMMAND; returns what the sender receives."""
        return self.call("syscommand %d %d" % (command, lparam))[1]["result"]

    def power_broadcast(self, event):
        """Sends WM_POWERBROADCAST; returns what the sender receives."""
        return self.call("powerbroadcast %d" % event)[1]["result"]

    def tray(self, icon_id=16, mouse_message=0x203):
        """Posts the tray icon's callback message (a double click by default)."""
        self.call("tray %d %d" % (icon_id, mouse_message))

    def visible(self):
        return self.call("visible")[1]["visible"]

    def center(self, control_id):
        status = self.call("center %d" % control_id)[1]
        return status["x"], status["y"]

    def windows(self):
        return self.call("windows")[0]

    def template(self, exe, resource=101):
        data, _ = self.call("template %d %s" % (resource, win_path(exe)))
        return data[0], data[1:]

    def hold(self, path, shared=False):
        """Holds the file open for reading: without write sharing, or with
        shared (as a log viewer) sharing reading and writing, not deletion."""
        self.call("%s %s" % ("holdshared" if shared else "hold", win_path(path)))

    def release(self):
        self.call("release")

    def cancel_modal(self, timeout=30.0):
        """Waits for a dialog of the program's own (an open-file dialog),
        cancels it and waits until it is gone; returns its title."""
        return self.call("cancelmodal %d" % (timeout * 1000), timeout * 2 + 30)[1]["title"]

    def attributes(self, path, value=-1):
        """The file's Windows attributes, after setting them to value unless
        it is -1."""
        return self.call("attrib %d %s" % (value, win_path(path)))[1]["attributes"]


class Quillon:
    """One run of the real quillon.exe, with its standard output in a file.
    args are its command-line arguments; with find_window False the window is
    not looked for (a run that may end before it could be found)."""

    def __init__(self, wine_session, folder, extra_env=None, title_prefix=TITLE_PREFIX, args=(),
                 find_window=True):
        self.session = wine_session
        self.stdout_path = folder / "quillon-stdout.txt"
        env = dict(wine_session.env)
        env.update(extra_env or {})
        with open(self.stdout_path, "wb") as stdout, open(folder / "quillon-stderr.txt", "wb") as stderr:
            self.process = wine_session.wine(QUILLON_EXE, *args, cwd=folder, env=env, stdout=stdout,
                                             stderr=stderr)
        self.driver = Driver(wine_session)
        if not find_window:
            return
        try:
            self.driver.find(title_prefix)
        except Exception:
            self.close()
            raise

    def close(self):
        end_process(self.process, kill=True)
        # The next program's window must not be confused with this one's.
        if self.driver.process.poll() is None:
            try:
                self.driver.call("waitgone 10000", check=False)
            except DriverError:
                pass
        self.driver.close()

    def log(self):
        """Everything written to standard output so far, with \\n line ends."""
        return self.stdout_path.read_bytes().decode("latin-1").replace("\r\n", "\n")

    def wait_log(self, pattern, count=1, timeout=30.0):
        """Waits until the regular expression occurs count times in the log;
        returns the log."""
        regex = re.compile(pattern)

        def enough():
            text = self.log()
            return text if len(regex.findall(text)) >= count else None

        return poll(enough, timeout, what="%d x %r in the log" % (count, pattern))

    def wait_exit(self, timeout=30.0):
        return self.process.wait(timeout)


def sample_settings(folder, **overrides):
    """The sample settings for a run folder as (key, value) lines (None for a
    line without a key), with the given keys' values replaced (every
    occurrence)."""
    text = (EXAMPLES / "quillon-sample.ini.in").read_text()
    text = text.replace("@RUN_DIR@", win_path(folder))
    lines = []
    for line in text.split("\n")[:-1]:
        key, sep, value = line.partition(" = ")
        if sep and key in overrides:
            value = str(overrides[key])
        lines.append((key, value) if sep else (line, None))
    return lines


def settings_text(lines):
    """The settings file as the program writes it: CRLF line ends."""
    return "".join(("%s = %s" % (key, value) if value is not None else key) + "\r\n"
                   for key, value in lines).encode("latin-1")


def write_settings(path, folder, **overrides):
    """Writes the sample settings for a run folder to path, naming path as
    its own settings file unless overridden."""
    overrides.setdefault("iniFileName", win_path(path))
    path.write_bytes(settings_text(sample_settings(folder, **overrides)))
    return path


def load_settings(app, path):
    """Loads a settings file through the window, as a user would."""
    app.driver.set_text(1014, win_path(path))
    app.driver.click(4)


class QuillonTestCase(unittest.TestCase):
    """A test with its own folder: a copy of the sample batch folder and the
    export, check-in and level folders that the sample settings name."""

    # True: the test's Wine programs have an ordinary user's powers over
    # files, also where the tests run as root (plain_session).
    ordinary_user = False

    def setUp(self):
        self.session = plain_session() if self.ordinary_user else session()
        self.folder = self.session.run_dir / "tests" / self.id().split(".", 1)[-1]
        shutil.rmtree(self.folder, ignore_errors=True)
        self.prepare_folder(self.folder)

    @staticmethod
    def prepare_folder(folder):
        """A run folder for the sample settings: a copy of the batch folder, the
        folders that the settings name and the compile's batch file and list
        file, so that a load of the sample has nothing missing to warn about."""
        folder.mkdir(parents=True)
        shutil.copytree(EXAMPLES / "batch", folder / "batch")
        for name in ("export", "navmeshes", "levelcommon", "project"):
            (folder / name).mkdir()
        (folder / "project" / "CompileNavmeshes.bat").write_bytes(b"@echo off\r\n")
        (folder / "project" / "navmeshes.lst").write_bytes(b"harbour\r\n")

    def start_quillon(self, extra_env=None, title_prefix=TITLE_PREFIX, folder=None, args=(), find_window=True):
        """Starts quillon.exe in folder (the test's own by default), which
        receives its standard output, with the command-line arguments args."""
        app = Quillon(self.session, folder or self.folder, extra_env, title_prefix, args, find_window)
        self.addCleanup(app.close)
        return app

    # --- settings files -----------------------------------------------------

    def sample_settings(self, folder=None, **overrides):
        """The sample settings as (key, value) lines for a run folder (the
        test's own by default), with the given keys' values replaced."""
        return sample_settings(folder or self.folder, **overrides)

    settings_text = staticmethod(settings_text)

    def settings_values(self, folder=None, **overrides):
        """The sample settings as a dictionary of key to value."""
        return {key: value for key, value in self.sample_settings(folder, **overrides) if value is not None}

    def write_settings(self, name="quillon-sample.ini", folder=None, **overrides):
        return write_settings((folder or self.folder) / name, folder or self.folder, **overrides)

    load_settings = staticmethod(load_settings)

    # --- what the batch files recorded --------------------------------------

    def record(self, name="record.txt", folder=None):
        """The lines that the sample batch files appended to the record file
        (record.txt, or record-<check-in>.txt of a check-in) as (event, batch
        file, parameter line) tuples."""
        path = (folder or self.folder) / "batch" / name
        if not path.exists():
            return []
        entries = []
        for line in path.read_bytes().decode("latin-1").split("\r\n"):
            if not line:
                continue
            event, _, rest = line.partition(" ")
            batch_file, _, params = rest.partition(" ")
            entries.append((event, batch_file, params))
        return entries

    def add_hold_batch(self, folder=None):
        """Adds Hold.bat to the batch folder: it records its start and runs
        until release_hold() is called."""
        (folder or self.folder).joinpath("batch", "Hold.bat").write_bytes("\r\n".join([
            "@echo off",
            "rem Runs until release.txt appears beside it.",
            '>>"%~dp0record.txt" echo begin %~nx0 %*',
            ":wait",
            'if not exist "%~dp0release.txt" goto wait',
            '>>"%~dp0record.txt" echo end %~nx0',
            "exit /b 0", ""]).encode())

    def release_hold(self, folder=None):
        (folder or self.folder).joinpath("batch", "release.txt").write_text("go")

    def wait_record(self, predicate, name="record.txt", folder=None, timeout=30.0, what="record"):
        """Waits until predicate(record) holds; returns that record."""
        def holds():
            entries = self.record(name, folder)
            return entries if predicate(entries) else None

        return poll(holds, timeout, what=what)
