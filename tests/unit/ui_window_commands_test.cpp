// The main window's behaviour as a person meets it: typing, clicking,
// pressing keys, asking the window to close, loading, saving and browsing,
// and the answers of its dialog procedure.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/bounded_format.h"
#include "log/log.h"
#include "night_host.h"
#include "settings/settings.h"
#include "state/window_timers.h"
#include "ui/control_binding.h"
#include "ui/tray_power.h"
#include "ui/window_commands.h"
#include "ui_fixture.h"

namespace {
typedef char SettingsText[SETTINGS_TEXT_SIZE];
// Pairs an edit box with the record's field that follows it at each change of its text, without
// waiting for a click.
struct LiveEdit {
    int iId;
    SettingsText Settings::*pText;
};
}  // namespace

// Edits outside this table, such as the build time, the region and the DLC boxes, reach the record
// only when a command reads the window. The tests below check both groups.
static const LiveEdit kLiveEdits[] = {
    {IDC_PATH_FOR_EXPORT, &Settings::pathForExport},
    {IDC_GAME_EXTRA_PARAMS, &Settings::gameExtraParams},
    {IDC_NAVMESHES_IMG_PATH, &Settings::navmeshesImgPath},
    {IDC_INI_FILE_NAME, &Settings::iniFileName},
    {IDC_PROJECT_ROOT, &Settings::projectRoot},
    {IDC_COMPILE_BATCH_FILE, &Settings::batchFileForCompileNavmeshes},
    {IDC_NAVMESHES_LIST_FILE, &Settings::navmeshesListFile},
    {IDC_LEVEL_COMMON_PATH, &Settings::levelCommonPath},
    {IDC_EXPORTER_EXE, &Settings::exporterExeFile},
};

// Packs the two values as a command message carries them: the notification code in the high 16
// bits and the control's id in the low 16. Code 0x0200 with id 5 gives 0x02000005.
static uintptr_t Command(unsigned iCode, int iId) { return ((uintptr_t)iCode << 16) | (uintptr_t)iId; }

// Taking the array by reference keeps its size known, so sizeof gives the whole field and not the
// size of a pointer.
static void SetText(SettingsText& field, const std::string& text) {
    BoundedCopy(field, sizeof(field), text.c_str());
}

// The greying that each export mode leaves.
static void ExpectModeGreying(int iMode, const std::string& context) {
    // The lower corner is used by both the continue and the region mode, the upper corner by the
    // region mode alone, and the four DLC controls by the DLC mode. The last loop also demands
    // that the given mode is the one ticked and the other three are not.
    bool bContinue = iMode == IDC_MODE_CONTINUE, bRegion = iMode == IDC_MODE_REGION;
    EXPECT_EQ(bContinue || bRegion, Enabled(IDC_REGION_MIN_X)) << context;
    EXPECT_EQ(bContinue || bRegion, Enabled(IDC_REGION_MIN_Y)) << context;
    EXPECT_EQ(bRegion, Enabled(IDC_REGION_MAX_X)) << context;
    EXPECT_EQ(bRegion, Enabled(IDC_REGION_MAX_Y)) << context;
    for (int iId : {IDC_DLC_AREAS_XML, IDC_DLC_EXTRA_CONTENT, IDC_DLC_FINAL_OUTPUT, IDC_IS_MULTIPLAYER_DLC})
        EXPECT_EQ(iMode == IDC_MODE_DLC, Enabled(iId)) << context << " " << iId;
    for (int iId : {IDC_MODE_WHOLE_MAP, IDC_MODE_CONTINUE, IDC_MODE_REGION, IDC_MODE_DLC})
        EXPECT_EQ(iId == iMode, Checked(iId)) << context << " " << iId;
}

class WindowCommandsTest : public UiTest {};

// --- The dialog procedure ---------------------------------------------------

