// Stop Build: the running stage's whole process tree ended, the stage kept
// as stopped, the build's result and closing lines, and a next build that
// runs as always; nothing while no build runs; the window's system command.
#include "build/run/stop_build.h"

#include <errno.h>

#include "build/record/build_history.h"
#include "build/record/stage_table.h"
#include "build/run/build_result.h"
#include "build/run/stage_job.h"
#include "build_fixture.h"
#include "ui/window_commands.h"

namespace {

// The start of a stopped build's last log line; the time stamp follows it directly.
const char kStopped[] = "Build stopped by user at ";

// Drives the build by hand in most tests: StartBuild, then the simulated clock moved on, then
// PollBuildProcess to let the build notice. What a stop did is read from several independent
// places: the host's jobs and processes, the log, the history file and AppData.
class StopBuildTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Fresh();
    }

    // Every stage on, JoinDLC too, and the check-in with what it checks for.
    void Fresh(void) {
        FreshNight("exp", Night_MinuteStages, [this] {
            WriteCheckInFiles();
            Settings& s = AppData.settings;
            // The flags are plain ints in the settings, so their addresses can be walked in one
            // loop. With all eight on, a full build makes seven stage launches and two for the
            // check-in.
            for (int* pFlag : {&s.bGetLatestToolsFirst, &s.bGetLatestExeFirst, &s.bGetLatestDataFirst,
                               &s.bDeleteTempFilesBeforeBuild, &s.bDoExport, &s.bDoCompile, &s.bDLC,
                               &s.bCheckNavmeshesIntoPerforce})
                *pFlag = 1;
        });
    }

    // The history file's rows.
    static std::vector<std::string> HistoryRows(void) {
        // Gives no rows when no history file name can be made. A build's own row comes last, right
        // after the row of its last stage.
        char name[4096];
        if (!GetHistoryFileName(name, sizeof(name))) return {};
        return SplitLines(ReadWholeFile(name));
    }

    // Checks both handles as well as the flags, so that a stop which resets the state but leaves a
    // process or job handle behind does not pass for idle.
    static bool IsIdle(void) {
        return AppData.bBuildInProgress == 0 && AppData.hBatchFileProcess == nullptr &&
               AppData.hStageJob == nullptr && AppData.iBuildStage == BuildStage_Finished &&
               SimWindowCaption() == "Quillon - -night (idle)";
    }
};

