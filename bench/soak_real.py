"""Soak of the real program under Wine: back-to-back builds of all seven
stages plus the check-in (two more batch files per build, launched and not
waited for), every batch file one that exits at once. After each build,
probe.exe opens quillon.exe by its Windows process id and reads its handle
count (GetProcessHandleCount) and private memory (PrivateUsage of
PROCESS_MEMORY_COUNTERS_EX, K32GetProcessMemoryInfo); the resident size of
the Linux process comes beside them.

Two kinds, each in a program of its own:
  - plain: the builds with none of the night's outlets;
  - outlets: the same builds with the output kept (bKeepStageOutput = 1),
    a notice after every build (notifyOn = always) to a webhook on
    127.0.0.1 that answers at once, and the metrics file on; each build's
    notice is logged as sent before the probe, and the webhook must have
    received one notice per build.

Prints both series of each kind and compares the value after the last
build with the one after build 1. Exits 1 when either grew by more than its
allowance in either kind: a leak is a fault, not a speed figure.

Usage: python3 bench/soak_real.py [BUILDS] [KIND...]   (through soak-real.sh;
default 50 builds, both kinds)
"""

import http.server
import json
import subprocess
import sys
import threading

import wine_bench as wb

CHECK_IN_BATCH_FILES = ("CheckInNavmeshes.bat", "CheckInMapping.bat")
# What may differ between build 1 and the last build without being a leak.
HANDLE_ALLOWANCE = 4
PRIVATE_ALLOWANCE_KB = 256
KINDS = ("plain", "outlets")


