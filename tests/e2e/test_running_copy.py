"""A second quillon.exe asks the copy that runs a settings file: /status of
two copies (checked against the manual's schema), /start /wait on a failing
and a good night, /start while building, /stop during a held stage, /quit,
no copy, two spellings of one file, the pipe's security descriptor, and
clients that say nothing or something wrong.

Measured under Wine 8.0 here, and relied on: GetNamedPipeClientProcessId and
QueryFullProcessImageNameW name the asking process; CreateNamedPipeW takes
PIPE_REJECT_REMOTE_CLIENTS (a remote client cannot be shown); a descriptor
reads back with GetSecurityInfo, but a generic right (GA) stays unmapped, so
the program spells the file rights out; LookupAccountNameW knows SYSTEM
(S-1-5-18), Administrators, Everyone and the prefix's own user, and fails
with 1332 for an unknown one; FILE_FLAG_FIRST_PIPE_INSTANCE is ignored (a
second first instance is made, in one process or two), which is why the
program looks for the name with WaitNamedPipeW first (error 2 only when no
pipe of that name exists). All Wine processes run as one user, so a refusal
of another user cannot be shown here."""

import json
import re
import shutil
import subprocess

import jsonschema

import harness
from harness import FAST
from test_faults import fault_tool

STAMP = harness.STAMP
SCHEMA = json.loads((harness.REPO / "docs" / "status.schema.json").read_text())
REQUESTED = r"Build requested by quillon\.exe \(pid (\d+)\) at %s\n" % STAMP
FINISHED = r"Finished build at %s\n" % STAMP
SCHEDULE_LINE = r"Time until next build is \d+ millisecs\n"  # a build's start sets the timer again
HOLD_STAGE = "GetLatestParskP4.bat"  # the GetLatestData stage of the sample settings


def pipe_name(full_name):
    """The running copy's pipe for a settings file's full name: the forward
    64-bit FNV-1a sum of the name upper-cased, as the program makes it."""
    value = 0xCBF29CE484222325
    for byte in full_name.upper().encode("latin-1"):
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "Quillon-%016x" % value


def stage_batch_file(path, *commands):
    lines = ["@echo off", '>>"%~dp0record.txt" echo begin %~nx0 %*', *commands,
             '>>"%~dp0record.txt" echo end %~nx0', "exit /b 0"]
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode("latin-1"))


