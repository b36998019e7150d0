// A program run after another in one process (as the tests run them, the
// fixture's reset between) starts as a new process would: nothing the
// modules kept of the first run's builds reaches the second's.
#include "build/run/build_result.h"
#include "build/run/stage_sequence.h"
#include "build_fixture.h"

namespace {

class RunStateTest : public BuildTest {
protected:
    // A fresh program with the short settings exporting into pExport (made
    // here), notices on failures to a webhook and the metrics into pMetrics.
    void NewProgram(const char* pExport, const char* pMetrics) {
        FreshNight(pExport, Night_CheckInOff | Night_MinuteStages);
        Settings& s = AppData.settings;
        SetText(s.iniFileName, "night.ini");
        SetText(s.notifyOn, "failures");
        SetText(s.notifyWebhookUrl, "http://127.0.0.1/hook");
        SetText(s.metricsFolder, pMetrics);
        ASSERT_EQ(0, mkdir(pMetrics, 0777));
    }

    void RunBuild(uint32_t iExitCode) {
        SimSetProcessRule("GetLatestParskP4", kMinuteMs, iExitCode);
        StartBuild();
        DriveBuild();
        ASSERT_EQ(0, AppData.bBuildInProgress);
    }
};

TEST_F(RunStateTest, ASecondProgramKeepsNothingOfTheFirstOnesBuilds) {
    // The first program: a failed build, its notice sent, and a second build
    // left running two stages in when the program goes.
    NewProgram("exp1", "prom1");
    RunBuild(3);
    ASSERT_EQ(1u, SimHttpRequests().size());
    StartBuild();
    for (int i = 0; i < 30; ++i) {
        SimAdvanceMs(5 * kSecondMs);
        PollBuildProcess();
    }
    ASSERT_EQ(1, AppData.bBuildInProgress);
    ASSERT_EQ(2, GetKeptBuildRows()->iStageCount);

    // The second, with folders of its own and a history it cannot read.
    NewProgram("exp2", "prom2");
    ASSERT_EQ(0, mkdir("exp2\\Quillon_night.history.csv", 0777));
    EXPECT_EQ(0, GetKeptBuildRows()->iStageCount);
    EXPECT_EQ(0, GetKeptBuildRows()->start.iYear);
    StartBuild();
    // Its start is written to the metrics file at once, not only at the end.
    EXPECT_NE(std::string::npos, ReadWholeFile("prom2\\quillon_night.prom").find("quillon_"))
        << "start not written";
    DriveBuild();
    ASSERT_EQ(0, AppData.bBuildInProgress);
    // Its first build succeeded, and no build of its own failed before:
    // nothing is fixed, so nothing is sent.
    EXPECT_TRUE(SimHttpRequests().empty()) << SimHttpRequests()[0].body;
    EXPECT_EQ(0, CountOf(SimStdout(), "Notice sent"));
}

}  // namespace
