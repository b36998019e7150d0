// The tray icon's menu and the system menu's items: what they offer in each
// state, what each choice does, and the files they open.
#include <string>
#include <vector>

#include "base/bounded_format.h"
#include "build/run/stop_build.h"
#include "ui/tray_menu.h"
#include "ui/tray_power.h"
#include "ui/window_commands.h"
#include "ui_fixture.h"

namespace {
// The part of a menu item that a person sees. The item's id is left out, so tests that compare
// whole menus do not depend on it, and the system menu test checks the ids apart. The equality
// operator lets vectors of these be compared in one expectation.
struct ShownItem {
    std::string text;
    bool bEnabled;
    bool bDefault;
    bool operator==(const ShownItem& other) const {
        return text == other.text && bEnabled == other.bEnabled && bDefault == other.bDefault;
    }
};
}  // namespace

// Reduces simulated menu items to their visible part and keeps their order, so a moved item fails
// the comparison too.
static std::vector<ShownItem> Shown(const std::vector<SimMenuItem>& items) {
    std::vector<ShownItem> shown;
    for (const SimMenuItem& item : items) shown.push_back(ShownItem{item.text, item.bEnabled, item.bDefault});
    return shown;
}

// Stop Build is the one entry that changes with the state, and Restore is the one marked as
// default.
static std::vector<ShownItem> TrayMenu(bool bBuilding) {
    return {
        {"Restore", true, true},        {"Start Build Now", true, false},   {"Stop Build", bBuilding, false},
        {"Open Log File", true, false}, {"Open Build Report", true, false}, {"Exit", true, false}};
}

class TrayMenuTest : public UiTest {
protected:
    // Only Get latest map data, which runs iRunMs.
    static void OneStage(uint64_t iRunMs) {
        // A click toggles a box, so each is clicked only if its present state is the wrong one.
        // That makes the helper give the same result whatever was ticked before.
        const int kOff[] = {IDC_DELETE_TEMP_FILES, IDC_DO_EXPORT, IDC_DO_COMPILE, IDC_CHECK_IN_NAVMESHES};
        for (int iId : kOff) {
            if (Checked(iId)) SimClick(iId);
        }
        if (!Checked(IDC_GET_LATEST_DATA)) SimClick(IDC_GET_LATEST_DATA);
        // Processes started from here on run for iRunMs of simulated time and exit with code 0.
        // With a single stage on, that is about how long the build lasts.
        SimSetProcessRule("", iRunMs, 0);
    }
};

TEST_F(TrayMenuTest, ARightClickShowsTheMenuWithStopBuildOnlyWhileABuildRuns) {
    // Filled in time order: first from inside the open menu at 1 s, then at 91 s, long after the
    // last menu has closed.
    std::vector<int> depths;
    SimAtTime(100, [] {
        OneStage(60 * 1000);
        SimClick(IDC_MINIMIZE_TO_TRAY);
    });
    SimAtTime(1000, [&depths] {
        // The hook has to be in place before the right click, because the menu opens and closes
        // within that call.
        SimDuringNextPopup([&depths] { depths.push_back(AppData.iModalDepth); });
        SimRightClickTrayIcon();
    });
    // The build starts at 2 s and its stage takes 60 s, so the right click at 10 s meets a running
    // build and the one at 90 s an idle program.
    SimAtTime(2000, [] { SimClick(IDC_START_BUILD_NOW); });
    SimAtTime(10 * 1000, [] { SimRightClickTrayIcon(); });
    SimAtTime(90 * 1000, [] { SimRightClickTrayIcon(); });
    SimAtTime(91 * 1000, [&depths] { depths.push_back(AppData.iModalDepth); });
    Run(100 * 1000);

    // This one stops the test on failure, since the lines below index three popups.
    ASSERT_EQ(3u, SimPopups().size());
    EXPECT_EQ(TrayMenu(false), Shown(SimPopups()[0]));
    EXPECT_EQ(TrayMenu(true), Shown(SimPopups()[1]));
    EXPECT_EQ(TrayMenu(false), Shown(SimPopups()[2]));
    // The menu's own loop counts as a modal one while it is up, and only then.
    EXPECT_EQ((std::vector<int>{1, 0}), depths);
    // A click elsewhere chose nothing: still in the tray, no build started by it.
    EXPECT_FALSE(SimWindowVisible());
    EXPECT_TRUE(SimTrayIconPresent());
    EXPECT_EQ(1, CountOf(SimStdout(), "Started build at "));
}

