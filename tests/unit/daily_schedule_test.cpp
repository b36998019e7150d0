// The daily schedule: the delay to the build time and the timer it arms, the
// expiry rule, the schedule switch, and the schedule over many nights of the
// running program.
#include "build_fixture.h"
#include "state/window_timers.h"

namespace {

class DailyScheduleTest : public BuildTest {
protected:
    void Fresh(int iHour, int iMinute, int iSecond) {
        ResetHost();
        OpenWindow();
        StartClockAt(iHour, iMinute, iSecond);
        SimClearOutput();
    }

    void SetBuildTime(int iHour, int iMinute) {
        AppData.settings.iBuildHour24 = iHour;
        AppData.settings.iBuildMinute = iMinute;
    }

    // The main loop's dispatch of what the host has queued.
    static void DeliverPendingMessages(void) {
        while (SimPendingMessages() > 0) {
            PlatMsg msg;
            ASSERT_EQ(1, PlatWaitMessage(&msg, nullptr));
            PlatDispatchDialogMessage(AppData.hWnd, &msg);
        }
    }

    // Simulated times at which the tools stage, the first of every build, was
    // launched.
    static std::vector<uint64_t> BuildStartTimes(void) {
        std::vector<uint64_t> times;
        for (const SimLaunch& launch : SimLaunches()) {
            if (launch.file.find("GetLatestAB.bat") != std::string::npos) times.push_back(launch.iAtMs);
        }
        return times;
    }
};

TEST_F(DailyScheduleTest, DelayCountsWholeMinutesToTheNextOccurrenceOfTheBuildTime) {
    struct Case {
        int iNowHour, iNowMinute, iBuildHour, iBuildMinute;
        uint32_t iDelayMs;
    };
    const Case cases[] = {
        {10, 30, 11, 15, 2700000},  {10, 30, 10, 15, 85500000}, {23, 50, 0, 5, 900000},
        {10, 30, 10, 30, 86400000}, {10, 30, 10, 31, 60000},    {0, 0, 0, 0, 86400000},
        {0, 0, 23, 59, 86340000},   {23, 59, 0, 0, 60000},      {12, 0, 11, 59, 86340000},
    };
    for (const Case& c : cases) {
        SetBuildTime(c.iBuildHour, c.iBuildMinute);
        PlatLocalTime now = {c.iNowHour, c.iNowMinute, 30, 2026, 12, 22, 500};
        EXPECT_EQ(c.iDelayMs, GetDelayToNextBuildMs(&now))
            << c.iNowHour << ":" << c.iNowMinute << " to " << c.iBuildHour << ":" << c.iBuildMinute;
    }
}

// Seconds are ignored, so the timer is due inside the target minute at the
// second of the computation.
TEST_F(DailyScheduleTest, CalcTimeUntilNextBuildStoresLogsClearsTheTriggerAndArmsTheTimer) {
    struct Case {
        int iNowHour, iNowMinute, iNowSecond, iBuildHour, iBuildMinute;
        uint32_t iDelayMs;
    };
    const Case cases[] = {
        {10, 30, 40, 11, 15, 2700000}, {10, 30, 59, 10, 31, 60000}, {6, 0, 7, 6, 0, 86400000}};
    for (const Case& c : cases) {
        Fresh(c.iNowHour, c.iNowMinute, c.iNowSecond);
        SimAdvanceMs(250);
        SetBuildTime(c.iBuildHour, c.iBuildMinute);
        AppData.bScheduledTimeReached = 1;
        CalcTimeUntilNextBuild();
        EXPECT_EQ(c.iDelayMs, AppData.iTimeUntilNextBuildMs);
        EXPECT_EQ("Time until next build is " + std::to_string(c.iDelayMs) + " millisecs\n", SimStdout());
        EXPECT_EQ(0, AppData.bScheduledTimeReached);
        ASSERT_EQ(1, SimIsTimerArmed(TIMER_DAILY_BUILD));
        ASSERT_EQ(250 + c.iDelayMs, SimTimerDueMs(TIMER_DAILY_BUILD));
        SimAdvanceMs(c.iDelayMs);
        PlatLocalTime due;
        PlatGetLocalTime(&due);
        EXPECT_EQ(c.iBuildHour, due.iHour);
        EXPECT_EQ(c.iBuildMinute, due.iMinute);
        EXPECT_EQ(c.iNowSecond, due.iSecond);
    }
}

TEST_F(DailyScheduleTest, WithoutTheWindowTheDelayIsLoggedButNoTimerIsArmed) {
    StartClockAt(10, 30, 0);
    CalcTimeUntilNextBuild();
    EXPECT_EQ(48600000u, AppData.iTimeUntilNextBuildMs);
    EXPECT_EQ("Time until next build is 48600000 millisecs\n", SimStdout());
    EXPECT_EQ(0, SimIsTimerArmed(TIMER_DAILY_BUILD));
}

// A build time outside the day's range (from a loaded file) gives the delay
// of the time the window reads back from it.
TEST_F(DailyScheduleTest, OutOfRangeBuildTimeIsClampedAsTheWindowClampsIt) {
    struct Case {
        int iHour, iMinute;
        uint32_t iDelayMs;  // from 10:30
    };
    const Case cases[] = {
        {24, 0, 45000000},      {99, 99, 48540000},     {-1, -1, 48540000},
        {INT_MIN, 0, 45000000}, {0, INT_MAX, 52140000}, {7, 60, 77340000},
    };
    for (const Case& c : cases) {
        Fresh(10, 30, 0);
        SetBuildTime(c.iHour, c.iMinute);
        CalcTimeUntilNextBuild();
        EXPECT_EQ(c.iDelayMs, AppData.iTimeUntilNextBuildMs) << c.iHour << ":" << c.iMinute;
        SettingsToControls();
        ControlsToSettings();
        EXPECT_EQ(c.iDelayMs, AppData.iTimeUntilNextBuildMs) << "read back: " << c.iHour << ":" << c.iMinute;
    }
}

// The timer is armed at 01:59:00 for 02:00 and expires a minute later. Its
// expiry only wakes the loop: the wall-clock look decides whether a build is
// due, so the expiry raises nothing and logs nothing, whatever the state.
TEST_F(DailyScheduleTest, ExpiryOnlyKillsTheTimer) {
    struct Case {
        int bEnabled, bInProgress;
    };
    const Case cases[] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.bEnabled << ", in progress " << c.bInProgress);
        Fresh(1, 59, 0);
        SetBuildTime(2, 0);
        CalcTimeUntilNextBuild();
        AppData.bScheduledBuildEnabled = c.bEnabled;
        AppData.bBuildInProgress = c.bInProgress;
        SimClearOutput();
        SimAdvanceMs(kMinuteMs);
        ASSERT_EQ(1, SimPendingMessages());
        DeliverPendingMessages();
        EXPECT_EQ(0, AppData.bScheduledTimeReached);
        EXPECT_EQ("", SimStdout());
        EXPECT_EQ(0, SimIsTimerArmed(TIMER_DAILY_BUILD)) << "each arming expires at most once";
    }
}

