"""The main window against its template: every one of the 61 controls with
its id, class, style, label, position and size in dialog units, first in the
dialog resource of quillon.exe and then in the live window."""

import harness

WS_CHILD, WS_VISIBLE, WS_DISABLED = 0x40000000, 0x10000000, 0x08000000
WS_POPUP, WS_CAPTION, WS_SYSMENU, WS_BORDER = 0x80000000, 0x00C00000, 0x00080000, 0x00800000
WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX = 0x00040000, 0x00020000, 0x00010000
WS_TABSTOP, WS_GROUP = 0x00010000, 0x00020000
DS_MODALFRAME, DS_SETFONT, DS_FIXEDSYS = 0x80, 0x40, 0x08
BS_DEFPUSHBUTTON, BS_AUTOCHECKBOX, BS_GROUPBOX, BS_AUTORADIOBUTTON = 1, 3, 7, 9
ES_AUTOHSCROLL, ES_NUMBER = 0x80, 0x2000
WS_EX_CLIENTEDGE = 0x200
DEFAULT_CHARSET = 1

# Control kinds: (class, style).
DEFPUSH = ("Button", BS_DEFPUSHBUTTON | WS_TABSTOP)
PUSH = ("Button", WS_TABSTOP)
CHECK = ("Button", BS_AUTOCHECKBOX | WS_TABSTOP)
RADIO = ("Button", BS_AUTORADIOBUTTON)
GROUP = ("Button", BS_GROUPBOX)
LABEL = ("Static", WS_GROUP)
EDIT = ("Edit", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL)
NUMBER = ("Edit", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER)

# Template order: kind, id, label, x, y, width, height (dialog units).
CONTROLS = [
    (DEFPUSH, 1007, "Minimize To Tray", 16, 365, 83, 14),
    (LABEL, -1, "Daily build time :", 20, 23, 54, 8),
    (GROUP, -1, "Settings", 7, 7, 505, 380),
    (CHECK, 1002, "Get latest map data", 37, 80, 79, 10),
    (DEFPUSH, 2, "Start Build Now", 16, 348, 83, 14),
    (EDIT, 1005, "", 141, 205, 338, 14),
    (LABEL, -1, "Navmeshes Export Path :", 47, 208, 82, 8),
    (CHECK, 1006, "Scheduled Build Enabled", 7, 7, 98, 10),
    (DEFPUSH, 3, "Exit", 462, 364, 42, 14),
    (NUMBER, 1008, "", 111, 21, 24, 14),
    (NUMBER, 1009, "", 76, 21, 24, 14),
    (LABEL, -1, ":", 103, 24, 8, 8),
    (EDIT, 1013, "", 141, 237, 338, 14),
    (LABEL, -1, "Navmesh zips path :", 47, 240, 87, 8),
    (EDIT, 1014, "", 141, 269, 338, 14),
    (LABEL, -1, 'This ".ini" Filename :', 47, 272, 78, 8),
    (EDIT, 1015, "", 141, 189, 338, 14),
    (LABEL, -1, r"Project root (eg. X:\BRACK\) :", 47, 192, 92, 8),
    (DEFPUSH, 4, "Load .ini File", 104, 348, 83, 15),
    (CHECK, 1016, "Check navmeshes into Perforce after", 172, 80, 130, 10),
    (DEFPUSH, 5, "Save .ini File", 104, 364, 83, 15),
    (EDIT, 1019, "", 141, 301, 338, 14),
    (LABEL, -1, "Compile Batch File :", 47, 304, 78, 8),
    (EDIT, 1020, "", 141, 317, 338, 14),
    (LABEL, -1, 'Navmeshes ".lst" File :', 47, 320, 78, 8),
    (PUSH, 1012, "...", 481, 269, 12, 15),
    (PUSH, 1021, "...", 481, 317, 12, 15),
    (PUSH, 1022, "...", 481, 301, 12, 15),
    (CHECK, 1003, "Get latest tools", 37, 50, 75, 10),
    (EDIT, 1010, "", 141, 221, 338, 14),
    (LABEL, -1, "Game extra params :", 47, 224, 68, 8),
    (CHECK, 1004, "Get latest 'Current Build'", 37, 65, 98, 10),
    (EDIT, 1023, "", 141, 253, 338, 14),
    (LABEL, -1, "Level common data path :", 47, 256, 89, 8),
    (CHECK, 1011, "Do Export", 172, 51, 50, 10),
    (CHECK, 1024, "Do Compile", 172, 66, 60, 10),
    (CHECK, 1025, "Delete Temp Files", 172, 36, 74, 10),
    (GROUP, -1, "Get Latest", 27, 37, 117, 59),
    (GROUP, -1, "NavMesh Build", 157, 20, 153, 76),
    (EDIT, 1026, "", 141, 285, 338, 14),
    (LABEL, -1, "Exporter Name :", 48, 288, 78, 8),
    (GROUP, -1, "Export Region", 322, 20, 183, 77),
    (EDIT, 1029, "", 379, 56, 39, 14),
    (LABEL, -1, "Extents Min:", 333, 58, 45, 8),
    (LABEL, -1, "Extents Max:", 332, 74, 47, 8),
    (EDIT, 1035, "", 421, 56, 39, 14),
    (EDIT, 1037, "", 379, 74, 39, 14),
    (EDIT, 1038, "", 421, 74, 39, 14),
    (GROUP, -1, "Paths", 27, 178, 477, 158),
    (RADIO, 1031, "Whole Map", 332, 37, 51, 10),
    (RADIO, 1032, "Continue", 385, 37, 45, 10),
    (RADIO, 1033, "DLC", 471, 37, 29, 10),
    (GROUP, -1, "DLC Info", 29, 100, 475, 70),
    (EDIT, 1034, "", 141, 110, 338, 13),
    (LABEL, -1, '"-exportdlc" xml file:', 48, 113, 91, 8),
    (LABEL, -1, '"-extracontent" params:', 48, 127, 91, 8),
    (EDIT, 1036, "", 141, 125, 338, 13),
    (LABEL, -1, "Final output folder:", 49, 141, 91, 8),
    (EDIT, 1039, "", 141, 139, 338, 13),
    (CHECK, 1040, "Is MultiPlayer DLC", 40, 155, 76, 10),
    (RADIO, 1041, "Region", 431, 37, 38, 10),
]

