"""Runs the end-to-end tests (every test_*.py beside this file, or the modules
or test names given as arguments), one line per test with its time, then a
final line "N passed, N failed". Exits non-zero when any test failed."""

import sys
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402  (needs the path above)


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


def main(names):
    loader = unittest.TestLoader()
    if names:
        suite = loader.loadTestsFromNames(names)
    else:
        suite = loader.discover(str(HERE), pattern="test_*.py", top_level_dir=str(HERE))
    started = time.monotonic()
    runner = unittest.TextTestRunner(stream=sys.stdout, resultclass=CountingResult, verbosity=0)
    result = runner.run(suite)
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    passed = result.testsRun - failed - len(result.skipped) - len(result.expectedFailures)
    if harness.started_session() is not None:
        run_dir = harness.started_session().run_dir
        print("test folders: %s" % (run_dir / "tests"))
        if (run_dir / "startup-screenshot.png").exists():
            print("start-up screenshot: %s" % (run_dir / "startup-screenshot.png"))
    print("end-to-end run took %.0f s" % (time.monotonic() - started))
    if result.skipped:
        print("%d skipped" % len(result.skipped))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or result.testsRun == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
