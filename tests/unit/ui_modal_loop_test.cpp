// A modal loop (the open-file dialog of a "..." button) left open while a
// build runs or is due: the timers that still reach the dialog procedure move
// the build on, start a due build and end a hung export, as the main loop
// would.
#include "build_fixture.h"
#include "state/window_timers.h"
#include "ui/modal_loop.h"
#include "ui/window_commands.h"

namespace {

class ModalLoopTest : public BuildTest {};

const struct {
    int iButton;
    const char* pAnswer;
} kBrowseButtons[] = {
    {IDC_BROWSE_INI, "C:\\picked.ini"},
    {IDC_BROWSE_LST, nullptr},
    {IDC_BROWSE_BAT, "C:\\picked.bat"},
};

TEST_F(ModalLoopTest, StageThatEndsBehindAnOpenDialogStartsTheNextWithinTheWakeUpPeriod) {
    for (const auto& b : kBrowseButtons) {
        ResetHost();
        SimSetProcessRule("GetLatestParskP4", 1234, 0);
        SimSetProcessRule("DeleteTempFiles", 2345, 0);
        SimAtTime(kSecondMs, [] {
            SimClick(IDC_GET_LATEST_DATA);
            SimClick(IDC_DELETE_TEMP_FILES);
            SimClick(IDC_START_BUILD_NOW);
        });
        // Open a minute, from before the first stage ends until long after
        // the build would have finished.
        SimAtTime(1500, [&b] {
            SimAnswerBrowseAfter(kMinuteMs, b.pAnswer);
            SimClick(b.iButton);
        });
        std::vector<int> depths;
        SimAtTime(30 * kSecondMs, [&depths] { depths.push_back(AppData.iModalDepth); });
        RunProgram(2 * kMinuteMs);

        const std::string context = std::to_string(b.iButton);
        ASSERT_EQ(2u, SimLaunches().size()) << context;
        EXPECT_EQ(kSecondMs, SimLaunches()[0].iAtMs) << context;
        // The first stage ends at 2.234 s; the next wake-up is at 5 s.
        EXPECT_EQ(5 * kSecondMs, SimLaunches()[1].iAtMs) << context;
        EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at [2:0:10]\n")) << context;
        EXPECT_EQ(std::vector<int>{1}, depths) << context;
        EXPECT_EQ(0, AppData.iModalDepth) << context;
        EXPECT_EQ(1u, SimBrowseTitles().size()) << context;
        EXPECT_FALSE(SimBrowseOpen());
        EXPECT_EQ(0, SimOpenProcessHandles()) << context;
    }
}

// The tray's popup menu runs a loop of its own too: left open across a
// stage's end, it does not hold the build up.
TEST_F(ModalLoopTest, StageThatEndsBehindAnOpenTrayMenuStartsTheNextWithinTheWakeUpPeriod) {
    SimSetProcessRule("GetLatestParskP4", 1234, 0);
    SimSetProcessRule("DeleteTempFiles", 2345, 0);
    SimAtTime(kSecondMs, [] {
        SimClick(IDC_GET_LATEST_DATA);
        SimClick(IDC_DELETE_TEMP_FILES);
        SimClick(IDC_START_BUILD_NOW);
    });
    SimAtTime(1100, [] { SimClick(IDC_MINIMIZE_TO_TRAY); });
    SimAtTime(1500, [] {
        SimKeepNextPopupOpenMs(kMinuteMs);
        SimAnswerPopupMenu(nullptr);  // then a click elsewhere closes it
        SimRightClickTrayIcon();
    });
    int iDepthWhileOpen = -1;
    SimAtTime(30 * kSecondMs, [&iDepthWhileOpen] { iDepthWhileOpen = AppData.iModalDepth; });
    RunProgram(2 * kMinuteMs);

    ASSERT_EQ(1u, SimPopups().size());
    ASSERT_EQ(2u, SimLaunches().size());
    EXPECT_EQ(5 * kSecondMs, SimLaunches()[1].iAtMs) << "the first wake-up after the first stage's end";
    EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at [2:0:10]\n"));
    EXPECT_EQ(1, iDepthWhileOpen);
    EXPECT_EQ(0, AppData.iModalDepth);
}

// The window's own loops: its system menu (Alt+Space) and a move by its
// caption, held from before the first stage ends until after the build
// would have finished.
TEST_F(ModalLoopTest, StageThatEndsBehindTheWindowsOwnLoopsStartsTheNextWithinTheWakeUpPeriod) {
    const struct {
        const char* pName;
        void (*pHold)(uint64_t);
    } kLoops[] = {{"system menu", SimOpenSystemMenuFor}, {"move", SimMoveWindowFor}};
    for (const auto& loop : kLoops) {
        ResetHost();
        SimSetProcessRule("GetLatestParskP4", 1234, 0);
        SimSetProcessRule("DeleteTempFiles", 2345, 0);
        SimAtTime(kSecondMs, [] {
            SimClick(IDC_GET_LATEST_DATA);
            SimClick(IDC_DELETE_TEMP_FILES);
            SimClick(IDC_START_BUILD_NOW);
        });
        SimAtTime(1500, [&loop] { loop.pHold(kMinuteMs); });
        std::vector<int> depths;
        SimAtTime(30 * kSecondMs, [&depths] { depths.push_back(AppData.iModalDepth); });
        RunProgram(2 * kMinuteMs);

        const std::string context = loop.pName;
        ASSERT_EQ(2u, SimLaunches().size()) << context;
        EXPECT_EQ(kSecondMs, SimLaunches()[0].iAtMs) << context;
        EXPECT_EQ(5 * kSecondMs, SimLaunches()[1].iAtMs) << context;
        EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at [2:0:10]\n")) << context;
        EXPECT_EQ(std::vector<int>{1}, depths) << context;
        EXPECT_EQ(0, AppData.iModalDepth) << context;
        EXPECT_EQ(0, SimOpenProcessHandles()) << context;
    }
}

// The tray menu counts its loop around its call, and the host may report the
// same loop by its messages as well: one menu loop counts once, a stray exit
// changes nothing, and every order ends back at zero.
TEST_F(ModalLoopTest, MenuAndMoveLoopsCountOnceEachAndAlwaysReturnToZero) {
    enum Step { CALL_ENTER, CALL_LEAVE, DIALOG_ENTER, DIALOG_LEAVE };
    const uint32_t kMessages[] = {PLAT_WM_ENTERMENULOOP, PLAT_WM_EXITMENULOOP, PLAT_WM_ENTERSIZEMOVE,
                                  PLAT_WM_EXITSIZEMOVE};
    const struct {
        const char* pName;
        std::vector<int> steps;   // CALL_* (EnterMenuLoop/LeaveMenuLoop) or 10 + a kMessages index
        std::vector<int> depths;  // after each step
    } kCases[] = {
        {"tray call around the menu's messages", {CALL_ENTER, 10, 11, CALL_LEAVE}, {1, 1, 0, 0}},
        {"the messages only", {10, 11}, {1, 0}},
        {"the call only", {CALL_ENTER, CALL_LEAVE}, {1, 0}},
        {"an exit message first, then a menu", {11, 10, 11}, {0, 1, 0}},
        {"a menu while the window moves", {12, 10, 11, 13}, {1, 2, 1, 0}},
        {"a doubled enter of the move", {12, 12, 13, 13}, {1, 1, 0, 0}},
        {"a menu behind an open dialog", {DIALOG_ENTER, 10, 11, 11, DIALOG_LEAVE}, {1, 2, 1, 1, 0}},
    };
    for (const auto& c : kCases) {
        ResetHost();
        OpenWindow();
        std::vector<int> depths;
        for (int iStep : c.steps) {
            if (iStep == CALL_ENTER) EnterMenuLoop();
            if (iStep == CALL_LEAVE) LeaveMenuLoop();
            if (iStep == DIALOG_ENTER) EnterModalLoop();
            if (iStep == DIALOG_LEAVE) LeaveModalLoop();
            if (iStep >= 10) {
                EXPECT_EQ(0, MainDlgProc(SimMainWindow(), kMessages[iStep - 10], 0, 0)) << c.pName;
            }
            depths.push_back(AppData.iModalDepth);
        }
        EXPECT_EQ(c.depths, depths) << c.pName;
    }
}

// Launching a stage can pump the thread's messages inside the shell call; a
// timer that arrives there, while the system menu holds the thread, must not
// start a second step in the middle of the one launching the stage. The
// shell call here takes a minute of wall-clock time, so a step inside it
// would be seen taking a new look at the clock.
TEST_F(ModalLoopTest, TimerInsideAStagesLaunchDoesNotStartAStepInsideTheStep) {
    SimSetProcessRule("GetLatestParskP4", 1234, 0);
    SimSetProcessRule("DeleteTempFiles", 2345, 0);
    SimAtTime(kSecondMs, [] {
        SimClick(IDC_GET_LATEST_DATA);
        SimClick(IDC_DELETE_TEMP_FILES);
        SimClick(IDC_DO_EXPORT);
        SimClick(IDC_START_BUILD_NOW);
    });
    std::vector<int64_t> lookMovedInside;
    SimAtTime(1500, [&lookMovedInside] {
        // For the second and third stages' launches, both made from the
        // timers while the menu is open.
        for (int i = 0; i < 2; ++i) {
            SimDuringNextLaunch([&lookMovedInside] {
                int64_t iLookBefore = AppData.iLastLookLocalMs;
                SimChangeClockMs(kMinuteMs);
                MainDlgProc(SimMainWindow(), PLAT_WM_TIMER, TIMER_WAKE_UP, 0);
                MainDlgProc(SimMainWindow(), PLAT_WM_TIMER, TIMER_DAILY_BUILD, 0);
                lookMovedInside.push_back(AppData.iLastLookLocalMs - iLookBefore);
            });
        }
        SimOpenSystemMenuFor(kMinuteMs);
    });
    RunProgram(2 * kMinuteMs);

    EXPECT_EQ((std::vector<int64_t>{0, 0}), lookMovedInside) << "no step ran inside a launch";
    ASSERT_EQ(3u, SimLaunches().size());
    EXPECT_NE(std::string::npos, SimLaunches()[0].file.find("GetLatestParskP4"));
    EXPECT_NE(std::string::npos, SimLaunches()[1].file.find("DeleteTempFiles"));
    EXPECT_NE(std::string::npos, SimLaunches()[2].file.find("ExportGeometry"));
    EXPECT_EQ(5 * kSecondMs, SimLaunches()[1].iAtMs);
    EXPECT_EQ(10 * kSecondMs, SimLaunches()[2].iAtMs);
    EXPECT_EQ(1, CountOf(SimStdout(), "Started build at "));
    EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at "));
    EXPECT_EQ(0, AppData.iModalDepth);
    EXPECT_EQ(0, SimOpenProcessHandles());
}

// The daily build falls due behind the dialog: it starts then, and the
// refresh after the dialog shows the browsed file and the running build
// without touching it.
TEST_F(ModalLoopTest, DueScheduledBuildStartsBehindAnOpenDialogAndTheRefreshLeavesItRunning) {
    SimSetProcessRule("GetLatestParskP4", 10 * kMinuteMs, 0);
    SimAtTime(kSecondMs, [] {
        SimClick(IDC_GET_LATEST_DATA);
        SimTypeText(IDC_BUILD_HOUR, "2");
        SimTypeText(IDC_BUILD_MINUTE, "1");
        SimClick(IDC_SCHEDULED_BUILD);
    });
    SimAtTime(10 * kSecondMs, [] {
        SimAnswerBrowseAfter(2 * kMinuteMs, "L:\\new.lst");
        SimClick(IDC_BROWSE_LST);  // its click re-arms the daily timer for 2:01:10
    });
    bool bActiveBehindDialog = false;
    SimAtTime(90 * kSecondMs,
              [&] { bActiveBehindDialog = SimBrowseOpen() && AppData.bBuildInProgress == 1; });
    std::string captionAfter;
    SimAtTime(131 * kSecondMs, [&] { captionAfter = SimWindowCaption(); });
    RunProgram(15 * kMinuteMs);

    ASSERT_EQ(1u, SimLaunches().size());
    EXPECT_EQ(60 * kSecondMs, SimLaunches()[0].iAtMs)
        << "on the build minute, not at the daily timer's second";
    EXPECT_TRUE(bActiveBehindDialog);
    EXPECT_EQ(1, CountOf(SimStdout(), "Started build at [2:1:0]\n"));
    EXPECT_EQ(1, CountOf(SimStdout(), "Started build at "));
    EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at [2:11:0]\n"));
    EXPECT_EQ(60 * kSecondMs + kDayMs, SimTimerDueMs(TIMER_DAILY_BUILD)) << "re-armed for the next night";
    EXPECT_EQ("Quillon - Unknown (active)", captionAfter);
    EXPECT_EQ("L:\\new.lst", SimControlById(IDC_NAVMESHES_LIST_FILE).text);
    EXPECT_STREQ("L:\\new.lst", AppData.settings.navmeshesListFile);
    EXPECT_EQ(1, AppData.bScheduledBuildEnabled);
    EXPECT_FALSE(SimControlById(IDC_BUILD_HOUR).bEnabled) << "the schedule still greys the settings";
}

TEST_F(ModalLoopTest, ExportLimitIsCheckedBehindAnOpenDialog) {
    SimSetProcessRule("ExportGeometry", SIM_RUNS_FOREVER, 0);
    SimAtTime(kSecondMs, [] {
        SimClick(IDC_DO_EXPORT);
        SimClick(IDC_START_BUILD_NOW);
    });
    SimAtTime(1500, [] {
        SimAnswerBrowseAfter(25 * kHourMs, nullptr);
        SimClick(IDC_BROWSE_BAT);
    });
    // The export started at 1 s; the first wake-up past 24 hours is 5 s after.
    int bRunningBefore = -1, bRunningAfter = -1;
    SimAtTime(kSecondMs + kDayMs - 1, [&] { bRunningBefore = AppData.bBuildInProgress; });
    SimAtTime(5 * kSecondMs + kDayMs + 1,
              [&] { bRunningAfter = SimBrowseOpen() ? AppData.bBuildInProgress : -1; });
    RunProgram(kDayMs + 2 * kHourMs);

    EXPECT_EQ(1, bRunningBefore);
    EXPECT_EQ(0, bRunningAfter) << "ended while the dialog was open";
    EXPECT_EQ(1, CountOf(SimStdout(), "Export stage has hung.  Build aborted at [2:0:5]\n"));
    EXPECT_EQ(1u, SimLaunches().size());
}

// Only while a modal loop runs does a timer do the driver's step; otherwise
// the main loop does it, once per iteration. Every timer counts.
TEST_F(ModalLoopTest, TimersDoTheDriversStepOnlyWhileAModalLoopRuns) {
    for (unsigned iTimer : {(unsigned)TIMER_WAKE_UP, (unsigned)TIMER_DAILY_BUILD, 9u}) {
        for (int iDepth : {0, 1, 2}) {
            ResetHost();
            OpenWindow();
            UseShortSettings();
            Settings& s = AppData.settings;
            s.bGetLatestToolsFirst = s.bGetLatestExeFirst = s.bDeleteTempFilesBeforeBuild = 0;
            s.bDoExport = s.bDoCompile = 0;
            s.bGetLatestDataFirst = 1;
            StartBuild();
            SimAdvanceMs(2 * kSecondMs);  // the stage has ended
            for (int i = 0; i < iDepth; ++i) EnterModalLoop();
            MainDlgProc(SimMainWindow(), PLAT_WM_TIMER, iTimer, 0);
            const std::string context = std::to_string(iTimer) + " at depth " + std::to_string(iDepth);
            EXPECT_EQ(iDepth > 0 ? 0 : 1, AppData.bBuildInProgress) << context;
            EXPECT_EQ(iDepth > 0 ? 1 : 0, CountOf(SimStdout(), "Finished build at ")) << context;
            for (int i = 0; i < iDepth; ++i) LeaveModalLoop();
            EXPECT_EQ(0, AppData.iModalDepth) << context;
        }
    }
    LeaveModalLoop();
    EXPECT_EQ(0, AppData.iModalDepth) << "never below zero";
}

}  // namespace
