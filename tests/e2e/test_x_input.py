"""The window driven by real X input through xdotool: mouse clicks on the
buttons and typing into edit boxes, as a user at the machine would."""

import subprocess

import harness


class XInputTest(harness.QuillonTestCase):
    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.session.env, check=True, timeout=60)

    def click(self, app, control_id):
        x, y = app.driver.center(control_id)
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def type_into(self, app, control_id, text):
        app.driver.set_text(control_id, "")
        self.click(app, control_id)
        self.xdotool("type", "--delay", "2", text)

    def test_typed_settings_name_load_and_start_click_run_a_build(self):
        path = self.write_settings(bGetLatestToolsFirst=0, bGetLatestExeFirst=0, bDeleteTempFilesBeforeBuild=0,
                                   bDoExport=0, bDoCompile=0, bCheckNavmeshesIntoPerforce=0)
        app = self.start_quillon()
        self.type_into(app, 1014, harness.win_path(path))
        harness.poll(lambda: app.driver.get_text(1014) == harness.win_path(path), 20, what="the typed name")

        self.click(app, 4)
        app.driver.wait_title("Quillon - -level=harbour -nosound (idle)", timeout=20)
        self.assertEqual(app.driver.control(1002)["check"], 1)

        self.click(app, 2)
        app.wait_log("Finished build at ")
        self.assertEqual(self.record(), harness.runs("GetLatestParskP4.bat"))

    def test_typing_into_the_hour_box_keeps_only_digits(self):
        app = self.start_quillon()
        self.type_into(app, 1009, "1x2")
        text = harness.poll(lambda: app.driver.get_text(1009).endswith("2") and app.driver.get_text(1009), 20,
                            what="the last typed key")
        self.assertEqual(text, "12")
