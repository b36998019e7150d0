// The schedule by the wall clock: nights with summer-time changes, clock
// changes, sleep, commands and the switch near the build minute, and a long
// run across two years of a zone's rules. The simulated clock's zone, clock
// changes and sleep are checked first, since every case here leans on them.
#include "build/schedule/wall_clock_schedule.h"

#include <functional>

#include "build_fixture.h"
#include "settings/settings_file.h"
#include "state/window_timers.h"

namespace {

std::string Format(const PlatLocalTime& t) {
    char text[64];
    snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", t.iYear, t.iMonth, t.iDay, t.iHour,
             t.iMinute, t.iSecond);
    return text;
}

std::string LocalNow(void) {
    PlatLocalTime now;
    PlatGetLocalTime(&now);
    return Format(now);
}

class WallClockScheduleTest : public BuildTest {
protected:
    // The local date-times at which builds began: the tools stage is the
    // first launch of every build.
    static std::vector<std::string> BuildStarts(void) {
        std::vector<std::string> starts;
        for (const SimLaunch& launch : SimLaunches()) {
            if (launch.file.find("GetLatestAB.bat") != std::string::npos)
                starts.push_back(Format(launch.local));
        }
        return starts;
    }

    static void SwitchOn(int iHour, int iMinute) {
        CheckEveryStageBox(false);
        TypeBuildTime(iHour, iMinute);
        SimClick(IDC_SCHEDULED_BUILD);
    }

    // Every late line is followed at once by the start, at one stamp.
    static void ExpectLateLinesJustBeforeTheirStarts(void) {
        const std::vector<std::string> lines = LogLines();
        const std::string late = "Scheduled build is late, starting at ";
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].compare(0, late.size(), late) != 0) continue;
            ASSERT_LT(i + 1, lines.size());
            EXPECT_EQ("Started build at " + lines[i].substr(late.size()), lines[i + 1]);
        }
    }
};

// --- The simulated clock ------------------------------------------------------

TEST_F(WallClockScheduleTest, SimulatedZoneChangesAtOneUniversalAndClockChangesAndSleepMoveWhatTheyShould) {
    struct Case {
        int iYear, iMonth, iDay, iHour, iMinute, iSecond;  // universal time
        const char* pLocal;                                // UTC+1, summer UTC+2
        const char* pSecondLater;
    };
    const Case cases[] = {
        {2027, 3, 28, 0, 59, 59, "2027-03-28 01:59:59", "2027-03-28 03:00:00"},
        {2027, 10, 31, 0, 59, 59, "2027-10-31 02:59:59", "2027-10-31 02:00:00"},
        {2026, 3, 29, 0, 59, 59, "2026-03-29 01:59:59", "2026-03-29 03:00:00"},
        {2026, 10, 25, 0, 59, 59, "2026-10-25 02:59:59", "2026-10-25 02:00:00"},
        {2027, 3, 21, 0, 59, 59, "2027-03-21 01:59:59", "2027-03-21 02:00:00"},  // a Sunday, not the last
        {2027, 7, 1, 23, 30, 0, "2027-07-02 01:30:00", "2027-07-02 01:30:01"},
        {2027, 12, 31, 23, 0, 0, "2028-01-01 00:00:00", "2028-01-01 00:00:01"},
    };
    for (const Case& c : cases) {
        ResetHost();
        SimUseSummerTimeZone(60);
        SimSetUtcDateTime(c.iYear, c.iMonth, c.iDay, c.iHour, c.iMinute, c.iSecond);
        EXPECT_EQ(c.pLocal, LocalNow());
        SimAdvanceMs(kSecondMs);
        EXPECT_EQ(c.pSecondLater, LocalNow());
    }

    // A repeated local time is set at its first showing; a skipped one reads
    // an hour later.
    ResetHost();
    SimUseSummerTimeZone(60);
    SimSetLocalDateTime(2027, 10, 31, 2, 30, 0);
    SimAdvanceMs(30 * kMinuteMs);
    EXPECT_EQ("2027-10-31 02:00:00", LocalNow());
    SimSetLocalDateTime(2027, 3, 28, 2, 30, 0);
    EXPECT_EQ("2027-03-28 03:30:00", LocalNow());

    // A clock change moves the local time alone; sleep moves it with the tick
    // count, and a timer that came due during it fires once on waking.
    ResetHost();
    SimSetLocalDateTime(2026, 12, 22, 23, 0, 0);
    SimChangeClockMs(-(int64_t)kHourMs);
    EXPECT_EQ("2026-12-22 22:00:00", LocalNow());
    EXPECT_EQ(0u, PlatTickCountMs());
    SimChangeClockMs((int64_t)(2 * kHourMs));
    EXPECT_EQ("2026-12-23 00:00:00", LocalNow());
    int iWindowTag = 0;
    PlatSetTimer(&iWindowTag, 7, 1000);
    SimSleepMs(10 * kMinuteMs);
    EXPECT_EQ("2026-12-23 00:10:00", LocalNow());
    EXPECT_EQ((uint32_t)(10 * kMinuteMs), PlatTickCountMs());
    EXPECT_EQ(0, SimPendingMessages()) << "nothing runs while asleep";
    SimAdvanceMs(0);
    EXPECT_EQ(1, SimPendingMessages());
}