TEST_F(WindowCommandsTest, DialogProcedureAnswersEachMessageKind) {
    StartUp();
    // A result of 1 means the procedure dealt with the message, and 0 leaves it to the default
    // handling. The power message is the exception, with an answer value of its own. A timer with
    // an unknown id still counts as handled. For the tray, the message number decides: the icon's
    // own message gives 1 even for a mere mouse move, while the next number gives 0 even with a
    // double click.
    const struct {
        uint32_t iMessage;
        uintptr_t wParam;
        intptr_t lParam;
        intptr_t iResult;
    } cases[] = {
        {PLAT_WM_COMMAND, Command(PLAT_BN_CLICKED, IDC_DO_EXPORT), 0, 1},
        {PLAT_WM_CLOSE, 0, 0, 1},
        {PLAT_WM_SYSCOMMAND, 0xF010, 0, 0},  // move: default handling
        {PLAT_WM_SYSCOMMAND, 0xF060, 0, 0},  // close: default handling
        {PLAT_WM_SYSCOMMAND, 0xF140, 0, 1},
        {PLAT_WM_TIMER, TIMER_WAKE_UP, 0, 1},
        {PLAT_WM_TIMER, TIMER_DAILY_BUILD, 0, 1},
        {PLAT_WM_TIMER, 9, 0, 1},
        {PLAT_WM_POWERBROADCAST, 0, 0, POWER_BROADCAST_DENY},
        {WM_TRAYICON, TRAY_ICON_ID, 0x200, 1},
        {PLAT_WM_KEYDOWN, PLAT_VK_ESCAPE, 0, 0},
        {0x0200, 0, 0, 0},  // mouse move
        {PLAT_WM_USER, 0, 0, 0},
        {WM_TRAYICON + 1, TRAY_ICON_ID, PLAT_WM_LBUTTONDBLCLK, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.iResult, MainDlgProc(SimMainWindow(), c.iMessage, c.wParam, c.lParam))
            << std::hex << c.iMessage << " " << c.wParam;
    // The table delivered the daily timer's message while the schedule was off, so no start may be
    // pending.
    EXPECT_EQ(0, AppData.bStartBuildNow);
    // The close message was answered as handled, yet it must not have asked the program to quit.
    EXPECT_EQ(0, SimQuitPosted());
}

TEST_F(WindowCommandsTest, InitDialogClearsTheScheduleBoxAndShowsTheWindowItIsGiven) {
    StartUp();
    // The box is ticked and the window hidden beforehand, so that both effects of the message can
    // be seen.
    PlatCheckDlgButton(SimMainWindow(), IDC_SCHEDULED_BUILD, 1);
    PlatShowWindow(SimMainWindow(), PLAT_SW_HIDE);
    // With no window in the record, the handler can reach the controls only through the handle
    // passed to it.
    AppData.hWnd = nullptr;  // as while the window is being created

    EXPECT_EQ(1, MainDlgProc(SimMainWindow(), PLAT_WM_INITDIALOG, 0, 0));

    // The record gets its window back before the results are looked at.
    AppData.hWnd = SimMainWindow();
    EXPECT_FALSE(Checked(IDC_SCHEDULED_BUILD));
    EXPECT_TRUE(SimWindowVisible());
}

TEST_F(WindowCommandsTest, BuildMinuteStartsABuildInTheSameIterationOnlyWhileScheduled) {
    for (bool bScheduled : {true, false}) {
        FreshHost();
        // Typing alone leaves the record at 0:00. The click at 200 ms or the one at 300 ms reads
        // the new time.
        SimAtTime(100, [] {
            SimTypeText(IDC_BUILD_HOUR, "10");
            SimTypeText(IDC_BUILD_MINUTE, "31");
        });
        if (bScheduled) SimAtTime(200, [] { SimClick(IDC_SCHEDULED_BUILD); });
        SimAtTime(300, [] { SimClick(IDC_MODE_WHOLE_MAP); });  // re-arms the timer for 10:31:00.300
        // The five-second wake-up falls on 60000 ms exactly, which is 10:31:00.000, ahead of the
        // daily timer at 60300 ms. The run goes a little past both, so a second start from the
        // later expiry would show in the log.
        Run(62000);

        EXPECT_EQ(bScheduled ? 1 : 0, CountOf(SimStdout(), "Started build at [10:31:0]\n")) << bScheduled;
        // Together with the exact line above, this shows that the build at 10:31:0 is the only
        // one.
        EXPECT_EQ(bScheduled ? 1 : 0, CountOf(SimStdout(), "Started build at ")) << bScheduled;
        // Granting the start at 10:31:00.000 re-arms the timer a day on; an
        // expiry that starts nothing leaves it unarmed.
        EXPECT_EQ(bScheduled ? 60000u + 86400000u : UINT64_MAX, SimTimerDueMs(TIMER_DAILY_BUILD))
            << bScheduled;
    }
}

// --- Typing -----------------------------------------------------------------

TEST_F(WindowCommandsTest, TypingInALiveCopyEditCopiesTheWholeTextAndNothingElse) {
    StartUp();
    const std::string caption = SimWindowCaption();
    for (const LiveEdit& edit : kLiveEdits) {
        // The id in front makes every text different, so a box wired to the wrong field would be
        // noticed. The 300 further characters show that a long text is not cut on its way to the
        // record.
        std::string typed = std::to_string(edit.iId) + std::string(300, 'x');
        SimTypeText(edit.iId, typed.c_str());
        EXPECT_EQ(typed, AppData.settings.*edit.pText) << edit.iId;
    }
    // Only the field follows: no read of the window, no delay, no new title.
    EXPECT_EQ("", SimStdout());
    // One of the texts typed was the extra game parameters, which the title shows after a read of
    // the window. An unchanged title means that no such read took place.
    EXPECT_EQ(caption, SimWindowCaption());
    EXPECT_EQ(0, AppData.settings.iBuildHour24);

    // Ten characters more than the field's whole size: the copy keeps one less than that size and
    // leaves room for the closing null.
    std::string tooLong(SETTINGS_TEXT_SIZE + 10, 'y');
    SimTypeText(IDC_INI_FILE_NAME, tooLong.c_str());
    EXPECT_EQ(std::string(SETTINGS_TEXT_SIZE - 1, 'y'), AppData.settings.iniFileName);
}

TEST_F(WindowCommandsTest, TimeRegionAndDlcEditsAreReadOnlyByTheNextClick) {
    // Each row reads its field as text, so numbers and strings go through the same comparisons.
    // The lambdas capture nothing, which is what lets them be stored as plain function pointers.
    const struct {
        int iMode;
        int iId;
        const char* pTyped;
        std::string (*read)();
        std::string expected;
    } cases[] = {
        {IDC_MODE_WHOLE_MAP, IDC_BUILD_HOUR, "11",
         [] { return std::to_string(AppData.settings.iBuildHour24); }, "11"},
        {IDC_MODE_WHOLE_MAP, IDC_BUILD_MINUTE, "15",
         [] { return std::to_string(AppData.settings.iBuildMinute); }, "15"},
        {IDC_MODE_REGION, IDC_REGION_MIN_X, "-12",
         [] { return std::to_string(AppData.settings.iRegionMinX); }, "-12"},
        {IDC_MODE_REGION, IDC_REGION_MAX_Y, "40", [] { return std::to_string(AppData.settings.iRegionMaxY); },
         "40"},
        {IDC_MODE_DLC, IDC_DLC_AREAS_XML, "areas.xml",
         [] { return std::string(AppData.settings.DLC_areasXML); }, "areas.xml"},
        {IDC_MODE_DLC, IDC_DLC_EXTRA_CONTENT, "-mp",
         [] { return std::string(AppData.settings.DLC_extraContentParams); }, "-mp"},
        {IDC_MODE_DLC, IDC_DLC_FINAL_OUTPUT, "out",
         [] { return std::string(AppData.settings.DLC_finalOutputFolder); }, "out"},
    };
    for (const auto& c : cases) {
        FreshHost();
        StartUp();
        // The mode comes first because the region and DLC boxes are greyed in the whole-map mode,
        // and a greyed box takes no typing.
        SimClick(c.iMode);
        // The value is noted after the mode click, so what is compared below is the effect of the
        // typing alone.
        const std::string before = c.read();
        SimClearOutput();

        SimTypeText(c.iId, c.pTyped);
        EXPECT_EQ(before, c.read()) << c.iId;
        EXPECT_EQ("", SimStdout()) << c.iId;

        // Clicking the mode that is already on makes the program read the window and changes
        // nothing else of interest.
        SimClick(c.iMode);
        EXPECT_EQ(c.expected, c.read()) << c.iId;
    }
}

TEST_F(WindowCommandsTest, FocusAndOtherEditNotificationsDoNothing) {
    StartUp();
    // The record is given values that the boxes do not show. If one of these notifications copied
    // a box or read the window, they would be overwritten.
    SetText(AppData.settings.iniFileName, "not shown");
    SetText(AppData.settings.pathForExport, "not shown");
    AppData.settings.iBuildHour24 = 7;
    const struct {
        unsigned iCode;
        int iId;
    } cases[] = {
        {0x0100, IDC_INI_FILE_NAME},       // gained the focus
        {0x0200, IDC_PATH_FOR_EXPORT},     // lost the focus
        {0x0400, IDC_PATH_FOR_EXPORT},     // about to redraw
        {PLAT_EN_CHANGE, IDC_BUILD_HOUR},  // not a live copy
        {PLAT_EN_CHANGE, IDC_DLC_AREAS_XML},
    };
    // Sent straight to the procedure, because these codes come from the edit itself and not from
    // typing or clicking. The two change notifications belong to boxes that are not live copies.
    for (const auto& c : cases) MainDlgProc(SimMainWindow(), PLAT_WM_COMMAND, Command(c.iCode, c.iId), 0);
    SimClick(IDC_INI_FILE_NAME);  // a person's click on an edit only focuses it

    EXPECT_STREQ("not shown", AppData.settings.iniFileName);
    EXPECT_STREQ("not shown", AppData.settings.pathForExport);
    EXPECT_EQ(7, AppData.settings.iBuildHour24);
    EXPECT_EQ("", SimStdout());
}

// --- Clicking ---------------------------------------------------------------

TEST_F(WindowCommandsTest, EveryClickFirstReadsTheWindow) {
    // The list mixes commands that do quite different work afterwards, from leaving the program to
    // ticking a box, since the read has to come before all of them.
    const int ids[] = {
        IDC_START_BUILD_NOW,  IDC_EXIT,        IDC_LOAD_INI,   IDC_SAVE_INI,        IDC_SCHEDULED_BUILD,
        IDC_MINIMIZE_TO_TRAY, IDC_BROWSE_INI,  IDC_BROWSE_LST, IDC_BROWSE_BAT,      IDC_MODE_WHOLE_MAP,
        IDC_MODE_CONTINUE,    IDC_MODE_REGION, IDC_MODE_DLC,   IDC_GET_LATEST_DATA, IDC_DO_COMPILE};
    for (int iId : ids) {
        FreshHost();
        StartUp();
        // These two stay unread until the click, unlike the parameters typed below, which are
        // copied at once. The title made from those parameters still waits for the click.
        SimTypeText(IDC_BUILD_HOUR, "11");
        SimTypeText(IDC_BUILD_MINUTE, "15");
        SimTypeText(IDC_GAME_EXTRA_PARAMS, "-level=x");
        SimClearOutput();

        SimClick(iId);

        EXPECT_EQ(11, AppData.settings.iBuildHour24) << iId;
        EXPECT_EQ(15, AppData.settings.iBuildMinute) << iId;
        // A position of 0 means that the output begins with the delay line, so the read came
        // before anything the button itself logs. From 10:30 to 11:15 is 45 minutes, or 2700000
        // ms.
        EXPECT_EQ(0u, SimStdout().find(DelayLine(2700000))) << iId;
        // The title says idle even after Start Build Now, as no loop runs here to take up the
        // request.
        EXPECT_EQ("Quillon - -level=x (idle)", SimWindowCaption()) << iId;
    }
}

TEST_F(WindowCommandsTest, OnlyAClickOrKeyOnStartBuildNowStartsABuild) {
    const struct {
        const char* pName;
        void (*act)();
        bool bBuilds;
    } cases[] = {
        {"mouse click", [] { SimClick(IDC_START_BUILD_NOW); }, true},
        {"Space on the button",
         [] {
             SimSetFocus(IDC_START_BUILD_NOW);
             SimPressKey(SIM_VK_SPACE);
         },
         true},
        {"Return on the button",
         [] {
             SimSetFocus(IDC_START_BUILD_NOW);
             SimPressKey(SIM_VK_RETURN);
         },
         true},
        {"Escape",
         [] {
             SimSetFocus(IDC_START_BUILD_NOW);
             SimPressKey(SIM_VK_ESCAPE);
         },
         false},
        {"Escape in an edit",
         [] {
             SimSetFocus(IDC_PROJECT_ROOT);
             SimPressKey(SIM_VK_ESCAPE);
         },
         false},
        {"close shortcut or task bar", [] { SimRequestClose(); }, false},
        {"close message", [] { SimPostMessage(SimMainWindow(), PLAT_WM_CLOSE, 0, 0); }, false},
    };
    for (const auto& c : cases) {
        FreshHost();
        SimAtTime(500, [] {
            // In the Windows dialog manager, id 2 is the cancel button, and Escape or a default
            // close is turned into a click on it. Here that id belongs to Start Build Now, so the
            // cases below would start a build if such a cancel got through.
            ASSERT_STREQ("Start Build Now", SimControlById(2).pLabel);
            // Drops the start-up's own lines before the action at 1000 ms, so that an empty output
            // afterwards means the action did nothing.
            SimClearOutput();
        });
        SimAtTime(1000, c.act);
        // Eleven seconds remain after the action, enough for the loop to take up a start request
        // and clear its flag.
        EXPECT_EQ(1, Run(12000));

        EXPECT_EQ(c.bBuilds ? 1 : 0, CountOf(SimStdout(), "Started build at ")) << c.pName;
        if (!c.bBuilds) {
            EXPECT_EQ("", SimStdout()) << c.pName << ": nothing at all happens";
        }
        EXPECT_EQ(0, AppData.bStartBuildNow) << c.pName;
        EXPECT_TRUE(SimWindowVisible()) << c.pName;
        EXPECT_EQ(0, SimQuitPosted()) << c.pName;
        // The simulated clock reached the end of the run, so the loop was not left early.
        EXPECT_EQ(12000u, SimNowMs()) << c.pName << ": the program ran on";
    }
}

TEST_F(WindowCommandsTest, LoopDropsOnlyTheKeysTheDialogManagerWouldMakeACancel) {
    // Message and key must both match. The command and timer rows carry the same number as Escape
    // in their parameter and have to pass, or a real command or timer would be lost. Return and
    // Space have to pass as well, since they press the button that has the focus.
    const struct {
        uint32_t iMessage;
        uintptr_t iKey;
        int bDropped;
    } cases[] = {
        {PLAT_WM_KEYDOWN, PLAT_VK_ESCAPE, 1},
        {PLAT_WM_KEYDOWN, 0x03, 1},  // Ctrl+Break
        {PLAT_WM_KEYDOWN, SIM_VK_RETURN, 0},
        {PLAT_WM_KEYDOWN, SIM_VK_SPACE, 0},
        {PLAT_WM_KEYDOWN, 0x09, 0},  // Tab
        {PLAT_WM_KEYDOWN, 'A', 0},
        {PLAT_WM_COMMAND, PLAT_VK_ESCAPE, 0},
        {PLAT_WM_TIMER, PLAT_VK_ESCAPE, 0},
    };
    // The function is asked directly, without a window loop, so each answer depends on the message
    // alone.
    for (const auto& c : cases) {
        PlatMsg msg = {SimMainWindow(), c.iMessage, c.iKey, 0};
        EXPECT_EQ(c.bDropped, IsDroppedMessage(&msg)) << std::hex << c.iMessage << " " << c.iKey;
    }
}

TEST_F(WindowCommandsTest, ExitEndsTheLoopAtOnce) {
    SimAtTime(1000, [] { SimClick(IDC_EXIT); });
    // The run is allowed ten minutes, but the clock must stop at 1000 ms, the moment of the click.
    EXPECT_EQ(1, Run(600000));
    EXPECT_EQ(1, SimQuitPosted());
    EXPECT_EQ(1000u, SimNowMs());
    EXPECT_EQ(0, CountOf(SimStdout(), "Started build at "));
}

TEST_F(WindowCommandsTest, ScheduleToggleGreysSettingsLogsAndReArmsPerClick) {
    StartUp();
    // The typed time is taken into the record by the mode click that follows, so both schedule
    // clicks start from 11:15 and the region mode.
    SimTypeText(IDC_BUILD_HOUR, "11");
    SimTypeText(IDC_BUILD_MINUTE, "15");
    SimClick(IDC_MODE_REGION);
    // The box starts unticked, so the first click turns the schedule on and the second turns it
    // off. The order of the two values has to match that.
    for (int bOn : {1, 0}) {
        SimClearOutput();
        SimClick(IDC_SCHEDULED_BUILD);

        EXPECT_EQ(bOn, AppData.bScheduledBuildEnabled);
        EXPECT_EQ(bOn == 1, Checked(IDC_SCHEDULED_BUILD));
        // No simulated time passes in this test, so the delay stays at 45 minutes for every line.
        const std::string delay = DelayLine(2700000), summary = Summary(11, 15, false, false, false);
        // One click logs five lines: a delay, a summary, a delay, a summary and a last delay.
        // Turning the schedule off must log the same as turning it on.
        EXPECT_EQ(delay + summary + delay + summary + delay, SimStdout()) << bOn;
        EXPECT_EQ(2700000u, SimTimerDueMs(TIMER_DAILY_BUILD));
        // Turning the schedule on greys all of these. Turning it off frees them again, but not the
        // Tools and Exe boxes, which remain locked either way.
        for (int iId : kScheduleGreyed) {
            bool bLocked = iId == IDC_GET_LATEST_TOOLS || iId == IDC_GET_LATEST_EXE;
            EXPECT_EQ(!bOn && !bLocked, Enabled(iId)) << iId << " with the schedule " << bOn;
        }
        // The commands stay usable while the settings are greyed; otherwise the schedule could not
        // be turned off again from the window.
        for (int iId : {IDC_START_BUILD_NOW, IDC_EXIT, IDC_LOAD_INI, IDC_SAVE_INI, IDC_SCHEDULED_BUILD,
                        IDC_MINIMIZE_TO_TRAY, IDC_BROWSE_INI, IDC_BROWSE_LST, IDC_BROWSE_BAT})
            EXPECT_TRUE(Enabled(iId)) << iId;
        // The extents and DLC controls follow the mode alone, so the schedule must leave their
        // greying as it was.
        ExpectModeGreying(IDC_MODE_REGION, "schedule " + std::to_string(bOn));

        // While on, the build time cannot be typed over.
        SimTypeText(IDC_BUILD_HOUR, "3");
        EXPECT_EQ(bOn ? "11" : "3", Text(IDC_BUILD_HOUR));
        // In the second round the 3 was accepted, so the box is put back to the time in use. In
        // the first round this changes nothing, because the box is greyed.
        SimTypeText(IDC_BUILD_HOUR, "11");
    }
}

TEST_F(WindowCommandsTest, ModeButtonsLeaveExactlyOneModeWhateverTheRecordHeld) {
    for (int iMode : {IDC_MODE_WHOLE_MAP, IDC_MODE_CONTINUE, IDC_MODE_REGION, IDC_MODE_DLC}) {
        FreshHost();
        StartUp();
        // Ticks all four directly, without a click, which gives a state that the buttons
        // themselves would not leave behind.
        for (int iId : {IDC_MODE_WHOLE_MAP, IDC_MODE_CONTINUE, IDC_MODE_REGION, IDC_MODE_DLC})
            PlatCheckDlgButton(SimMainWindow(), iId, 1);
        SimClearOutput();

        SimClick(iMode);

        // The record is checked as well as the boxes, since a build goes by the record.
        const Settings& s = AppData.settings;
        EXPECT_EQ(iMode == IDC_MODE_WHOLE_MAP, s.bWholeMapBuild == 1) << iMode;
        EXPECT_EQ(iMode == IDC_MODE_CONTINUE, s.bContinueFrom == 1) << iMode;
        EXPECT_EQ(iMode == IDC_MODE_REGION, s.bRegion == 1) << iMode;
        EXPECT_EQ(iMode == IDC_MODE_DLC, s.bDLC == 1) << iMode;
        // The sum rules out an odd value in a flag that the four comparisons with 1 would let pass
        // as off.
        EXPECT_EQ(1, s.bWholeMapBuild + s.bContinueFrom + s.bRegion + s.bDLC) << iMode;
        ExpectModeGreying(iMode, "mode " + std::to_string(iMode));
        // A mode click logs one delay and one summary, fewer lines than a load or a schedule
        // click. The delay is the 13.5 hours to midnight, as no build time was typed.
        EXPECT_EQ(DelayLine(48600000) + Summary(0, 0, false, false, false), SimStdout()) << iMode;
    }
}

// --- Settings file ----------------------------------------------------------

class SettingsFileCommandsTest : public UiTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because the lines after it use its scratch folder.
        UiTest::SetUp();
        m_ini = Path("night.ini");
        // Three characters for the drive, 296 for the name and one for the last backslash make the
        // 300. The length matters to the tests that a long path is shown, kept and saved whole.
        m_longRoot = "X:\\" + std::string(296, 'r') + "\\";  // 300 characters
        // The values differ from what a fresh window holds, so a load can be told from no load.
        // The file stores its own full name, which means loading it under that name draws no
        // warning about another file. The compile flag is left out on purpose, to show that a
        // missing key takes its default.
        WriteText(m_ini,
                  "version = 4\n"
                  "projectRoot = " +
                      m_longRoot +
                      "\n"
                      "iniFileName = " +
                      m_ini +
                      "\n"
                      "gameExtraParams = -level=x\n"
                      "DLC_areasXML = areas.xml\n"
                      "bGetLatestToolsFirst = 1\n"
                      "bGetLatestDataFirst = 0\n"
                      "bCheckNavmeshesIntoPerforce = 1\n"
                      "bDoExport = 1\n"
                      "iBuildHour24 = 11\n"
                      "iBuildMinute = 15\n"
                      "bWholeMapBuild = 0\n"
                      "bRegion = 1\n"
                      "iRegionMinX = -12\n"
                      "iRegionMaxY = 40\n" +
                      kShortNightLines);
        // What the file names, so its load has nothing missing to warn about.
        MakeShortNightHost();
        StartUp();
    }
    // Full name of the settings file written above. It lies in the scratch folder, so a test can
    // reach it by this name or by the relative one.
    std::string m_ini;
    std::string m_longRoot;
};

