"""Nights run by a real CI engine: Debian's buildbot master (no web front end)
and two buildbot workers on 127.0.0.1 in the test's folder. A change sent
with `buildbot sendchange` to the master's PBChangeSource starts three
builders at once: two regions' good nights on their own workers, each
`wine quillon.exe <region>.ini /once`, and a night that fails at its Export.
HttpStatusPush posts each build's JSON to a receiver the test runs; the step
logs are read from the master's database (log compression off); the JUnit
report and the stage-view page of each night arrive through FileUpload."""

import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import textwrap
import threading
import time
from http.server import BaseHTTPRequestHandler, HTTPServer
from pathlib import Path

import harness

BUILDBOT = "/usr/bin/buildbot"
BUILDBOT_WORKER = "/usr/bin/buildbot-worker"
SUCCESS, FAILURE = 0, 2
NIGHTS = {  # builder: (worker, region in the settings, export fails)
    "harbour": ("w1", (-10, -20, 30, 40), False),
    "docks": ("w2", (100, 100, 160, 180), False),
    "broken": ("w2", (0, 0, 10, 10), True),
}

MASTER_CFG = """\
# The tested master: no web front end; a change sent with buildbot
# sendchange starts every night; each build's JSON is pushed over HTTP.
from buildbot.plugins import changes, reporters, schedulers, steps, util, worker

NIGHTS = {nights!r}
QUILLON = {quillon!r}
UPLOADS = {uploads!r}

c = BuildmasterConfig = {{}}
c["buildbotNetUsageData"] = None
c["db"] = {{"db_url": "sqlite:///state.sqlite"}}
c["logCompressionMethod"] = "raw"
c["protocols"] = {{"pb": {{"port": "tcp:{pb_port}:interface=127.0.0.1"}}}}
c["workers"] = [worker.Worker("w1", "w1-pass"), worker.Worker("w2", "w2-pass")]
c["change_source"] = [changes.PBChangeSource(user="change", passwd="change-pass")]
c["schedulers"] = [schedulers.SingleBranchScheduler(
    name="nights", change_filter=util.ChangeFilter(branch="nightly"), treeStableTimer=None,
    builderNames=sorted(NIGHTS))]
c["builders"] = []
for name, (worker_name, folder) in sorted(NIGHTS.items()):
    factory = util.BuildFactory()
    # The night's output goes through a file: a Wine background process
    # started by one step may inherit the step's pipe and keep it open.
    factory.addStep(steps.ShellCommand(
        name="night", workdir=folder, timeout=600,
        command='wine "%s" %s.ini /once >night.txt 2>&1; status=$?; cat night.txt; exit $status'
                % (QUILLON, name)))
    factory.addStep(steps.FileUpload(
        name="junit", workersrc=folder + "/export/Quillon_" + name + ".junit.xml",
        masterdest=UPLOADS + "/" + name + ".junit.xml", alwaysRun=True))
    factory.addStep(steps.FileUpload(
        name="page", workersrc=folder + "/export/Quillon_" + name + ".html",
        masterdest=UPLOADS + "/" + name + ".html", alwaysRun=True))
    c["builders"].append(util.BuilderConfig(name=name, workernames=[worker_name], factory=factory))
c["services"] = [reporters.HttpStatusPush(serverUrl="http://127.0.0.1:{push_port}/builds")]
"""


class PushReceiver(BaseHTTPRequestHandler):
    """Keeps each pushed build report."""
    disable_nagle_algorithm = True
    reports = None

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.reports.append(json.loads(body))
        self.send_response(200)
        self.end_headers()

    def log_message(self, *args):
        pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def pid_of(folder):
    path = folder / "twistd.pid"
    return int(path.read_text().strip()) if path.exists() else None


