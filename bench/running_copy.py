"""Requests to the running copy under Wine, against their goals:
  - the asking program's own start: "quillon.exe /?" (prints the usage and
    ends, no pipe, no window), from its launch to the usage in its standard
    output (polled every millisecond);
  - /status: the round trip as the asking program makes it (connect, the
    request, the answer to its end frame), timed inside askpipe.exe of
    bench/tools (goal at most 50 ms); and for context the whole
    "quillon.exe FILE /status" from launch to end, beside "quillon.exe /?"
    from launch to end (Wine's process end takes the same time in both);
  - /start: from launching "quillon.exe FILE /start" to "Started build at"
    in the copy's standard output (polled every millisecond), beside the
    asking program's own start (goal at most 100 ms beyond it); the copy's
    stages are one-line batch files and the build is let end before the next;
  - idle: a second copy with the schedule on and its settings file loaded
    (so its pipe is served), left alone, with Wine's relay trace limited to
    the loop's wait, MsgWaitForMultipleObjects: each return is one wake-up
    (goal unchanged, at most 12 a minute).
Median of 20 each, with the spread.

Usage: python3 bench/running_copy.py [IDLE_SECONDS]   (through running-copy.sh; default 120)
"""

import re
import subprocess
import sys
import time

import wine_bench as wb
from test_running_copy import pipe_name

RUNS = 20
STARTED = re.compile(r"Started build at ")
FINISHED = re.compile(r"Finished build at \[\d+:\d+:\d+\]\n")


def timed_run(session, folder, *args):
    """Seconds from launching quillon.exe with args to its end, and its exit status."""
    with open(folder / "ask-out.txt", "wb") as out:
        start = time.perf_counter()
        process = session.wine(wb.harness.QUILLON_EXE, *args, stdout=out, stderr=subprocess.DEVNULL, cwd=folder)
        code = process.wait(120)
        return time.perf_counter() - start, code


def first_output(session, folder, *args):
    """Seconds from launching quillon.exe with args until its standard output has something."""
    path = folder / "first-out.txt"
    with open(path, "wb") as out:
        start = time.perf_counter()
        process = session.wine(wb.harness.QUILLON_EXE, *args, stdout=out, stderr=subprocess.DEVNULL, cwd=folder)
        while path.stat().st_size == 0:
            if time.perf_counter() - start > 60:
                raise RuntimeError("no output")
            time.sleep(0.001)
        seconds = time.perf_counter() - start
        process.wait(60)
        return seconds


def ms(figures):
    return "%.1f ms (p25-p75 %.1f-%.1f, min %.1f, max %.1f, n %d)" % (
        figures["median"] * 1000, figures["p25"] * 1000, figures["p75"] * 1000, figures["min"] * 1000,
        figures["max"] * 1000, figures["n"])


def relay_returns(path):
    text = path.read_bytes().decode("latin-1", "replace")
    return len(re.findall(r"Ret\s+user32\.MsgWaitForMultipleObjects(?:Ex)?\(", text))


def main(idle_seconds):
    print(wb.machine())
    session = wb.harness.session()
    wb.trace_loop_wait(session)

    folder = wb.bench_folder(session, "running-copy")
    wb.harness.QuillonTestCase.prepare_folder(folder / "night")
    for name in wb.STAGE_BATCH_FILES + ("CheckOutNavmeshes.bat",):
        wb.write_batch(folder / "night" / "batch" / name, ["rem nothing"])
    settings = wb.write_settings(folder / "night" / "nightly.ini", folder / "night", bCheckNavmeshesIntoPerforce=0,
                                 bDLC=0)
    copy = wb.harness.Quillon(session, folder / "night", args=(wb.win_path(settings),))
    copy.driver.close()
    name = wb.win_path(settings)

    own, own_end, status, start = [], [], [], []
    for _ in range(RUNS):
        own.append(first_output(session, folder, "/?"))
        seconds, code = timed_run(session, folder, "/?")
        own_end.append(seconds)
        seconds, code = timed_run(session, folder, name, "/status")
        if code != 0:
            raise RuntimeError("/status ended %d" % code)
        status.append(seconds)
    ask = subprocess.run(["wine", str(wb.tool("askpipe.exe")), pipe_name(name), "4", str(RUNS)], env=session.env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=120)
    round_trips = [int(line) / 1e6 for line in ask.stdout.decode().split()]
    if len(round_trips) != RUNS:
        raise RuntimeError("askpipe gave %d round trips" % len(round_trips))
    for i in range(RUNS):
        before = len(STARTED.findall(copy.log()))
        with open(folder / "ask-out.txt", "wb") as out:
            t0 = time.perf_counter()
            process = session.wine(wb.harness.QUILLON_EXE, name, "/start", stdout=out, stderr=subprocess.DEVNULL,
                                   cwd=folder)
            while len(STARTED.findall(copy.log())) <= before:
                if time.perf_counter() - t0 > 60:
                    raise RuntimeError("no start")
                time.sleep(0.001)
            start.append(time.perf_counter() - t0)
            if process.wait(60) != 0:
                raise RuntimeError("/start refused")
        copy.wait_log(FINISHED.pattern, count=i + 1, timeout=120)

    own_f, status_f, start_f = wb.spread(own), wb.spread(status), wb.spread(start)
    print("/status round trip (connect, request, answer to its end): %s  (goal <= 50 ms)"
          % ms(wb.spread(round_trips)))
    print("for context, launch to end: quillon.exe FILE /status %s; quillon.exe /? %s"
          % (ms(status_f), ms(wb.spread(own_end))))
    print("the asking program's own start (quillon.exe /?), launch to its first output: %s" % ms(own_f))
    print("quillon.exe FILE /start, launch to \"Started build at\" in the copy: %s" % ms(start_f))
    print("  the start beyond the program's own start: %.1f ms  (goal <= 100 ms)"
          % ((start_f["median"] - own_f["median"]) * 1000))
    copy.close()

    idle_folder = wb.bench_folder(session, "running-copy-idle")
    wb.harness.QuillonTestCase.prepare_folder(idle_folder / "night")
    hour = (time.localtime().tm_hour + 23) % 24
    idle_settings = wb.write_settings(idle_folder / "night" / "idle.ini", idle_folder / "night", iBuildHour24=hour,
                                      iBuildMinute=0)
    traced = wb.harness.Quillon(session, idle_folder / "night", extra_env={"WINEDEBUG": "-all,+relay"},
                                args=(wb.win_path(idle_settings), "/schedule"))
    traced.driver.close()
    code, _ = timed_run(session, idle_folder, wb.win_path(idle_settings), "/status")[1], None
    if code != 0:
        raise RuntimeError("the idle copy does not answer")
    trace = idle_folder / "night" / "quillon-stderr.txt"
    time.sleep(2.0)
    t0 = time.monotonic()
    returns0 = relay_returns(trace)
    time.sleep(idle_seconds)
    returns1 = relay_returns(trace)
    span = time.monotonic() - t0
    print("idle with the pipe served and the schedule on, over %.1f s: %d loop wake-ups = %.1f per minute"
          "  (goal unchanged, <= 12)" % (span, returns1 - returns0, (returns1 - returns0) / (span / 60.0)))
    traced.close()


if __name__ == "__main__":
    main(float(sys.argv[1]) if len(sys.argv) > 1 else 120.0)
