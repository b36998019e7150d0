"""What reaches cmd, against the real program under Wine: values that would
make cmd run, redirect or drop something else are refused before anything
is launched; the longest line cmd still runs is launched and logged whole,
one character more is refused; and a check-in on an earlier build's compile
marker says so."""

import re
import subprocess
import time

import harness
import test_faults

STAMP = harness.STAMP
STAGES = test_faults.STAGES
FAST = test_faults.FAST
TEXT_LIMIT = test_faults.TEXT_LIMIT
# The longest line, in characters, that cmd runs when the shell opens a batch
# file: the quoted full name, a blank, the parameter line. Measured under
# Wine: the shell hands cmd "/s/c" and the line in one more pair of quotes,
# and one character more makes cmd end with status 0 having run nothing.
CMD_LINE_LIMIT = 8192
ABORTED = r"Batch file launch failed\.  Build aborted at %s\n$" % STAMP
DURATION = test_faults.DURATION
# The result line of a build whose export line was refused.
EXPORT_REFUSED = r"Build result: FAILED, \d+ stages run, 1 failed \(Export refused\), took %s\n" % DURATION
ONLY_EXPORT = dict(FAST, bGetLatestToolsFirst=0, bGetLatestDataFirst=0, bGetLatestExeFirst=0,
                   bDeleteTempFilesBeforeBuild=0, bDoCompile=0)


def refusal(what):
    return r"%s - Batch file command line holds %s, not launched\n" % (STAMP, what)


def unquoted(char):
    return refusal(r"an unquoted \"%s\"" % re.escape(char))


class CommandLineSafetyTest(test_faults.FaultTestCase):
    def hit(self):
        return self.folder / "hit.txt"

    def build_refused(self, expected):
        """Runs a build that the export stage's line must stop: the stages
        before it run, the export's refusal is the last line before the
        build's result and the abort, and no later stage (and no injected
        command) runs."""
        self.batch_record_clear()
        written = self.start_build()
        self.assertRegex(written, r"DeleteTempFiles\.bat\"\" with params [^\n]*\n%s\n"
                                  r"Incremented build stage at %s\n%s%s%s"
                         % (test_faults.EXITED_0, STAMP, expected, EXPORT_REFUSED, ABORTED))
        self.assertNotIn("ExportGeometry.bat", written)
        self.assertEqual([name for event, name, _ in self.record() if event == "begin"], list(STAGES[:4]))
        self.assertFalse(self.hit().exists(), "an injected command ran")
        self.assertEqual(self.driver.title(), self.idle_title())
        return written

    def test_values_that_would_change_the_command_are_refused(self):
        hit = harness.win_path(self.hit())
        cases = (
            ("ampersand in the project root", dict(projectRoot="X:\\R&D\\"), unquoted("&")),
            ("game parameter closing its quotes",
             dict(gameExtraParams='a" & echo HIT>%s & rem "' % hit), unquoted("&")),
            ("redirection in the list file", dict(navmeshesListFile="nav>out.lst"), unquoted(">")),
            ("caret in the list file", dict(navmeshesListFile="nav^mesh.lst"), unquoted("^")),
            ("pipe in the exporter", dict(exporterExeFile="exporter.exe|echo HIT>%s" % hit), unquoted("|")),
            ("input redirection in the project root", dict(projectRoot="X:\\<in"), unquoted("<")),
        )
        for label, overrides, expected in cases:
            with self.subTest(label):
                self.game = overrides.get("gameExtraParams", test_faults.GAME)
                path = self.write_settings(name=label.replace(" ", "-") + ".ini", **dict(FAST, **overrides))
                self.load_settings(self.app, path)
                self.driver.wait_title(self.idle_title())
                self.build_refused(expected)
                self.assertEqual(list(self.folder.rglob("out.lst")), [], "a redirection made a file")
        # The same window with safe values builds again.
        self.game = test_faults.GAME
        self.load_settings(self.app, self.settings)
        self.driver.wait_title(self.idle_title())
        self.assert_build_works()

    def test_line_break_typed_into_an_edit_box_is_refused(self):
        root = harness.win_path(self.folder / "project")
        self.driver.call("settextesc 1015 %s\\r\\necho HIT>%s" % (root.replace("\\", "\\\\"),
                                                                  harness.win_path(self.hit()).replace("\\", "\\\\")))
        self.assertIn("\r\n", self.driver.get_text(1015), "the edit box kept the line break")
        self.build_refused(refusal("a line break"))

    def test_path_the_user_quoted_is_launched_as_given(self):
        spaced = self.folder / "my project"
        spaced.mkdir()
        quoted = '"%s\\"' % harness.win_path(spaced)
        self.driver.set_text(1015, quoted)
        self.batch_record_clear()
        written = self.start_build()
        self.assertRegex(written, r"Finished build at %s\n$" % STAMP)
        self.assertNotRegex(written, r"not launched|Build aborted")
        export = [params for event, name, params in self.record() if (event, name) == ("begin", "ExportGeometry.bat")]
        self.assertEqual(len(export), 1)
        self.assertTrue(export[0].startswith(quoted + " "), export[0])


