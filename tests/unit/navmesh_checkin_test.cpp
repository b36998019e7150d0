// The check-in at the end of a build: the compile marker, the archive size
// gate with its fall-back archive, the two check-in launches, the abort line,
// and the Finished stage around them.
#include "build/run/build_end.h"
#include "build_fixture.h"

namespace {

const char kNavmeshesLaunch[] =
    "[2:0:0] - Running Batch File \"\"B:\\bat\\CheckInNavmeshes.bat\"\" with params \"N:\\img exp\"";
const char kMappingLaunch[] =
    "[2:0:0] - Running Batch File \"\"B:\\bat\\CheckInMapping.bat\"\" with params "
    "\"V:\\common\\NavmeshIndexMapping.dat exp\\NavmeshIndexMapping.dat\"";
const char kAbortLine[] = "Aborting build at [2:0:0]";

// The export folder is "exp" in the test's working folder; its files are
// named as the host would join them, with a backslash.
class NavmeshCheckInTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Fresh();
    }

    // "exp" is made where the log file opens.
    void Fresh(void) {
        FreshNight("exp", 0, [] {
            for (const char* pName :
                 {"exp\\compile_complete.txt", "exp\\navmeshes.zip", "exp\\navmeshes0.zip"})
                remove(pName);
            AppData.bBuildInProgress = 1;
        });
    }
};

