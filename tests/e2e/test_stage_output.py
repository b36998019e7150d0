"""Each stage's output kept in a file (bKeepStageOutput = 1), against the real
program under Wine: a failing stage's file holds all it printed and the log
its last 20 lines right after the exit line, the page links the file; a
child that keeps printing writes into the same file, which a watching
program reads meanwhile, and Stop Build ends both; no console window is
shown; old build folders go at a build's start file by file, their stage
files alone (never a look-alike, a file, a link, what a link points to even
where Wine shows it as a plain file, or anything in an output folder that is
itself a link); the longest line cmd runs still reaches
the batch file whole; and output that cannot be kept leaves the night as it
was."""

import os
import re
import subprocess

import harness
from harness import FAST
import test_faults
import test_launch_safety
from test_faults import batch_file, fault_tool
from test_stop_build import IDLE, ACTIVE, SC_STOP_BUILD, STOPPED, FINISHED

STAMP = harness.STAMP
SAMPLE = "quillon-sample"
FOLDER_NAME = re.compile(r"^\d{4}-\d\d-\d\d_\d{6}$")


class StageOutputTest(harness.QuillonTestCase):
    """A started program whose settings keep the stage output."""

    def write_kept_settings(self):
        """The sample settings with the two added keys after every other."""
        path = self.folder / (SAMPLE + ".ini")
        lines = self.sample_settings(iniFileName=harness.win_path(path), **FAST)
        self.assertEqual(lines[-1], ("", None), "the file ends in its empty line")
        lines = lines[:-1] + [("bKeepStageOutput", "1"), ("iKeepStageOutputDays", "30"), ("", None)]
        path.write_bytes(self.settings_text(lines))
        return path

    def start_with(self, settings):
        self.app = self.start_quillon(extra_env={"QUILLON_NAVMESHES_KB": "1"})
        self.driver = self.app.driver
        self.load_settings(self.app, settings)
        self.driver.wait_title(IDLE)

    def output_root(self):
        return self.folder / "export" / ("Quillon_%s.output" % SAMPLE)

    def build_folder(self):
        folders = [p for p in self.output_root().iterdir() if FOLDER_NAME.match(p.name)]
        self.assertEqual(len(folders), 1, folders)
        return folders[0]

    def run_build(self):
        before = self.app.log()
        self.driver.click(2)
        log = self.app.wait_log(FINISHED, count=len(re.findall(FINISHED, before)) + 1, timeout=60)
        self.driver.wait_title(IDLE)
        return log[len(before):]

    def test_a_failing_stage_keeps_all_it_printed_and_the_log_its_last_twenty_lines(self):
        data = self.folder / "batch" / "GetLatestParskP4.bat"
        batch_file(data, "for /l %%i in (1,1,100) do echo numbered line %%i", "exit /b 3")
        self.start_with(self.write_kept_settings())
        written = self.run_build()

        build = self.build_folder()
        names = sorted(p.name for p in build.iterdir())
        self.assertEqual(names, ["1-GetLatestTools.txt", "2-GetLatestExe.txt", "3-GetLatestData.txt",
                                 "4-DeleteTempFiles.txt", "5-Export.txt", "6-Compile.txt"])
        lines = (build / "3-GetLatestData.txt").read_bytes().decode("latin-1").replace("\r\n", "\n").split("\n")
        self.assertEqual([line for line in lines if line.startswith("numbered")],
                         ["numbered line %d" % i for i in range(1, 101)])

        full = re.escape(harness.win_path(build / "3-GetLatestData.txt"))
        tail = "".join(r"%s - \| numbered line %d\n" % (STAMP, i) for i in range(81, 101))
        self.assertRegex(written, r"%s - Running Batch File \"\"[^\n]*GetLatestParskP4\.bat\"\"\n"
                                  r"%s - Output goes to %s\n"
                                  r"%s - Batch file exited with code 3 after \d+:\d\d:\d\d\n"
                                  r"%sIncremented build stage at %s\n"
                                  % (STAMP, STAMP, full, STAMP, tail, STAMP))
        self.assertEqual(len(re.findall(r" - \| ", written)), 20, "no other stage's output")
        self.assertEqual(len(re.findall(r" - Output goes to ", written)), 6)
        self.assertIn(("end", "ExportGeometry.bat", ""), self.record(), "the night went on")

        page = (self.folder / "export" / ("Quillon_%s.html" % SAMPLE)).read_text()
        link = "Quillon_%s.output/%s/3-GetLatestData.txt" % (SAMPLE, build.name)
        self.assertRegex(page, r'<td class="stage failed" [^>]*><a href="%s">' % re.escape(link))
        self.assertEqual(len(re.findall(r'<a href="Quillon_%s\.output/' % SAMPLE, page)), 6)

    def test_a_child_that_keeps_printing_writes_into_the_file_and_stop_build_ends_both(self):
        pid_file = self.folder / "ticker.pid"
        export = self.folder / "batch" / "ExportGeometry.bat"
        batch_file(export, "echo the export begins",
                   '"%s" "%s"' % (harness.win_path(fault_tool("ticker")), harness.win_path(pid_file)))
        self.start_with(self.write_kept_settings())
        self.driver.click(2)
        self.wait_record(lambda r: "ExportGeometry.bat" in [n for e, n, _ in r if e == "begin"],
                         what="the export begun")
        self.driver.wait_title(ACTIVE)
        ticker = int(harness.poll(lambda: pid_file.is_file() and pid_file.read_text().strip(), 30,
                                  what="the ticker's process id"))
        output = self.build_folder() / "5-Export.txt"
        harness.poll(lambda: b"tick 5\r\n" in output.read_bytes(), 30, what="the ticker's lines in the file")
        self.assertIn(b"the export begins", output.read_bytes())
        # A program watching the file reads it while the stage writes it.
        reader = self.session.wine(fault_tool("watch"), harness.win_path(output), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        shown, errors = reader.communicate(timeout=60)
        self.assertEqual(reader.returncode, 0, errors)
        self.assertIn(b"tick 5\r\n", shown)

        before = self.app.log()
        self.driver.syscommand(SC_STOP_BUILD)
        log = self.app.wait_log(STOPPED, count=1)
        self.driver.wait_title(IDLE)
        written = log[len(before):]
        self.assertTrue(self.driver.call("processended 10000 %d" % ticker, timeout=40)[1]["ended"])
        self.assertRegex(written, r"%s(%s - \| [^\n]*\n){1,20}" % (STOPPED, STAMP))
        shown = re.findall(r" - \| ([^\n]*)\n", written)
        self.assertTrue(shown and all(re.fullmatch(r"tick \d+|the export begins", s) for s in shown), shown)
        size = output.stat().st_size
        harness.poll(lambda: output.stat().st_size == size, 5, what="no more output")
        self.assertNotIn(("end", "ExportGeometry.bat", ""), self.record())

    def test_output_that_cannot_be_kept_warns_and_the_night_runs_as_before(self):
        self.output_root().write_bytes(b"a file where the folder would be")
        self.start_with(self.write_kept_settings())
        written = self.run_build()
        full = re.escape(harness.win_path(self.output_root()))
        warnings = re.findall(r"Warning: cannot keep stage output in ([^\n]*), running without it\n", written)
        self.assertEqual(len(warnings), 6, written)
        self.assertRegex(written, r"%s - Running Batch File \"\"[^\n]*GetLatestAB\.bat\"\"\n"
                                  r"Warning: cannot keep stage output in %s, running without it\n"
                                  r"%s - Batch file exited with code 0 after " % (STAMP, full, STAMP))
        self.assertNotIn("Output goes to", written)
        self.assertEqual([e for e, _, _ in self.record()].count("end"), 6)

    def test_without_the_key_no_output_is_kept(self):
        self.start_with(self.write_settings(**FAST))
        written = self.run_build()
        self.assertFalse(self.output_root().exists())
        self.assertNotIn("Output goes to", written)
        self.assertNotIn(" - | ", written)

    def test_with_the_output_kept_no_console_window_is_shown(self):
        """The old way's console window is there after a second or so; with
        the output kept, none after the stage has run longer than that."""
        pid_file = self.folder / "ticker.pid"
        export = self.folder / "batch" / "ExportGeometry.bat"
        batch_file(export, '"%s" "%s"' % (harness.win_path(fault_tool("ticker")), harness.win_path(pid_file)))

        def consoles():
            return [w for w in self.driver.windows() if w["visible"] and w["class"] == "WineConsoleClass"]

        for kept in (False, True):
            pid_file.unlink(missing_ok=True)
            self.start_with(self.write_kept_settings() if kept else self.write_settings(**FAST))
            self.driver.click(2)
            harness.poll(lambda: pid_file.is_file() and pid_file.read_text().strip(), 30, what="the ticker")
            if kept:
                output = self.build_folder() / "5-Export.txt"
                harness.poll(lambda: b"tick 60\r\n" in output.read_bytes(), 30, what="three seconds of ticks")
                self.assertEqual(consoles(), [])
            else:
                shown = harness.poll(consoles, 30, what="the old way's console window")
                self.assertIn("ExportGeometry.bat", shown[0]["title"])
            self.driver.syscommand(SC_STOP_BUILD)
            self.app.wait_log(STOPPED, count=1)
            self.app.close()

    def test_old_build_folders_go_at_a_builds_start_and_nothing_else(self):
        root = self.output_root()
        root.mkdir()
        outside = self.folder / "outside"
        outside.mkdir()
        (outside / "precious.txt").write_bytes(b"keep me")
        entries = {
            "2020-01-01_000000": ("folder", True),
            "2021-06-30_235959": ("folder", True),
            "2020-01-01_00000": ("folder", False),   # a look-alike name
            "x2020-01-01_000000": ("folder", False),
            "2020-02-30_000000": ("folder", False),  # no such day
            "2020-01-02_000000": ("file", False),    # a file where a folder would be
            "2020-01-03_000000": ("link", False),    # a link to a folder outside
            "2099-01-01_000000": ("folder", False),  # after now
        }
        for name, (kind, _) in entries.items():
            path = root / name
            if kind == "folder":
                path.mkdir()
                for stage_file in OWN_FILES:
                    (path / stage_file).write_bytes(b"old night\r\n")
            elif kind == "file":
                path.write_bytes(b"not a folder")
            else:
                path.symlink_to(outside, target_is_directory=True)
        # An old folder holding anything else stays, without its stage files.
        (root / "2020-01-04_000000" / "inner").mkdir(parents=True)
        (root / "2020-01-04_000000" / "inner" / "deep.txt").write_bytes(b"deeper")
        (root / "2020-01-04_000000" / "5-Export.txt").write_bytes(b"old night")
        self.start_with(self.write_kept_settings())
        written = self.run_build()
        self.assertRegex(written, r"\nStarted build at %s\n%s\n(Warning: [^\n]*\n)*"
                                  r"Removed 2 old stage output folders at %s\n"
                                  r"Incremented build stage at " % (STAMP, harness.PROGRAM_LINE, STAMP))
        for name, (kind, removed) in entries.items():
            self.assertEqual(os.path.lexists(root / name), not removed, name)
        self.assertEqual(tree(root / "2020-01-04_000000"), ["inner/", "inner/deep.txt"])
        self.assertEqual(tree(outside), ["precious.txt"])
        self.assertEqual((outside / "precious.txt").read_bytes(), b"keep me")
        self.assertEqual(len([p for p in root.iterdir() if p.name.startswith("2026-")]), 1, "the night's own")

    def test_links_in_an_old_build_folder_stay_and_what_they_point_to_is_intact(self):
        """Wine shows a link to a file as a plain file, and deleting it would
        delete what it points to: only the check through the open file tells
        it, even when the link has a stage file's name."""
        root = self.output_root()
        old = root / "2020-01-01_000000"
        (old / "sub").mkdir(parents=True)
        outside = self.folder / "outside"
        (outside / "dir").mkdir(parents=True)
        (outside / "precious.txt").write_bytes(b"keep me")
        (outside / "other.txt").write_bytes(b"keep me too")
        (outside / "dir" / "5-Export.txt").write_bytes(b"a user's file of that name")
        (old / "5-Export.txt").write_bytes(b"old night")
        (old / "1-GetLatestTools.txt").write_bytes(b"old night, read-only")
        (old / "1-GetLatestTools.txt").chmod(0o444)
        (old / "6-Compile.txt").symlink_to(outside / "precious.txt")
        (old / "sub" / "link.txt").symlink_to(outside / "other.txt")
        (old / "linked").symlink_to(outside / "dir", target_is_directory=True)
        (old / "2-GetLatestExe.txt").symlink_to(outside / "dir", target_is_directory=True)
        # A folder of stage files alone goes whole.
        (root / "2020-01-02_000000").mkdir()
        for stage_file in OWN_FILES:
            (root / "2020-01-02_000000" / stage_file).write_bytes(b"old night")
        before = tree(outside)
        self.start_with(self.write_kept_settings())
        written = self.run_build()
        self.assertRegex(written, r"\nRemoved 1 old stage output folders at %s\n" % STAMP)
        self.assertFalse(os.path.lexists(root / "2020-01-02_000000"))
        self.assertEqual(tree(old), ["2-GetLatestExe.txt@", "6-Compile.txt@", "linked@", "sub/", "sub/link.txt@"],
                         "the stage files went, every link stayed")
        self.assertEqual(tree(outside), before)
        self.assertEqual((outside / "precious.txt").read_bytes(), b"keep me")
        self.assertEqual((outside / "other.txt").read_bytes(), b"keep me too")
        self.assertEqual((outside / "dir" / "5-Export.txt").read_bytes(), b"a user's file of that name")
        self.assertNotIn("is a link", written)

    def test_an_output_folder_that_is_a_link_is_left_with_one_warning(self):
        elsewhere = self.folder / "elsewhere"
        for name in ("2020-01-01_000000", "2020-01-02_000000"):
            (elsewhere / name).mkdir(parents=True)
            for stage_file in OWN_FILES:
                (elsewhere / name / stage_file).write_bytes(b"old night")
        before = tree(elsewhere)
        self.output_root().symlink_to(elsewhere, target_is_directory=True)
        self.start_with(self.write_kept_settings())
        written = self.run_build()
        full = re.escape(harness.win_path(self.output_root()))
        self.assertRegex(written, r"\nStarted build at %s\n%s\n(Warning: [^\n]*\n)*"
                                  r"Warning: stage output folder %s is a link, old output is not removed at %s\n"
                                  r"Incremented build stage at " % (STAMP, harness.PROGRAM_LINE, full, STAMP))
        self.assertEqual(len(re.findall("is a link", written)), 1, "once a build")
        self.assertNotIn("Removed ", written)
        self.assertEqual(tree(elsewhere), before)
        self.assertEqual([e for e, _, _ in self.record()].count("end"), 6, "the night ran")


OWN_FILES = ["1-GetLatestTools.txt", "2-GetLatestExe.txt", "3-GetLatestData.txt", "4-DeleteTempFiles.txt",
             "5-Export.txt", "6-Compile.txt", "7-JoinDLC.txt", "8-CheckInNavmeshes.txt", "9-CheckInMapping.txt"]


def tree(folder):
    """Every entry under folder, relative, "/" after a folder and "@" after a
    link (never followed), sorted."""
    entries = []
    for path in sorted(folder.rglob("*")):
        if any(parent.is_symlink() for parent in path.relative_to(folder).parents if str(parent) != "."):
            continue
        name = path.relative_to(folder).as_posix()
        entries.append(name + "@" if path.is_symlink() else name + "/" if path.is_dir() else name)
    return sorted(entries)


class KeptLineLimitTest(test_faults.FaultTestCase):
    """With the output kept, the longest line cmd runs is still launched and
    reaches the batch file whole, and one character more is refused: the
    launch through cmd takes what the shell's "open" took."""

    def setUp(self):
        super().setUp()
        # As the line-limit test's own: from its own folder, so that the
        # echo's line stays within what Wine's cmd expands.
        (self.folder / "batch" / "Long.bat").write_bytes(b"\r\n".join([
            b"@echo off", b'>>"%~dp0ran.txt" echo ran', b'cd /d "%~dp0"', b">args.txt echo %*", b"exit /b 3", b""]))
        self.game = "g" * (test_faults.TEXT_LIMIT - 2)

    full_name = test_launch_safety.CmdLineLimitTest.full_name
    long_values = test_launch_safety.CmdLineLimitTest.long_values
    params = test_launch_safety.CmdLineLimitTest.params

    def write_settings(self, name="quillon-sample.ini", folder=None, **overrides):
        """The settings with the output kept."""
        path = super().write_settings(name, folder, **overrides)
        path.write_bytes(path.read_bytes()[:-2] + b"bKeepStageOutput = 1\r\n\r\n")
        return path

    def test_the_longest_line_runs_through_cmd_whole_and_one_more_is_refused(self):
        limit = test_launch_safety.CMD_LINE_LIMIT
        ran = self.folder / "batch" / "ran.txt"
        for length in (limit, limit + 1):
            with self.subTest(length=length):
                ran.unlink(missing_ok=True)
                values = self.long_values(length)
                params = self.params(values)
                self.assertEqual(len(self.full_name()) + 1 + len(params), length)
                self.load_settings(self.app, self.write_settings(name="kept-%d.ini" % length, **values))
                self.driver.wait_title(self.idle_title())
                written = self.start_build()
                if length == limit:
                    self.assertRegex(written, r"%s - Running Batch File \"%s\" with params \"%s\"\n"
                                              r"%s - Output goes to [^\n]*\\5-Export\.txt\n"
                                              r"%s - Batch file exited with code 3 after "
                                     % (STAMP, re.escape(self.full_name()), re.escape(params), STAMP, STAMP))
                    self.assertEqual(ran.read_bytes(), b"ran\r\n", "cmd ran the batch file")
                    args = (self.folder / "batch" / "args.txt").read_bytes().decode("latin-1")
                    self.assertEqual(args, params + "\r\n")
                else:
                    self.assertRegex(written, r"%s - Batch file command line too long, not launched\n" % STAMP)
                    self.assertNotIn("Output goes to", written)
                    self.assertFalse(ran.exists())