// An expiry still queued when a start re-armed the timer at the same moment
// (the build minute's wake-up and the timer coming due together) leaves the
// new arming alone.
TEST_F(DailyScheduleTest, ExpiryQueuedBeforeAReArmLeavesTheNewArmingAlone) {
    Fresh(1, 59, 0);
    SetBuildTime(2, 0);
    CalcTimeUntilNextBuild();
    SimAdvanceMs(kMinuteMs);
    ASSERT_EQ(1, SimPendingMessages());
    CalcTimeUntilNextBuild();
    DeliverPendingMessages();
    ASSERT_EQ(1, SimIsTimerArmed(TIMER_DAILY_BUILD));
    EXPECT_EQ(SimNowMs() + kDayMs, SimTimerDueMs(TIMER_DAILY_BUILD));
}

// Every click of the switch recomputes the delay from the time in the window;
// switched off, the next expiry is ignored and kills the timer.
TEST_F(DailyScheduleTest, ScheduleSwitchReArmsOnBothClicksAndOffIgnoresTheExpiry) {
    StartClockAt(10, 0, 0);
    std::string onLog, offLog;
    uint64_t iDueAfterOn = 0, iDueAfterOff = 0;
    bool bArmedAfterExpiry = true;
    int iBuildsAfterExpiry = -1;
    SimAtTime(kSecondMs, [&] {
        TypeBuildTime(11, 15);
        SimClearOutput();
        SimClick(IDC_SCHEDULED_BUILD);
        onLog = SimStdout();
        iDueAfterOn = SimTimerDueMs(TIMER_DAILY_BUILD);
    });
    SimAtTime(30 * kMinuteMs, [&] {
        SimClearOutput();
        AppData.bScheduledTimeReached = 1;
        SimClick(IDC_SCHEDULED_BUILD);
        offLog = SimStdout();
        iDueAfterOff = SimTimerDueMs(TIMER_DAILY_BUILD);
        EXPECT_EQ(0, AppData.bScheduledTimeReached);
    });
    SimAtTime(76 * kMinuteMs, [&] {
        bArmedAfterExpiry = SimIsTimerArmed(TIMER_DAILY_BUILD) != 0;
        iBuildsAfterExpiry = CountOf(SimStdout(), "Started build at ");
    });
    SimAtTime(2 * kHourMs, [] { SimClick(IDC_SCHEDULED_BUILD); });
    RunProgram(kDayMs + 2 * kHourMs);

    EXPECT_EQ(3, CountOf(onLog, "Time until next build is "));
    EXPECT_EQ(3, CountOf(onLog, "Time until next build is 4500000 millisecs\n"));
    EXPECT_EQ(kSecondMs + 4500000, iDueAfterOn);
    EXPECT_EQ(3, CountOf(offLog, "Time until next build is 2700000 millisecs\n"));
    EXPECT_EQ(30 * kMinuteMs + 2700000, iDueAfterOff);
    EXPECT_FALSE(bArmedAfterExpiry);
    EXPECT_EQ(0, iBuildsAfterExpiry);
    // Switched on again at 12:00, the build comes at 11:15 the next day.
    EXPECT_EQ(1, CountOf(SimStdout(), "Started build at "));
    EXPECT_EQ(1, CountOf(SimStdout(), "Started build at [11:15:0]\n"));
}