TEST_F(NavmeshCheckInTest, MarkerAndArchiveSizeGateTheTwoCheckInLaunches) {
    const int64_t kGiB = 1024LL * 1024 * 1024;
    struct Case {
        const char* pName;
        bool bMarker;
        int64_t iZip;   // -1: absent
        int64_t iZip0;  // -1: absent
        int32_t iMinKb;
        int iResult;
        bool bLaunched;
    };
    const Case cases[] = {
        {"no marker", false, 4096, -1, 1, 0, false},
        {"size equal to the threshold", true, 4096, -1, 4, 1, true},
        {"one byte short", true, 4095, -1, 4, 1, false},
        {"only navmeshes0, big enough", true, -1, 4096, 4, 1, true},
        {"only navmeshes0, one byte short", true, -1, 4095, 4, 1, false},
        {"navmeshes short, navmeshes0 big: only the first is measured", true, 4095, 8192, 4, 1, false},
        {"no archive", true, -1, -1, 0, 1, false},
        {"threshold 0 passes an empty archive", true, 0, -1, 0, 1, true},
        {"negative threshold", true, 0, -1, -5, 1, true},
        {"threshold of 2 GiB, archive of 1 KiB", true, 1024, -1, 2 * 1024 * 1024, 1, false},
        {"threshold of 2 GiB, archive one byte short", true, 2 * kGiB - 1, -1, 2 * 1024 * 1024, 1, false},
        {"threshold of 2 GiB, archive equal", true, 2 * kGiB, -1, 2 * 1024 * 1024, 1, true},
        {"largest threshold", true, 4 * kGiB, -1, INT32_MAX, 1, false},
        {"archive past 4 GiB", true, 4 * kGiB + 10, -1, 256, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        AppData.settings.iMinNavmeshesImgSizeForSuccessfulBuildKb = c.iMinKb;
        if (c.bMarker) WriteSizedFile("exp\\compile_complete.txt", 0);
        if (c.iZip >= 0) WriteSizedFile("exp\\navmeshes.zip", c.iZip);
        if (c.iZip0 >= 0) WriteSizedFile("exp\\navmeshes0.zip", c.iZip0);

        EXPECT_EQ(c.iResult, CheckInNavmeshes());
        std::vector<std::string> expected;
        if (c.bLaunched) expected = {kNavmeshesLaunch, kMappingLaunch};
        if (c.bMarker) expected.push_back(kAbortLine);
        EXPECT_EQ(expected, LogLines());
        EXPECT_EQ(c.bMarker ? 0 : 1, AppData.bBuildInProgress);
        EXPECT_EQ(c.bLaunched ? 2u : 0u, SimLaunches().size());
        EXPECT_EQ(c.bLaunched ? 2 : 0, SimRunningProcesses()) << "neither check-in is waited for";
        EXPECT_EQ(0, SimOpenProcessHandles()) << "their handles are released right away";
    }
}

TEST_F(NavmeshCheckInTest, FailedCheckInLaunchStopsNeitherTheSecondLaunchNorTheAbortLine) {
    WriteCheckInFiles();
    SimFailLaunches("CheckInNavmeshes", 5);
    EXPECT_EQ(1, CheckInNavmeshes());
    const std::vector<std::string> expected = {kNavmeshesLaunch, "[2:0:0] - Launch failed (error 5)",
                                               kMappingLaunch, kAbortLine};
    EXPECT_EQ(expected, LogLines());
    EXPECT_EQ(0, SimOpenProcessHandles());
}

TEST_F(NavmeshCheckInTest, OverLongMappingNameIsRefusedAndTheNavmeshesCheckInStillRuns) {
    WriteCheckInFiles();
    SetText(AppData.settings.levelCommonPath, std::string(2030, 'v'));
    EXPECT_EQ(1, CheckInNavmeshes());
    const std::vector<std::string> expected = {
        kNavmeshesLaunch, "[2:0:0] - Batch file command line too long, not launched", kAbortLine};
    EXPECT_EQ(expected, LogLines());
    EXPECT_EQ(1u, SimLaunches().size());
}

TEST_F(NavmeshCheckInTest, ExportFileExistsJoinsFolderAndNameWithOneBackslash) {
    struct Case {
        const char* pFolder;
        const char* pCreated;
        bool bExists;
    };
    const Case cases[] = {
        {"exp", "exp\\a.txt", true},     {"exp", nullptr, false},
        {"", "\\a.txt", true},            // an empty folder gives a leading backslash
        {"exp\\", "exp\\\\a.txt", true},  // a trailing one is doubled
        {"exp\\", "exp\\a.txt", false},
    };
    for (const Case& c : cases) {
        SetText(AppData.settings.pathForExport, c.pFolder);
        if (c.pCreated != nullptr) WriteSizedFile(c.pCreated, 0);
        EXPECT_EQ(c.bExists ? 1 : 0, ExportFileExists("a.txt"))
            << c.pFolder << " / " << (c.pCreated ? c.pCreated : "");
        if (c.pCreated != nullptr) remove(c.pCreated);
    }
}

// The marker's joined name is cut after "\compile"; a file by that name must
// not be taken for the marker.
TEST_F(NavmeshCheckInTest, MarkerNameThatDoesNotFitIsNotCutToAnotherFile) {
    std::string folder;
    for (int i = 0; i < 10; ++i) {
        if (i > 0) folder += "/";
        folder += std::string(203, (char)('a' + i));
        if (i < 9) {
            ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        }
    }
    ASSERT_EQ(2039u, folder.size());
    WriteSizedFile(folder + "\\compile", 0);
    SetText(AppData.settings.pathForExport, folder);
    EXPECT_EQ(0, ExportFileExists("compile_complete.txt"));
    EXPECT_EQ(0, CheckInNavmeshes());
    EXPECT_EQ("", SimStdout());
}

TEST_F(NavmeshCheckInTest, AbortBuildLogsAndClearsOnlyTheInProgressFlag) {
    AppData.iBuildStage = BuildStage_Finished;
    PlatProcess hProcess = PlatShellOpen("\"x.bat\"", "", AppData.hWnd, PLAT_SW_SHOW, nullptr);
    AppData.hBatchFileProcess = hProcess;
    RefreshWindowTitle();
    AbortBuild();
    EXPECT_EQ("Aborting build at [2:0:0]\n", SimStdout());
    EXPECT_EQ(0, AppData.bBuildInProgress);
    EXPECT_EQ(BuildStage_Finished, AppData.iBuildStage);
    EXPECT_EQ(hProcess, AppData.hBatchFileProcess);
    EXPECT_EQ("Quillon - -night (active)", SimWindowCaption()) << "the title is not refreshed";
    PlatCloseProcess(hProcess);
}

TEST_F(NavmeshCheckInTest, FinishedStageRunsTheCheckInOnlyWhenSwitchedOn) {
    struct Case {
        int bCheckIn;
        bool bMarker;
        std::vector<std::string> lines;
    };
    // The batch files are not there, so the start warns of them; the
    // check-in still launches.
    const std::string kNotFound = "Warning: batch file not found: B:\\bat\\";
    const std::string kResult = "Build result: ok, 0 stages run, took 0:00:00";
    const Case cases[] = {
        {1,
         true,
         {"Started build at [2:0:0]", ProgramLine("[2:0:0]"), kNotFound + "CheckInNavmeshes.bat",
          kNotFound + "CheckInMapping.bat", "Incremented build stage at [2:0:0]", kNavmeshesLaunch,
          kMappingLaunch, kAbortLine, kResult, "Finished build at [2:0:0]"}},
        {1,
         false,
         {"Started build at [2:0:0]", ProgramLine("[2:0:0]"), kNotFound + "CheckInNavmeshes.bat",
          kNotFound + "CheckInMapping.bat", "Incremented build stage at [2:0:0]", kResult,
          "Finished build at [2:0:0]"}},
        {0,
         true,
         {"Started build at [2:0:0]", ProgramLine("[2:0:0]"), "Incremented build stage at [2:0:0]", kResult,
          "Finished build at [2:0:0]"}},
    };
    for (const Case& c : cases) {
        Fresh();
        Settings& s = AppData.settings;
        s.bGetLatestToolsFirst = s.bGetLatestExeFirst = s.bGetLatestDataFirst = 0;
        s.bDeleteTempFilesBeforeBuild = s.bDoExport = s.bDoCompile = 0;
        s.bCheckNavmeshesIntoPerforce = c.bCheckIn;
        AppData.bBuildInProgress = 0;
        WriteCheckInFiles();
        if (!c.bMarker) remove("exp\\compile_complete.txt");
        StartBuild();
        EXPECT_EQ(c.lines, LogLines()) << "check-in " << c.bCheckIn << ", marker " << c.bMarker;
        EXPECT_EQ(0, AppData.bBuildInProgress);
        EXPECT_EQ(BuildStage_Finished, AppData.iBuildStage);
        EXPECT_EQ("Quillon - -night (idle)", SimWindowCaption());
    }
}

}  // namespace
