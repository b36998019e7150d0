// The program's spine: start-up in its order and the record it leaves, the
// message loop driving the build in the same iteration, and shut-down.
#include "build_fixture.h"
#include "state/window_timers.h"

namespace {

class MainLoopTest : public BuildTest {};

std::string Summary(bool bDefaults) {
    const char* pFlag = bDefaults ? "true" : "false";
    return std::string("Settings:\niBuildHour24 : 0\niBuildMinute : 0\nbGetLatestToolsFirst : ") + pFlag +
           "\nbGetLatestDataFirst : " + pFlag + "\nbCheckNavmeshesIntoPerforce : " + pFlag +
           "\npathForExport : \n\n";
}

TEST_F(MainLoopTest, StartUpLogsInItsOrderAndLeavesTheRecordAsTheFreshWindowShowsIt) {
    StartClockAt(10, 30, 0);
    // Left over from an earlier run; start-up must clear all of it.
    AppData.bStartBuildNow = 1;
    AppData.bScheduledBuildEnabled = 1;
    AppData.iBuildStage = BuildStage_Compile;
    AppData.settings.bDoExport = 9;
    EXPECT_EQ(1, RunProgram(0));

    const std::string delay = "Time until next build is 48600000 millisecs\n";
    EXPECT_EQ(delay + Summary(true) + Summary(true) + delay + Summary(false), SimStdout());
    EXPECT_EQ(std::vector<uint32_t>({0x80000003u, 0x80000000u}), SimExecutionStates());

    EXPECT_EQ(SimMainWindow(), AppData.hWnd);
    EXPECT_EQ(TestInstance(), AppData.hInstance);
    EXPECT_EQ(0, AppData.bStartBuildNow);
    EXPECT_EQ(0, AppData.bBuildInProgress);
    EXPECT_EQ(0, AppData.bScheduledBuildEnabled);
    EXPECT_EQ(0, AppData.bScheduledTimeReached);
    EXPECT_EQ(48600000u, AppData.iTimeUntilNextBuildMs);
    EXPECT_EQ(BuildStage_None, AppData.iBuildStage);
    EXPECT_EQ(nullptr, AppData.hBatchFileProcess);
    EXPECT_EQ(nullptr, AppData.pLogFile);
    EXPECT_EQ(5000u, SimTimerDueMs(TIMER_WAKE_UP));
    EXPECT_EQ(48600000u, SimTimerDueMs(TIMER_DAILY_BUILD));
    EXPECT_EQ("Quillon - Unknown (idle)", SimWindowCaption());

    const Settings& s = AppData.settings;
    for (int32_t bFlag :
         {s.bGetLatestToolsFirst, s.bGetLatestDataFirst, s.bGetLatestExeFirst, s.bDeleteTempFilesBeforeBuild,
          s.bCheckNavmeshesIntoPerforce, s.bDoExport, s.bDoCompile})
        EXPECT_EQ(0, bFlag);
    EXPECT_EQ(0, s.iBuildHour24);
    EXPECT_EQ(0, s.iBuildMinute);
    EXPECT_EQ(1, s.bWholeMapBuild);
    EXPECT_EQ(0, s.bContinueFrom + s.bRegion + s.bDLC + s.bIsMultiplayerDLC);
    EXPECT_EQ(0, s.iRegionMinX | s.iRegionMinY | s.iRegionMaxX | s.iRegionMaxY);
    for (const char* pText : {s.gameExtraParams, s.DLC_areasXML, s.DLC_extraContentParams,
                              s.DLC_finalOutputFolder, s.pathForExport})
        EXPECT_STREQ("", pText);
    Settings defaults;
    SetDefaultSettings(&defaults);
    EXPECT_STREQ(defaults.exporterExeFile, s.exporterExeFile);
    EXPECT_STREQ(defaults.pathForBatchFiles, s.pathForBatchFiles);
    EXPECT_STREQ(defaults.batchFileForExportGeometry, s.batchFileForExportGeometry);
    EXPECT_STREQ(defaults.batchFileForCheckInMapping, s.batchFileForCheckInMapping);
    EXPECT_EQ(256, s.iMinNavmeshesImgSizeForSuccessfulBuildKb);
}

TEST_F(MainLoopTest, WithNoInputTheLoopStillRunsEveryFiveSecondsWithoutSpinning) {
    RunProgram(60 * kSecondMs);
    EXPECT_GE(SimLoopWakeUps(), 12);
    EXPECT_LE(SimLoopWakeUps(), 13);
}

// The command arrives between two wake-ups, and the build starts at once:
// the message was handled before the build steps of its own iteration, which
// re-arm the daily timer before starting.
TEST_F(MainLoopTest, CommandHandledInAnIterationStartsTheBuildInTheSameIteration) {
    SimAtTime(2500, [] {
        SimClick(IDC_GET_LATEST_DATA);
        SimClearOutput();
        SimPostMessage(SimMainWindow(), PLAT_WM_COMMAND, IDC_START_BUILD_NOW, 0);
    });
    RunProgram(10 * kSecondMs);
    ASSERT_EQ(1u, SimLaunches().size());
    EXPECT_EQ(2500u, SimLaunches()[0].iAtMs);
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ("Time until next build is 79200000 millisecs", lines[0]) << "from the click's read-back";
    EXPECT_EQ("Time until next build is 79200000 millisecs", lines[1]) << "the loop's re-arm";
    EXPECT_EQ("Started build at [2:0:2]", lines[2]);
    EXPECT_EQ(ProgramLine("[2:0:2]"), lines[3]);
    EXPECT_EQ(2500 + 79200000u, SimTimerDueMs(TIMER_DAILY_BUILD));
}

TEST_F(MainLoopTest, LoopWakesAsSoonAsTheWatchedStageProcessEnds) {
    SimSetProcessRule("GetLatestParskP4", 1234, 0);
    SimSetProcessRule("DeleteTempFiles", 2345, 0);
    SimAtTime(kSecondMs, [] {
        SimClick(IDC_GET_LATEST_DATA);
        SimClick(IDC_DELETE_TEMP_FILES);
        SimClick(IDC_START_BUILD_NOW);
    });
    RunProgram(kMinuteMs);
    ASSERT_EQ(2u, SimLaunches().size());
    EXPECT_EQ(kSecondMs, SimLaunches()[0].iAtMs);
    EXPECT_EQ(kSecondMs + 1234, SimLaunches()[1].iAtMs);
    EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at [2:0:4]\n"));
    EXPECT_EQ(0, SimOpenProcessHandles());
}

TEST_F(MainLoopTest, StartRequestDuringARunningStageIsRefusedAndTheDailyTimerStillReArmed) {
    SimSetProcessRule("GetLatestParskP4", 10 * kMinuteMs, 0);
    SimAtTime(kSecondMs, [] {
        SimClick(IDC_GET_LATEST_DATA);
        SimClick(IDC_DELETE_TEMP_FILES);
        SimClick(IDC_START_BUILD_NOW);
    });
    uint64_t iDueAfterRefusal = 0;
    SimAtTime(5 * kMinuteMs, [&] {
        SimClearOutput();
        SimPostMessage(SimMainWindow(), PLAT_WM_COMMAND, IDC_START_BUILD_NOW, 0);
    });
    SimAtTime(5 * kMinuteMs + 1, [&] { iDueAfterRefusal = SimTimerDueMs(TIMER_DAILY_BUILD); });
    RunProgram(kHourMs);
    EXPECT_EQ(5 * kMinuteMs + 78900000, iDueAfterRefusal);
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("Time until next build is 78900000 millisecs", lines[1]);
    EXPECT_EQ("Build already in progress at [2:5:0]", lines[2]);
    EXPECT_EQ(std::vector<std::string>({"GetLatestParskP4.bat", "DeleteTempFiles.bat"}), LaunchedNames());
    EXPECT_EQ(kSecondMs + 10 * kMinuteMs, SimLaunches()[1].iAtMs) << "the running stage stayed watched";
    EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at "));
    EXPECT_EQ(0, CountOf(SimStdout(), "Started build at "));
}

// An Exit in the same iteration as a pending start: the iteration still runs
// its build steps, then the loop ends on the quit message.
TEST_F(MainLoopTest, ExitEndsTheLoopAfterTheIterationAndTheQuittingLineClosesAnOpenLog) {
    SimSetProcessRule("GetLatestParskP4", SIM_RUNS_FOREVER, 0);
    SimAtTime(kSecondMs, [] { SimClick(IDC_GET_LATEST_DATA); });
    SimAtTime(2 * kSecondMs, [] {
        AppData.bStartBuildNow = 1;
        SimPostMessage(SimMainWindow(), PLAT_WM_COMMAND, IDC_EXIT, 0);
    });
    EXPECT_EQ(1, RunProgram(kHourMs));
    EXPECT_EQ(2 * kSecondMs, SimNowMs()) << "the loop ended on the quit message";
    EXPECT_EQ(1, SimQuitPosted());
    EXPECT_EQ(nullptr, AppData.pLogFile);
    EXPECT_EQ(1, SimRunningProcesses()) << "a running stage is not stopped at exit";
    EXPECT_EQ(0x80000000u, SimExecutionStates().back());

    const std::string file = ReadWholeFile(m_dir + "/Quillon_none.log");
    const std::vector<std::string> fileLines = SplitLines(file);
    ASSERT_EQ(6u, fileLines.size());
    EXPECT_EQ("Started build at [2:0:2]", fileLines[0]);
    EXPECT_EQ(ProgramLine("[2:0:2]"), fileLines[1]);
    EXPECT_EQ(std::string("Warning: batch file not found: ") + AppData.settings.pathForBatchFiles +
                  "GetLatestParskP4.bat",
              fileLines[2]);
    EXPECT_EQ("Quitting app at [2:0:2]", fileLines.back());
    EXPECT_EQ('\n', file.back());
    EXPECT_EQ("Quitting app at [2:0:2]", LogLines().back());
    EXPECT_EQ(1, CountOf(SimDebugOutput(), "Quitting app at [2:0:2]\n"));
}

TEST_F(MainLoopTest, ExitWithNoLogFileOpenWritesNoQuittingLine) {
    SimAtTime(3 * kSecondMs, [] { SimClick(IDC_EXIT); });
    EXPECT_EQ(1, RunProgram(kHourMs));
    EXPECT_EQ(3 * kSecondMs, SimNowMs());
    EXPECT_EQ(0, CountOf(SimStdout(), "Quitting"));
    EXPECT_EQ(0, CountOf(SimDebugOutput(), "Quitting"));
    EXPECT_EQ(0x80000000u, SimExecutionStates().back());
}

TEST_F(MainLoopTest, WaitErrorEndsTheLoopLikeTheQuitMessage) {
    SimFailWaitAt(30 * kSecondMs);
    EXPECT_EQ(1, RunProgram(kHourMs));
    EXPECT_EQ(30 * kSecondMs, SimNowMs());
    EXPECT_EQ(std::vector<uint32_t>({0x80000003u, 0x80000000u}), SimExecutionStates());
}

}  // namespace