// A start request and the build minute in one iteration start one build:
// the requested one, and the scheduled one says it was skipped for it. With
// every stage off the build is over at once, so a trigger left pending would
// start a second.
TEST_F(DailyScheduleTest, ManualRequestAndDailyTriggerInOneIterationStartOneBuild) {
    StartClockAt(1, 0, 0);
    SimAtTime(kSecondMs, [] {
        TypeBuildTime(2, 0);
        SimClick(IDC_SCHEDULED_BUILD);
    });
    // At the build minute's wake-up, so its message and the request meet.
    SimAtTime(kHourMs, [] { AppData.bStartBuildNow = 1; });
    RunProgram(2 * kHourMs);
    EXPECT_EQ(1, CountOf(SimStdout(), "Started build at "));
    EXPECT_EQ(1, CountOf(SimStdout(),
                         "Skipped scheduled build, build in progress at [2:0:0]\nTime until next "
                         "build is 86400000 millisecs\nTime until next build is 86400000 "
                         "millisecs\nStarted build at [2:0:0]\n"));
    EXPECT_EQ(BuildTrigger_Manual, AppData.iBuildTrigger);
    EXPECT_EQ(kHourMs + kDayMs, SimTimerDueMs(TIMER_DAILY_BUILD));
}

TEST_F(DailyScheduleTest, ThirtyNightsWithTheScheduleOnBuildOncePerDayAtTheSetMinute) {
    StartClockAt(12, 0, 0);
    SimSetProcessRule("Export", 2 * kHourMs, 0);
    SimAtTime(kSecondMs, [] {
        CheckEveryStageBox(false);
        TypeBuildTime(2, 30);
        SimClick(IDC_SCHEDULED_BUILD);
    });
    EXPECT_EQ(1, RunProgram(30 * kDayMs + kHourMs));

    std::vector<uint64_t> expected;
    for (uint64_t iDay = 0; iDay < 30; ++iDay)
        expected.push_back(14 * kHourMs + 30 * kMinuteMs + iDay * kDayMs);
    EXPECT_EQ(expected, BuildStartTimes());
    EXPECT_EQ(30, CountOf(SimStdout(), "Started build at "));
    EXPECT_EQ(30, CountOf(SimStdout(), "Started build at [2:30:0]\n"));
    EXPECT_EQ(30, CountOf(SimStdout(), "Finished build at "));
    EXPECT_EQ(30u * 6, SimLaunches().size());
    EXPECT_EQ(0, CountOf(SimStdout(), "Skipped scheduled build"));
    EXPECT_EQ(0, SimOpenProcessHandles());
}