TEST_F(SettingsFileCommandsTest, LoadShowsTheFileWithoutRecomputingTheDelay) {
    SimTypeText(IDC_INI_FILE_NAME, m_ini.c_str());
    // Typing the name has already been taken into the record. What is logged from here on belongs
    // to the load click.
    SimClearOutput();

    SimClick(IDC_LOAD_INI);

    const Settings& s = AppData.settings;
    // The field and the box are both compared with all 300 characters, so neither the load nor the
    // display may shorten the path.
    EXPECT_EQ(m_longRoot, s.projectRoot) << "shown in full and kept whole";
    EXPECT_EQ(m_longRoot, Text(IDC_PROJECT_ROOT));
    EXPECT_EQ(11, s.iBuildHour24);
    EXPECT_EQ("11", Text(IDC_BUILD_HOUR));
    EXPECT_EQ("15", Text(IDC_BUILD_MINUTE));
    EXPECT_EQ("-12", Text(IDC_REGION_MIN_X));
    EXPECT_EQ("40", Text(IDC_REGION_MAX_Y));
    EXPECT_EQ("areas.xml", Text(IDC_DLC_AREAS_XML));
    // The file's value is shown even though the box is locked: ticked by the load, and still not
    // open to the user.
    EXPECT_TRUE(Checked(IDC_GET_LATEST_TOOLS));
    EXPECT_FALSE(Enabled(IDC_GET_LATEST_TOOLS));
    EXPECT_FALSE(Checked(IDC_GET_LATEST_DATA));
    EXPECT_TRUE(Checked(IDC_DO_EXPORT));
    EXPECT_TRUE(Checked(IDC_DO_COMPILE)) << "a key the file lacks takes its default";
    EXPECT_EQ("Quillon - -level=x (idle)", SimWindowCaption());
    ExpectModeGreying(IDC_MODE_REGION, "loaded");
    // The delay still counts to the time the window held before the load.
    const std::string summary = Summary(11, 15, true, false, true, "E:\\exp");
    // The click reads the window first, when its time is still 0:00, and logs 13.5 hours. Only
    // then is the file loaded, and the two summaries that follow show its 11:15.
    EXPECT_EQ(DelayLine(48600000) + summary + summary, SimStdout());
    // Had the load set the timer again, the build would be due in 45 minutes, at 2700000 ms.
    EXPECT_EQ(48600000u, SimTimerDueMs(TIMER_DAILY_BUILD));
}