class RunningCopyTest(harness.QuillonTestCase):
    def run_wine(self, program, *args, timeout=180):
        """Runs a Wine program to its end: its exit status and standard output.
        The output goes through a file: a Wine service that the first program
        of a session starts would keep a pipe open."""
        self.runs = getattr(self, "runs", 0) + 1
        out_path = self.folder / ("run-%d.txt" % self.runs)
        with open(out_path, "wb") as out:
            process = self.session.wine(program, *args, stdout=out, stderr=subprocess.DEVNULL, cwd=self.folder)
            code = process.wait(timeout)
        return code, out_path.read_bytes().decode("latin-1").replace("\r\n", "\n")

    def ask(self, settings, *request, timeout=180):
        """Runs quillon.exe SETTINGS request...: its exit status and what it printed."""
        name = settings if isinstance(settings, str) else harness.win_path(settings)
        return self.run_wine(harness.QUILLON_EXE, name, *request, timeout=timeout)

    def status(self, settings):
        code, out = self.ask(settings, "/status")
        self.assertEqual(code, 0, out)
        self.assertEqual(out.count("\n"), 1, "one line: %r" % out)
        state = json.loads(out.encode("latin-1").decode("utf-8"))
        jsonschema.validate(state, SCHEMA)
        return state

    def start_copy(self, settings, folder=None, args=()):
        """Starts a copy running settings and waits until it answers."""
        app = self.start_quillon(args=(harness.win_path(settings),) + tuple(args), find_window=False,
                                 folder=folder)
        harness.poll(lambda: app.process.poll() is not None or self.ask(settings, "/status")[0] == 0, 60,
                     what="the copy answering")
        self.assertIsNone(app.process.poll(), app.log())
        return app

    def begun(self, folder=None):
        return [name for event, name, _ in self.record(folder=folder) if event == "begin"]

    def probe(self, *args, timeout=60):
        code, out = self.run_wine(fault_tool("pipeprobe", ("advapi32",)), *args, timeout=timeout)
        self.assertEqual(code, 0, out)
        return out

    # --- /status ----------------------------------------------------------------

    def test_two_copies_with_two_files_answer_each_for_its_own(self):
        first_folder, second_folder = self.folder / "first", self.folder / "second"
        for folder in (first_folder, second_folder):
            self.prepare_folder(folder)
        first = self.write_settings("nightly.ini", folder=first_folder)
        second = self.write_settings("dlc.ini", folder=second_folder, iBuildHour24=3, iBuildMinute=15)
        first_app = self.start_copy(first, folder=first_folder)
        second_app = self.start_copy(second, folder=second_folder, args=("/schedule",))

        one, two = self.status(first), self.status(second)
        self.assertEqual(one["settings"], harness.win_path(first))
        self.assertEqual(two["settings"], harness.win_path(second))
        self.assertEqual((one["name"], two["name"]), ("nightly", "dlc"))
        self.assertEqual((one["state"], two["state"]), ("idle", "idle"))
        self.assertNotEqual(one["pid"], two["pid"])
        self.assertFalse(one["schedule"])
        self.assertNotIn("nextBuild", one)
        self.assertTrue(two["schedule"])
        self.assertRegex(two["nextBuild"], r"T03:15:00$")
        for state in (one, two):
            self.assertNotIn("lastBuild", state)
            self.assertNotIn("stage", state)
        # A status asks nothing of the copy: its log says nothing of it.
        for app in (first_app, second_app):
            self.assertNotIn("requested by", app.log())

    # --- /start /wait -----------------------------------------------------------

    def test_start_wait_on_a_failing_night_prints_its_lines_and_ends_1(self):
        stage_batch_file(self.folder / "batch" / "GetLatestParskExe.bat", "exit /b 3")
        settings = self.write_settings("nightly.ini", **FAST)
        app = self.start_copy(settings)
        code, out = self.ask(settings, "/start", "/wait")
        self.assertEqual(code, 1, out)
        self.assertRegex(out, r"^" + REQUESTED + SCHEDULE_LINE + r"Started build at ")
        self.assertIn("Batch file exited with code 3", out)
        self.assertRegex(out, r"Build result: FAILED, \d+ stages run, 1 failed \(GetLatestExe exit code 3\)")
        self.assertRegex(out, FINISHED + r"$")
        log = app.wait_log(FINISHED)
        self.assertRegex(log, REQUESTED + SCHEDULE_LINE + r"Started build at ")
        state = self.status(settings)
        self.assertEqual(state["state"], "idle")
        self.assertEqual(state["lastBuild"]["result"], "FAILED")
        self.assertEqual(state["lastBuild"]["failedStage"], "GetLatestExe")
        history = (self.folder / "export" / "Quillon_nightly.history.csv").read_text().splitlines()
        self.assertRegex(history[-1], r",requested,build,.*,failed$")

    def test_start_wait_on_a_good_night_prints_the_copys_own_lines_and_ends_0(self):
        settings = self.write_settings("nightly.ini", **FAST)
        app = self.start_copy(settings)
        code, out = self.ask(settings, "/start", "/wait")
        self.assertEqual(code, 0, out)
        log = app.wait_log(FINISHED)
        # Every line the copy wrote from the request to the build's end, in its order.
        start = re.search(REQUESTED, log).start()
        end = re.search(FINISHED, log).end()
        self.assertEqual(out, log[start:end])
        self.assertEqual(self.status(settings)["lastBuild"]["result"], "ok")

    # --- /start while building, /stop -----------------------------------------------

    def test_start_while_building_ends_4_and_stop_ends_the_held_stage(self):
        self.add_hold_batch()
        shutil.copyfile(self.folder / "batch" / "Hold.bat", self.folder / "batch" / HOLD_STAGE)
        self.addCleanup(self.release_hold)
        settings = self.write_settings("nightly.ini", **FAST)
        app = self.start_copy(settings)
        code, out = self.ask(settings, "/start")
        self.assertEqual((code, out), (0, "Build started\n"))
        self.wait_record(lambda r: HOLD_STAGE in [n for event, n, _ in r if event == "begin"], what="held")
        self.assertEqual(self.ask(settings, "/start"), (4, "A build is running, not started\n"))
        state = self.status(settings)
        self.assertEqual((state["state"], state["stage"]), ("building", "GetLatestData"))
        code, out = self.ask(settings, "/stop")
        self.assertEqual((code, out), (0, "Build stopped\n"))
        log = app.wait_log(r"Build stopped by user at ")
        self.assertRegex(log, r"Stop requested by quillon\.exe \(pid \d+\) at %s\n" % STAMP)
        self.assertLess(log.index("Stop requested by"), log.index("Build stopped by user at "))
        self.assertEqual(self.ask(settings, "/stop"), (4, "No build is running\n"))
        self.assertEqual(self.status(settings)["lastBuild"]["result"], "stopped")
        self.assertEqual(len(re.findall(REQUESTED, log)), 1, "the refused start logs nothing")

    def test_stop_ends_a_waiting_start_with_1(self):
        self.add_hold_batch()
        shutil.copyfile(self.folder / "batch" / "Hold.bat", self.folder / "batch" / HOLD_STAGE)
        self.addCleanup(self.release_hold)
        settings = self.write_settings("nightly.ini", **FAST)
        self.start_copy(settings)
        name = harness.win_path(settings)
        waiting_out = open(self.folder / "waiting.txt", "wb")
        self.addCleanup(waiting_out.close)
        waiting = self.session.wine(harness.QUILLON_EXE, name, "/start", "/wait", stdout=waiting_out,
                                    stderr=subprocess.DEVNULL, cwd=self.folder)
        self.wait_record(lambda r: HOLD_STAGE in [n for event, n, _ in r if event == "begin"], what="held")
        self.assertEqual(self.ask(settings, "/stop")[0], 0)
        self.assertEqual(waiting.wait(60), 1)
        self.assertIn(b"Build stopped by user at ", (self.folder / "waiting.txt").read_bytes())

    # --- /quit, no copy, spellings -------------------------------------------------------

    def test_quit_ends_the_copy_before_it_answers_0(self):
        settings = self.write_settings("nightly.ini")
        app = self.start_copy(settings)
        self.assertEqual(self.ask(settings, "/quit"), (0, ""))
        self.assertEqual(app.wait_exit(10), 1, "the copy ends as Exit ends it")
        log = app.log()
        self.assertRegex(log, r"Exit requested by quillon\.exe \(pid \d+\) at %s\n" % STAMP)
        self.assertEqual(self.ask(settings, "/status"),
                         (3, 'No running copy of "%s"\n' % harness.win_path(settings)))

    def test_no_copy_ends_3_with_the_full_name(self):
        self.write_settings("nightly.ini")
        for request in (("/status",), ("/start",), ("/start", "/wait"), ("/stop",), ("/quit",)):
            self.assertEqual(self.ask("nightly.ini", *request),
                             (3, 'No running copy of "%s"\n' % harness.win_path(self.folder / "nightly.ini")))

    def test_two_spellings_of_one_file_reach_one_copy(self):
        settings = self.write_settings("nightly.ini")
        self.start_copy(settings)
        plain = harness.win_path(settings)
        folder, _, base = plain.rpartition("\\")
        spellings = ["\\\\?\\" + folder.swapcase() + "\\.\\" + base.upper(), folder.lower() + "/./" + base]
        for spelling in spellings:
            code, out = self.ask(spelling, "/status")
            self.assertEqual(code, 0, spelling)
            self.assertEqual(json.loads(out)["settings"], plain, spelling)

    # --- the pipe itself ------------------------------------------------------------------

    def test_pipe_lets_in_only_the_user_and_the_control_account(self):
        user = self.probe("user").strip()
        settings = self.write_settings("nightly.ini")
        self.start_copy(settings)
        entries = self.probe("sd", pipe_name(harness.win_path(settings))).splitlines()
        self.assertEqual(entries, ["owner " + user, "allow 0x001f01ff " + user])

        # An account the host knows joins, allowed to use an instance, not to make one.
        controlled = self.write_settings("controlled.ini")
        with open(controlled, "ab") as added:
            added.write(b"sControlAccount = SYSTEM\r\n")
        self.start_copy(controlled)
        entries = self.probe("sd", pipe_name(harness.win_path(controlled))).splitlines()
        self.assertEqual(entries, ["owner " + user, "allow 0x001f01ff " + user, "allow 0x0012019b S-1-5-18"])

        # An unknown one is warned about and left out.
        unknown = self.write_settings("unknown.ini")
        with open(unknown, "ab") as added:
            added.write(b"sControlAccount = BUILD\\ci-agent\r\n")
        app = self.start_copy(unknown)
        app.wait_log(re.escape("Warning: %s sControlAccount = BUILD\\ci-agent is not a known account, only this "
                               "user may send requests\n" % harness.win_path(unknown)))
        entries = self.probe("sd", pipe_name(harness.win_path(unknown))).splitlines()
        self.assertEqual(entries, ["owner " + user, "allow 0x001f01ff " + user])

    def test_second_copy_of_one_file_does_not_take_the_pipe(self):
        settings = self.write_settings("nightly.ini")
        first = self.start_copy(settings)
        other_folder = self.folder / "other"
        other_folder.mkdir()
        second = self.start_quillon(args=(harness.win_path(settings),), find_window=False, folder=other_folder)
        second.wait_log(re.escape("Warning: cannot answer requests, another program holds \\\\.\\pipe\\%s at "
                                  % pipe_name(harness.win_path(settings))))
        # The first copy still answers every request, and only it.
        pids = {self.status(settings)["pid"] for _ in range(5)}
        self.assertEqual(len(pids), 1)
        self.assertEqual(self.ask(settings, "/quit"), (0, ""))
        first.wait_exit(10)
        self.assertIsNone(second.process.poll())
        # The second copy serves no pipe until it loads a file again.
        self.assertEqual(self.ask(settings, "/status")[0], 3)
        self.assertNotIn("cannot answer requests", first.log())

    def test_silent_and_wrong_clients_hold_neither_the_window_nor_the_night(self):
        settings = self.write_settings("nightly.ini", **FAST)
        app = self.start_copy(settings)
        name = pipe_name(harness.win_path(settings))
        tool = fault_tool("pipeprobe", ("advapi32",))
        silent_out = open(self.folder / "silent.txt", "wb")
        self.addCleanup(silent_out.close)
        silent = self.session.wine(tool, "silent", name, "20000", stdout=silent_out, stderr=subprocess.DEVNULL)
        # While it says nothing, the copy answers others and builds a whole night.
        self.assertEqual(self.status(settings)["state"], "idle")
        self.assertEqual(self.ask(settings, "/start", "/wait")[0], 0)
        self.assertEqual(silent.wait(60), 0)
        out = (self.folder / "silent.txt").read_text().replace("\r\n", "\n")
        closed = re.fullmatch(r"closed after (\d+) ms\n", out)
        self.assertIsNotNone(closed, out)
        # Dropped after its two silent seconds, looked at every half second.
        self.assertGreaterEqual(int(closed.group(1)), 1900)
        self.assertLess(int(closed.group(1)), 6000)

        before = app.log()
        wrong = {
            "another start": "5851010400",
            "another version": "514c020400",
            "an unknown request": "514c010900" + "00",
            "a request with a payload": "514c0101010078",
            "a frame past 4 KiB": "514c0101ff0f" + "00" * 5000,
        }
        for what, frame in wrong.items():
            self.assertEqual(self.probe("send", name, frame), "closed without an answer\n", what)
        self.assertEqual(app.log(), before, "refused requests have no effect")
        self.assertEqual(self.status(settings)["lastBuild"]["result"], "ok")
