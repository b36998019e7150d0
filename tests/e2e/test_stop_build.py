"""Stop Build against the real program under Wine: the window's system
command 0x0010 during a stage that waits at "pause" and during one whose
batch file started processes that would otherwise run on (afterwards no
process of that stage is left), and the warning for a batch file that ends
while processes it started still run, which are left running while the
next stage starts."""

import re
from pathlib import Path

import harness
from harness import ACTIVE, FAST, GAME, IDLE, STAGES
from test_faults import fault_tool

STAMP = harness.STAMP
SC_STOP_BUILD = 0x0010
STOPPED = r"Build stopped by user at %s\n" % STAMP
FINISHED = r"Finished build at %s\n" % STAMP


def batch_file(path, *commands):
    """A stage batch file that records its start and end like the samples."""
    lines = ["@echo off", '>>"%~dp0record.txt" echo begin %~nx0 %*', *commands,
             '>>"%~dp0record.txt" echo end %~nx0', "exit /b 0"]
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode("latin-1"))


def processes_with(marker, prefix):
    """Wine processes of our prefix whose command line holds marker, as
    (pid, command line)."""
    found = []
    needle = ("WINEPREFIX=%s" % prefix).encode()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if needle not in (entry / "environ").read_bytes().split(b"\0"):
                continue
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode("latin-1")
        except OSError:
            continue
        if marker.lower() in command.lower():
            found.append((int(entry.name), command.strip()))
    return found


