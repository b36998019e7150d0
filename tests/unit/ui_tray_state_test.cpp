// The tray icon's tip, picture and notices as the build's state changes:
// each state's text and picture, the stages counted as they run, and the
// notices when a build breaks or is fixed.
#include <string.h>

#include <string>
#include <vector>

#include "base/bounded_format.h"
#include "build/run/build_result.h"
#include "ui/tray_power.h"
#include "ui/tray_state.h"
#include "ui_fixture.h"

class TrayStateTest : public UiTest {
protected:
    // Formats into a buffer of the tray's own tip size, so any cut made here is the one the icon
    // would get.
    static std::string Tip(void) {
        char tip[TRAY_TIP_SIZE];
        FormatTrayTip(tip, sizeof(tip));
        return tip;
    }

    // Only the stages in pOn are ticked in the window.
    static void TickOnly(std::initializer_list<int> on) {
        // Tools and Exe are locked off in the window.
        const int kStages[] = {IDC_GET_LATEST_DATA, IDC_DELETE_TEMP_FILES, IDC_DO_EXPORT, IDC_DO_COMPILE,
                               IDC_CHECK_IN_NAVMESHES};
        // Each box is wanted if its id is in the given list, and it is clicked only if its state
        // differs, because a click toggles. Boxes outside kStages are left as they are.
        for (int iId : kStages) {
            bool bWanted = false;
            for (int iOn : on) bWanted = bWanted || iOn == iId;
            if (Checked(iId) != bWanted) SimClick(iId);
        }
    }
};

TEST_F(TrayStateTest, TipAndPictureTellEachState) {
    StartUp();
    struct Case {
        const char* pName;  // gameExtraParams
        int bBuilding;
        int iStage, iNumber, iCount, iSinceHour, iSinceMinute;
        int bHave, bFailed, iEndedHour, iEndedMinute;
        const char* pFailures;
        int bSchedule;
        const char* pTip;
        int iPicture;
    };
    // A running build hides the rest: the second row has a failed last build and no schedule, yet
    // shows just the stage and the building picture. When idle, the last result and the schedule
    // both appear, and the failed picture follows the last result. Hours are written plainly and
    // minutes with two digits, as in 2:41, 14:05 and 23:07.
    const Case cases[] = {
        {"-night", 1, BuildStage_Export, 5, 7, 2, 41, 0, 0, 0, 0, "", 1,
         "Quillon - -night: stage 5 of 7 (Export) since 2:41", IDI_QUILLON_BUILDING},
        {"-night", 1, BuildStage_GetLatestData, 1, 2, 14, 5, 1, 1, 5, 12, "Export exit code 1", 0,
         "Quillon - -night: stage 1 of 2 (GetLatestData) since 14:05", IDI_QUILLON_BUILDING},
        {"-night", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 1, "Quillon - -night: idle, no build yet, next 2:30",
         IDI_QUILLON},
        {"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0, "Quillon - Unknown: idle, no build yet, schedule off",
         IDI_QUILLON},
        {"-night", 0, 0, 0, 0, 0, 0, 1, 0, 5, 12, "", 1,
         "Quillon - -night: idle, last build ok at 5:12, next 2:30", IDI_QUILLON},
        {"-night", 0, 0, 0, 0, 0, 0, 1, 1, 5, 12, "Export exit code 1", 1,
         "Quillon - -night: idle, last build FAILED at 5:12 (Export exit code 1), next 2:30",
         IDI_QUILLON_FAILED},
        {"-night", 0, 0, 0, 0, 0, 0, 1, 1, 23, 7, "Export exit code 1, Compile launch failed", 0,
         "Quillon - -night: idle, last build FAILED at 23:07 (Export exit code 1, Compile launch failed), "
         "schedule off",
         IDI_QUILLON_FAILED},
    };
    for (const Case& c : cases) {
        // The record is filled by hand, with no build behind it, so every mix of states can be
        // tried without running one.
        BoundedCopy(AppData.settings.gameExtraParams, SETTINGS_TEXT_SIZE, c.pName);
        AppData.settings.iBuildHour24 = 2;
        AppData.settings.iBuildMinute = 30;
        AppData.bScheduledBuildEnabled = c.bSchedule;
        AppData.bBuildInProgress = c.bBuilding;
        AppData.iBuildStage = c.iStage;
        AppData.iTrayStageNumber = c.iNumber;
        AppData.iTrayStageCount = c.iCount;
        AppData.trayStageStarted.iHour = c.iSinceHour;
        AppData.trayStageStarted.iMinute = c.iSinceMinute;
        AppData.lastBuild.bHave = c.bHave;
        AppData.lastBuild.bFailed = c.bFailed;
        AppData.lastBuild.ended.iHour = c.iEndedHour;
        AppData.lastBuild.ended.iMinute = c.iEndedMinute;
        BoundedCopy(AppData.lastBuild.failures, sizeof(AppData.lastBuild.failures), c.pFailures);
        EXPECT_EQ(c.pTip, Tip());
        EXPECT_EQ(c.iPicture, GetTrayPicture()) << c.pTip;

        // The icon shows the same, once in the tray.
        MinimizeToTray();
        // The icon's copy must match the text formatted directly above, which shows that the tray
        // uses the same tip and picture.
        EXPECT_EQ(c.pTip, SimTrayIconRecord().tip);
        EXPECT_EQ(c.iPicture, SimTrayIconRecord().iPicture) << c.pTip;
        // Leaving the tray lets the next case enter it again after its own fields are set.
        RestoreFromTray();
    }
}

