"""The window never waits on the night's outlets: the longest time the main
loop spends away from its one blocking wait during a night under Wine, with
every outlet of a night at work, beside the same night with them off.

The loop's wait is traced as bench/idle-cost.sh traces it: a program
instance runs with Wine's relay trace limited to
user32.MsgWaitForMultipleObjects(Ex) and with time stamps (WINEDEBUG
-all,+timestamp,+relay), so the main thread writes a "Ret" line each time it
comes out of the wait and a "Call" line each time it goes back in, each with
Wine's millisecond clock. The time from a "Ret" to the main thread's next
"Call" is one stall: the loop is busy (or blocked somewhere else) and the
window answers nothing. A night's figure is its longest stall, from the
click on Start to 6 s after "Finished build at" (and until the notice's log
line, when one is on its way), so the end's outlets and the notice's
answer are inside it.

A night is a build of all seven stages (DLC export mode) whose batch files
exit at once, with:
  - on: bKeepStageOutput = 1; notifyOn = always to a webhook on 127.0.0.1
    that answers each notice only after 3 s; metricsFolder set, with the
    metrics file held open by another program (the UI driver, no sharing)
    for 5 s from the click, across the build's start and end writes; the
    stage-view page written at the end (as every night, from a history
    that has 30 builds by the last night);
  - off: the same night without the output kept, notices or metrics file
    (the page is written whatever the settings say).
The two kinds alternate, one warm-up night of each first; the figures are
the median of NIGHTS nights of each kind, with every night's figure listed
and the first window message traced in its longest stall (BM_CLICK: the
Start click's handling, which starts the build and launches its first
stage). The trace's own cost per message is the same in both kinds.
Goals: at most 50 ms with everything on, and at most 10 ms above the night
with everything off. Prints figures only.

Usage: python3 bench/night_stall.py [NIGHTS]   (through night-stall.sh; default 5)
"""

import http.server
import re
import statistics
import sys
import threading
import time

import wine_bench as wb

HOLD_S = 5.0
TAIL_S = 6.0
GOAL_ON_MS = 50
GOAL_ABOVE_OFF_MS = 10
TITLE = "Quillon - -level=harbour -nosound"
# Every trace line starts "<seconds>.<ms>:<thread id>:", e.g.
# "1136.468:00d8:Ret  user32.MsgWaitForMultipleObjects() retval=00000000 ret=140017e76".
TRACE_LINE = re.compile(r"^\s*(\d+)\.(\d{3}):([0-9a-f]+):(.*)$")
WAIT_CALL = "Call user32.MsgWaitForMultipleObjects("
WAIT_RET = "Ret  user32.MsgWaitForMultipleObjects("
MESSAGE = re.compile(r"msg=([^,)]+)(?:,wp=([0-9a-f]+))?")


def trace_lines(trace_text):
    """(ms, thread, rest) of each time-stamped line."""
    for line in trace_text.splitlines():
        match = TRACE_LINE.match(line)
        if match:
            yield int(match.group(1)) * 1000 + int(match.group(2)), match.group(3), match.group(4)


def waiting_threads(trace_text):
    return {thread for _, thread, rest in trace_lines(trace_text) if rest.startswith(WAIT_CALL)}


def stalls(trace_text, main_thread):
    """Each stall of the main thread in a piece of the trace as (ms, the
    first window message traced in it, whether the loop took it from its
    queue or the program sent it itself): from a return of the wait to the
    next call of it. (The stages' command interpreters inherit the trace and write their
    own lines into it; Wine's thread ids are unique across processes, so
    the main thread's id picks the program's lines.)"""
    found = []
    returned = None
    first = None
    for at, thread, rest in trace_lines(trace_text):
        if thread != main_thread:
            continue
        if rest.startswith(WAIT_RET):
            returned, first = at, None
        elif rest.startswith(WAIT_CALL):
            if returned is not None:
                found.append((at - returned, first or "-"))
            returned = None
        elif returned is not None and first is None:
            message = MESSAGE.search(rest)
            first = (message.group(1) + (" " + message.group(2) if message.group(2) else "")) if message else rest[:40]
    return found