// The manual start at 02:25 still runs its export at 02:30: that night is
// skipped, and the following nights build as usual.
TEST_F(DailyScheduleTest, ManualBuildOverlappingTheScheduledTimeLeavesTheFollowingNightsBuilding) {
    StartClockAt(2, 0, 0);
    SimSetProcessRule("Export", 20 * kMinuteMs, 0);
    SimAtTime(kSecondMs, [] {
        CheckEveryStageBox(false);
        TypeBuildTime(2, 30);
        SimClick(IDC_SCHEDULED_BUILD);
    });
    SimAtTime(25 * kMinuteMs, [] { SimClick(IDC_START_BUILD_NOW); });
    RunProgram(2 * kDayMs + 12 * kHourMs);

    const std::vector<uint64_t> expected = {25 * kMinuteMs, kDayMs + 30 * kMinuteMs,
                                            2 * kDayMs + 30 * kMinuteMs};
    EXPECT_EQ(expected, BuildStartTimes());
    EXPECT_EQ(1, CountOf(SimStdout(), "Skipped scheduled build, build in progress at [2:30:0]\n"));
    EXPECT_EQ(1, CountOf(SimStdout(), "Started build at [2:25:0]\n"));
    EXPECT_EQ(2, CountOf(SimStdout(), "Started build at [2:30:0]\n"));
    EXPECT_EQ(3, CountOf(SimStdout(), "Finished build at "));
}

TEST_F(DailyScheduleTest, FailedLaunchNightIsFollowedByANormalScheduledBuild) {
    StartClockAt(12, 0, 0);
    SimFailLaunches("ExportGeometry", 2);
    SimAtTime(kSecondMs, [] {
        CheckEveryStageBox(false);
        TypeBuildTime(2, 30);
        SimClick(IDC_SCHEDULED_BUILD);
    });
    SimAtTime(kDayMs, [] { SimFailLaunches("ExportGeometry", 0); });
    RunProgram(2 * kDayMs);

    EXPECT_EQ(2u, BuildStartTimes().size());
    EXPECT_EQ(1, CountOf(SimStdout(), "Launch failed (error 2)\n"));
    EXPECT_EQ(1, CountOf(SimStdout(), "Batch file launch failed.  Build aborted at [2:30:4]\n"));
    EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at "));
    std::vector<std::string> secondNight;
    for (const SimLaunch& launch : SimLaunches()) {
        if (launch.iAtMs > kDayMs) secondNight.push_back(launch.file.substr(launch.file.rfind('\\') + 1));
    }
    EXPECT_EQ(
        std::vector<std::string>({"GetLatestAB.bat\"", "GetLatestParskExe.bat\"", "GetLatestParskP4.bat\"",
                                  "DeleteTempFiles.bat\"", "ExportGeometry.bat\"", "ScheduledCompile.bat\""}),
        secondNight);
    EXPECT_EQ("Quillon - Unknown (idle)", SimWindowCaption());
}

}  // namespace