class StopBuildTest(harness.QuillonTestCase):
    """A started program with the sample settings (check-in and DLC off)
    loaded through the window."""

    def setUp(self):
        super().setUp()
        self.settings = self.write_settings(**FAST)
        self.app = self.start_quillon(extra_env={"QUILLON_NAVMESHES_KB": "1"})
        self.driver = self.app.driver
        self.load_settings(self.app, self.settings)
        self.driver.wait_title(IDLE)
        self.release = self.folder / "release.txt"
        # Whatever a test leaves running ends when the test does.
        self.addCleanup(self.release.write_bytes, b"")

    # --- helpers ----------------------------------------------------------------

    def pid_file(self, name):
        return self.folder / name

    def read_pid(self, name):
        path = self.pid_file(name)
        return int(harness.poll(lambda: path.is_file() and path.read_text().strip(), 30,
                                what="the process id in %s" % name))

    def process_ended(self, pid, timeout_ms=0):
        return self.driver.call("processended %d %d" % (timeout_ms, pid), timeout=timeout_ms / 1000 + 30)[1]["ended"]

    def linger_command(self, *pid_names, detach=True):
        """The batch-file line that starts a chain of lingering processes,
        one per pid file name, each the child of the one before."""
        words = [harness.win_path(fault_tool("linger"))] + (["detach"] if detach else [])
        words += [harness.win_path(self.release)] + [harness.win_path(self.pid_file(n)) for n in pid_names]
        return " ".join('"%s"' % w for w in words)

    def stage_processes(self):
        """Processes whose command line names this test's folder: the stage's
        cmd, the lingering processes."""
        return processes_with(harness.win_path(self.folder), self.session.env["WINEPREFIX"])

    def begun(self):
        return [name for event, name, _ in self.record() if event == "begin"]

    def start_and_hold_at(self, name):
        """Starts a build and waits until stage batch file name has begun."""
        self.driver.click(2)
        self.wait_record(lambda r: name in [n for event, n, _ in r if event == "begin"], what="%s begun" % name)
        self.driver.wait_title(ACTIVE)

    def stop_build(self):
        """Sends Stop Build as the window's system command; returns the log
        lines the stop wrote."""
        before = self.app.log()
        self.driver.syscommand(SC_STOP_BUILD)
        log = self.app.wait_log(STOPPED, count=len(re.findall(STOPPED, before)) + 1)
        self.driver.wait_title(IDLE)
        return log[len(before):]

    def assert_stopped_in(self, written, stage_name, stages_run):
        self.assertRegex(written, r"^Build result: FAILED, %d stages run, 1 failed \(%s stopped\), took "
                                  r"\d+:\d\d:\d\d\n%s$" % (stages_run, stage_name, STOPPED))
        rows = (self.folder / "export" / "Quillon_quillon-sample.history.csv").read_text().splitlines()
        self.assertRegex(rows[-2], r",%s,.*,,stopped$" % stage_name)
        self.assertRegex(rows[-1], r",build,.*,failed$")

    def assert_next_build_works(self):
        (self.folder / "batch" / "record.txt").unlink(missing_ok=True)
        before = self.app.log()
        self.driver.click(2)
        log = self.app.wait_log(FINISHED, count=len(re.findall(FINISHED, before)) + 1, timeout=60)
        self.driver.wait_title(IDLE)
        self.assertEqual(self.begun(), list(STAGES))
        self.assertNotIn("stopped by user", log[len(before):])

    # --- tests ------------------------------------------------------------------

    def test_stop_build_during_a_stage_waiting_at_pause(self):
        data = self.folder / "batch" / "GetLatestParskP4.bat"
        saved = data.read_bytes()
        batch_file(data, "pause")
        self.start_and_hold_at("GetLatestParskP4.bat")
        harness.poll(self.stage_processes, 30, what="the stage's cmd")
        written = self.stop_build()
        self.assert_stopped_in(written, "GetLatestData", 3)
        harness.poll(lambda: not self.stage_processes(), 30, what="the stage's cmd to end")
        self.assertEqual(self.begun(), list(STAGES[:3]))
        self.assertNotIn(("end", "GetLatestParskP4.bat", ""), self.record())
        data.write_bytes(saved)
        self.assert_next_build_works()

    def test_stop_build_ends_the_processes_the_batch_file_started_and_theirs(self):
        export = self.folder / "batch" / "ExportGeometry.bat"
        saved = export.read_bytes()
        batch_file(export, self.linger_command("child.pid", "grandchild.pid"), "pause")
        self.start_and_hold_at("ExportGeometry.bat")
        child, grandchild = self.read_pid("child.pid"), self.read_pid("grandchild.pid")
        self.assertFalse(self.process_ended(child))
        self.assertFalse(self.process_ended(grandchild))
        written = self.stop_build()
        self.assert_stopped_in(written, "Export", 5)
        self.assertTrue(self.process_ended(child, 10000))
        self.assertTrue(self.process_ended(grandchild, 10000))
        harness.poll(lambda: not self.stage_processes(), 30, what="every process of the stage to end")
        self.assertFalse(self.release.exists(), "they were ended, not let go")
        export.write_bytes(saved)
        self.assert_next_build_works()

    def test_batch_file_that_leaves_processes_running_gets_a_warning_and_the_build_goes_on(self):
        data = self.folder / "batch" / "GetLatestParskP4.bat"
        batch_file(data, self.linger_command("server.pid", "helper.pid"))
        before = self.app.log()
        self.driver.click(2)
        log = self.app.wait_log(FINISHED, count=len(re.findall(FINISHED, before)) + 1, timeout=60)
        self.driver.wait_title(IDLE)
        written = log[len(before):]
        self.assertEqual(self.begun(), list(STAGES))
        warnings = re.findall(r"Warning: the batch file left \d+ processes running", written)
        self.assertEqual(warnings, ["Warning: the batch file left 2 processes running"], written)
        self.assertRegex(written, r"- Running Batch File \"\"[^\n]*GetLatestParskP4\.bat\"\"\n"
                                  r"Warning: the batch file left 2 processes running\n"
                                  r"%s - Batch file exited with code 0 after [^\n]*\n"
                                  r"Incremented build stage at %s\n"
                                  r"%s - Running Batch File \"\"[^\n]*DeleteTempFiles\.bat\"\""
                                  % (STAMP, STAMP, STAMP))
        server, helper = self.read_pid("server.pid"), self.read_pid("helper.pid")
        self.assertFalse(self.process_ended(server), "left running")
        self.assertFalse(self.process_ended(helper), "left running")
        self.assertNotIn("stopped by user", written)
        self.release.write_bytes(b"")
        self.assertTrue(self.process_ended(server, 10000))
        self.assertTrue(self.process_ended(helper, 10000))

    def test_exit_leaves_a_running_stage_and_its_processes_running(self):
        data = self.folder / "batch" / "GetLatestParskP4.bat"
        batch_file(data, self.linger_command("child.pid"), "pause")
        self.start_and_hold_at("GetLatestParskP4.bat")
        child = self.read_pid("child.pid")
        cmd = [p for p, command in self.stage_processes() if "GetLatestParskP4.bat" in command]
        self.assertTrue(cmd, self.stage_processes())
        self.driver.post_click(3)
        self.app.wait_exit(30)
        self.assertFalse(self.process_ended(child, 500), "the stage's child runs on")
        self.assertEqual([p for p in cmd if not Path("/proc/%d" % p).is_dir()], [], "the stage's cmd runs on")
