"""Shared pieces of the benchmarks that run the real quillon.exe under Wine:
the end-to-end harness's Wine session (private Xvfb, throwaway prefix, warm
wineserver), a folder per benchmark, settings files made from the sample,
stage batch files, the Linux process behind a Wine program, and the figures
(median and spread) the scripts print.

The cross-built helpers (stamp.exe, seqlaunch.exe, probe.exe) come from
bench/lib.sh, which names their folder in QUILLON_BENCH_TOOLS.
"""

import http.server
import os
import platform
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

import harness  # noqa: E402  (needs the path above)

TOOLS = Path(os.environ.get("QUILLON_BENCH_TOOLS", REPO / "build" / "bench-tools"))

# The seven stages in build order, with the batch file each one runs with the
# sample settings in DLC export mode (the one mode in which all seven run;
# ExportDLC.bat, ScheduledCompile.bat and JoinDLC.bat are the defaults of
# names that have no key).
STAGE_BATCH_FILES = (
    "GetLatestAB.bat",
    "GetLatestParskExe.bat",
    "GetLatestParskP4.bat",
    "DeleteTempFiles.bat",
    "ExportDLC.bat",
    "ScheduledCompile.bat",
    "JoinDLC.bat",
)

win_path = harness.win_path
poll = harness.poll

# The one call in which the main loop blocks, for Wine's relay trace: an
# instance started with WINEDEBUG=-all,+relay (and +timestamp for times)
# after trace_loop_wait() writes a "Call" line each time the loop goes into
# its wait and a "Ret" line each time it comes out.
LOOP_WAIT_RELAYED = "user32.MsgWaitForMultipleObjects;user32.MsgWaitForMultipleObjectsEx"


NOTICE_DELAY_S = 3  # how long the benchmarks' slow webhook takes to answer


class SlowHook(http.server.BaseHTTPRequestHandler):
    """A webhook that takes its time: each notice is answered after
    NOTICE_DELAY_S seconds; counts what it received."""
    disable_nagle_algorithm = True
    protocol_version = "HTTP/1.1"
    received = 0

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        time.sleep(NOTICE_DELAY_S)
        SlowHook.received += 1
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def trace_loop_wait(session):
    """Limits the relay trace of the session's prefix to the loop's wait."""
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude", "/t", "REG_SZ",
                    "/d", LOOP_WAIT_RELAYED, "/f"], env=session.env, check=True, timeout=120,
                   # Not pipes: Wine's helper processes would inherit them and keep them open.
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tool(name):
    path = TOOLS / name
    if not path.is_file():
        raise SystemExit("%s is missing: run the benchmark through its .sh script" % path)
    return path


def bench_folder(session, name):
    folder = session.run_dir / "bench" / name
    folder.mkdir(parents=True)
    return folder


def write_batch(path, lines):
    """A batch file with CRLF line ends, as Wine's cmd wants them."""
    path.write_bytes(("\r\n".join(["@echo off"] + list(lines) + ["exit /b 0"]) + "\r\n").encode("latin-1"))


write_settings = harness.write_settings
load_settings = harness.load_settings


def count(text, pattern):
    return len(re.findall(pattern, text))


def linux_pid(app):
    """The Linux process that runs the Windows program of app (a harness
    Quillon): the process Wine was started as, once it has become the
    program."""
    pid = app.process.pid

    def running_exe():
        try:
            command = Path("/proc/%d/cmdline" % pid).read_bytes()
        except OSError:
            return None
        return pid if b"quillon.exe" in command.lower() else None

    return poll(running_exe, 30, what="the Linux process of quillon.exe")


def proc_cpu(pid):
    """(utime + stime in clock ticks, the same in ms, on-CPU ns from
    schedstat summed over the threads) of a Linux process."""
    fields = Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime (fields 14, 15)
    nanoseconds = 0
    for task in Path("/proc/%d/task" % pid).iterdir():
        try:
            nanoseconds += int((task / "schedstat").read_text().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    hertz = os.sysconf("SC_CLK_TCK")
    return ticks, ticks * 1000.0 / hertz, nanoseconds


def proc_status_field(pid, name, task=None):
    path = Path("/proc/%d/task/%d/status" % (pid, task)) if task else Path("/proc/%d/status" % pid)
    for line in path.read_text().splitlines():
        if line.startswith(name + ":"):
            return int(line.split()[1])
    raise KeyError(name)


def spread(values):
    """median, 25th and 75th percentile, min, max of a list of numbers."""
    ordered = sorted(values)
    if len(ordered) == 1:
        quartiles = [ordered[0]] * 3
    else:
        quartiles = statistics.quantiles(ordered, n=4, method="inclusive")
    return {"n": len(ordered), "median": statistics.median(ordered), "p25": quartiles[0], "p75": quartiles[2],
            "min": ordered[0], "max": ordered[-1]}


def machine():
    """One line naming the machine the figures were measured on."""
    model = "unknown CPU"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    return "machine: %d CPUs (nproc), %s, %s, %s, %s" % (len(os.sched_getaffinity(0)), model, wine, platform.platform(),
                                                          time.strftime("%Y-%m-%d %H:%M %Z"))