TEST_F(SettingsFileCommandsTest, LongPathSurvivesShowEditElsewhereAndSave) {
    SimTypeText(IDC_INI_FILE_NAME, m_ini.c_str());
    SimClick(IDC_LOAD_INI);
    // An edit to another field comes between the load and the save, so the long path has to
    // survive without being typed again.
    SimTypeText(IDC_NAVMESHES_IMG_PATH, "Z:\\zips");
    SimTypeText(IDC_BUILD_HOUR, "9");
    SimClearOutput();

    SimClick(IDC_SAVE_INI);

    const std::string saved = ReadText(m_ini);
    // The search includes the line break on both sides, so a path cut short or run together with
    // the next key would not be found.
    EXPECT_NE(std::string::npos, saved.find("\nprojectRoot = " + m_longRoot + "\n")) << saved;
    EXPECT_NE(std::string::npos, saved.find("\nnavmeshesImgPath = Z:\\zips\n"));
    EXPECT_NE(std::string::npos, saved.find("\niBuildHour24 = 9\n")) << "saves what the window shows";
    // The new hour joins the loaded minute 15. From 10:30 to 9:15 the next day is 22 hours and 45
    // minutes, or 81900000 ms.
    EXPECT_EQ(DelayLine(81900000), SimStdout()) << "a save refreshes nothing";
}

