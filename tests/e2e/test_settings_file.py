"""Loading and saving the settings file through the window: what a load
shows, the byte-exact file a save writes, a user's own .tmp file beside it,
and a save onto a folder's name. Saves that fail over an old file (a
read-only folder, a file held open) are in test_faults."""

import re

import harness

STAMP = harness.STAMP
FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_NORMAL = 0x1, 0x80

EDITS = {1015: "projectRoot", 1005: "pathForExport", 1010: "gameExtraParams", 1013: "navmeshesImgPath",
         1023: "levelCommonPath", 1014: "iniFileName", 1020: "navmeshesListFile",
         1019: "batchFileForCompileNavmeshes", 1026: "exporterExeFile", 1034: "DLC_areasXML",
         1036: "DLC_extraContentParams", 1039: "DLC_finalOutputFolder", 1009: "iBuildHour24",
         1008: "iBuildMinute", 1029: "iRegionMinX", 1035: "iRegionMinY", 1037: "iRegionMaxX",
         1038: "iRegionMaxY"}
CHECKS = {1003: "bGetLatestToolsFirst", 1002: "bGetLatestDataFirst", 1004: "bGetLatestExeFirst",
          1016: "bCheckNavmeshesIntoPerforce", 1011: "bDoExport", 1024: "bDoCompile",
          1025: "bDeleteTempFilesBeforeBuild", 1031: "bWholeMapBuild", 1032: "bContinueFrom", 1041: "bRegion",
          1033: "bDLC", 1040: "bIsMultiplayerDLC"}

# Values unlike the defaults and the window's start-up state, in every field
# that has a key: blanks kept at both ends, negative extents, keys that only
# the file can set.
DISTINCT = dict(gameExtraParams=" -level=dock  -fast ", DLC_extraContentParams="pack two",
                pathForBatchFiles="Y:\\night\\batch\\", batchFileForDelTempFiles="Clean.bat",
                batchFileForGetLatestTools="Tools.bat", batchFileForGetLatestData="Data.bat",
                batchFileForGetLatestExe="Exe.bat", batchFileForCheckOutNavmeshes="Out.bat",
                batchFileForCheckInNavmeshes="In.bat", batchFileForCheckInAudmeshes="Aud.bat",
                batchFileForCheckInNavnodes="Nodes.bat", batchFileForCheckInMapping="Map.bat",
                batchFileForExportGeometry="Geo.bat", batchFileForExportRegion="Rect.bat",
                bGetLatestToolsFirst=1, bGetLatestDataFirst=0, bGetLatestExeFirst=1, bDeleteTempFilesBeforeBuild=0,
                bCheckNavmeshesIntoPerforce=1, bDoExport=0, bDoCompile=1,
                iMinNavmeshesImgSizeForSuccessfulBuildKb=4096, iBuildHour24=23, iBuildMinute=59,
                bWholeMapBuild=0, bRegion=1, bIsMultiplayerDLC=1, iRegionMinX=-300, iRegionMinY=-7,
                iRegionMaxX=250, iRegionMaxY=0)