bool EndsWith(const std::string& text, const std::string& end) {
    // The size has to be compared first: for a shorter text the unsigned subtraction would wrap
    // and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The batch file of stage iStage (1-7, one minute each but the stopped one)
// starts two processes that never end; Stop Build comes 30 s into it.
TEST_F(StopBuildTest, StopInEachStageEndsItsTreeAndTheBuildAndTheNextBuildRunsAsAlways) {
    // In stage order, so stage n has its file at index n - 1.
    const char* const files[] = {"GetLatestAB",    "GetLatestParskExe", "GetLatestParskP4", "DeleteTempFiles",
                                 "ExportGeometry", "ScheduledCompile",  "JoinDLC"};
    for (int iStage = BuildStage_GetLatestTools; iStage <= BuildStage_JoinDLC; ++iStage) {
        const char* pFile = files[iStage - 1];
        SCOPED_TRACE(pFile);
        Fresh();
        // The stage and its two children never end by themselves, so whatever is gone afterwards
        // was ended by the stop.
        SimSetProcessRule(pFile, SIM_RUNS_FOREVER, 0);
        SimSetChildProcesses(pFile, 2, SIM_RUNS_FOREVER);
        StartBuild();
        // Each round ends one stage and lets the poll start the next. To reach stage 5 it runs
        // four times, which takes four simulated minutes.
        for (int i = 1; i < iStage; ++i) {
            SimAdvanceMs(kMinuteMs);
            PollBuildProcess();
        }
        ASSERT_EQ(iStage, AppData.iBuildStage);
        SimAdvanceMs(30 * kSecondMs);
        PollBuildProcess();
        ASSERT_EQ(1, CanStopBuild());

        StopBuild();

        const std::vector<SimJobRecord> jobs = SimJobs();
        // One job is made for each launched stage, so the last one belongs to the stage being
        // stopped.
        ASSERT_EQ((size_t)iStage, jobs.size());
        EXPECT_NE(std::string::npos, jobs.back().file.find(pFile));
        EXPECT_TRUE(jobs.back().bTerminated);
        EXPECT_EQ((uint32_t)STOPPED_PROCESS_EXIT_CODE, jobs.back().iExitCode);
        EXPECT_FALSE(jobs.back().bOpen);
        EXPECT_EQ(0, SimJobProcessesRunning(iStage - 1)) << "the batch file and both of its processes";
        EXPECT_EQ(0, SimRunningProcesses());
        EXPECT_EQ(0, SimOpenProcessHandles());
        // The stop must touch the running stage alone; the jobs of earlier stages ended normally.
        // Written as i + 1 to leave out the last job.
        for (size_t i = 0; i + 1 < jobs.size(); ++i) EXPECT_FALSE(jobs[i].bTerminated) << jobs[i].file;
        EXPECT_TRUE(IsIdle());
        EXPECT_EQ(0, CanStopBuild());

        const std::vector<std::string> lines = LogLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(kStopped + StampNow(), lines.back());
        // The result line comes right before the stop line. For stage 5 it starts with "Build
        // result: FAILED, 5 stages run, 1 failed".
        const std::string result = lines[lines.size() - 2];
        EXPECT_EQ(0u, result.find("Build result: FAILED, " + std::to_string(iStage) +
                                  " stages run, 1 failed (" + GetStageName(iStage) + " stopped), took "))
            << result;
        // The stop line takes the place of the usual closing line; a stopped build must not have
        // both.
        EXPECT_EQ(0, CountOf(SimStdout(), "Finished build at "));
        EXPECT_EQ(0, CountOf(SimStdout(), "processes running")) << "a stopped tree left nothing";
        EXPECT_EQ((size_t)iStage, SimLaunches().size()) << "no further stage and no check-in";

        const std::vector<std::string> rows = HistoryRows();
        ASSERT_GE(rows.size(), 2u);
        const std::string stageRow = rows[rows.size() - 2];
        EXPECT_NE(std::string::npos, stageRow.find(std::string(",") + GetStageName(iStage) + ","))
            << stageRow;
        // The two commas enclose the empty exit code: the code given to the ended process is not
        // recorded as the stage's own.
        EXPECT_TRUE(EndsWith(stageRow, ",,stopped")) << "no exit code: " << stageRow;
        EXPECT_NE(std::string::npos, rows.back().find(",build,")) << rows.back();
        EXPECT_TRUE(EndsWith(rows.back(), ",failed")) << rows.back();

        // The next build: every stage, the check-in, and an ok result.
        SimSetProcessRule(pFile, kMinuteMs, 0);
        SimSetChildProcesses(pFile, 0, 0);
        // Clears the text so that the counts below cover the second build alone. The list of
        // launches goes on growing, hence iBefore.
        SimClearOutput();
        size_t iBefore = SimLaunches().size();
        AppData.bStartBuildNow = 1;
        // Asked before the start, so a stop that left the program unable to begin another build
        // fails here.
        ASSERT_EQ(1, ShouldStartBuild());
        StartBuild();
        DriveBuild(kMinuteMs);
        EXPECT_TRUE(IsIdle());
        EXPECT_EQ(iBefore + 7 + 2, SimLaunches().size()) << "seven stages and two check-in launches";
        EXPECT_EQ(1, CountOf(SimStdout(), "Build result: ok, 7 stages run"));
        EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at "));
        EXPECT_EQ(0, CountOf(SimStdout(), kStopped));
    }
}

TEST_F(StopBuildTest, WhileNoBuildRunsStopBuildDoesNothing) {
    struct Case {
        const char* pName;
        bool bBuildFirst;
    };
    const Case cases[] = {{"before any build", false}, {"after a finished build", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        if (c.bBuildFirst) {
            StartBuild();
            DriveBuild(kMinuteMs);
            ASSERT_EQ(1, CountOf(SimStdout(), "Finished build at "));
        }
        // Snapshots of the log and the history: a stop with nothing to stop may add no line to
        // either.
        const std::string before = SimStdout();
        const std::vector<std::string> rows = HistoryRows();
        EXPECT_EQ(0, CanStopBuild());
        StopBuild();
        EXPECT_EQ(before, SimStdout());
        EXPECT_EQ(rows, HistoryRows());
        for (const SimJobRecord& job : SimJobs()) EXPECT_FALSE(job.bTerminated);
        EXPECT_TRUE(SimTerminatedProcessFiles().empty());
        EXPECT_EQ(0, AppData.bBuildInProgress);
    }
}

// Where no job could be made the batch file's own process is ended; where
// nothing could be ended the log says so, and the build ends all the same.
TEST_F(StopBuildTest, WithoutAJobTheBatchFileAloneIsEndedAndAFailureToEndIsLogged) {
    SimFailJobCreation(true);
    SimSetProcessRule("GetLatestAB", SIM_RUNS_FOREVER, 0);
    StartBuild();
    StopBuild();
    // Without a job the process is ended directly, and the host lists such endings apart from the
    // jobs.
    ASSERT_EQ(1u, SimTerminatedProcessFiles().size());
    EXPECT_NE(std::string::npos, SimTerminatedProcessFiles()[0].find("GetLatestAB.bat"));
    EXPECT_EQ(0, SimRunningProcesses());
    EXPECT_EQ(kStopped + StampNow(), LogLines().back());
    EXPECT_EQ(0, CountOf(SimStdout(), "could not be ended"));

    Fresh();
    SimFailTermination(true);
    SimSetProcessRule("GetLatestAB", SIM_RUNS_FOREVER, 0);
    StartBuild();
    StopBuild();
    // The program's state has to be idle although the process still runs, so one that cannot be
    // ended does not block later builds.
    EXPECT_TRUE(IsIdle());
    EXPECT_EQ(1, SimRunningProcesses()) << "it could not be ended";
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    // Fixes the order of the last three lines: the warning, the build's result, then the stop
    // line.
    EXPECT_EQ(StampNow() + " - Warning: the stage's processes could not be ended and run on",
              lines[lines.size() - 3]);
    EXPECT_EQ(0u, lines[lines.size() - 2].find("Build result: FAILED, 1 stages run, 1 failed (GetLatestTools "
                                               "stopped)"));
    EXPECT_EQ(kStopped + StampNow(), lines.back());
}

// The system command 0x0010 stops the build through the window and is never
// left to default handling; the other ids of its group do nothing of it.
TEST_F(StopBuildTest, SystemCommandStopsTheRunningBuildThroughTheWindow) {
    SimSetProcessRule("GetLatestParskP4", SIM_RUNS_FOREVER, 0);
    SimSetChildProcesses("GetLatestParskP4", 1, SIM_RUNS_FOREVER);
    // Selects the one stage this test uses, then starts the build. The three builds therefore make
    // three jobs in all.
    SimAtTime(kSecondMs, [] {
        SimClick(IDC_GET_LATEST_DATA);
        SimClick(IDC_START_BUILD_NOW);
    });
    // Starts at -1, a value the checks below do not accept, so a call that never happened is
    // noticed.
    intptr_t iIdleResult = -1;
    intptr_t iRunningResult = -1;
    // Set up after the click but due before it, at half a second, while no build runs. The window
    // procedure is called directly to get at its return value.
    SimAtTime(500, [&] { iIdleResult = MainDlgProc(SimMainWindow(), PLAT_WM_SYSCOMMAND, 0x0010, 0); });
    // Posted, unlike the direct calls, so the command also takes the way through the message loop.
    SimAtTime(kMinuteMs, [] { SimPostMessage(SimMainWindow(), PLAT_WM_SYSCOMMAND, 0x0010, 0); });
    SimAtTime(2 * kMinuteMs, [] {
        SimSetProcessRule("GetLatestParskP4", kMinuteMs, 0);
        SimClick(IDC_START_BUILD_NOW);
    });
    SimAtTime(4 * kMinuteMs, [&] {
        SimSetProcessRule("GetLatestParskP4", SIM_RUNS_FOREVER, 0);
        SimClick(IDC_START_BUILD_NOW);
    });
    // 0x001F with its low four bits cleared is 0x0010, so it must stop the build just as the plain
    // id does.
    SimAtTime(5 * kMinuteMs,
              [&] { iRunningResult = MainDlgProc(SimMainWindow(), PLAT_WM_SYSCOMMAND, 0x001F, 0); });
    SimAtTime(6 * kMinuteMs, [] { SimClick(IDC_EXIT); });
    ASSERT_EQ(1, RunProgram(kHourMs));

    EXPECT_EQ(1, iIdleResult) << "handled, also with nothing to stop";
    EXPECT_EQ(1, iRunningResult);
    const std::string log = SimStdout();
    EXPECT_EQ(1, CountOf(log, "Build stopped by user at [2:1:0]\n"));
    EXPECT_EQ(1, CountOf(log, "Build stopped by user at [2:5:0]\n")) << "the low four bits are the system's";
    EXPECT_EQ(1, CountOf(log, "Finished build at [2:3:0]\n")) << "the build between ran as always";
    EXPECT_EQ(2, CountOf(log, kStopped));
    const std::vector<SimJobRecord> jobs = SimJobs();
    // The first and third builds were stopped; the second, between them, ran to its end.
    ASSERT_EQ(3u, jobs.size());
    EXPECT_TRUE(jobs[0].bTerminated);
    EXPECT_FALSE(jobs[1].bTerminated);
    EXPECT_TRUE(jobs[2].bTerminated);
    EXPECT_EQ(0, SimRunningProcesses());
}

}  // namespace