TEST_F(SettingsFileCommandsTest, FailedLoadChangesNothingAndStillRefreshes) {
    SimTypeText(IDC_INI_FILE_NAME, Path("missing.ini").c_str());
    // Typed but not yet read, so the 7 below shows that the click read the window and that the
    // failed load then left the record alone.
    SimTypeText(IDC_BUILD_HOUR, "7");
    SimClearOutput();

    SimClick(IDC_LOAD_INI);

    EXPECT_EQ(7, AppData.settings.iBuildHour24);
    EXPECT_EQ(Path("missing.ini"), AppData.settings.iniFileName);
    EXPECT_EQ("7", Text(IDC_BUILD_HOUR));
    const std::string summary = Summary(7, 0, false, false, false);
    // The order shows the steps: the read gives the delay to 7:00 the next day, 20.5 hours or
    // 73800000 ms; then comes the failure line; and the two summaries show that the refresh
    // follows all the same.
    EXPECT_EQ(DelayLine(73800000) + "Could not load settings file \"" + Path("missing.ini") +
                  "\" at [10:30:0]\n" + summary + summary,
              SimStdout());
}

// A load or save that does nothing says so, with the file's absolute name;
// one that works writes no such line.
TEST_F(SettingsFileCommandsTest, FailedLoadOrSaveSaysWhichFileWithItsAbsoluteName) {
    // The length is given because the text holds a null character, at which the constructor would
    // otherwise stop. The 29 are 12 for the first line, 15 up to the x, the null and the line
    // break.
    WriteText(Path("binary.ini"), std::string("version = 4\nprojectRoot = x\0\n", 29));
    WriteText(Path("locked.ini"), "version = 4\n");
    ASSERT_EQ(0, chmod(Path("locked.ini").c_str(), 0444));
    // A folder does exist under its name but is not a settings file, so it checks a failure other
    // than a missing file.
    ASSERT_EQ(0, mkdir(Path("folder.ini").c_str(), 0700));
    // Short names are typed without a folder, and the line must still give the full path in the
    // scratch folder. An empty name has no full path, so its row holds the bare pair of quotes
    // that the line shows instead. The rows that work have an empty last column.
    const struct {
        int iButton;
        std::string name;      // as typed
        std::string fullName;  // in the line; empty for none
    } cases[] = {
        {IDC_LOAD_INI, "missing.ini", Path("missing.ini")},
        {IDC_LOAD_INI, Path("binary.ini"), Path("binary.ini")},
        {IDC_LOAD_INI, "folder.ini", Path("folder.ini")},
        {IDC_LOAD_INI, "", "\"\""},
        {IDC_LOAD_INI, m_ini, ""},
        {IDC_SAVE_INI, "locked.ini", Path("locked.ini")},
        {IDC_SAVE_INI, Path("no folder/x.ini"), Path("no folder/x.ini")},
        {IDC_SAVE_INI, "", "\"\""},
        {IDC_SAVE_INI, "saved.ini", ""},
    };
    for (const auto& c : cases) {
        SimTypeText(IDC_INI_FILE_NAME, c.name.c_str());
        SimClearOutput();
        SimClick(c.iButton);
        const std::string what = c.iButton == IDC_LOAD_INI ? "load" : "save";
        // The opening words alone are searched for when the action should work, so a failure line
        // about any file at all would be noticed.
        const std::string line = "Could not " + what + " settings file \"";
        if (c.fullName.empty()) {
            EXPECT_EQ(0, CountOf(SimStdout(), line)) << c.name;
            continue;
        }
        // The pair of quotes is already complete for the empty name, while the other names still
        // need theirs added.
        const std::string quoted = c.fullName == "\"\"" ? "\"\"" : "\"" + c.fullName + "\"";
        const std::string expected = "Could not " + what + " settings file " + quoted + " at [10:30:0]\n";
        EXPECT_EQ(1, CountOf(SimStdout(), expected)) << c.name << "\n" << SimStdout();
        // The line goes to the debug output as well as to the standard output, once to each.
        EXPECT_EQ(1, CountOf(SimDebugOutput(), expected)) << c.name;
    }
    // The silent save must also have done its work, since the missing failure line alone would not
    // prove it.
    EXPECT_EQ(1, PlatIsRegularFile(Path("saved.ini").c_str()));
}