class CmdLineLimitTest(test_faults.FaultTestCase):
    """The export stage alone, as Long.bat: it records that it ran and the
    parameter line cmd gave it, and exits with 3."""

    def setUp(self):
        super().setUp()
        (self.folder / "batch" / "Long.bat").write_bytes(b"\r\n".join([
            # From its own folder, so that the echo's line stays within what
            # cmd expands (Wine's cmd overflows its stack past that).
            b"@echo off", b'>>"%~dp0ran.txt" echo ran', b'cd /d "%~dp0"', b">args.txt echo %*", b"exit /b 3", b""]))
        self.game = "g" * (TEXT_LIMIT - 2)

    def full_name(self):
        return '"%s\\Long.bat"' % harness.win_path(self.folder / "batch")

    def long_values(self, line_length):
        """Settings whose export's whole line (quoted name, blank, parameter
        line) is line_length characters long."""
        export = harness.win_path(self.folder / "export")
        fixed = len(self.full_name()) + 1 + len(export) + 2 * TEXT_LIMIT + len(self.game) + 2 + 4
        return dict(ONLY_EXPORT, batchFileForExportGeometry="Long.bat", exporterExeFile="e" * TEXT_LIMIT,
                    navmeshesListFile="l" * TEXT_LIMIT, gameExtraParams=self.game,
                    projectRoot="p" * (line_length - fixed), pathForExport=export)

    def params(self, values):
        return " ".join([values["projectRoot"], values["exporterExeFile"], values["pathForExport"],
                         values["navmeshesListFile"], '"%s"' % values["gameExtraParams"]])

    def test_longest_line_cmd_runs_is_launched_and_logged_whole_and_one_more_refused(self):
        ran = self.folder / "batch" / "ran.txt"
        for length in (CMD_LINE_LIMIT - 1, CMD_LINE_LIMIT, CMD_LINE_LIMIT + 1):
            with self.subTest(length=length):
                ran.unlink(missing_ok=True)
                values = self.long_values(length)
                params = self.params(values)
                self.assertEqual(len(self.full_name()) + 1 + len(params), length)
                self.load_settings(self.app, self.write_settings(name="line-%d.ini" % length, **values))
                self.driver.wait_title(self.idle_title())
                written = self.start_build()
                if length <= CMD_LINE_LIMIT:
                    self.assertRegex(written, r"Finished build at %s\n$" % STAMP)
                    launch = "%s - Running Batch File \"%s\" with params \"%s\"\n" % (
                        STAMP, re.escape(self.full_name()), re.escape(params))
                    self.assertRegex(written, r"Incremented build stage at %s\n%s"
                                              r"%s - Batch file exited with code 3 after %s\n"
                                              r"Incremented build stage at " % (STAMP, launch, STAMP, DURATION))
                    self.assertEqual(ran.read_bytes(), b"ran\r\n", "cmd ran the batch file")
                    args = (self.folder / "batch" / "args.txt").read_bytes().decode("latin-1")
                    self.assertEqual(args, params + "\r\n")
                else:
                    self.assertRegex(written, r"Incremented build stage at %s\n"
                                              r"%s - Batch file command line too long, not launched\n%s%s"
                                     % (STAMP, STAMP, EXPORT_REFUSED, ABORTED))
                    self.assertFalse(ran.exists())

    def test_cmd_runs_nothing_past_the_limit(self):
        # The limit itself, through the shell as the program opens a batch
        # file, past the program's own refusal: cmd runs the line at the
        # limit and silently drops one character more.
        shellopen = test_faults.fault_tool("shellopen")
        ran = self.folder / "batch" / "ran.txt"
        name = harness.win_path(self.folder / "batch" / "Long.bat")
        for length, status, runs in ((CMD_LINE_LIMIT - 1, 3, True), (CMD_LINE_LIMIT, 3, True),
                                     (CMD_LINE_LIMIT + 1, 0, False)):
            with self.subTest(length=length):
                ran.unlink(missing_ok=True)
                params = length - len(name) - 2 - 1
                result = subprocess.run(["wine", str(shellopen), name, str(params)], env=self.session.env,
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual(result.stdout.decode().strip(), "exit %d" % status)
                self.assertEqual(ran.exists(), runs)


class StaleMarkerTest(harness.QuillonTestCase):
    """The compile stage and the check-in: the sample compile writes the
    marker and archive; a failing one writes nothing, leaving the earlier
    build's."""

    WARNING = "Warning: compile_complete.txt is older than this build\n"

    def build(self, app):
        before = app.log()
        app.driver.click(2)
        log = app.wait_log("Finished build at " + STAMP + "\n", count=before.count("Finished build at ") + 1)
        return log[len(before):][log[len(before):].index("Started build at "):]

    def test_marker_of_an_earlier_build_is_reported_and_a_fresh_one_is_not(self):
        settings = dict(ONLY_EXPORT, bDoExport=0, bDoCompile=1, bCheckNavmeshesIntoPerforce=1)
        path = self.write_settings(**settings)
        app = self.start_quillon()
        self.load_settings(app, path)
        app.driver.wait_title("Quillon - %s (idle)" % test_faults.GAME)

        first = self.build(app)
        self.assertNotIn("Warning", first)
        self.assertEqual(len(re.findall(r"CheckIn(Navmeshes|Mapping)\.bat", first)), 2)

        marker = self.folder / "export" / "compile_complete.txt"
        test_faults.batch_file(self.folder / "batch" / "ScheduledCompile.bat", "exit /b 1")
        # The next build starts in a later second than the marker's write.
        harness.poll(lambda: int(time.time()) > int(marker.stat().st_mtime), 5, what="the next second")
        second = self.build(app)
        self.assertRegex(second, r"ScheduledCompile\.bat\"\" with params [^\n]*\n"
                                 r"%s - Batch file exited with code 1 after %s\n"
                                 r"Incremented build stage at %s\n%s"
                                 r"%s - Running Batch File \"\"[^\n]*CheckInNavmeshes\.bat\"\"[^\n]*\n"
                                 r"%s - Running Batch File \"\"[^\n]*CheckInMapping\.bat\"\"[^\n]*\n"
                                 r"Aborting build at %s\n"
                                 r"Build result: FAILED, 1 stages run, 1 failed \(Compile exit code 1\), took %s\n"
                                 r"Finished build at %s\n$"
                                 % (STAMP, DURATION, STAMP, re.escape(self.WARNING), STAMP, STAMP, STAMP, DURATION,
                                    STAMP))