class Hook(http.server.BaseHTTPRequestHandler):
    """A webhook that takes every notice at once and counts them."""
    disable_nagle_algorithm = True
    protocol_version = "HTTP/1.1"
    received = 0

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        Hook.received += 1
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def probe(session, windows_pid):
    run = subprocess.run(["wine", str(wb.tool("probe.exe")), str(windows_pid)], env=session.env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    result = json.loads(run.stdout.decode("latin-1").strip().splitlines()[-1])
    if not result["ok"]:
        raise RuntimeError("probe.exe: %s" % result["error"])
    return result


def soak(session, kind, builds):
    """BUILDS builds of one kind in a program of its own; returns 0 when
    steady, 1 on a leak or builds that did not all run."""
    print("--- kind: %s" % kind)
    folder = wb.bench_folder(session, "soak-real-" + kind)
    batch = folder / "batch"
    batch.mkdir()
    for name in wb.STAGE_BATCH_FILES + CHECK_IN_BATCH_FILES:
        wb.write_batch(batch / name, [])
    # The check-in only reads these: a marker and an archive of at least the
    # configured size (0 KB here).
    export = folder / "export"
    export.mkdir()
    (export / "compile_complete.txt").write_bytes(b"compile complete\r\n")
    (export / "navmeshes.zip").write_bytes(b"PK")
    settings = wb.write_settings(
        folder / "soak.ini", folder, pathForBatchFiles=wb.win_path(batch) + "\\", bGetLatestToolsFirst=1,
        bGetLatestExeFirst=1, bGetLatestDataFirst=1, bDeleteTempFilesBeforeBuild=1, bDoExport=1, bDoCompile=1,
        bWholeMapBuild=0, bDLC=1, bCheckNavmeshesIntoPerforce=1, iMinNavmeshesImgSizeForSuccessfulBuildKb=0)
    outlets = kind == "outlets"
    if outlets:
        Hook.received = 0
        hook = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hook)
        hook.daemon_threads = True
        threading.Thread(target=hook.serve_forever, daemon=True).start()
        metrics = folder / "metrics"
        metrics.mkdir()
        # The added keys go after every other, before the closing empty line.
        settings.write_bytes(settings.read_bytes()[:-2] + (
            "bKeepStageOutput = 1\r\nnotifyOn = always\r\nnotifyWebhookUrl = http://127.0.0.1:%d/hook\r\n"
            "metricsFolder = %s\r\n\r\n" % (hook.server_address[1], wb.win_path(metrics))).encode())

    app = wb.harness.Quillon(session, folder)
    wb.load_settings(app, settings)
    dialog, _ = app.driver.dump()
    windows_pid = dialog["pid"]
    pid = wb.linux_pid(app)

    series = []
    for build in range(1, builds + 1):
        app.driver.click(2)
        app.wait_log(r"Finished build at ", count=build, timeout=120)
        app.driver.wait_title("Quillon - -level=harbour -nosound (idle)")
        if outlets:
            app.wait_log(r"(Notice sent to|Warning: notice to) 127\.0\.0\.1", count=build, timeout=120)
        figures = probe(session, windows_pid)
        figures["rss_kb"] = wb.proc_status_field(pid, "VmRSS")
        series.append(figures)

    log = app.log()
    launches = wb.count(log, r"\] - Running Batch File ")
    failures = wb.count(log, r"Launch failed|Build aborted|not launched")
    expected = builds * (len(wb.STAGE_BATCH_FILES) + len(CHECK_IN_BATCH_FILES))
    print("soak: %d back-to-back builds, %d launches (expected %d), %d failed launches"
          % (builds, launches, expected, failures))
    sent = wb.count(log, r"Notice sent to 127\.0\.0\.1")
    kept = wb.count(log, r" - Output goes to ")
    if outlets:
        print("outlets: %d notices logged as sent, %d received by the webhook, %d launches with their output kept, "
              "metrics file %s" % (sent, Hook.received, kept,
                                   "written" if any(metrics.glob("*.prom")) else "MISSING"))
        hook.shutdown()
    # Wine answers GetProcessHandleCount and PrivateUsage with 0, so the
    # series use the counts that probe.exe makes itself when they are 0.
    handle_key = "handles" if any(f["handles"] for f in series) else "table"
    private_key = "private" if any(f["private"] for f in series) else "committed"
    names = {"handles": "GetProcessHandleCount", "table": "entries in the system handle table",
             "private": "PrivateUsage", "committed": "committed private regions (VirtualQueryEx)"}
    print("handles: %s; private memory: %s" % (names[handle_key], names[private_key]))
    for key, fallback in (("handles", handle_key), ("private", private_key)):
        if fallback != key:
            print("(%s answered 0 after every build)" % names[key])
    print("%5s %8s %11s %9s" % ("build", "handles", "private KB", "RSS KB"))
    for build, figures in enumerate(series, 1):
        print("%5d %8d %11d %9d" % (build, figures[handle_key], figures[private_key] // 1024, figures["rss_kb"]))
    first, last = series[0], series[-1]
    handle_growth = last[handle_key] - first[handle_key]
    private_growth_kb = (last[private_key] - first[private_key]) / 1024.0
    print("handles: build 1 %d, build %d %d, growth %+d (allowed %d)"
          % (first[handle_key], builds, last[handle_key], handle_growth, HANDLE_ALLOWANCE))
    print("private memory: build 1 %d KB, build %d %d KB, growth %+.0f KB (allowed %d KB)"
          % (first[private_key] // 1024, builds, last[private_key] // 1024, private_growth_kb,
             PRIVATE_ALLOWANCE_KB))
    print("handles series: %s" % " ".join(str(figures[handle_key]) for figures in series))
    print("private KB series: %s" % " ".join(str(figures[private_key] // 1024) for figures in series))
    app.close()
    leaked = handle_growth > HANDLE_ALLOWANCE or private_growth_kb > PRIVATE_ALLOWANCE_KB
    if launches != expected or failures:
        print("soak (%s): FAILED, the builds did not all run" % kind)
        return 1
    if outlets and (sent != builds or Hook.received != builds or kept < builds * len(wb.STAGE_BATCH_FILES)
                    or not any(metrics.glob("*.prom"))):
        print("soak (%s): FAILED, the outlets did not all work" % kind)
        return 1
    print("soak (%s): %s" % (kind, "FAILED, growth beyond the allowance" if leaked else "steady"))
    return 1 if leaked else 0


def main(builds, kinds):
    print(wb.machine())
    session = wb.harness.session()
    failed = 0
    for kind in kinds:
        if kind not in KINDS:
            raise SystemExit("unknown kind %r; the kinds are %s" % (kind, ", ".join(KINDS)))
        failed |= soak(session, kind, builds)
    return failed


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1]) if len(sys.argv) > 1 else 50, sys.argv[2:] or KINDS))
