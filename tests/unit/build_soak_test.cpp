// A thousand nights of the running program with the schedule on, every
// stage on and a check-in each night: one build a day at the set minute, and
// nothing left behind.
#include "build_fixture.h"
#include "state/window_timers.h"

namespace {

class BuildSoakTest : public BuildTest {};

TEST_F(BuildSoakTest, ThousandScheduledNightsWithEveryStageAndACheckIn) {
    const uint64_t kNights = 1000;
    StartClockAt(12, 0, 0);
    ASSERT_EQ(0, mkdir("exp", 0700));  // the log file's folder
    WriteSizedFile("exp\\compile_complete.txt", 0);
    WriteSizedFile("exp\\navmeshes.zip", 256 * 1024);
    // The 3 h and 5 h launches and two 20 min check-ins take 8 h 40 min, so a build begun at 3:45
    // is over long before the next is due.
    SimSetProcessRule("", 3 * kMinuteMs, 0);
    SimSetProcessRule("Export", 3 * kHourMs, 0);
    SimSetProcessRule("ScheduledCompile", 5 * kHourMs, 0);
    SimSetProcessRule("CheckIn", 20 * kMinuteMs, 0);
    SimAtTime(kSecondMs, [] {
        SimTypeText(IDC_PATH_FOR_EXPORT, "exp");
        SimClick(IDC_MODE_DLC);
        CheckEveryStageBox(true);
        // The time comes before the schedule box because typed hours are read by the next click.
        TypeBuildTime(3, 45);
        SimClick(IDC_SCHEDULED_BUILD);
    });
    // From noon, this ends at midnight after the thousandth build, 3 h 45 min before another would
    // start.
    EXPECT_EQ(1, RunProgram(kNights * kDayMs + 12 * kHourMs));

    const uint64_t kFirstNight = 15 * kHourMs + 45 * kMinuteMs;
    std::vector<uint64_t> starts, expectedStarts;
    int iCheckIns = 0;
    for (const SimLaunch& launch : SimLaunches()) {
        EXPECT_TRUE(launch.bSucceeded);
        // This batch file runs once a build, so its launch time stands for the build's start.
        if (launch.file.find("GetLatestAB.bat") != std::string::npos) starts.push_back(launch.iAtMs);
        if (launch.file.find("CheckIn") != std::string::npos) ++iCheckIns;
    }
    for (uint64_t iNight = 0; iNight < kNights; ++iNight)
        expectedStarts.push_back(kFirstNight + iNight * kDayMs);
    EXPECT_EQ(expectedStarts, starts);
    EXPECT_EQ(kNights * 9, SimLaunches().size()) << "seven stages and two check-ins a night";
    EXPECT_EQ((int)kNights * 2, iCheckIns);

    const std::string& log = SimStdout();
    EXPECT_EQ((int)kNights, CountOf(log, "Started build at "));
    // With the count above, this shows that no build started at any other time.
    EXPECT_EQ((int)kNights, CountOf(log, "Started build at [3:45:0]\n"));
    // Expected every night beside the finish line, so it marks no failure; "aborted at" below
    // would.
    EXPECT_EQ((int)kNights, CountOf(log, "Aborting build at "));
    EXPECT_EQ((int)kNights, CountOf(log, "Finished build at "));
    EXPECT_EQ(0, CountOf(log, "Skipped") + CountOf(log, "aborted at") + CountOf(log, "failed"));
    EXPECT_EQ(0, SimOpenProcessHandles());
    EXPECT_EQ(0, SimRunningProcesses());
    EXPECT_TRUE(SimAssertions().empty());
    EXPECT_EQ(1, SimIsTimerArmed(TIMER_DAILY_BUILD));
    // The timer is already set again, for night 1001.
    EXPECT_EQ(kFirstNight + kNights * kDayMs, SimTimerDueMs(TIMER_DAILY_BUILD));
    // One file holds every night's finish, so a new build must not empty it.
    EXPECT_EQ((int)kNights, CountOf(ReadWholeFile("exp\\Quillon_none.log"), "Finished build at "));
}

}  // namespace