TEST_F(TrayMenuTest, EachTrayMenuChoiceDoesWhatItSays) {
    struct Case {
        const char* pChoice;
        bool bBuildRunning;  // when the choice is made
        bool bVisible, bIcon, bQuit;
        int iStarted;  // "Started build at " lines
        const char* pLogPiece;
    };
    // Rows with a running build expect one start line, which comes from the button click at 500 ms
    // and not from the menu. Exit leaves the window hidden and the icon in place, as it asks the
    // program to quit without restoring anything first.
    const Case cases[] = {
        {"Restore", false, true, false, false, 0, ""},
        {"Start Build Now", false, false, true, false, 1, "Started build at "},
        {"Exit", false, false, true, true, 0, ""},
        {"Stop Build", true, false, true, false, 1, "Build stopped by user at "},
        {"Stop Build", false, false, true, false, 0, ""},  // greyed: nothing
        {nullptr, true, false, true, false, 1, ""},        // a click elsewhere
    };
    for (const Case& c : cases) {
        // Each choice needs its own host: the log, the quit request and the window's state would
        // otherwise carry over and spoil the counts of the next row.
        FreshHost();
        SimAtTime(100, [] {
            // Ten minutes outlasts the two-minute run, so a build started at 500 ms is still going
            // when the menu opens at one minute.
            OneStage(10 * 60 * 1000);
            SimClick(IDC_MINIMIZE_TO_TRAY);
        });
        if (c.bBuildRunning) SimAtTime(500, [] { SimClick(IDC_START_BUILD_NOW); });
        const char* pChoice = c.pChoice;
        SimAtTime(60 * 1000, [pChoice] {
            // The answer is set before the click, since the menu takes it while the click is being
            // handled.
            SimAnswerPopupMenu(pChoice);
            SimRightClickTrayIcon();
        });
        Run(2 * 60 * 1000);
        // Building a std::string from a null pointer is undefined, so the row without a choice
        // gets a name of its own.
        std::string what = c.pChoice != nullptr ? c.pChoice : "(none)";
        EXPECT_EQ(c.bVisible, SimWindowVisible()) << what;
        EXPECT_EQ(c.bIcon, SimTrayIconPresent()) << what;
        EXPECT_EQ(c.bQuit, SimQuitPosted() > 0) << what;
        EXPECT_EQ(c.iStarted, CountOf(SimStdout(), "Started build at ")) << what;
        EXPECT_NE(std::string::npos, SimStdout().find(c.pLogPiece)) << what;
    }
}

TEST_F(TrayMenuTest, StartBuildNowReadsTheWindowFirst) {
    SimAtTime(100, [] {
        OneStage(1000);
        // The hour box is read back only when a command reads the window.
        SimTypeText(IDC_BUILD_HOUR, "7");
        SimClick(IDC_MINIMIZE_TO_TRAY);
        // The minimize click has itself read the window and put 7 in the record. Clearing the hour
        // afterwards means that the 7 found at the end can come only from the read made by the
        // tray choice.
        AppData.settings.iBuildHour24 = 0;
    });
    SimAtTime(1000, [] {
        SimAnswerPopupMenu("Start Build Now");
        SimRightClickTrayIcon();
    });
    Run(20 * 1000);
    EXPECT_EQ(7, AppData.settings.iBuildHour24);
    EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at "));
}

