"""The window at 96 and at 144 DPI (the prefix's LogPixels, put back after
the test): the program declares itself DPI-aware, so at 144 DPI its dialog
font and with it every control grow by half, and no text is cut that is
not cut at 96 DPI. A screenshot of each is kept in the test's folder."""

import subprocess

import harness

DESKTOP_KEY = r"HKCU\Control Panel\Desktop"


def reg(session, *args, check=True):
    return subprocess.run(["wine", "reg", *args], env=session.env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120, check=check)


class HighDpiTest(harness.QuillonTestCase):
    def set_log_pixels(self, dpi):
        reg(self.session, "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")

    def restore_log_pixels(self, saved):
        if saved is None:
            reg(self.session, "delete", DESKTOP_KEY, "/v", "LogPixels", "/f", check=False)
        else:
            self.set_log_pixels(saved)

    def saved_log_pixels(self):
        result = reg(self.session, "query", DESKTOP_KEY, "/v", "LogPixels", check=False)
        for line in result.stdout.decode("latin-1").splitlines():
            words = line.split()
            if len(words) == 3 and words[0] == "LogPixels":
                return int(words[2], 0)
        return None

    def look(self, dpi):
        """The dialog, its controls' text fit and a screenshot at dpi."""
        self.set_log_pixels(dpi)
        app = harness.Quillon(self.session, self.folder)
        try:
            dialog, controls = app.driver.dump()
            fit, status = app.driver.call("textfit")
            self.assertEqual(status["dpi"], dpi)
            x, y, width, height = dialog["windowpx"]
            self.session.screenshot(self.folder / ("window-%d-dpi.png" % dpi), (x, y, width, height))
        finally:
            app.close()
        return dialog, controls, fit

    def test_the_window_scales_at_144_dpi_and_cuts_no_text_that_96_does_not(self):
        self.addCleanup(self.restore_log_pixels, self.saved_log_pixels())
        dialog96, controls96, fit96 = self.look(96)
        dialog144, controls144, fit144 = self.look(144)

        # The font grew, and the dialog and every control with it.
        self.assertGreaterEqual(dialog144["clientpx"][0], dialog96["clientpx"][0] * 1.3)
        self.assertGreaterEqual(dialog144["clientpx"][1], dialog96["clientpx"][1] * 1.3)
        self.assertEqual([c["id"] for c in controls144], [c["id"] for c in controls96])
        for small, large in zip(controls96, controls144):
            with self.subTest(id=small["id"], text=small["text"]):
                # Placed in the same dialog units at both sizes.
                self.assertEqual((small["x"], small["y"]), (large["x"], large["y"]))
                self.assertGreaterEqual(large["px"][2], small["px"][2] * 1.3)
                self.assertGreaterEqual(large["px"][3], small["px"][3] * 1.3)

        def cut(fit):
            return {(f["id"], f["text"]) for f in fit if f["need"] > f["room"] or f["textheight"] > f["height"]}

        self.assertEqual([f["text"] for f in fit144], [f["text"] for f in fit96])
        self.assertTrue(fit96, "the labels and buttons were measured")
        self.assertLessEqual(cut(fit144), cut(fit96), "cut only at 144 DPI: %r" % (cut(fit144) - cut(fit96)))
