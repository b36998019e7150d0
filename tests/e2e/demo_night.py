"""One night of the sample build, for people to watch: starts the real
quillon.exe under Wine (on the X display in DISPLAY, or on a private Xvfb),
loads the sample settings through the window, presses "Start Build Now",
waits until the build has finished, prints the log and writes a screenshot."""

import os
import shutil
import sys
from pathlib import Path

import harness


def main():
    demo = harness.WORK_ROOT.parent / "demo-night"
    shutil.rmtree(demo, ignore_errors=True)
    harness.QuillonTestCase.prepare_folder(demo)
    settings = demo / "quillon-sample.ini"
    text = (harness.EXAMPLES / "quillon-sample.ini.in").read_text().replace("@RUN_DIR@", harness.win_path(demo))
    settings.write_bytes(text.replace("\n", "\r\n").encode("latin-1"))

    session = harness.WineSession()
    try:
        display = os.environ.get("DISPLAY")
        print("starting Wine on %s" % (display or "a private Xvfb display"), flush=True)
        session.start(display)
        app = harness.Quillon(session, demo)
        try:
            run_night(session, app, demo, settings)
        finally:
            app.close()
    finally:
        session.stop()


def run_night(session, app, demo, settings):
    driver = app.driver
    print("window: %s" % driver.title(), flush=True)
    driver.set_text(1014, harness.win_path(settings))
    driver.click(4)
    title = driver.wait_title("Quillon - -level=harbour -nosound (idle)", timeout=20)["title"]
    print("loaded %s; window: %s" % (settings, title), flush=True)

    driver.click(2)
    print('pressed "Start Build Now"; waiting for the build to finish', flush=True)
    app.wait_log("Finished build at ", timeout=120)
    driver.wait_title(title, timeout=60)
    for name in ("CheckInNavmeshes", "CheckInMapping"):
        record = demo / "batch" / ("record-%s.txt" % name)
        harness.poll(lambda: record.exists() and b"end " in record.read_bytes(), 60, what=name + " to end")

    screenshot = demo / "screenshot.png"
    session.screenshot(screenshot, crop=driver.dump()[0]["windowpx"])
    driver.post_click(3)
    status = app.wait_exit()

    print("\n----- log (standard output of quillon.exe) -----")
    sys.stdout.write(app.log())
    print("----- end of log -----\n")
    print("log file:   %s" % (demo / "export" / "Quillon_quillon-sample.log"))
    print("batch files' record: %s" % (demo / "batch" / "record.txt"))
    print("exit status of quillon.exe: %d" % status)
    print("screenshot: %s" % screenshot)


if __name__ == "__main__":
    main()
