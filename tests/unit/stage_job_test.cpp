// A stage's process tree in its job: one job per launched stage, released
// with the stage's handle; the warning for processes a batch file left
// running; and the ends of a build that must leave a running stage running.
#include "build/run/stage_job.h"

#include "build_fixture.h"

namespace {

const char kLeftTwo[] = "Warning: the batch file left 2 processes running";
const char kLeftPiece[] = "processes running";

class StageJobTest : public StageMachineTest {
protected:
    // The index of the first log line that contains piece, or -1.
    static int LineWith(const std::string& piece, int iFrom = 0) {
        const std::vector<std::string> lines = LogLines();
        for (int i = iFrom; i < (int)lines.size(); ++i) {
            if (lines[(size_t)i].find(piece) != std::string::npos) return i;
        }
        return -1;
    }
};

TEST_F(StageJobTest, EachStageRunsInAJobOfItsOwnThatGoesWithItsHandle) {
    StartBuild();
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(nullptr, AppData.hStageJob);
        EXPECT_EQ(1, SimOpenJobs()) << "stage " << i;
        EXPECT_EQ(1, PlatCountJobProcesses(AppData.hStageJob));
        SimAdvanceMs(kMinuteMs);
        PollBuildProcess();
    }
    EXPECT_EQ(BuildStage_Finished, AppData.iBuildStage);
    EXPECT_EQ(nullptr, AppData.hStageJob);
    EXPECT_EQ(0, SimOpenJobs());
    const std::vector<SimJobRecord> jobs = SimJobs();
    ASSERT_EQ(6u, jobs.size());
    ASSERT_EQ(6u, SimLaunches().size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(SimLaunches()[i].file, jobs[i].file);
        EXPECT_FALSE(jobs[i].bTerminated) << jobs[i].file;
    }
    EXPECT_EQ(0, CountOf(SimStdout(), kLeftPiece));
}

