"""Runs the end-to-end tests (every test_*.py beside this file, or the modules
or test names given as arguments), one line per test with its time, then a
final line "N passed, N failed". Exits non-zero when any test failed.

Without arguments the modules are shared out among several worker processes
(QUILLON_E2E_JOBS of them; by default half the cores, at least 2 and at most
6), each with a Wine session of its own: its own copy of the prefix, its own
Xvfb display and its own wineserver, so no two workers share anything a test
could see. A worker asks for the next module when it is done with one; the
slowest modules of the last run go first. With arguments, or with
QUILLON_E2E_JOBS=1, everything runs in this process, one test after the other.
"""

import json
import os
import selectors
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402  (needs the path above)

DONE_MARK = "@@module-done "
DURATIONS = harness.WORK_ROOT / "module-durations.json"


class CountingResult(unittest.TextTestResult):
    def startTest(self, test):
        self._started = time.monotonic()
        super().startTest(test)

    def _report(self, test, status):
        self.stream.write("%-6s %6.1f s  %s\n" % (status, time.monotonic() - self._started, test.id()))
        self.stream.flush()

    def addSuccess(self, test):
        unittest.TestResult.addSuccess(self, test)
        self._report(test, "ok")

    def addFailure(self, test, err):
        unittest.TestResult.addFailure(self, test, err)
        self._report(test, "FAIL")

    def addError(self, test, err):
        unittest.TestResult.addError(self, test, err)
        self._report(test, "ERROR")

    def addSkip(self, test, reason):
        unittest.TestResult.addSkip(self, test, reason)
        self._report(test, "skip")
        self.stream.write("         (%s)\n" % reason)


def run_suite(suite):
    """Runs a suite here; returns (run, failed, skipped)."""
    runner = unittest.TextTestRunner(stream=sys.stdout, resultclass=CountingResult, verbosity=0)
    result = runner.run(suite)
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    return result.testsRun, failed, len(result.skipped) + len(result.expectedFailures)


def print_session_paths():
    if harness.started_session() is not None:
        run_dir = harness.started_session().run_dir
        print("test folders: %s" % (run_dir / "tests"))
        if (run_dir / "plain" / "tests").is_dir():
            print("test folders of the ordinary user's session: %s" % (run_dir / "plain" / "tests"))
        if (run_dir / "startup-screenshot.png").exists():
            print("start-up screenshot: %s" % (run_dir / "startup-screenshot.png"))


def print_totals(started, run, failed, skipped):
    print("end-to-end run took %.0f s" % (time.monotonic() - started))
    if skipped:
        print("%d skipped" % skipped)
    print("%d passed, %d failed" % (run - failed - skipped, failed))
    return 1 if failed or run == 0 else 0


def run_here(names):
    loader = unittest.TestLoader()
    if names:
        suite = loader.loadTestsFromNames(names)
    else:
        suite = loader.discover(str(HERE), pattern="test_*.py", top_level_dir=str(HERE))
    started = time.monotonic()
    run, failed, skipped = run_suite(suite)
    print_session_paths()
    return print_totals(started, run, failed, skipped)


def worker():
    """Runs the modules named on standard input, one line each, until it
    closes; after each module a line with its counts."""
    # Ended from outside, the worker still stops its Wine session (atexit).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    loader = unittest.TestLoader()
    for line in sys.stdin:
        module = line.strip()
        if not module:
            continue
        started = time.monotonic()
        try:
            run, failed, skipped = run_suite(loader.loadTestsFromName(module))
        except Exception as error:  # a module that cannot even be loaded
            print("ERROR    0.0 s  %s (%s)" % (module, error))
            run, failed, skipped = 1, 1, 0
        print(DONE_MARK + json.dumps({"module": module, "run": run, "failed": failed, "skipped": skipped,
                                      "seconds": time.monotonic() - started}), flush=True)
    print_session_paths()
    sys.stdout.flush()
    return 0


def default_jobs():
    # The cores this process may run on, which a container or taskset limits.
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 2)
    return max(2, min(6, cores // 2))


def run_parallel(jobs):
    modules = sorted(path.stem for path in HERE.glob("test_*.py"))
    try:
        durations = json.loads(DURATIONS.read_text())
    except (OSError, ValueError):
        durations = {}
    # Slowest first, so one long module does not end the run alone.
    modules.sort(key=lambda name: -durations.get(name, 30.0))
    jobs = max(1, min(jobs, len(modules)))
    print("running %d modules in %d workers" % (len(modules), jobs), flush=True)
    started = time.monotonic()
    selector = selectors.DefaultSelector()
    workers = []
    for _ in range(jobs):
        process = subprocess.Popen([sys.executable, "-B", __file__, "--worker"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        workers.append(process)
        selector.register(process.stdout, selectors.EVENT_READ, process)
    queue = list(modules)

    def feed(process):
        if queue:
            process.stdin.write((queue.pop(0) + "\n").encode())
            process.stdin.flush()
        elif not process.stdin.closed:
            process.stdin.close()

    for process in workers:
        feed(process)
    totals = [0, 0, 0]
    done = set()

    def handle_line(process, line):
        if line.startswith(DONE_MARK):
            counts = json.loads(line[len(DONE_MARK):])
            totals[0] += counts["run"]
            totals[1] += counts["failed"]
            totals[2] += counts["skipped"]
            durations[counts["module"]] = round(counts["seconds"], 1)
            done.add(counts["module"])
            feed(process)
        elif line.strip():
            sys.stdout.write(line)
            sys.stdout.flush()

    # Raw reads and our own line split: a buffered readline could keep a
    # worker's next lines where the selector no longer sees them.
    pending = {process.pid: b"" for process in workers}
    open_streams = len(workers)
    while open_streams:
        for key, _ in selector.select():
            process = key.data
            chunk = os.read(process.stdout.fileno(), 65536)
            if not chunk:
                selector.unregister(process.stdout)
                open_streams -= 1
                chunk = b"\n" if pending[process.pid] else b""
            pending[process.pid] += chunk
            *lines, pending[process.pid] = pending[process.pid].split(b"\n")
            for raw in lines:
                handle_line(process, raw.decode("latin-1") + "\n")

    for process in workers:
        process.wait()
        if process.returncode != 0:
            print("a worker ended with status %d" % process.returncode)
            totals[1] += 1
    for module in modules:
        if module not in done:
            print("ERROR    0.0 s  %s (its worker ended before the module did)" % module)
            totals[0] += 1
            totals[1] += 1
    try:
        DURATIONS.parent.mkdir(parents=True, exist_ok=True)
        DURATIONS.write_text(json.dumps(durations, indent=1, sort_keys=True))
    except OSError:
        pass
    return print_totals(started, *totals)


def main(args):
    if args[:1] == ["--worker"]:
        return worker()
    jobs = int(os.environ.get("QUILLON_E2E_JOBS", default_jobs()))
    if args or jobs <= 1:
        return run_here(args)
    return run_parallel(jobs)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