// The command-line load reuses the window's: the same answer and line.
TEST_F(SettingsFileCommandsTest, LoadSettingsFromFileAnswersAndRefreshesLikeTheButton) {
    // The name is written to the record and not to the box, as on the command line, where nobody
    // types. The function takes the name from there.
    BoundedCopy(AppData.settings.iniFileName, SETTINGS_TEXT_SIZE, m_ini.c_str());
    EXPECT_EQ(1, LoadSettingsFromFile());
    EXPECT_EQ("11", Text(IDC_BUILD_HOUR));
    BoundedCopy(AppData.settings.iniFileName, SETTINGS_TEXT_SIZE, Path("gone.ini").c_str());
    SimClearOutput();
    EXPECT_EQ(0, LoadSettingsFromFile());
    EXPECT_EQ(1, CountOf(SimStdout(), "Could not load settings file \"" + Path("gone.ini") + "\" at "));
    // This name was never typed into the box, so it can have got there only through the refresh
    // after the failed load.
    EXPECT_EQ(Path("gone.ini"), Text(IDC_INI_FILE_NAME));
    // Saving to a name that does not exist yet creates the file, so the same name works here
    // although its load has just failed.
    EXPECT_EQ(1, SaveSettingsToFile());
    EXPECT_EQ(1, PlatIsRegularFile(Path("gone.ini").c_str()));
}