TEST_F(TrayStateTest, LongNamesAndFailureListsAreCutSoTheTipKeepsItsEnd) {
    StartUp();
    AppData.settings.iBuildHour24 = 2;
    AppData.settings.iBuildMinute = 30;
    AppData.bScheduledBuildEnabled = 1;
    AppData.lastBuild.bHave = 1;
    AppData.lastBuild.bFailed = 1;
    AppData.lastBuild.ended.iHour = 5;
    AppData.lastBuild.ended.iMinute = 12;
    // Either piece can be the one too long, or both. In the 60 and 60 case each would fit alone,
    // but their 120 characters together do not. The first case has no failure text, and its
    // brackets must still be there.
    const struct {
        size_t iNameLength;
        size_t iFailuresLength;
    } cases[] = {{200, 0}, {10, 600}, {300, 900}, {60, 60}, {3000, 1000}};
    for (const auto& c : cases) {
        std::string name(c.iNameLength, 'n');
        std::string failures(c.iFailuresLength, 'f');
        BoundedCopy(AppData.settings.gameExtraParams, SETTINGS_TEXT_SIZE, name.c_str());
        BoundedCopy(AppData.lastBuild.failures, sizeof(AppData.lastBuild.failures), failures.c_str());
        std::string tip = Tip();
        // The limit is 127 characters, which with the closing null makes 128.
        EXPECT_LE(tip.size(), 127u) << tip;
        EXPECT_EQ(0u, tip.find("Quillon - n")) << tip;
        const std::string kEnd = "), next 2:30";
        // Without this stop, a tip shorter than the ending would make the subtraction below wrap
        // round, and substr would throw.
        ASSERT_GE(tip.size(), kEnd.size());
        EXPECT_EQ(kEnd, tip.substr(tip.size() - kEnd.size())) << tip;
        EXPECT_NE(std::string::npos, tip.find(": idle, last build FAILED at 5:12 (")) << tip;
        // A cut piece says so; the rest of this tip takes 57 characters.
        bool bCut = name.size() + failures.size() > 127 - 57;
        // The fixed text is "Quillon - " with 10 characters, the middle part with 35 and the
        // ending with 12, so 57 in all. That leaves 70 for the name and the failures together; the
        // smallest case asks for 120, so a cut is due in each of the five.
        EXPECT_EQ(bCut, tip.find("...") != std::string::npos) << tip;
        if (failures.size() > 0) {
            // However long the name is, at least the first character of the failures must survive,
            // as with 300 and 900.
            EXPECT_NE(std::string::npos, tip.find("(f")) << tip;
        }
    }
}