// --- Nights ------------------------------------------------------------------

// Each case sets the clock to 12:00:00 of its first date and runs the program
// for two days; nights 14 h and 38 h after that. Without a zone the clock
// changes only as the case changes it.
constexpr uint64_t kNight = 14 * kHourMs;  // 02:00 of the first night, before any change

void NoMore(void) {}
void SetBackAfterTheBuild(void) {
    SimAtTime(kNight + 40 * kMinuteMs, [] { SimChangeClockMs(-(int64_t)kHourMs); });
}
void SetForwardAcrossTheBuild(void) {
    SimAtTime(kNight + 500, [] { SimChangeClockMs((int64_t)kHourMs); });
}
void SleepAcrossTheBuild(void) {
    SimAtTime(kNight + 20 * kMinuteMs, [] { SimSleepMs(30 * kMinuteMs); });
}
void SleepAcrossTwoBuilds(void) {
    SimAtTime(kNight + 20 * kMinuteMs, [] { SimSleepMs(kDayMs + 20 * kMinuteMs); });
}
// Button commands just before and inside the minute; the timer of the old
// rule was due at second 40 of it.
void CommandsAroundTheBuildMinute(void) {
    for (uint64_t iAt : {kNight + 29 * kMinuteMs + 30 * kSecondMs, kNight + 30 * kMinuteMs + 20 * kSecondMs})
        SimAtTime(iAt, [] { SimPostMessage(SimMainWindow(), PLAT_WM_COMMAND, IDC_MODE_WHOLE_MAP, 0); });
}
void LoadAFileWithAnEarlierTime(void) {
    FILE* pFile = fopen("night.ini", "wb");
    ASSERT_NE(nullptr, pFile);
    fputs("version = 4\niBuildHour24 = 2\niBuildMinute = 30\nbDoExport = 0\n", pFile);
    fclose(pFile);
    SimAtTime(2 * kSecondMs, [] { SimTypeText(IDC_INI_FILE_NAME, "night.ini"); });
    SimAtTime(kNight + 10 * kMinuteMs, [] { SimClick(IDC_LOAD_INI); });
}

