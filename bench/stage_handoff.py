"""Stage hand-off under Wine: the time from one stage's end to the next
stage's start, for the real program and, alternating with it in the same
run, for two references:
  (a) seqlaunch.exe, a minimal launcher that opens each batch file through
      the shell and waits on its process handle: the floor for one process
      per stage;
  (b) the same batch files chained in one command interpreter,
      cmd /c "call a.bat & call b.bat & ...": no process start between them.
The program runs its builds twice over: as it always launches, and with
bKeepStageOutput = 1 (each stage through cmd directly, its output in a
file), by loading one of two settings files before each build.

Every stage batch file runs stamp.exe (a QueryPerformanceCounter reading
appended to a file) as its first and its last command. A build of the
program runs seven stages, so it gives six gaps; only gaps inside one build
(or one reference run) are measured.

Usage: python3 bench/stage_handoff.py [ROUNDS]   (through stage-handoff.sh)
ROUNDS (default 6) of each kind, after one warm-up round of each.
"""

import subprocess
import sys

import wine_bench as wb

KINDS = ("program", "program, output kept", "seqlaunch", "cmd chain")


def stamp_gaps(path):
    """The gaps in ms between each stage's end and the next stage's start,
    from one run's stamp file."""
    stamps = []
    for line in path.read_bytes().decode("latin-1").split("\r\n"):
        if line:
            event, name, counter, frequency = line.split()
            stamps.append((event, name, int(counter) * 1000.0 / int(frequency)))
    events = [event for event, _, _ in stamps]
    if events != ["begin", "end"] * len(wb.STAGE_BATCH_FILES):
        raise RuntimeError("unexpected stamps in %s: %s" % (path, stamps))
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
        stamp = '"%s" "%s"' % (wb.win_path(wb.tool("stamp.exe")), wb.win_path(self.stamps))
        for name in wb.STAGE_BATCH_FILES:
            wb.write_batch(self.batch / name, ["%s begin %s" % (stamp, name), "%s end %s" % (stamp, name)])
        self.settings = {}
        for kept, name in ((False, "handoff.ini"), (True, "handoff-kept.ini")):
            path = wb.write_settings(
                self.folder / name, self.folder, pathForBatchFiles=wb.win_path(self.batch) + "\\",
                bGetLatestToolsFirst=1, bGetLatestExeFirst=1, bGetLatestDataFirst=1, bDeleteTempFilesBeforeBuild=1,
                bDoExport=1, bDoCompile=1, bWholeMapBuild=0, bDLC=1, bCheckNavmeshesIntoPerforce=0)
            if kept:
                # The added keys go after every other, before the closing empty line.
                text = path.read_bytes()
                path.write_bytes(text[:-2] + b"bKeepStageOutput = 1\r\n\r\n")
            self.settings[kept] = path
        self.app = wb.harness.Quillon(session, self.folder)
        self.loaded = None
        self.builds = 0
        self.kept_builds = 0

    def run_program(self, kept=False):
        if self.loaded != kept:
            wb.load_settings(self.app, self.settings[kept])
            self.loaded = kept
        self.builds += 1
        self.kept_builds += 1 if kept else 0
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

    def measure(self, kind):
        self.stamps.unlink(missing_ok=True)
        {"program": self.run_program, "program, output kept": lambda: self.run_program(kept=True),
         "seqlaunch": self.run_seqlaunch, "cmd chain": self.run_cmd_chain}[kind]()
        return stamp_gaps(self.stamps)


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
              "program, output kept": "quillon.exe, bKeepStageOutput = 1", "seqlaunch": "(a) seqlaunch.exe, ShellExecuteExA+wait",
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
    for kind in KINDS:
        print("gaps %s: %s" % (kind, " ".join("%.1f" % gap for gap in gaps[kind])))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 6)