TEST_F(SettingsFileCommandsTest, BrowseFillsItsFieldOrKeepsItOnCancelAndAlwaysRefreshes) {
    const std::string longPath = "C:\\" + std::string(296, 'b') + ".bat";  // 300 characters
    const struct {
        int iButton;
        int iEdit;
        SettingsText Settings::*pField;
        const char* pTitle;
    } buttons[] = {
        {IDC_BROWSE_INI, IDC_INI_FILE_NAME, &Settings::iniFileName, "Please select .ini file"},
        {IDC_BROWSE_LST, IDC_NAVMESHES_LIST_FILE, &Settings::navmeshesListFile, "Please select .lst file"},
        {IDC_BROWSE_BAT, IDC_COMPILE_BATCH_FILE, &Settings::batchFileForCompileNavmeshes,
         "Please select .bat file"},
    };
    for (const auto& b : buttons) {
        // The three answers are a cancelled dialog, a long path that must not be cut, and a
        // settings file that really exists. The cast gives the list a single element type, without
        // which the loop would not compile.
        for (const char* pAnswer : {(const char*)nullptr, longPath.c_str(), m_ini.c_str()}) {
            FreshHost();
            StartUp();
            SimTypeText(b.iEdit, "before");
            // A mode other than the one at start-up is chosen, so the greying checked below shows
            // that the refresh keeps it.
            SimClick(IDC_MODE_DLC);
            SimClearOutput();
            // Set before the button is clicked, because the dialog opens and takes its answer
            // within that click.
            SimAnswerBrowse(pAnswer);

            SimClick(b.iButton);

            const std::string expected = pAnswer != nullptr ? pAnswer : "before";
            const std::string context = std::to_string(b.iButton) + (pAnswer ? " confirmed" : " cancelled");
            EXPECT_EQ(expected, AppData.settings.*b.pField) << context;
            EXPECT_EQ(expected, Text(b.iEdit)) << context;
            // Comparing the whole list shows that one dialog opened, and that it had this button's
            // title.
            EXPECT_EQ(std::vector<std::string>{b.pTitle}, SimBrowseTitles()) << context;
            const std::string summary = Summary(0, 0, false, false, false);
            // The same pattern as a load: a delay from the read, then two summaries from the
            // refresh. A cancelled dialog gives it too.
            EXPECT_EQ(DelayLine(48600000) + summary + summary, SimStdout()) << context;
            ExpectModeGreying(IDC_MODE_DLC, context);
            // Choosing a settings file loads nothing.
            EXPECT_EQ(0, AppData.settings.iBuildHour24) << context;
            // With m_ini as the answer, the chosen file holds a project root and the hour 11. An
            // empty root and the hour 0 show that only its name was taken.
            EXPECT_STREQ("", AppData.settings.projectRoot) << context;
        }
    }
}

TEST_F(SettingsFileCommandsTest, RefreshKeepsTheSettingsGreyedWhileScheduled) {
    SimTypeText(IDC_INI_FILE_NAME, m_ini.c_str());
    // The name is typed before the schedule goes on, so it is already in the record when the
    // settings are greyed.
    SimClick(IDC_SCHEDULED_BUILD);
    for (int iButton : {IDC_LOAD_INI, IDC_BROWSE_LST}) {
        SimClick(iButton);
        // The refresh sets the greying anew for the record just shown, and it must not free the
        // controls while the schedule is on. The two locked boxes need no exception here, as
        // everything in the list is greyed.
        for (int iId : kScheduleGreyed) EXPECT_FALSE(Enabled(iId)) << iId << " after " << iButton;
        ExpectModeGreying(IDC_MODE_REGION, "loaded while scheduled");
    }
    // The settings file has no say over the schedule: neither command may turn it off, in the
    // record or in the box.
    EXPECT_EQ(1, AppData.bScheduledBuildEnabled);
    EXPECT_TRUE(Checked(IDC_SCHEDULED_BUILD));
}

