// A build runs on the settings it started with: edits made in the window
// while it runs change the record and the window at once, and the next
// build, never the running one; the first real edit says so once.
#include "build/run/build_settings.h"

#include <algorithm>
#include <functional>

#include "build/record/build_history.h"
#include "build/run/export_lock.h"
#include "build/run/stop_build.h"
#include "build_fixture.h"
#include "settings/settings_compare.h"
#include "settings/settings_file.h"
#include "ui/window_commands.h"

namespace {

const char kChanged[] = "Settings changed during the build apply from the next build at ";

std::string LockName(const char* pFolder) {
    char name[EXPORT_LOCK_NAME_SIZE];
    EXPECT_EQ(1, GetExportLockName(pFolder, name, sizeof(name))) << pFolder;
    return name;
}

// The parameters of every launch of a file whose name holds pPart.
std::vector<std::string> ParamsOf(const char* pPart) {
    std::vector<std::string> params;
    for (const SimLaunch& launch : SimLaunches()) {
        if (launch.file.find(pPart) != std::string::npos) params.push_back(launch.params);
    }
    return params;
}

int CountLines(const std::string& line) {
    std::vector<std::string> lines = LogLines();
    return (int)std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.rfind(line, 0) == 0; });
}

}  // namespace

// The window shows the short settings, the check-in on with its files in
// place, and every stage runs a minute.
class BuildSettingsTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Fresh();
    }

    void Fresh(void) {
        FreshNight(nullptr, Night_MinuteStages, [this] {
            SetText(AppData.settings.iniFileName, "C:\\cfg\\nightly.ini");
            SettingsToControls();
            WriteCheckInFiles();
            mkdir("E:\\new", 0700);
        });
    }
};

TEST_F(BuildSettingsTest, ExportFolderRetypedDuringTheFirstStageChangesOnlyTheNextBuild) {
    char logName[LOG_FILE_NAME_SIZE];
    char historyName[LOG_FILE_NAME_SIZE];
    char pageName[LOG_FILE_NAME_SIZE];
    ASSERT_EQ(1, GetLogFileName(logName, sizeof(logName)));
    ASSERT_EQ(1, GetHistoryFileName(historyName, sizeof(historyName)));
    ASSERT_EQ(1, GetLogSiblingFileName(".html", pageName, sizeof(pageName)));

    StartBuild();
    ASSERT_EQ(BuildStage_GetLatestTools, AppData.iBuildStage);
    // Typed one key at a time, as a user retypes it: every step is a change.
    SimTypeText(IDC_PATH_FOR_EXPORT, "E:\\");
    SimTypeText(IDC_PATH_FOR_EXPORT, "E:\\new");
    SimClick(IDC_MODE_REGION);
    SimClick(IDC_DO_COMPILE);  // clears the box
    EXPECT_EQ("E:\\new", std::string(AppData.settings.pathForExport)) << "the record follows the window";
    EXPECT_EQ(1, AppData.settings.bRegion);
    EXPECT_EQ(0, AppData.settings.bDoCompile);
    EXPECT_EQ(std::vector<std::string>({LockName("E:\\exp")}), SimLocksHeld());
    DriveBuild();
    ASSERT_FALSE(AppData.bBuildInProgress);

    // Every stage and the check-in ran on the folder the build started with.
    EXPECT_EQ(std::vector<std::string>({"E:\\exp"}), ParamsOf("DeleteTempFiles"));
    EXPECT_EQ(std::vector<std::string>({"P:\\root P:\\exp.exe E:\\exp L:\\nav.lst \"-night\""}),
              ParamsOf("ExportGeometry"));
    EXPECT_TRUE(ParamsOf("ExportRegion").empty());
    EXPECT_EQ(std::vector<std::string>({"E:\\exp C:\\compile.bat L:\\nav.lst"}),
              ParamsOf("ScheduledCompile"));
    EXPECT_EQ(std::vector<std::string>({"N:\\img E:\\exp"}), ParamsOf("CheckInNavmeshes"));
    EXPECT_EQ(
        std::vector<std::string>({"V:\\common\\NavmeshIndexMapping.dat E:\\exp\\NavmeshIndexMapping.dat"}),
        ParamsOf("CheckInMapping"));
    EXPECT_EQ(1, CountLines("Build result: ok, 6 stages run"));
    // Its log, history and page stayed in that folder too.
    EXPECT_NE(std::string::npos, ReadWholeFile(logName).find("Finished build at "));
    EXPECT_NE(std::string::npos, ReadWholeFile(historyName).find(",build,,"));
    EXPECT_NE(std::string::npos, ReadWholeFile(pageName).find("ExportGeometry.bat"));
    EXPECT_TRUE(SimLocksHeld().empty());
    // The one line, at the first change, before the next stage's launch.
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(1, CountLines(kChanged)) << SimStdout();
    auto changed = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind(kChanged, 0) == 0; });
    auto deleteLaunch = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Running Batch File \"\"B:\\bat\\DeleteTempFiles.bat") != std::string::npos;
    });
    ASSERT_NE(lines.end(), deleteLaunch);
    EXPECT_LT(changed, deleteLaunch) << SimStdout();
    EXPECT_EQ(std::string(kChanged) + "[2:0:0]", *changed);

    // The next build runs on the edits, and says nothing of them.
    char newHistory[LOG_FILE_NAME_SIZE];
    ASSERT_EQ(1, GetHistoryFileName(newHistory, sizeof(newHistory)));
    EXPECT_FALSE(PlatIsRegularFile(newHistory)) << "nothing of the first build went to the new folder";
    SimClearOutput();
    StartBuild();
    EXPECT_EQ(std::vector<std::string>({LockName("E:\\new")}), SimLocksHeld());
    DriveBuild();
    EXPECT_EQ(std::vector<std::string>({"E:\\exp", "E:\\new"}), ParamsOf("DeleteTempFiles"));
    EXPECT_EQ(1u, ParamsOf("ExportRegion").size());
    EXPECT_EQ(1u, ParamsOf("ScheduledCompile").size()) << "the compile is off for this build";
    EXPECT_EQ(1, PlatIsRegularFile(newHistory));
    EXPECT_EQ(0, CountLines(kChanged));
}