TEST_F(WallClockScheduleTest, NightsBuildOncePerLocalDateThroughClockChangesSleepAndCommands) {
    constexpr uint64_t kOn = 3 * kSecondMs;
    struct Case {
        const char* pName;
        const char* pFirstDate;
        bool bZone;  // UTC+1 with summer time
        int iBuildHour, iBuildMinute;
        uint64_t iSwitchOnAtMs;
        void (*pMore)(void);  // the case's own actions, set before the run
        const char* pStarts;  // local date-times of the builds, joined by ", "
        int iLate;
    };
    const Case cases[] = {
        {"summer time begins, build in the skipped hour", "2027-03-27", true, 2, 30, kOn, NoMore,
         "2027-03-28 03:00:00, 2027-03-29 02:30:00", 1},
        {"summer time begins, build at the first skipped minute", "2027-03-27", true, 2, 0, kOn, NoMore,
         "2027-03-28 03:00:00, 2027-03-29 02:00:00", 1},
        {"summer time begins, build just before the gap", "2027-03-27", true, 1, 59, kOn, NoMore,
         "2027-03-28 01:59:00, 2027-03-29 01:59:00", 0},
        {"summer time begins, build at the end of the gap", "2027-03-27", true, 3, 0, kOn, NoMore,
         "2027-03-28 03:00:00, 2027-03-29 03:00:00", 0},
        {"summer time ends, build in the repeated hour", "2027-10-30", true, 2, 30, kOn, NoMore,
         "2027-10-31 02:30:00, 2027-11-01 02:30:00", 0},
        {"summer time ends, build before the repeated hour", "2027-10-30", true, 1, 59, kOn, NoMore,
         "2027-10-31 01:59:00, 2027-11-01 01:59:00", 0},
        {"summer time ends, build after the repeated hour", "2027-10-30", true, 3, 0, kOn, NoMore,
         "2027-10-31 03:00:00, 2027-11-01 03:00:00", 0},
        {"clock set back an hour after the build", "2026-12-22", false, 2, 30, kOn, SetBackAfterTheBuild,
         "2026-12-23 02:30:00, 2026-12-24 02:30:00", 0},
        {"clock set forward across the build time", "2026-12-22", false, 2, 30, kOn, SetForwardAcrossTheBuild,
         "2026-12-23 03:00:00, 2026-12-24 02:30:00", 1},
        {"asleep across the build time", "2026-12-22", false, 2, 30, kOn, SleepAcrossTheBuild,
         "2026-12-23 02:50:00, 2026-12-24 02:30:00", 1},
        {"asleep across two build times", "2026-12-22", false, 2, 30, kOn, SleepAcrossTwoBuilds,
         "2026-12-24 02:40:00", 1},
        {"button commands around the build minute", "2026-12-22", false, 2, 30, 40 * kSecondMs,
         CommandsAroundTheBuildMinute, "2026-12-23 02:30:00, 2026-12-24 02:30:00", 0},
        {"switched on a tenth of a second before the build time", "2026-12-22", false, 2, 30,
         kNight + 30 * kMinuteMs - 100, NoMore, "2026-12-23 02:30:00, 2026-12-24 02:30:00", 0},
        {"switched on a second after the build time, the last look before it", "2026-12-22", false, 2, 30,
         kNight + 30 * kMinuteMs + kSecondMs, NoMore, "2026-12-24 02:30:00", 0},
        {"switched on a minute after the build time", "2026-12-22", false, 2, 30, kNight + 31 * kMinuteMs,
         NoMore, "2026-12-24 02:30:00", 0},
        {"a file loaded while scheduled brings its build time at once", "2026-12-22", false, 3, 0, kOn,
         LoadAFileWithAnEarlierTime, "2026-12-23 02:30:00, 2026-12-24 02:30:00", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        ResetHost();
        int iYear = 0, iMonth = 0, iDay = 0;
        ASSERT_EQ(3, sscanf(c.pFirstDate, "%d-%d-%d", &iYear, &iMonth, &iDay));
        SimSetLocalDateTime(iYear, iMonth, iDay, 12, 0, 0);
        if (c.bZone) SimUseSummerTimeZone(60);
        // The program starts 2.3 s later, so its 5-second wake-ups fall off
        // the whole minutes and only the build-minute timer hits them.
        SimAdvanceMs(2300);
        const int iHour = c.iBuildHour, iMinute = c.iBuildMinute;
        SimAtTime(c.iSwitchOnAtMs, [iHour, iMinute] { SwitchOn(iHour, iMinute); });
        c.pMore();
        EXPECT_EQ(1, RunProgram(2 * kDayMs));

        std::string starts;
        for (const std::string& start : BuildStarts()) starts += (starts.empty() ? "" : ", ") + start;
        EXPECT_EQ(c.pStarts, starts);
        EXPECT_EQ(1 + CountOf(c.pStarts, ", "), CountOf(SimStdout(), "Started build at "));
        EXPECT_EQ(c.iLate, CountOf(SimStdout(), "Scheduled build is late, starting at "));
        EXPECT_EQ(0, CountOf(SimStdout(), "Skipped scheduled build"));
        ExpectLateLinesJustBeforeTheirStarts();
    }
}

// Clock faults under the running program, from 12:00:00 of 2026-12-22 with
// the build time 02:30: a night counts as built only by its own date, and a
// night passed when the schedule is switched on stays passed.
void RanDaysAheadThenSetRight(void) {
    // 13:00 becomes 12-25 13:00, which builds that date's night at once;
    // an hour later the clock is set right, to 12-22 14:00.
    SimAtTime(kHourMs, [] { SimChangeClockMs((int64_t)(3 * kDayMs)); });
    SimAtTime(2 * kHourMs, [] { SimChangeClockMs(-(int64_t)(3 * kDayMs)); });
}
void SetBackADayAfterTheBuild(void) {
    SimAtTime(kNight + kHourMs, [] { SimChangeClockMs(-(int64_t)kDayMs); });
}
void SetBackOverTheBuildTime(void) {
    SimAtTime(kNight + 40 * kMinuteMs, [] { SimChangeClockMs(-(int64_t)kHourMs); });
}
void SwitchOffAndOnAgain(void) {
    SimAtTime(kNight + 35 * kMinuteMs, [] { SimClick(IDC_SCHEDULED_BUILD); });
    SimAtTime(kNight + 36 * kMinuteMs, [] { SimClick(IDC_SCHEDULED_BUILD); });
}

TEST_F(WallClockScheduleTest, ClockFaultsLoseNoNightAndBuildNoDateTwice) {
    constexpr uint64_t kOn = 3 * kSecondMs;
    struct Case {
        const char* pName;
        uint64_t iSwitchOnAtMs;
        std::vector<void (*)(void)> more;
        uint64_t iRunMs;
        const char* pStarts;  // local date-times of the builds, joined by ", "
        int iLate;
    };
    const Case cases[] = {
        {"ran three days ahead, then set right: the nights in between build",
         kOn,
         {RanDaysAheadThenSetRight},
         4 * kDayMs,
         "2026-12-25 13:00:00, 2026-12-23 02:30:00, 2026-12-24 02:30:00, 2026-12-26 02:30:00",
         1},
        {"set back a day after the night built: that date is not built again",
         kOn,
         {SetBackADayAfterTheBuild},
         3 * kDayMs,
         "2026-12-23 02:30:00, 2026-12-24 02:30:00",
         0},
        {"switched on after the build time, then the clock set back over it",
         kNight + 31 * kMinuteMs,
         {SetBackOverTheBuildTime},
         2 * kDayMs,
         "2026-12-24 02:30:00",
         0},
        {"switched on before the build time, then the clock set back over it",
         kOn,
         {SetBackOverTheBuildTime},
         2 * kDayMs,
         "2026-12-23 02:30:00, 2026-12-24 02:30:00",
         0},
        {"switched off and on after the build, then the clock set back over it",
         kOn,
         {SwitchOffAndOnAgain, SetBackOverTheBuildTime},
         2 * kDayMs,
         "2026-12-23 02:30:00, 2026-12-24 02:30:00",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        ResetHost();
        SimSetLocalDateTime(2026, 12, 22, 12, 0, 0);
        SimAdvanceMs(2300);
        SimAtTime(c.iSwitchOnAtMs, [] { SwitchOn(2, 30); });
        for (void (*pMore)(void) : c.more) pMore();
        EXPECT_EQ(1, RunProgram(c.iRunMs));

        std::string starts;
        for (const std::string& start : BuildStarts()) starts += (starts.empty() ? "" : ", ") + start;
        EXPECT_EQ(c.pStarts, starts);
        EXPECT_EQ(c.iLate, CountOf(SimStdout(), "Scheduled build is late, starting at "));
        EXPECT_EQ(0, CountOf(SimStdout(), "Skipped scheduled build"));
        ExpectLateLinesJustBeforeTheirStarts();
    }
}

// A build still running at the build time: the skip is logged at the
// minute, and the night counts as done, so its end starts nothing.
TEST_F(WallClockScheduleTest, BuildRunningAtTheBuildTimeSkipsThatNightOnly) {
    SimSetLocalDateTime(2026, 12, 22, 12, 0, 0);
    SimSetProcessRule("Export", 10 * kMinuteMs, 0);
    SimAtTime(kSecondMs, [] { SwitchOn(2, 30); });
    SimAtTime(14 * kHourMs + 25 * kMinuteMs, [] { SimClick(IDC_START_BUILD_NOW); });
    RunProgram(2 * kDayMs);
    EXPECT_EQ(std::vector<std::string>({"2026-12-23 02:25:00", "2026-12-24 02:30:00"}), BuildStarts());
    EXPECT_EQ(1, CountOf(SimStdout(),
                         "Skipped scheduled build, build in progress at [2:30:0]\nTime until next build is "
                         "86400000 millisecs\n"));
    EXPECT_EQ(2, CountOf(SimStdout(), "Finished build at "));
    EXPECT_EQ(0, CountOf(SimStdout(), "Scheduled build is late"));
}

// The loop is woken at hh:mm:00.000 of the build time by timer 3, which a
// clock change re-aims and the switch takes away.
TEST_F(WallClockScheduleTest, BuildMinuteTimerIsAimedAtTheMinuteOrTheNextHourAndFollowsTheClock) {
    OpenWindow();
    SimSetLocalDateTime(2026, 12, 22, 1, 10, 20);
    SimAdvanceMs(250);  // 01:10:20.250
    AppData.settings.iBuildHour24 = 1;
    AppData.settings.iBuildMinute = 40;
    AppData.bScheduledBuildEnabled = 1;
    OnScheduleSwitched();
    ASSERT_EQ(1, SimIsTimerArmed(TIMER_BUILD_MINUTE));
    EXPECT_EQ(SimNowMs() + 29 * kMinuteMs + 39750, SimTimerDueMs(TIMER_BUILD_MINUTE));

    // The next whole hour comes first for a build time after it.
    AppData.settings.iBuildHour24 = 5;
    RunBuildDriverStep();
    EXPECT_EQ(SimNowMs() + 49 * kMinuteMs + 39750, SimTimerDueMs(TIMER_BUILD_MINUTE));

    // Looks on a steady clock leave the timer alone; a clock change re-aims it.
    AppData.settings.iBuildHour24 = 1;
    RunBuildDriverStep();
    uint64_t iDue = SimTimerDueMs(TIMER_BUILD_MINUTE);
    SimAdvanceMs(kMinuteMs);
    RunBuildDriverStep();
    EXPECT_EQ(iDue, SimTimerDueMs(TIMER_BUILD_MINUTE));
    SimChangeClockMs(-(int64_t)(10 * kMinuteMs));  // 01:01:20.250
    RunBuildDriverStep();
    EXPECT_EQ(SimNowMs() + 38 * kMinuteMs + 39750, SimTimerDueMs(TIMER_BUILD_MINUTE));

    // At its moment the build is raised and the timer aimed at the next hour.
    SimAdvanceMs(38 * kMinuteMs + 39750);
    EXPECT_EQ("2026-12-22 01:40:00", LocalNow());
    RunBuildDriverStep();
    EXPECT_EQ(BuildTrigger_Scheduled, AppData.iBuildTrigger);
    EXPECT_EQ(1, AppData.bBuildInProgress);
    EXPECT_EQ(SimNowMs() + 20 * kMinuteMs, SimTimerDueMs(TIMER_BUILD_MINUTE));

    AppData.bScheduledBuildEnabled = 0;
    OnScheduleSwitched();
    EXPECT_EQ(0, SimIsTimerArmed(TIMER_BUILD_MINUTE));
}

// Four hundred days of UTC+1 with summer time, from March of one year to
// April of the next: every local date has one build, at 02:30:00, or at
// 03:00:00 on the two days the clock skips 02:00 to 03:00.
TEST_F(WallClockScheduleTest, FourHundredDaysOfSummerTimeRulesBuildOncePerLocalDate) {
    SimSetLocalDateTime(2026, 3, 20, 12, 0, 0);
    SimUseSummerTimeZone(60);
    SimAtTime(kSecondMs, [] {
        SimClick(IDC_GET_LATEST_DATA);  // one short stage a night
        TypeBuildTime(2, 30);
        SimClick(IDC_SCHEDULED_BUILD);
    });
    EXPECT_EQ(1, RunProgram(400 * kDayMs));

    std::vector<std::string> starts;
    for (const SimLaunch& launch : SimLaunches()) starts.push_back(Format(launch.local));
    std::vector<std::string> expected;
    const PlatLocalTime first = {0, 0, 0, 2026, 3, 20, 0};
    PlatLocalTime day = {};
    for (int iDay = 1; iDay <= 400; ++iDay) {
        LocalTimeFromMs(LocalTimeToMs(&first) + (int64_t)iDay * (int64_t)kDayMs, &day);
        std::string date = Format(day).substr(0, 10);
        bool bSkipped = date == "2026-03-29" || date == "2027-03-28";
        expected.push_back(date + (bSkipped ? " 03:00:00" : " 02:30:00"));
    }
    EXPECT_EQ(expected, starts);
    EXPECT_EQ(2, CountOf(SimStdout(), "Scheduled build is late, starting at [3:0:0]\n"));
    EXPECT_EQ(2, CountOf(SimStdout(), "Scheduled build is late, starting at "));
    EXPECT_EQ(0, CountOf(SimStdout(), "Skipped"));
}

}  // namespace