DIALOG_STYLE = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS


def mul_div(value, numerator, denominator):
    """Win32 MulDiv for the non-negative values of a layout: rounds halves up."""
    return (value * numerator * 2 + denominator) // (denominator * 2)


class TemplateTest(harness.QuillonTestCase):
    """The dialog resource as stored in the executable."""

    def setUp(self):
        super().setUp()
        self.driver = harness.Driver(self.session)
        self.addCleanup(self.driver.close)
        self.header, self.items = self.driver.template(harness.QUILLON_EXE)

    def test_dialog_header(self):
        header = self.header
        self.assertEqual(header["style"], DIALOG_STYLE)
        self.assertEqual(header["exstyle"], 0)
        self.assertEqual((header["x"], header["y"], header["cx"], header["cy"]), (0, 0, 519, 394))
        self.assertEqual((header["caption"], header["menu"], header["class"]), ("Quillon", "", ""))
        self.assertEqual((header["font"], header["pointsize"]), ("MS Shell Dlg", 8))
        if header["extended"]:
            self.assertEqual((header["weight"], header["italic"], header["charset"]), (400, 0, DEFAULT_CHARSET))
        self.assertEqual(header["count"], 61)

    def test_controls_match_one_by_one(self):
        self.assertEqual(len(self.items), len(CONTROLS))
        for index, (item, (kind, control_id, label, x, y, cx, cy)) in enumerate(zip(self.items, CONTROLS)):
            with self.subTest(index=index + 1, id=control_id, label=label):
                self.assertEqual(item["class"].lower(), kind[0].lower())
                self.assertEqual(item["id"], control_id)
                self.assertEqual(item["text"], label)
                self.assertEqual(hex(item["style"]), hex(WS_CHILD | WS_VISIBLE | kind[1]))
                self.assertEqual(item["exstyle"], 0)
                self.assertEqual((item["x"], item["y"], item["cx"], item["cy"]), (x, y, cx, cy))


class LiveWindowTest(harness.QuillonTestCase):
    """The window the program shows, read back control by control."""

    def setUp(self):
        super().setUp()
        self.app = self.start_quillon()
        self.dialog, self.controls = self.app.driver.dump()

    def test_window_frame_and_size(self):
        dialog = self.dialog
        base_x, base_y = dialog["base"]
        self.assertEqual(dialog["class"], "#32770")
        self.assertTrue(dialog["style"] & WS_POPUP and dialog["style"] & WS_VISIBLE)
        self.assertEqual(dialog["style"] & WS_CAPTION, WS_CAPTION)
        # The system menu carries Stop Build, Open Log File and Open Build
        # Report; it has no close item, so the close box stays greyed.
        self.assertTrue(dialog["style"] & WS_SYSMENU)
        for absent in (WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX):
            self.assertFalse(dialog["style"] & absent, hex(absent))
        self.assertEqual(dialog["client"], [519, 394])
        self.assertEqual(dialog["clientpx"], [mul_div(519, base_x, 4), mul_div(394, base_y, 8)])

    def test_controls_match_one_by_one(self):
        base_x, base_y = self.dialog["base"]
        self.assertEqual(len(self.controls), len(CONTROLS))
        for index, (live, (kind, control_id, label, x, y, cx, cy)) in enumerate(zip(self.controls, CONTROLS)):
            with self.subTest(index=index + 1, id=control_id, label=label):
                self.assertEqual(live["class"].lower(), kind[0].lower())
                self.assertEqual(live["id"] if live["id"] != 0xFFFF else -1, control_id)
                if kind[0] != "Edit":
                    self.assertEqual(live["text"], label)
                self.assertTrue(live["visible"])
                self.assertEqual((live["x"], live["y"], live["cx"], live["cy"]), (x, y, cx, cy))
                self.assertEqual(live["px"], [mul_div(x, base_x, 4), mul_div(y, base_y, 8),
                                              mul_div(cx, base_x, 4), mul_div(cy, base_y, 8)])
                style = live["style"] & ~WS_DISABLED
                expected = WS_CHILD | WS_VISIBLE | kind[1]
                if kind is DEFPUSH:
                    # The dialog manager gives the default look to one push
                    # button at a time; the template sets it on all of these.
                    style |= BS_DEFPUSHBUTTON
                if kind is RADIO:
                    # Checking a radio button makes it the group's tab stop.
                    self.assertEqual(bool(style & WS_TABSTOP), live["check"] == 1)
                    style &= ~WS_TABSTOP
                if kind[0] == "Edit" and live["exstyle"] & WS_EX_CLIENTEDGE:
                    # An edit box draws its border as a client edge.
                    style |= WS_BORDER
                self.assertEqual(hex(style), hex(expected))
