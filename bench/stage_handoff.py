"""Stage hand-off under Wine: the time from one stage's end to the next
stage's start, for the real program and, alternating with it in the same
run, for two references:
  (a) seqlaunch.exe, a minimal launcher that opens each batch file through
      the shell and waits on its process handle: the floor for one process
      per stage;
  (b) the same batch files chained in one command interpreter,
      cmd /c "call a.bat & call b.bat & ...": no process start between them.
The program runs its builds three times over: as it always launches, with
bKeepStageOutput = 1 (each stage through cmd directly, its output in a
file), and with notices on (notifyOn = always to a webhook on 127.0.0.1
that answers each notice only after 3 s, so the last build's notice is
still on its way while the next build's stages hand off), by loading one of
three settings files before each build.

Every stage batch file runs stamp.exe (a QueryPerformanceCounter reading
appended to a file) as its first and its last command. A build of the
program runs seven stages, so it gives six gaps; only gaps inside one build
(or one reference run) are measured. A round whose stamps are incomplete (a
stamp missing, as a busy machine once left the begin stamp of JoinDLC.bat
out) is run again, up to RETRIES times, and the retries are counted in the
figures; what stamp.exe said on its standard error is printed with them.

Usage: python3 bench/stage_handoff.py [ROUNDS]   (through stage-handoff.sh)
ROUNDS (default 6) of each kind, after one warm-up round of each.
"""

import http.server
import subprocess
import sys
import threading

import wine_bench as wb

KINDS = ("program", "program, output kept", "program, notices on", "seqlaunch", "cmd chain")
RETRIES = 3  # runs again of one round whose stamps are incomplete


class IncompleteStamps(RuntimeError):
    """A round's stamp file lacks a stamp or holds a torn line."""


def stamp_gaps(path):
    """The gaps in ms between each stage's end and the next stage's start,
    from one run's stamp file."""
    stamps = []
    text = path.read_bytes().decode("latin-1") if path.exists() else ""
    for line in text.split("\r\n"):
        if line:
            fields = line.split()
            if len(fields) != 4 or not (fields[2].isdigit() and fields[3].isdigit()):
                raise IncompleteStamps("torn stamp line in %s: %r" % (path, line))
            event, name, counter, frequency = fields
            stamps.append((event, name, int(counter) * 1000.0 / int(frequency)))
    events = [event for event, _, _ in stamps]
    if events != ["begin", "end"] * len(wb.STAGE_BATCH_FILES):
        raise IncompleteStamps("unexpected stamps in %s: %s" % (path, stamps))
    if [name for event, name, _ in stamps if event == "begin"] != list(wb.STAGE_BATCH_FILES):
        raise RuntimeError("stages out of order in %s: %s" % (path, stamps))
    return [stamps[i + 1][2] - stamps[i][2] for i in range(1, len(stamps) - 1, 2)]