TEST_F(TrayStateTest, TheTipCountsTheStagesThatAreOnAndFollowsTheBuild) {
    SimAtTime(100, [] {
        TickOnly({IDC_GET_LATEST_DATA, IDC_DELETE_TEMP_FILES, IDC_DO_EXPORT});
        SimTypeText(IDC_GAME_EXTRA_PARAMS, "-night");
    });
    // Each stage takes two minutes. The build starts at 1 s, so the stages change shortly after 2,
    // 4 and 6 minutes, and the looks at 1, 3, 5 and 8 minutes fall well between those changes.
    SimSetProcessRule("", 2 * 60 * 1000, 0);
    struct Seen {
        std::string tip;
        int iPicture;
    };
    std::vector<Seen> seen;
    // Stores the icon's text and picture by value, since the record changes as the build goes on.
    auto look = [&seen] { seen.push_back(Seen{SimTrayIconRecord().tip, SimTrayIconRecord().iPicture}); };
    SimAtTime(500, [] { SimClick(IDC_MINIMIZE_TO_TRAY); });
    SimAtTime(1000, [] { SimClick(IDC_START_BUILD_NOW); });
    SimAtTime(60 * 1000, look);      // stage 1 since 10:30
    SimAtTime(3 * 60 * 1000, look);  // stage 2 since 10:32
    SimAtTime(5 * 60 * 1000, look);  // stage 3 since 10:34
    SimAtTime(8 * 60 * 1000, look);  // ended at 10:36
    Run(9 * 60 * 1000);

    // A missed look would make the indexes below run past the end, so the test stops here on a
    // wrong count.
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ("Quillon - -night: stage 1 of 3 (GetLatestData) since 10:30", seen[0].tip);
    EXPECT_EQ("Quillon - -night: stage 2 of 3 (DeleteTempFiles) since 10:32", seen[1].tip);
    EXPECT_EQ("Quillon - -night: stage 3 of 3 (Export) since 10:34", seen[2].tip);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(IDI_QUILLON_BUILDING, seen[i].iPicture) << i;
    // The build ends at 6 minutes and 1 second after 10:30, which the tip gives as 10:36.
    EXPECT_EQ("Quillon - -night: idle, last build ok at 10:36, schedule off", seen[3].tip);
    EXPECT_EQ(IDI_QUILLON, seen[3].iPicture);
}

TEST_F(TrayStateTest, NoticesWhenABuildFailsAndWhenTheNextOneIsFixed) {
    struct Case {
        std::vector<uint32_t> exitCodes;  // one build each, GetLatestData alone
        bool bInTray;
        std::vector<std::string> notices;  // "title|text"
        int iPicture;
    };
    // Every failed build gives a notice, even straight after another failure. A success gives one
    // only if the build before it failed, so the fourth build of the longest row is silent. The
    // last row shows that no notice appears while the window is up, though the picture still
    // follows the result.
    const Case cases[] = {
        {{0}, true, {}, IDI_QUILLON},
        {{0, 0}, true, {}, IDI_QUILLON},
        {{1}, true, {"Build failed|GetLatestData exit code 1"}, IDI_QUILLON_FAILED},
        {{1, 0},
         true,
         {"Build failed|GetLatestData exit code 1", "Build fixed|The build ended ok at 10:31"},
         IDI_QUILLON},
        {{1, 1, 0, 0},
         true,
         {"Build failed|GetLatestData exit code 1", "Build failed|GetLatestData exit code 1",
          "Build fixed|The build ended ok at 10:32"},
         IDI_QUILLON},
        {{1, 0}, false, {}, IDI_QUILLON},
    };
    for (const Case& c : cases) {
        FreshHost();
        SimAtTime(100, [] { TickOnly({IDC_GET_LATEST_DATA}); });
        // Builds start at 1 s, 61 s, 121 s and so on, and each lasts 10 s, so one has ended before
        // the next begins. In the row with codes 1 and 0 the second build runs from 10:31:01 to
        // 10:31:11, which gives the 10:31 in its notice.
        uint64_t iAt = 1000;
        if (c.bInTray) SimAtTime(500, [] { SimClick(IDC_MINIMIZE_TO_TRAY); });
        for (uint32_t iExitCode : c.exitCodes) {
            // The exit code is set when the build's turn comes. Setting it in the loop itself
            // would leave the last code in force for all the builds, as none of them runs before
            // Run is called.
            SimAtTime(iAt, [iExitCode] {
                SimSetProcessRule("", 10 * 1000, iExitCode);
                SimClick(IDC_START_BUILD_NOW);
            });
            iAt += 60 * 1000;
        }
        // The time already stands one step past the last build, so that build has ended well
        // before the run does.
        Run(iAt + 60 * 1000);
        std::vector<std::string> notices;
        for (const SimTrayNotice& notice : SimTrayNotices()) {
            notices.push_back(notice.title + "|" + notice.text);
            // The error mark belongs to the failure notice and must be absent from the one about a
            // fixed build.
            EXPECT_EQ(notice.title == "Build failed", notice.bError) << notice.title;
        }
        EXPECT_EQ(c.notices, notices) << c.exitCodes.size() << " builds, in tray " << c.bInTray;
        EXPECT_EQ(c.iPicture, GetTrayPicture());
        // The icon's record is compared only where the case put the program in the tray; the
        // picture chosen for the state was checked above for both.
        if (c.bInTray) {
            EXPECT_EQ(c.iPicture, SimTrayIconRecord().iPicture);
        }
    }
}