class NightBench:
    def __init__(self, session):
        self.session = session
        self.folder = wb.bench_folder(session, "night-stall")
        batch = self.folder / "batch"
        batch.mkdir()
        for name in wb.STAGE_BATCH_FILES:
            wb.write_batch(batch / name, [])
        export = self.folder / "export"
        export.mkdir()
        self.metrics = self.folder / "metrics"
        self.metrics.mkdir()
        self.hook = http.server.ThreadingHTTPServer(("127.0.0.1", 0), wb.SlowHook)
        self.hook.daemon_threads = True
        threading.Thread(target=self.hook.serve_forever, daemon=True).start()
        url = "http://127.0.0.1:%d/hook" % self.hook.server_address[1]
        common = dict(pathForBatchFiles=wb.win_path(batch) + "\\", bGetLatestToolsFirst=1, bGetLatestExeFirst=1,
                      bGetLatestDataFirst=1, bDeleteTempFilesBeforeBuild=1, bDoExport=1, bDoCompile=1,
                      bWholeMapBuild=0, bDLC=1, bCheckNavmeshesIntoPerforce=0)
        # Both files have the one title, so the log, history and page are shared.
        self.settings = {"off": wb.write_settings(self.folder / "night.ini", self.folder, **common)}
        on_folder = self.folder / "on"
        on_folder.mkdir()
        on = wb.write_settings(on_folder / "night.ini", self.folder, **common)
        # The added keys go after every other, before the closing empty line.
        on.write_bytes(on.read_bytes()[:-2] + (
            "bKeepStageOutput = 1\r\nnotifyOn = always\r\nnotifyWebhookUrl = %s\r\nmetricsFolder = %s\r\n\r\n"
            % (url, wb.win_path(self.metrics))).encode())
        self.settings["on"] = on
        self.app = wb.harness.Quillon(session, self.folder, extra_env={"WINEDEBUG": "-all,+timestamp,+relay"})
        self.trace = self.folder / "quillon-stderr.txt"
        # Before any stage has run, only the program's main thread waits there.
        threads = wb.poll(lambda: waiting_threads(self.trace.read_bytes().decode("latin-1", "replace")), 30,
                          what="the loop's first wait in the trace")
        if len(threads) != 1:
            raise RuntimeError("the wait was traced on %d threads before any build: %s" % (len(threads), threads))
        self.main_thread = threads.pop()
        self.loaded = None
        self.builds = 0
        self.notices = 0

    def load(self, kind):
        if self.loaded != kind:
            wb.load_settings(self.app, self.settings[kind])
            self.loaded = kind
            self.app.driver.wait_title(TITLE + " (idle)")

    def build(self):
        """One untraced night of the settings loaded: for the history."""
        self.app.driver.click(2)
        self.builds += 1
        self.app.wait_log(r"Finished build at ", count=self.builds, timeout=120)
        self.app.driver.wait_title(TITLE + " (idle)")

    def night(self, kind):
        """One night of the kind; returns its stalls in ms."""
        app = self.app
        self.load(kind)
        held = sorted(self.metrics.glob("*.prom")) if kind == "on" else []
        time.sleep(1.0)  # the load's own work settles
        start = self.trace.stat().st_size
        began = time.monotonic()
        if held:
            app.driver.hold(held[0])
        app.driver.click(2)
        self.builds += 1
        if held:
            wb.poll(lambda: time.monotonic() - began >= HOLD_S, HOLD_S + 1, what="the hold's end")
            app.driver.release()
        app.wait_log(r"Finished build at ", count=self.builds, timeout=120)
        ended = time.monotonic()
        if kind == "on":
            self.notices += 1
            app.wait_log(r"(Notice sent to|Warning: notice to) 127\.0\.0\.1", count=self.notices,
                         timeout=wb.NOTICE_DELAY_S * 3 + 60)
        wb.poll(lambda: time.monotonic() - ended >= TAIL_S, TAIL_S + 1, what="the night's tail")
        app.driver.wait_title(TITLE + " (idle)")
        with open(self.trace, "rb") as trace:
            trace.seek(start)
            piece = trace.read().decode("latin-1", "replace")
        found = stalls(piece, self.main_thread)
        if not found:
            raise RuntimeError("no return of the wait traced in the night; see %s" % self.trace)
        return found

    def check_log(self):
        log = self.app.log()
        if wb.count(log, r"Launch failed|Build aborted|cannot keep") or wb.count(log, r"Started build at ") \
                != self.builds:
            raise RuntimeError("a night did not run cleanly:\n" + log)


def main(nights):
    print(wb.machine())
    session = wb.harness.session()
    wb.trace_loop_wait(session)
    bench = NightBench(session)
    # A history of 30 builds for the page, as a machine that has run a month has.
    bench.load("off")
    for _ in range(30 - 2 - 2 * nights):
        bench.build()
    longest = {"on": [], "off": []}
    for kind in ("on", "off"):
        bench.night(kind)  # warm-up
    for _ in range(nights):
        for kind in ("on", "off"):
            longest[kind].append(max(bench.night(kind)))
    values = {kind: [ms for ms, _ in longest[kind]] for kind in longest}
    bench.check_log()
    log = bench.app.log()
    bench.app.close()

    on = statistics.median(values["on"])
    off = statistics.median(values["off"])
    print("the main loop's longest stall in a night (away from its wait), ms, median of %d nights" % nights)
    print("everything on (output kept, notices to a 3-s webhook, metrics file held 5 s, page): %.0f ms"
          "  (goal <= %d)" % (on, GOAL_ON_MS))
    print("everything off (page only): %.0f ms" % off)
    print("on above off: %+.0f ms  (goal <= %d)" % (on - off, GOAL_ABOVE_OFF_MS))
    for kind in ("on", "off"):
        print("nights %-3s (longest stall, ms, and the first window message traced in it): %s"
              % (kind, ", ".join("%d (%s)" % stall for stall in longest[kind])))
    print("notices received by the webhook: %d; metrics file warnings in the log: %d; 'Notice sent' lines: %d"
          % (wb.SlowHook.received, wb.count(log, r"Warning: cannot write metrics file"),
             wb.count(log, r"Notice sent to 127\.0\.0\.1")))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 5)