class HandOffBench:
    def __init__(self, session):
        self.session = session
        self.folder = wb.bench_folder(session, "stage-handoff")
        self.batch = self.folder / "batch"
        self.batch.mkdir()
        (self.folder / "export").mkdir()
        self.stamps = self.folder / "stamps.txt"
        self.stamp_errors = self.folder / "stamp-errors.txt"
        stamp = '"%s" "%s"' % (wb.win_path(wb.tool("stamp.exe")), wb.win_path(self.stamps))
        errors = '2>>"%s"' % wb.win_path(self.stamp_errors)
        for name in wb.STAGE_BATCH_FILES:
            wb.write_batch(self.batch / name, ["%s begin %s %s" % (stamp, name, errors),
                                               "%s end %s %s" % (stamp, name, errors)])
        self.hook = http.server.ThreadingHTTPServer(("127.0.0.1", 0), wb.SlowHook)
        self.hook.daemon_threads = True
        threading.Thread(target=self.hook.serve_forever, daemon=True).start()
        url = "http://127.0.0.1:%d/hook" % self.hook.server_address[1]
        self.settings = {}
        for kept, name in (("plain", "handoff.ini"), ("kept", "handoff-kept.ini"), ("notices", "handoff-notices.ini")):
            path = wb.write_settings(
                self.folder / name, self.folder, pathForBatchFiles=wb.win_path(self.batch) + "\\",
                bGetLatestToolsFirst=1, bGetLatestExeFirst=1, bGetLatestDataFirst=1, bDeleteTempFilesBeforeBuild=1,
                bDoExport=1, bDoCompile=1, bWholeMapBuild=0, bDLC=1, bCheckNavmeshesIntoPerforce=0)
            # The added keys go after every other, before the closing empty line.
            text = path.read_bytes()
            if kept == "kept":
                path.write_bytes(text[:-2] + b"bKeepStageOutput = 1\r\n\r\n")
            if kept == "notices":
                path.write_bytes(text[:-2] + ("notifyOn = always\r\nnotifyWebhookUrl = %s\r\n\r\n" % url).encode())
            self.settings[kept] = path
        self.app = wb.harness.Quillon(session, self.folder)
        self.loaded = None
        self.retried = {}
        self.builds = 0
        self.kept_builds = 0

    def run_program(self, kept="plain"):
        if self.loaded != kept:
            wb.load_settings(self.app, self.settings[kept])
            self.loaded = kept
        self.builds += 1
        self.kept_builds += 1 if kept == "kept" else 0
        self.app.driver.click(2)
        self.app.wait_log(r"Finished build at ", count=self.builds, timeout=120)
        log = self.app.log()
        if wb.count(log, r"Launch failed|Build aborted|cannot keep") or \
                wb.count(log, r"Started build at ") != self.builds:
            raise RuntimeError("the program's build did not run cleanly:\n" + log)
        if wb.count(log, r" - Output goes to ") != len(wb.STAGE_BATCH_FILES) * self.kept_builds:
            raise RuntimeError("the output was not kept as set:\n" + log)

    def run_seqlaunch(self):
        paths = [wb.win_path(self.batch / name) for name in wb.STAGE_BATCH_FILES]
        launcher = self.session.wine(wb.tool("seqlaunch.exe"), *paths, cwd=self.folder,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if launcher.wait(120) != 0:
            raise RuntimeError("seqlaunch.exe failed")

    def run_cmd_chain(self):
        chain = " & ".join("call %s" % name for name in wb.STAGE_BATCH_FILES)
        shell = self.session.wine("cmd", "/c", chain, cwd=self.batch, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        shell.wait(120)

    def measure_once(self, kind):
        self.stamps.unlink(missing_ok=True)
        self.stamp_errors.unlink(missing_ok=True)
        {"program": self.run_program, "program, output kept": lambda: self.run_program(kept="kept"),
         "program, notices on": lambda: self.run_program(kept="notices"),
         "seqlaunch": self.run_seqlaunch, "cmd chain": self.run_cmd_chain}[kind]()
        return stamp_gaps(self.stamps)

    def measure(self, kind):
        """One round's gaps; a round with incomplete stamps is run again (at
        most RETRIES times) and counted in self.retried."""
        for attempt in range(RETRIES + 1):
            try:
                return self.measure_once(kind)
            except IncompleteStamps as error:
                said = self.stamp_errors.read_bytes().decode("latin-1").strip() if self.stamp_errors.exists() else ""
                print("round of %s retried: %s%s" % (kind, error, "; stamp.exe: " + said if said else ""))
                if attempt == RETRIES:
                    raise
                self.retried[kind] = self.retried.get(kind, 0) + 1


def main(rounds):
    print(wb.machine())
    session = wb.harness.session()
    bench = HandOffBench(session)
    gaps = {kind: [] for kind in KINDS}
    for kind in KINDS:  # warm-up: file caches, the first console
        bench.measure(kind)
    for _ in range(rounds):
        for kind in KINDS:
            gaps[kind] += bench.measure(kind)

    print("stage hand-off: gap from one stage's end stamp to the next stage's start stamp, ms")
    print("%-44s %4s %8s %8s %8s %8s %8s" % ("launcher", "n", "median", "p25", "p75", "min", "max"))
    labels = {"program": "quillon.exe (7-stage builds)",
              "program, output kept": "quillon.exe, bKeepStageOutput = 1",
              "program, notices on": "quillon.exe, notices on (slow webhook)",
              "seqlaunch": "(a) seqlaunch.exe, ShellExecuteExA+wait",
              "cmd chain": "(b) cmd /c \"call a.bat & call b.bat ...\""}
    figures = {}
    for kind in KINDS:
        figures[kind] = wb.spread(gaps[kind])
        f = figures[kind]
        print("%-44s %4d %8.1f %8.1f %8.1f %8.1f %8.1f" % (labels[kind], f["n"], f["median"], f["p25"],
                                                           f["p75"], f["min"], f["max"]))
    ratio = figures["program"]["median"] / figures["seqlaunch"]["median"]
    print("ratio of medians, quillon.exe / (a): %.3f  (goal <= 1.1)" % ratio)
    kept_ratio = figures["program, output kept"]["median"] / figures["seqlaunch"]["median"]
    print("ratio of medians, quillon.exe with the output kept / (a): %.3f  (goal <= 1.1)" % kept_ratio)
    notices_ratio = figures["program, notices on"]["median"] / figures["seqlaunch"]["median"]
    print("ratio of medians, quillon.exe with notices on / (a): %.3f  (goal <= 1.1)" % notices_ratio)
    print("notices received by the webhook during the run: %d" % wb.SlowHook.received)
    print("rounds run again for incomplete stamps (warm-up included): %d%s"
          % (sum(bench.retried.values()),
             "".join(" (%s: %d)" % (kind, n) for kind, n in bench.retried.items())))
    for kind in KINDS:
        print("gaps %s: %s" % (kind, " ".join("%.1f" % gap for gap in gaps[kind])))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 6)
