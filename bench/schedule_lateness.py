"""Scheduled-start lateness under Wine: for each of several scheduled builds,
how long after hh:mm:00.000 (local wall clock) of its build time

  (a) the program writes "Started build at " to its standard output (the
      host sees the line appear; it polls the file every millisecond around
      the minute),
  (b) it writes the first stage's launch line, right before it calls
      ShellExecuteExA for the batch file, and
  (c) the first stage's batch file runs its first command, wallstamp.exe,
      which reads the system's wall clock (so (c) includes the shell launch,
      Wine's cmd and the stamp tool's own start).

The schedule builds once per local date, so each build is one program of its
own: all are started at once, each set for its own minute (the next ones in
turn), so no two builds meet.

Usage: python3 bench/schedule_lateness.py [BUILDS]   (through schedule-lateness.sh)
"""

import sys
import time

import wine_bench as wb

ONLY_DATA = dict(bGetLatestToolsFirst=0, bGetLatestExeFirst=0, bGetLatestDataFirst=1,
                 bDeleteTempFilesBeforeBuild=0, bDoExport=0, bDoCompile=0, bCheckNavmeshesIntoPerforce=0)


class ScheduledProgram:
    def __init__(self, session, index):
        self.folder = wb.bench_folder(session, "schedule-lateness-%d" % index)
        self.batch = self.folder / "batch"
        self.batch.mkdir()
        (self.folder / "export").mkdir()
        self.stamps = self.folder / "stamps.txt"
        stamp = '"%s" "%s"' % (wb.win_path(wb.tool("wallstamp.exe")), wb.win_path(self.stamps))
        wb.write_batch(self.batch / "GetLatestParskP4.bat", ["%s begin" % stamp])
        settings = wb.write_settings(self.folder / "lateness.ini", self.folder,
                                     pathForBatchFiles=wb.win_path(self.batch) + "\\",
                                     gameExtraParams="late%d" % index, **ONLY_DATA)
        # The window of a program not yet loaded is the one still "Unknown".
        self.app = wb.harness.Quillon(session, self.folder, title_prefix="Quillon - Unknown")
        wb.load_settings(self.app, settings)
        self.app.driver.wait_title("Quillon - late%d (idle)" % index)
        self.minute_start = None

    def switch_on_for(self, minute_start):
        self.minute_start = minute_start
        target = time.localtime(minute_start)
        self.app.driver.set_text(1009, str(target.tm_hour))
        self.app.driver.set_text(1008, str(target.tm_min))
        self.app.driver.click(1006)

    def watch_start(self):
        """Host times at which "Started build at " and then the first launch
        line appeared, polling from a second before the minute."""
        wb.poll(lambda: time.time() >= self.minute_start - 1.0, 120, interval=0.05, what="the build minute")
        path = self.app.stdout_path
        seen_size = path.stat().st_size
        deadline = self.minute_start + 30
        started = None
        while time.time() < deadline:
            size = path.stat().st_size
            if size != seen_size:
                now = time.time()
                seen_size = size
                text = path.read_bytes()
                if started is None and b"Started build at " in text:
                    started = now
                if started is not None and b" - Running Batch File " in text[text.index(b"Started build at "):]:
                    return started, now
            time.sleep(0.001)
        raise RuntimeError("no build started within 30 s of its minute:\n" + self.app.log())

    def stage_start(self):
        text = wb.poll(lambda: self.stamps.exists() and self.stamps.read_bytes(), 30, what="the stage's stamp")
        label, unix_ms = text.decode("latin-1").split("\r\n")[0].split()
        return float(unix_ms) / 1000.0

    def close(self):
        self.app.close()


def main(builds):
    print(wb.machine())
    session = wb.harness.session()
    programs = [ScheduledProgram(session, index) for index in range(builds)]
    now = time.time()
    first = (int(now // 60) + (1 if now % 60 < 45 else 2)) * 60
    for index, program in enumerate(programs):
        program.switch_on_for(first + 60 * index)
    started, launched, staged = [], [], []
    try:
        for program in programs:
            started_at, launched_at = program.watch_start()
            started.append((started_at - program.minute_start) * 1000.0)
            launched.append((launched_at - program.minute_start) * 1000.0)
            staged.append((program.stage_start() - program.minute_start) * 1000.0)
            log = program.app.log()
            if "Scheduled build is late" in log or log.count("Started build at ") != 1:
                raise RuntimeError("unexpected build log:\n" + log)
    finally:
        for program in programs:
            program.close()

    print("scheduled-start lateness after hh:mm:00.000 of the build time, ms, %d builds" % builds)
    print("%-52s %4s %8s %8s %8s %8s %8s" % ("moment", "n", "median", "p25", "p75", "min", "max"))
    for label, values in (("(a) \"Started build at \" line written", started),
                          ("(b) first stage's launch line written", launched),
                          ("(c) first stage's batch file runs its first command", staged)):
        f = wb.spread(values)
        print("%-52s %4d %8.1f %8.1f %8.1f %8.1f %8.1f" % (label, f["n"], f["median"], f["p25"], f["p75"],
                                                           f["min"], f["max"]))
    print("goal: median at most 100 ms; (c) - (b) is Wine's launch of a batch file through the shell")
    for label, values in (("(a)", started), ("(b)", launched), ("(c)", staged)):
        print("%s each: %s" % (label, " ".join("%.1f" % value for value in values)))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 6)
