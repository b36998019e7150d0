"""Loading and saving the settings file through the window: what a load
shows, the byte-exact file a save writes, and a failed save that leaves the
old file as it was."""

import os

import harness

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

    def first_save(self, app, folder):
        folder.mkdir()
        path = folder / "night.ini"
        app.driver.set_text(1014, harness.win_path(path))
        app.driver.click(5)
        self.assertTrue(path.read_bytes().startswith(b"version = 4\r\n"))
        return path

    def test_save_over_a_file_held_open_keeps_the_old_file(self):
        app = self.start_quillon()
        path = self.first_save(app, self.folder / "held")
        # Open without delete sharing, as an editor or a scanner may hold it:
        # the new text cannot replace the old file.
        app.driver.hold(path)
        old = path.read_bytes()
        app.driver.set_text(1015, "Z:\\changed\\")
        app.driver.click(5)
        self.assertEqual(path.read_bytes(), old)
        self.assertEqual([p.name for p in path.parent.iterdir()], [path.name])
        app.driver.release()
        app.driver.click(5)
        self.assertIn(b"projectRoot = Z:\\changed\\\r\n", path.read_bytes())

    def test_save_into_a_read_only_folder_keeps_the_old_file(self):
        app = self.start_quillon()
        path = self.first_save(app, self.folder / "readonly")
        old = path.read_bytes()
        path.parent.chmod(0o555)
        self.addCleanup(path.parent.chmod, 0o755)
        app.driver.set_text(1015, "Z:\\changed\\")
        app.driver.click(5)
        if os.geteuid() == 0 and path.read_bytes() != old:
            self.skipTest("as root the save went through the read-only folder; the held-open test makes "
                          "the replacing fail instead")
        self.assertEqual(path.read_bytes(), old)
        self.assertEqual([p.name for p in path.parent.iterdir()], [path.name])

    def test_save_onto_a_folder_name_fails_and_leaves_it(self):
        app = self.start_quillon()
        target = self.folder / "target"
        target.mkdir()
        app.driver.set_text(1014, harness.win_path(target))
        app.driver.click(5)
        self.assertTrue(target.is_dir())
        self.assertEqual(list(target.iterdir()), [])
        self.assertEqual(sorted(p.name for p in self.folder.iterdir() if p.name.startswith("target")), ["target"])