// Only an edit that really changes the record writes the line, once per
// build, and only while a build runs.
TEST_F(BuildSettingsTest, OnlyARealEditDuringABuildWritesTheLineOnce) {
    const char kOtherFile[] = "version = 4\niniFileName = C:\\cfg\\nightly.ini\npathForExport = E:\\new\n";
    const struct {
        const char* pWhat;
        std::function<void()> edit;
        bool bChanges;
        const char* pFileText;  // the settings file's text; null: the record saved
    } cases[] = {
        // Each edit reports the text it is given, the same as it held.
        {"the window shown again", [] { SettingsToControls(); }, false, nullptr},
        {"a click that changes nothing", [] { SimClick(IDC_MODE_WHOLE_MAP); }, false, nullptr},
        {"going to the tray", [] { SimClick(IDC_MINIMIZE_TO_TRAY); }, false, nullptr},
        {"the same settings loaded again", [] { SimClick(IDC_LOAD_INI); }, false, nullptr},
        {"a live-copied edit", [] { SimTypeText(IDC_GAME_EXTRA_PARAMS, "-day"); }, true, nullptr},
        {"a time typed, read by the next click",
         [] {
             SimTypeText(IDC_BUILD_HOUR, "7");
             SimClick(IDC_MINIMIZE_TO_TRAY);
         },
         true, nullptr},
        {"a stage box", [] { SimClick(IDC_GET_LATEST_DATA); }, true, nullptr},
        {"a mode button", [] { SimClick(IDC_MODE_DLC); }, true, nullptr},
        {"other settings loaded", [] { SimClick(IDC_LOAD_INI); }, true, kOtherFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        Fresh();
        ASSERT_EQ(1, SaveSettingsToFile());
        if (c.pFileText != nullptr) {
            FILE* pFile = fopen(AppData.settings.iniFileName, "wb");
            ASSERT_NE(nullptr, pFile);
            fputs(c.pFileText, pFile);
            fclose(pFile);
        }
        // The copy is the record as it stands at the start.
        StartBuild();
        ASSERT_TRUE(AppData.bBuildInProgress);
        EXPECT_TRUE(SettingsAreEqual(&AppData.settings, &BuildSettings()));
        SimClearOutput();
        c.edit();
        EXPECT_EQ(c.bChanges ? 1 : 0, CountLines(kChanged)) << SimStdout();
        // A second, real edit adds no second line.
        SimTypeText(IDC_PROJECT_ROOT, "Q:\\other");
        SimTypeText(IDC_PROJECT_ROOT, "Q:\\other2");
        EXPECT_EQ(1, CountLines(kChanged));
        StopBuild();
        EXPECT_FALSE(AppData.bBuildInProgress);
        // After the build the record is the one builds read, and edits are quiet.
        EXPECT_EQ(&AppData.settings, &BuildSettings());
        SimTypeText(IDC_PROJECT_ROOT, "Q:\\later");
        EXPECT_EQ(1, CountLines(kChanged));
        // The next build says it again, for its own first edit.
        StartBuild();
        SimTypeText(IDC_PROJECT_ROOT, "Q:\\again");
        EXPECT_EQ(2, CountLines(kChanged));
        StopBuild();
    }
}

// A start that another copy's lock refuses never took the settings: edits
// then are quiet, and builds read the record.
TEST_F(BuildSettingsTest, StartRefusedByTheLockLeavesTheRecordInUse) {
    SimHoldLockElsewhere(LockName("E:\\exp").c_str(), true);
    StartBuild();
    ASSERT_FALSE(AppData.bBuildInProgress);
    EXPECT_EQ(&AppData.settings, &BuildSettings());
    SimTypeText(IDC_PATH_FOR_EXPORT, "E:\\new");
    EXPECT_EQ(0, CountLines(kChanged));
    SimHoldLockElsewhere(LockName("E:\\exp").c_str(), false);
    StartBuild();
    EXPECT_EQ(std::vector<std::string>({LockName("E:\\new")}), SimLocksHeld());
    StopBuild();
}

// The multiplayer form of a DLC export is the box's as the build started.
TEST_F(BuildSettingsTest, MultiplayerBoxClickedDuringTheBuildWaitsForTheNextExport) {
    SimClick(IDC_MODE_DLC);
    SimClick(IDC_IS_MULTIPLAYER_DLC);
    ASSERT_TRUE(PlatIsDlgButtonChecked(AppData.hWnd, IDC_IS_MULTIPLAYER_DLC) == 1);
    StartBuild();
    SimClick(IDC_IS_MULTIPLAYER_DLC);
    DriveBuild();
    std::vector<std::string> exports = ParamsOf("ExportDLC");
    ASSERT_EQ(1u, exports.size());
    EXPECT_NE(std::string::npos, exports[0].find("\"-night -MP_DLC\"")) << exports[0];
    StartBuild();
    DriveBuild();
    exports = ParamsOf("ExportDLC");
    ASSERT_EQ(2u, exports.size());
    EXPECT_EQ(std::string::npos, exports[1].find("-MP_DLC")) << exports[1];
}

// Field by field: what lies after a text's end never counts.
TEST(SettingsCompareTest, EveryFieldCountsAndNothingAfterATextsEnd) {
    auto pA = std::make_unique<Settings>();
    auto pB = std::make_unique<Settings>();
    SetDefaultSettings(pA.get());
    SetDefaultSettings(pB.get());
    EXPECT_TRUE(SettingsAreEqual(pA.get(), pB.get()));
    SetText(pA->pathForExport, "E:\\exported");
    SetText(pA->pathForExport, "E:\\exp");
    SetText(pB->pathForExport, "E:\\exp");
    EXPECT_TRUE(SettingsAreEqual(pA.get(), pB.get())) << "bytes after the NUL differ";
    pB->bGetLatestToolsFirst = 2;
    EXPECT_FALSE(SettingsAreEqual(pA.get(), pB.get())) << "the first flag";
    pB->bGetLatestToolsFirst = pA->bGetLatestToolsFirst;
    pB->iRegionMaxY = 1;
    EXPECT_FALSE(SettingsAreEqual(pA.get(), pB.get())) << "the last number";
    pB->iRegionMaxY = pA->iRegionMaxY;
    SetText(pB->batchFileForCheckInMapping, "x.bat");
    EXPECT_FALSE(SettingsAreEqual(pA.get(), pB.get())) << "the last text";
    SetText(pB->batchFileForCheckInMapping, pA->batchFileForCheckInMapping);
    SetText(pB->projectRoot, "P");
    EXPECT_FALSE(SettingsAreEqual(pA.get(), pB.get())) << "the first text";
}