class SettingsFileTest(harness.QuillonTestCase):
    def window_state(self, app):
        _, controls = app.driver.dump()
        by_id = {control["id"]: control for control in controls}
        state = {key: by_id[control_id]["text"] for control_id, key in EDITS.items()}
        state.update({key: str(by_id[control_id]["check"]) for control_id, key in CHECKS.items()})
        return state

    def expected_state(self, **overrides):
        values = dict(self.sample_settings(**overrides))
        return {key: values[key] for key in list(EDITS.values()) + list(CHECKS.values())}

    def test_load_shows_the_file_and_save_writes_it_back_byte_for_byte(self):
        app = self.start_quillon()
        before = self.window_state(app)
        refused = self.write_settings("old.ini", **DISTINCT)
        refused.write_bytes(refused.read_bytes().replace(b"version = 4", b"version = 3", 1))
        self.load_settings(app, refused)
        self.assertEqual(self.window_state(app), dict(before, iniFileName=harness.win_path(refused)))

        path = self.write_settings(**DISTINCT)
        self.load_settings(app, path)
        self.assertEqual(self.window_state(app),
                         self.expected_state(iniFileName=harness.win_path(path), **DISTINCT))
        self.assertEqual(app.driver.title(), "Quillon - %s (idle)" % DISTINCT["gameExtraParams"])

        saved = self.folder / "saved.ini"
        app.driver.set_text(1014, harness.win_path(saved))
        app.driver.click(5)
        expected = self.settings_text(self.sample_settings(iniFileName=harness.win_path(saved), **DISTINCT))
        self.assertEqual(saved.read_bytes(), expected)
        self.assertEqual(len(expected.split(b"\r\n")), 47)  # 46 lines, the last one empty

    def test_a_key_counts_only_at_the_start_of_a_line(self):
        game = "-x DLC_areasXML = inside.xml"
        path = self.write_settings(gameExtraParams=game)
        app = self.start_quillon()
        self.load_settings(app, path)
        shown = self.window_state(app)
        self.assertEqual(shown["gameExtraParams"], game)
        self.assertEqual(shown["DLC_areasXML"], dict(self.sample_settings())["DLC_areasXML"])

    def failure_lines(self, app, what, path):
        return re.findall(r'Could not %s settings file "%s" at %s\n' % (what, re.escape(harness.win_path(path)), STAMP),
                          app.log())

    def test_files_with_indented_keys_or_lone_carriage_returns_load_whole(self):
        app = self.start_quillon()
        cases = (("carriage returns alone", "\r", ""), ("blanks and tabs before the keys", "\r\n", " \t "),
                 ("tabs and carriage returns alone", "\r", "\t"), ("line feeds alone", "\n", "  "))
        for label, line_end, indent in cases:
            with self.subTest(label):
                path = self.folder / (label.replace(" ", "-") + ".ini")
                lines = self.sample_settings(iniFileName=harness.win_path(path), **DISTINCT)
                # The version line stays first on its line.
                path.write_bytes("".join(("" if i == 0 or value is None else indent) +
                                         ("%s = %s" % (key, value) if value is not None else key) + line_end
                                         for i, (key, value) in enumerate(lines)).encode("latin-1"))
                app.driver.set_text(1010, "-before")  # a refused load would leave this shown
                self.load_settings(app, path)
                self.assertEqual(self.window_state(app),
                                 self.expected_state(iniFileName=harness.win_path(path), **DISTINCT))
                self.assertEqual(self.failure_lines(app, "load", path), [])

    def test_a_file_holding_a_nul_byte_is_refused_and_the_log_says_so(self):
        good = self.write_settings(**DISTINCT)
        text = good.read_bytes()
        app = self.start_quillon()
        before = self.window_state(app)
        for label, at in (("in a value", text.index(b"-level=dock") + 3), ("at the end", len(text))):
            with self.subTest(label):
                path = self.folder / ("nul-%d.ini" % at)
                path.write_bytes(text[:at] + b"\0" + text[at:])
                self.load_settings(app, path)
                self.assertEqual(self.window_state(app), dict(before, iniFileName=harness.win_path(path)))
                self.assertEqual(len(self.failure_lines(app, "load", path)), 1)
        self.load_settings(app, good)
        self.assertEqual(self.window_state(app), self.expected_state(iniFileName=harness.win_path(good), **DISTINCT))
        self.assertEqual(self.failure_lines(app, "load", good), [])

    def test_save_never_replaces_a_read_only_file(self):
        app = self.start_quillon()
        path = self.first_save(app, self.folder / "marked")
        old = path.read_bytes()
        # The Windows read-only attribute, set and read back by a Windows
        # program; it holds under Wine for root too.
        self.assertTrue(app.driver.attributes(path, FILE_ATTRIBUTE_READONLY) & FILE_ATTRIBUTE_READONLY)
        app.driver.set_text(1015, "Z:\\changed\\")
        app.driver.click(5)
        self.assertEqual(path.read_bytes(), old)
        self.assertTrue(app.driver.attributes(path) & FILE_ATTRIBUTE_READONLY, "the mark stays")
        self.assertEqual([p.name for p in path.parent.iterdir()], [path.name])
        self.assertEqual(len(self.failure_lines(app, "save", path)), 1)
        app.driver.attributes(path, FILE_ATTRIBUTE_NORMAL)
        app.driver.click(5)
        self.assertIn(b"projectRoot = Z:\\changed\\\r\n", path.read_bytes())
        self.assertEqual(len(self.failure_lines(app, "save", path)), 1)

    def test_save_leaves_a_tmp_file_of_the_users_alone(self):
        app = self.start_quillon()
        path = self.first_save(app, self.folder / "own-tmp")
        own = path.parent / (path.name + ".tmp")
        own.write_bytes(b"the user's own notes\r\n")
        app.driver.set_text(1015, "Z:\\changed\\")
        app.driver.click(5)
        self.assertIn(b"projectRoot = Z:\\changed\\\r\n", path.read_bytes())
        self.assertEqual(own.read_bytes(), b"the user's own notes\r\n")
        self.assertEqual(sorted(p.name for p in path.parent.iterdir()), [path.name, own.name])
        self.assertEqual(self.failure_lines(app, "save", path), [])

    def first_save(self, app, folder):
        folder.mkdir()
        path = folder / "night.ini"
        app.driver.set_text(1014, harness.win_path(path))
        app.driver.click(5)
        self.assertTrue(path.read_bytes().startswith(b"version = 4\r\n"))
        return path

    def test_save_onto_a_folder_name_fails_and_leaves_it(self):
        app = self.start_quillon()
        target = self.folder / "target"
        target.mkdir()
        app.driver.set_text(1014, harness.win_path(target))
        app.driver.click(5)
        self.assertTrue(target.is_dir())
        self.assertEqual(list(target.iterdir()), [])
        self.assertEqual(sorted(p.name for p in self.folder.iterdir() if p.name.startswith("target")), ["target"])

    def test_bad_values_of_added_keys_are_warned_one_line_each_with_the_value_used(self):
        path = self.write_settings("typos.ini")
        text = path.read_bytes()
        assert text.endswith(b"\r\n\r\n")
        # Lines 46 and 47, after the 45 of the older keys.
        path.write_bytes(text[:-2] + b"notifyOn = failure\r\niKeepStageOutputDays = 1e3\r\n\r\n")
        where = "Warning: %s line " % harness.win_path(path)
        lines = [where + "46: notifyOn = failure is not valid, using never\n",
                 where + "47: iKeepStageOutputDays = 1e3 is not valid, using 30\n"]
        # The command line's file, then the button's load of the same file.
        app = self.start_quillon(args=("typos.ini",))
        log = app.wait_log(re.escape(lines[1]))
        self.assertEqual([line for line in log.splitlines(True) if line.startswith("Warning: ")], lines)
        self.load_settings(app, path)
        log = app.wait_log(re.escape(lines[1]), count=2)
        self.assertEqual([line for line in log.splitlines(True) if line.startswith("Warning: ")], lines * 2)
        # A save writes the values in use; loaded again, the file is clean.
        app.driver.click(5)
        harness.poll(lambda: b"\r\nnotifyOn = never\r\n" in path.read_bytes(), 30, what="the save")
        self.assertIn(b"\r\niKeepStageOutputDays = 30\r\n", path.read_bytes())
        # The click returns once the load is done, and the log is written at once.
        self.load_settings(app, path)
        self.assertEqual(self.window_state(app)["iniFileName"], harness.win_path(path))
        self.assertEqual(app.log().count(where), 4)