// A loaded file is the file that saves: the record and the box take the
// full name it was loaded by, whatever name the file stores; one that names
// another file says so, and nothing is written until the user saves.
TEST_F(SettingsFileCommandsTest, LoadedFileKeepsTheNameItWasLoadedBy) {
    const std::string original = ReadText(m_ini);
    const std::string copyText = original;
    const std::string storedElsewhere =
        std::string("version = 4\niniFileName = ") + Path("other.ini") + "\n" + kShortNightLines;
    // A warning is due when the stored name means another file than the one loaded. A relative
    // name and a name in other letter case still mean the same file, and a file that stores no
    // name has nothing to disagree with. In the last row the escape character of the stored name
    // has to appear as a question mark.
    const struct {
        const char* pWhat;
        std::string fileName;  // the file written, in the scratch folder
        std::string text;
        std::string typed;   // the box's name for it
        std::string stored;  // the warning's stored name; empty for no warning
    } cases[] = {
        {"a copy under another name", "dlc.ini", copyText, "dlc.ini", m_ini},
        {"the file itself, by a relative name", "night.ini", original, "night.ini", ""},
        {"the file itself, spelled in other case", "night.ini", original, Path("NIGHT.INI"), ""},
        {"a file naming a third one", "dlc.ini", storedElsewhere, Path("dlc.ini"), Path("other.ini")},
        {"a file naming none", "bare.ini", "version = 4\nbDoExport = 0\n" + std::string(kShortNightLines),
         "bare.ini", ""},
        {"a stored name with a control character", "ctl.ini",
         "version = 4\niniFileName = C:\\a\x1b[2Jb.ini\n" + std::string(kShortNightLines), "ctl.ini",
         "C:\\a?[2Jb.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        // The night's own file was written by the set-up and is left as it is; the other rows get
        // their file here.
        if (c.fileName != "night.ini") WriteText(Path(c.fileName), c.text);
        // Lets "NIGHT.INI" find the file on a host whose names keep case.
        if (c.typed == Path("NIGHT.INI")) WriteText(Path("NIGHT.INI"), original);
        SimTypeText(IDC_INI_FILE_NAME, c.typed.c_str());
        SimClearOutput();

        SimClick(IDC_LOAD_INI);

        // A typed name that starts with a slash is already complete. Any other is taken as lying
        // in the scratch folder, and that full form is what the record and the box must hold.
        const std::string loaded = c.typed[0] == '/' ? c.typed : Path(c.typed);
        EXPECT_EQ(loaded, AppData.settings.iniFileName);
        EXPECT_EQ(loaded, Text(IDC_INI_FILE_NAME));
        const std::string warning = "Warning: " + loaded + " names another settings file, ";
        if (c.stored.empty()) {
            EXPECT_EQ(0, CountOf(SimStdout(), "Warning: ")) << SimStdout();
        } else {
            // The line names three things in turn: the file loaded, the name stored in it and,
            // again, the file that will be used.
            EXPECT_EQ(1, CountOf(SimStdout(), warning + c.stored + "; using " + loaded + "\n"))
                << SimStdout();
            EXPECT_EQ(1, CountOf(SimDebugOutput(), warning));
        }
        // Read again after the load, so that a stored name corrected on disk without a save would
        // be noticed.
        EXPECT_EQ(c.fileName == "night.ini" ? original : c.text, ReadText(Path(c.fileName)))
            << "a load writes nothing";
    }
    // The copied text names this file, so it is the one that a stray write during a load would
    // reach.
    EXPECT_EQ(original, ReadText(m_ini));
}

// The found fault: a copy of the night's file, loaded and saved, wrote over
// the original.
TEST_F(SettingsFileCommandsTest, SavingALoadedCopyWritesTheCopyNotTheOriginal) {
    const std::string original = ReadText(m_ini);
    WriteText(Path("dlc.ini"), original);
    SimTypeText(IDC_INI_FILE_NAME, "dlc.ini");
    SimClick(IDC_LOAD_INI);
    // The change makes the saved copy differ from the original, so a save to the wrong file could
    // not go unseen.
    SimTypeText(IDC_GAME_EXTRA_PARAMS, "-level=dlc");
    SimClick(IDC_SAVE_INI);
    EXPECT_EQ(original, ReadText(m_ini)) << "the original is untouched";
    const std::string saved = ReadText(Path("dlc.ini"));
    // The stored name has been replaced by the copy's own, so a later load of the copy finds its
    // own name in it.
    EXPECT_NE(std::string::npos, saved.find("\niniFileName = " + Path("dlc.ini") + "\n")) << saved;
    EXPECT_NE(std::string::npos, saved.find("\ngameExtraParams = -level=dlc\n"));
    // Its own log file, by its own title.
    char logName[LOG_FILE_NAME_SIZE];
    // The log's name is made from the settings file's title, so dlc.ini gives Quillon_dlc.log. The
    // copy's builds thus do not write into the log of the original.
    ASSERT_EQ(1, GetLogFileName(logName, sizeof(logName)));
    EXPECT_EQ("E:\\exp\\Quillon_dlc.log", std::string(logName)) << "in the file's export folder";
}

// Names from the window go into the failure lines with control characters
// as '?', so a name cannot forge a line of its own.
TEST_F(SettingsFileCommandsTest, ControlCharactersInAFailedFileNameShowAsQuestionMarks) {
    // Line break, tab, carriage return and the delete character each become one question mark, so
    // the rest of the name stays readable. The last row has one in the folder and one in the file
    // name.
    const struct {
        int iButton;
        std::string typed;
        std::string shown;
    } cases[] = {
        {IDC_LOAD_INI, "gone\nFinished build at [1:2:3].ini", Path("gone?Finished build at [1:2:3].ini")},
        {IDC_LOAD_INI, "tab\there\r.ini", Path("tab?here?.ini")},
        {IDC_SAVE_INI, "no folder\x7f/x\n.ini", Path("no folder?/x?.ini")},
    };
    for (const auto& c : cases) {
        SimTypeText(IDC_INI_FILE_NAME, c.typed.c_str());
        SimClearOutput();
        SimClick(c.iButton);
        const std::string what = c.iButton == IDC_LOAD_INI ? "load" : "save";
        EXPECT_EQ(1, CountOf(SimStdout(),
                             "Could not " + what + " settings file \"" + c.shown + "\" at [10:30:0]\n"))
            << SimStdout();
        // The first name carries a whole log line after its line break. If the break were written
        // as it is, that text would start a line of its own and look like a finished build.
        EXPECT_EQ(0, CountOf(SimStdout(), "\nFinished build at "));
    }
}