// The batch file (GetLatestParskP4, one minute) starts processes of its own;
// the warning counts those still running when it ends, and they go on.
TEST_F(StageJobTest, ProcessesLeftRunningByTheBatchFileAreReportedAndLeftAlone) {
    struct Case {
        const char* pName;
        int iChildren;
        uint64_t iChildRunMs;
        const char* pWarning;  // null: none
    };
    const Case cases[] = {
        {"none started", 0, 0, nullptr},
        {"ended before the batch file", 3, 30 * kSecondMs, nullptr},
        {"ended with the batch file", 1, kMinuteMs, nullptr},
        {"one outlives it", 1, kMinuteMs + 1, "Warning: the batch file left 1 processes running"},
        {"two never end", 2, SIM_RUNS_FOREVER, kLeftTwo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        SimSetChildProcesses("GetLatestParskP4", c.iChildren, c.iChildRunMs);
        StartBuild();
        DriveBuild(kMinuteMs);
        EXPECT_EQ(BuildStage_Finished, AppData.iBuildStage);
        EXPECT_EQ(6u, SimLaunches().size()) << "the next stages start as always";
        EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at "));
        const std::vector<SimJobRecord> jobs = SimJobs();
        ASSERT_EQ(6u, jobs.size());
        for (const SimJobRecord& job : jobs) EXPECT_FALSE(job.bTerminated) << job.file;
        if (c.pWarning == nullptr) {
            EXPECT_EQ(0, CountOf(SimStdout(), kLeftPiece));
            continue;
        }
        EXPECT_EQ(1, CountOf(SimStdout(), kLeftPiece));
        const std::vector<std::string> lines = LogLines();
        int iWarning = LineWith(c.pWarning);
        ASSERT_GE(iWarning, 1);
        const int iData = LineWith("Running Batch File \"\"B:\\bat\\GetLatestParskP4.bat");
        const int iNext = LineWith("Running Batch File \"\"B:\\bat\\DeleteTempFiles.bat");
        EXPECT_LT(iData, iWarning);
        EXPECT_LT(iWarning, iNext) << "before the stage's end moves the build on";
        EXPECT_EQ(c.pWarning, lines[(size_t)iWarning]);
        EXPECT_EQ(
            0u, lines[(size_t)iWarning + 1].find(StampAt(3 * kMinuteMs) + " - Batch file exited with code 0"))
            << "before the stage's exit line";
        if (c.iChildRunMs == SIM_RUNS_FOREVER) {
            EXPECT_EQ(c.iChildren, SimJobProcessesRunning(2)) << "left running at the build's end";
        }
    }
}

// A stage taken as ended because its status could not be read is still
// running: it is not counted among what it left.
TEST_F(StageJobTest, AStageThatStillRunsIsNotCountedAmongWhatItLeft) {
    AppData.settings.bGetLatestToolsFirst = 1;
    SimSetProcessRule("GetLatestAB", SIM_RUNS_FOREVER, 0);
    SimSetChildProcesses("GetLatestAB", 2, SIM_RUNS_FOREVER);
    StartBuild();
    SimFailExitCodeQueries(true);
    SimAdvanceMs(5 * kSecondMs);
    PollBuildProcess();
    SimFailExitCodeQueries(false);
    EXPECT_EQ(1, CountOf(SimStdout(), kLeftTwo));
    EXPECT_EQ(3, SimJobProcessesRunning(0));
}

// The build's other ends leave the stage's tree running and release its job:
// quitting the program, and the export's time limit.
TEST_F(StageJobTest, ExitAndTheExportLimitLeaveTheRunningStageAndItsProcessesRunning) {
    SimSetProcessRule("GetLatestParskP4", SIM_RUNS_FOREVER, 0);
    SimSetChildProcesses("GetLatestParskP4", 2, SIM_RUNS_FOREVER);
    SimAtTime(kSecondMs, [] {
        SimClick(IDC_GET_LATEST_DATA);
        SimClick(IDC_START_BUILD_NOW);
    });
    SimAtTime(kMinuteMs, [] { SimClick(IDC_EXIT); });
    ASSERT_EQ(1, RunProgram(kHourMs));
    ASSERT_EQ(1u, SimJobs().size());
    EXPECT_FALSE(SimJobs()[0].bTerminated);
    EXPECT_EQ(3, SimJobProcessesRunning(0)) << "the batch file and both of its processes";
    EXPECT_EQ(1, CountOf(SimStdout(), "Quitting app at "));

    Fresh();
    AppData.settings.bDoCompile = 0;
    for (int* pFlag : {&AppData.settings.bGetLatestToolsFirst, &AppData.settings.bGetLatestExeFirst,
                       &AppData.settings.bGetLatestDataFirst, &AppData.settings.bDeleteTempFilesBeforeBuild})
        *pFlag = 0;
    SimSetProcessRule("Export", SIM_RUNS_FOREVER, 0);
    SimSetChildProcesses("Export", 1, SIM_RUNS_FOREVER);
    StartBuild();
    SimAdvanceMs(kDayMs + kMinuteMs);
    PollBuildProcess();
    ASSERT_EQ(1u, SimJobs().size());
    EXPECT_EQ("Export stage has hung.  Build aborted at " + StampNow(), LogLines().back());
    EXPECT_FALSE(SimJobs()[0].bTerminated);
    EXPECT_FALSE(SimJobs()[0].bOpen) << "released with the stage's handle";
    EXPECT_EQ(nullptr, AppData.hStageJob);
    EXPECT_EQ(2, SimJobProcessesRunning(0));
    EXPECT_EQ(0, CountOf(SimStdout(), kLeftPiece));
}

TEST_F(StageJobTest, WithoutAJobTheStageStillRunsAndNothingIsCounted) {
    SimFailJobCreation(true);
    SimSetChildProcesses("GetLatestParskP4", 2, SIM_RUNS_FOREVER);
    StartBuild();
    EXPECT_EQ(nullptr, AppData.hStageJob);
    DriveBuild(kMinuteMs);
    EXPECT_EQ(6u, SimLaunches().size());
    EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at "));
    EXPECT_EQ(0, CountOf(SimStdout(), kLeftPiece));
    EXPECT_TRUE(SimJobs().empty());
}

}  // namespace