TEST_F(TrayMenuTest, TheSystemMenuHoldsTheThreeCommandsAndGreysStopBuildWhileIdle) {
    std::vector<std::vector<ShownItem>> seen;
    // Takes a copy at the moment it runs, so each of the three looks keeps the menu as it was
    // then.
    auto look = [&seen] { seen.push_back(Shown(SimSystemMenuItems())); };
    SimAtTime(100, [] { OneStage(60 * 1000); });
    SimAtTime(500, look);
    SimAtTime(1000, [] { SimClick(IDC_START_BUILD_NOW); });
    SimAtTime(5000, look);
    // The stop comes 5 s into a 60 s stage, so the idle menu seen at 7 s is due to the stop and
    // not to the stage ending by itself.
    SimAtTime(6000, [] { SimChooseSystemMenuItem(SYSCMD_STOP_BUILD); });
    SimAtTime(7000, look);
    Run(10 * 1000);

    const std::vector<ShownItem> idle = {
        {"Stop Build", false, false}, {"Open Log File", true, false}, {"Open Build Report", true, false}};
    const std::vector<ShownItem> building = {
        {"Stop Build", true, false}, {"Open Log File", true, false}, {"Open Build Report", true, false}};
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(idle, seen[0]);
    EXPECT_EQ(building, seen[1]);
    EXPECT_EQ(idle, seen[2]);
    EXPECT_EQ(1, CountOf(SimStdout(), "Build stopped by user at "));
    for (const SimMenuItem& item : SimSystemMenuItems()) {
        const unsigned kIds[] = {SYSCMD_STOP_BUILD, SYSCMD_OPEN_LOG_FILE, SYSCMD_OPEN_BUILD_REPORT};
        // The distance from the first element is the item's position, which picks the expected id.
        // This relies on both calls giving the same container, as pointers into two copies could
        // not be subtracted.
        EXPECT_EQ(kIds[&item - &SimSystemMenuItems()[0]], item.iId) << item.text;
    }
}

TEST_F(TrayMenuTest, OpenLogFileAndOpenBuildReportOpenTheFilesOrSayTheyAreMissing) {
    // Both names follow from the settings file set further down: night.ini gives Quillon_night
    // with .log for the log and .html for the report.
    const std::string logName = Path("Quillon_night.log");
    const std::string reportName = Path("Quillon_night.html");
    struct Case {
        bool bLogExists, bReportExists;
        bool bFailOpen;
        std::vector<std::string> opened;
        std::vector<std::string> logPieces;
    };
    // A file that is missing is not handed over for opening at all, while a failed open still
    // counts as an attempt. That is why the last row lists both files as opened and expects both
    // failure lines as well.
    const Case cases[] = {
        {true, true, false, {logName, reportName}, {}},
        {false,
         false,
         false,
         {},
         {"] - File not found: " + logName + "\n", "] - File not found: " + reportName + "\n"}},
        {true, false, false, {logName}, {"] - File not found: " + reportName + "\n"}},
        {true,
         true,
         true,
         {logName, reportName},
         {"] - Could not open " + logName + "\n", "] - Could not open " + reportName + "\n"}},
    };
    for (const Case& c : cases) {
        FreshHost();
        // Each case begins with neither file, whatever the one before it wrote. Removing a file
        // that is not there is no error.
        std::filesystem::remove(logName);
        std::filesystem::remove(reportName);
        if (c.bLogExists) WriteText(logName, "log\n");
        if (c.bReportExists) WriteText(reportName, "<html></html>\n");
        SimFailDocumentOpens(c.bFailOpen);
        StartUp();
        // Set after StartUp, which fills the record from the fresh window and would replace a name
        // given earlier.
        BoundedCopy(AppData.settings.iniFileName, SETTINGS_TEXT_SIZE, "night.ini");
        // Through the system command, as the system menu or a script sends it.
        EXPECT_EQ(1, MainDlgProc(SimMainWindow(), PLAT_WM_SYSCOMMAND, SYSCMD_OPEN_LOG_FILE, 0));
        // Through the tray menu.
        MinimizeToTray();
        SimAnswerPopupMenu("Open Build Report");
        MainDlgProc(SimMainWindow(), WM_TRAYICON, TRAY_ICON_ID, PLAT_WM_RBUTTONUP);
        // The log file comes first because the system command is sent before the tray menu is
        // opened.
        EXPECT_EQ(c.opened, SimOpenedDocuments());
        for (const std::string& piece : c.logPieces)
            EXPECT_EQ(1, CountOf(SimStdout(), piece)) << piece << SimStdout();
        // StartUp leaves the captured output empty, so a successful open must add no line of any
        // kind.
        if (c.logPieces.empty()) {
            EXPECT_EQ("", SimStdout());
        }
    }
}