class CiEngineTest(harness.QuillonTestCase):
    def run_tool(self, *command, env=None, timeout=120):
        result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)
        self.assertEqual(result.returncode, 0, "%s: %s%s" % (command, result.stdout, result.stderr))
        return result

    def stop_daemon(self, command, folder):
        """buildbot stop or buildbot-worker stop, then its pid if it stayed."""
        pid = pid_of(folder)
        subprocess.run([command, "stop", str(folder)], capture_output=True, timeout=60)
        if pid is not None and harness._pid_alive(pid):
            os.kill(pid, signal.SIGKILL)

    def prepare_night(self, name, region, failing):
        folder = self.folder / name
        self.prepare_folder(folder)
        if failing:
            for batch in ("ExportGeometry.bat", "ExportRegion.bat"):
                (folder / "batch" / batch).write_bytes(b"@echo off\r\necho the exporter gave up\r\nexit /b 5\r\n")
        min_x, min_y, max_x, max_y = region
        harness.write_settings(folder / (name + ".ini"), folder, bWholeMapBuild=0, bRegion=1, iRegionMinX=min_x,
                               iRegionMinY=min_y, iRegionMaxX=max_x, iRegionMaxY=max_y,
                               gameExtraParams="-level=%s -nosound" % name,
                               # The check-in's launches are not waited for: one still running would hold the
                               # step's output open after the program ended.
                               bCheckNavmeshesIntoPerforce=0)
        if failing:
            # The failing night keeps its output, so its report shows why.
            settings = folder / (name + ".ini")
            settings.write_bytes(settings.read_bytes()[:-2] + b"bKeepStageOutput = 1\r\n\r\n")
        return folder

    def test_three_nights_on_two_workers_report_their_results_logs_and_files(self):
        for tool in (BUILDBOT, BUILDBOT_WORKER):
            self.assertTrue(Path(tool).exists(), "%s is missing; scripts/install-deps.sh installs it" % tool)
        folders = {name: self.prepare_night(name, region, failing)
                   for name, (_, region, failing) in NIGHTS.items()}
        master, uploads = self.folder / "master", self.folder / "uploads"
        uploads.mkdir()
        reports = []
        receiver = HTTPServer(("127.0.0.1", 0), type("Receiver", (PushReceiver,), {"reports": reports}))
        threading.Thread(target=receiver.serve_forever, daemon=True).start()
        self.addCleanup(receiver.server_close)
        self.addCleanup(receiver.shutdown)

        pb_port = free_port()
        env = dict(self.session.env)
        self.run_tool(BUILDBOT, "create-master", "--quiet", str(master), env=env)
        (master / "master.cfg").write_text(MASTER_CFG.format(
            nights={name: (NIGHTS[name][0], str(folders[name])) for name in NIGHTS},
            quillon=str(harness.QUILLON_EXE), uploads=str(uploads), pb_port=pb_port,
            push_port=receiver.server_address[1]))
        self.run_tool(BUILDBOT, "checkconfig", str(master), env=env)
        self.addCleanup(self.stop_daemon, BUILDBOT, master)
        self.run_tool(BUILDBOT, "start", str(master), env=env, timeout=120)
        for worker_name in ("w1", "w2"):
            folder = self.folder / worker_name
            self.run_tool(BUILDBOT_WORKER, "create-worker", "--quiet", str(folder), "127.0.0.1:%d" % pb_port,
                          worker_name, worker_name + "-pass", env=env)
            self.addCleanup(self.stop_daemon, BUILDBOT_WORKER, folder)
            # The worker's steps inherit its environment: this session's Wine.
            self.run_tool(BUILDBOT_WORKER, "start", str(folder), env=env, timeout=120)

        def connected():
            db = sqlite3.connect(str(master / "state.sqlite"))
            try:
                return db.execute("SELECT COUNT(*) FROM connected_workers").fetchone()[0] == 2
            except sqlite3.Error:
                return False
            finally:
                db.close()

        harness.poll(connected, 60, interval=0.5, what="both workers connected")
        self.run_tool(BUILDBOT, "sendchange", "--master", "127.0.0.1:%d" % pb_port, "--auth", "change:change-pass",
                      "--who", "nightly", "--branch", "nightly", "--comments", "night", "nightly.txt", env=env)

        def finished():
            done = {}
            for report in reports:
                if report.get("complete"):
                    done[report["builder"]["name"]] = report
            return done if len(done) == len(NIGHTS) else None

        try:
            done = harness.poll(finished, 150, interval=0.5, what="three finished build reports")
        except TimeoutError:
            self.fail("no three finished reports; pushed: %s" % json.dumps(reports)[:4000])
        self.assertEqual({name: report["results"] for name, report in done.items()},
                         {"harbour": SUCCESS, "docks": SUCCESS, "broken": FAILURE})
        harbour, docks = done["harbour"], done["docks"]
        self.assertNotEqual(harbour["workerid"], docks["workerid"], "two workers")
        self.assertLess(harbour["started_at"], docks["complete_at"])
        self.assertLess(docks["started_at"], harbour["complete_at"], "the two good nights overlapped")

        db = sqlite3.connect(str(master / "state.sqlite"))
        self.addCleanup(db.close)
        for name in NIGHTS:
            rows = db.execute(
                "SELECT logchunks.content FROM logchunks JOIN logs ON logs.id = logchunks.logid "
                "JOIN steps ON steps.id = logs.stepid WHERE steps.buildid = ? AND steps.name = 'night' "
                "AND logs.name = 'stdio' ORDER BY logchunks.first_line", (done[name]["buildid"],)).fetchall()
            log = "".join(row[0].decode("latin-1") if isinstance(row[0], bytes) else row[0] for row in rows)
            expected = "Build result: FAILED" if NIGHTS[name][2] else "Build result: ok, 6 stages run"
            self.assertIn(expected, log, name)
            report = (uploads / (name + ".junit.xml")).read_text(encoding="utf-8")
            self.assertIn('<testsuite name="Quillon %s"' % name, report)
            self.assertEqual('message="exit code 5"' in report, NIGHTS[name][2], name)
            self.assertIn("Quillon stage view", (uploads / (name + ".html")).read_text(encoding="latin-1"))
        self.assertIn("the exporter gave up", (uploads / "broken.junit.xml").read_text(encoding="utf-8"))
