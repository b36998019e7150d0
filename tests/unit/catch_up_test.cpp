// Catching up a missed night at start-up: the decision over history files
// and start-up times (summer-time days among them), and a whole start-up
// that catches up and then keeps the schedule.
#include "build/schedule/catch_up.h"

#include <algorithm>

#include "build/record/build_history.h"
#include "build/run/build_request.h"
#include "build/schedule/handled_nights.h"
#include "build/schedule/wall_clock_schedule.h"
#include "build_fixture.h"

namespace {

const char kHeader[] = "build_start,trigger,stage,batch_file,started,ended,seconds,exit_code,outcome\n";

// One night's rows: its first stage, and its build row when it reached its
// end. pStart and pEnd are "YYYY-MM-DDTHH:MM:SS".
std::string Night(const char* pStart, const char* pEnd, bool bEnded) {
    std::string start = pStart, end = pEnd;
    std::string rows = start + ",scheduled,GetLatestData,C:\\bat\\GetLatestParskP4.bat," + start + "," + end +
                       ",60,0,exited\n";
    if (bEnded) rows += start + ",scheduled,build,," + start + "," + end + ",60,,ok\n";
    return rows;
}

// The handled nights' dates, earliest first, joined by ", "; "none" for none.
std::string HandledNights(void) {
    std::vector<int32_t> days(AppData.handledNights, AppData.handledNights + AppData.iHandledNightCount);
    std::sort(days.begin(), days.end());
    std::string text;
    for (int32_t iDay : days) {
        PlatLocalTime day;
        LocalTimeFromMs((int64_t)iDay * (int64_t)kDayMs, &day);
        char date[16];
        snprintf(date, sizeof(date), "%04d-%02d-%02d", day.iYear, day.iMonth, day.iDay);
        text += (text.empty() ? "" : ", ") + std::string(date);
    }
    return text.empty() ? "none" : text;
}

const char kFutureWarning[] =
    "Warning: the history holds builds dated after now, the clock may have been wrong\n";

class CatchUpTest : public BuildTest {
protected:
    static std::string HistoryName(void) {
        char name[4096];
        EXPECT_EQ(1, GetHistoryFileName(name, sizeof(name)));
        return name;
    }
    static void WriteHistory(const std::string& text) {
        FILE* pFile = fopen(HistoryName().c_str(), "wb");
        ASSERT_NE(nullptr, pFile);
        fputs(text.c_str(), pFile);
        fclose(pFile);
    }
};

// The build time is 02:30. Without a zone the dates are in December; the
// zone's days are 2027-03-28 (02:00 becomes 03:00, the night built at
// 03:00:00) and 2027-10-31 (03:00 becomes 02:00).
TEST_F(CatchUpTest, DecisionOverHistoriesAndStartUpTimes) {
    const std::string ended21 = Night("2026-12-21T02:30:00", "2026-12-21T04:00:00", true);
    const std::string ended22 = Night("2026-12-22T02:30:00", "2026-12-22T04:00:00", true);
    const std::string cut22 = Night("2026-12-22T02:30:00", "2026-12-22T02:31:00", false);
    const std::string manual22 = Night("2026-12-22T09:00:00", "2026-12-22T09:30:00", true);
    struct Case {
        const char* pName;
        bool bHistory;  // the file exists
        std::string history;
        bool bZone;
        int iYear, iMonth, iDay, iHour, iMinute, iSecond;  // start-up, local
        bool bCatchUp;
        const char* pHandled;  // the days whose night is handled afterwards
        bool bWarning;         // the history holds builds dated over an hour after now
    };
    const Case cases[] = {
        {"no history file", false, "", false, 2026, 12, 22, 10, 0, 0, false, "none", false},
        {"history with no builds", true, kHeader, false, 2026, 12, 22, 10, 0, 0, true, "2026-12-22", false},
        {"last night built", true, kHeader + ended21 + ended22, false, 2026, 12, 22, 10, 0, 0, false,
         "2026-12-22", false},
        {"last night missed", true, kHeader + ended21, false, 2026, 12, 22, 10, 0, 0, true, "2026-12-22",
         false},
        {"last night cut short by a reboot", true, kHeader + ended21 + cut22, false, 2026, 12, 22, 10, 0, 0,
         true, "2026-12-22", false},
        {"a later manual build reached its end", true, kHeader + ended21 + manual22, false, 2026, 12, 22, 10,
         0, 0, false, "2026-12-22", false},
        {"before tonight's time, last night built", true, kHeader + ended21, false, 2026, 12, 22, 1, 0, 0,
         false, "2026-12-21", false},
        {"before tonight's time, last night cut short", true,
         kHeader + Night("2026-12-21T02:30:00", "2026-12-21T02:40:00", false), false, 2026, 12, 22, 1, 0, 0,
         true, "2026-12-21", false},
        {"a second before tonight's time", true, kHeader + ended21, false, 2026, 12, 22, 2, 29, 59, false,
         "2026-12-21", false},
        {"at tonight's time", true, kHeader + ended21, false, 2026, 12, 22, 2, 30, 0, true, "2026-12-22",
         false},
        {"skipped-hour night built after the gap", true,
         kHeader + Night("2027-03-28T03:00:00", "2027-03-28T04:00:00", true), true, 2027, 3, 28, 3, 10, 0,
         false, "2027-03-28", false},
        {"skipped-hour night missed", true,
         kHeader + Night("2027-03-27T02:30:00", "2027-03-27T04:00:00", true), true, 2027, 3, 28, 3, 10, 0,
         true, "2027-03-28", false},
        {"repeated hour, night built in its first showing", true,
         kHeader + Night("2027-10-31T02:30:00", "2027-10-31T02:50:00", true), true, 2027, 10, 31, 2, 15, 0,
         false, "2027-10-30, 2027-10-31", false},
        {"repeated hour, night missed", true,
         kHeader + Night("2027-10-30T02:30:00", "2027-10-30T04:00:00", true), true, 2027, 10, 31, 2, 45, 0,
         true, "2027-10-31", false},
        // A night built while the clock ran days ahead (its rows dated after now)
        // builds no other night; a clock an hour or less ahead is the repeated
        // hour of summer time's end, and its builds count.
        {"a night built while the clock ran ahead, last night missed", true,
         kHeader + ended21 + Night("2026-12-25T02:30:00", "2026-12-25T04:00:00", true), false, 2026, 12, 22,
         10, 0, 0, true, "2026-12-22", true},
        {"last night built, a night built days ahead leaves the next one due", true,
         kHeader + ended22 + Night("2026-12-25T02:30:00", "2026-12-25T04:00:00", true), false, 2026, 12, 22,
         10, 0, 0, false, "2026-12-22", true},
        {"before tonight's time, tonight built by a clock ahead", true,
         kHeader + Night("2026-12-21T02:30:00", "2026-12-21T02:40:00", false) +
             Night("2026-12-22T02:30:00", "2026-12-22T04:00:00", true),
         false, 2026, 12, 22, 1, 0, 0, true, "2026-12-21", true},
        {"a build up to an hour after now counts", true,
         kHeader + ended21 + Night("2026-12-22T11:00:00", "2026-12-22T11:30:00", true), false, 2026, 12, 22,
         10, 0, 0, false, "2026-12-22", false},
        {"a build a second over an hour after now does not", true,
         kHeader + ended21 + Night("2026-12-22T11:00:01", "2026-12-22T11:30:00", true), false, 2026, 12, 22,
         10, 0, 0, true, "2026-12-22", true},
        {"a build cut short days ahead is warned of too", true,
         kHeader + ended22 + Night("2026-12-25T02:30:00", "2026-12-25T02:31:00", false), false, 2026, 12, 22,
         10, 0, 0, false, "2026-12-22", true},
        {"repeated hour, the night built in its first showing and days ahead", true,
         kHeader + Night("2027-10-31T02:30:00", "2027-10-31T02:50:00", true) +
             Night("2027-11-03T02:30:00", "2027-11-03T04:00:00", true),
         true, 2027, 10, 31, 2, 15, 0, false, "2027-10-30, 2027-10-31", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        ResetHost();
        remove(HistoryName().c_str());
        if (c.bHistory) WriteHistory(c.history);
        if (c.bZone) SimUseSummerTimeZone(60);
        SimSetLocalDateTime(c.iYear, c.iMonth, c.iDay, c.iHour, c.iMinute, c.iSecond);
        if (c.bZone && c.iMonth == 10) SimAdvanceMs(kHourMs);  // into the second showing of 02:xx
        AppData.settings.iBuildHour24 = 2;
        AppData.settings.iBuildMinute = 30;
        AppData.bScheduledBuildEnabled = 1;
        SimClearOutput();

        CatchUpMissedBuild();

        EXPECT_EQ(c.bCatchUp ? 1 : 0, AppData.bStartBuildNow);
        EXPECT_EQ(c.bCatchUp ? BuildTrigger_CatchUp : BuildTrigger_Manual, AppData.iRequestedTrigger);
        char stamp[32];
        snprintf(stamp, sizeof(stamp), "[%d:%d:%d]", c.iHour, c.iMinute, c.iSecond);
        EXPECT_EQ(
            std::string(c.bWarning ? kFutureWarning : "") +
                (c.bCatchUp ? std::string("Catching up missed scheduled build at ") + stamp + "\n" : ""),
            SimStdout());
        EXPECT_EQ(c.pHandled, HandledNights());
    }
}

// Build days: only a build day's night can be missed, and it lasts until
// the next build day's build time. 2026-12-25 is a Friday; the build time
// is 02:30.
TEST_F(CatchUpTest, OverAWeekendOnlyTheLastBuildDayCounts) {
    const std::string thu = Night("2026-12-24T02:30:00", "2026-12-24T04:00:00", true);
    const std::string fri = Night("2026-12-25T02:30:00", "2026-12-25T04:00:00", true);
    const std::string sat = Night("2026-12-26T02:30:00", "2026-12-26T04:00:00", true);
    const std::string satCatchUp = Night("2026-12-26T10:00:00", "2026-12-26T11:00:00", true);
    struct Case {
        const char* pName;
        const char* pDays;
        std::string history;
        int iDay, iHour;  // start-up, December 2026, local, at hh:00:00
        bool bCatchUp;
        const char* pHandled;
    };
    const Case cases[] = {
        {"Friday missed, caught up on Saturday", "Mon-Fri", kHeader + thu, 26, 10, true, "2026-12-25"},
        {"Friday missed, caught up on Monday before its build time", "Mon-Fri", kHeader + thu, 28, 1, true,
         "2026-12-25"},
        {"Friday built, nothing on Sunday", "Mon-Fri", kHeader + thu + fri, 27, 10, false, "2026-12-25"},
        {"Friday caught up on Saturday, nothing again on Sunday", "Mon-Fri", kHeader + thu + satCatchUp, 27,
         10, false, "2026-12-25"},
        {"Friday built, nothing on Monday before its build time", "Mon-Fri", kHeader + fri, 28, 1, false,
         "2026-12-25"},
        {"a Sunday that is no build day is not caught up", "Mon-Sat", kHeader + sat, 28, 1, false,
         "2026-12-26"},
        {"every day: Sunday is caught up", "Mon-Sun", kHeader + sat, 28, 1, true, "2026-12-27"},
        {"days that do not read are every day", "weekends", kHeader + sat, 28, 1, true, "2026-12-27"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        ResetHost();
        WriteHistory(c.history);
        SimSetLocalDateTime(2026, 12, c.iDay, c.iHour, 0, 0);
        AppData.settings.iBuildHour24 = 2;
        AppData.settings.iBuildMinute = 30;
        SetText(AppData.settings.sBuildDays, c.pDays);
        AppData.bScheduledBuildEnabled = 1;
        SimClearOutput();

        CatchUpMissedBuild();

        EXPECT_EQ(c.bCatchUp ? 1 : 0, AppData.bStartBuildNow);
        EXPECT_EQ(c.bCatchUp ? 1 : 0, CountOf(SimStdout(), "Catching up missed scheduled build at "));
        EXPECT_EQ(c.pHandled, HandledNights());
    }
}

TEST_F(CatchUpTest, NothingWithTheScheduleOff) {
    WriteHistory(kHeader);
    SimSetLocalDateTime(2026, 12, 22, 10, 0, 0);
    AppData.bScheduledBuildEnabled = 0;
    CatchUpMissedBuild();
    EXPECT_EQ(0, AppData.bStartBuildNow);
    EXPECT_EQ("", SimStdout());
}

// As the start-up with the schedule and the catch-up asked for: the missed
// night is built at once with its trigger in the history, and the schedule
// goes on with the next night, not the caught-up one again.
TEST_F(CatchUpTest, StartUpCatchesUpAtOnceAndTheScheduleBuildsTheNextNight) {
    SimSetLocalDateTime(2026, 12, 22, 10, 0, 0);
    WriteHistory(kHeader + Night("2026-12-21T02:30:00", "2026-12-21T04:00:00", true));
    SimAtTime(kSecondMs, [] {
        SimClick(IDC_GET_LATEST_DATA);
        TypeBuildTime(2, 30);
        SimClick(IDC_SCHEDULED_BUILD);
        CatchUpMissedBuild();
    });
    RunProgram(kDayMs);

    std::vector<std::string> starts;
    for (const std::string& line : LogLines()) {
        if (line.find("Started build at ") == 0 || line.find("Catching up") == 0) starts.push_back(line);
    }
    EXPECT_EQ(std::vector<std::string>({"Catching up missed scheduled build at [10:0:1]",
                                        "Started build at [10:0:1]", "Started build at [2:30:0]"}),
              starts);
    HistoryBuild builds[4];
    ASSERT_EQ(3, ReadBuildHistory(HistoryName().c_str(), builds, 4));
    EXPECT_EQ(BuildTrigger_CatchUp, builds[1].iTrigger);
    EXPECT_EQ(1, builds[1].bEnded);
    EXPECT_EQ(BuildTrigger_Scheduled, builds[2].iTrigger);
    EXPECT_EQ(23, builds[2].start.iDay);
}

// The history holds a night built while the clock ran days ahead: the
// start-up warns once, before anything else it decides, catches nothing up
// for last night (built), and the schedule builds the next real nights.
TEST_F(CatchUpTest, NightBuiltWhileTheClockRanAheadLeavesTheFollowingNightsToTheSchedule) {
    SimSetLocalDateTime(2026, 12, 22, 10, 0, 0);
    WriteHistory(kHeader + Night("2026-12-22T02:30:00", "2026-12-22T04:00:00", true) +
                 Night("2026-12-25T02:30:00", "2026-12-25T04:00:00", true));
    SimAtTime(kSecondMs, [] {
        SimClick(IDC_GET_LATEST_DATA);
        TypeBuildTime(2, 30);
        SimClick(IDC_SCHEDULED_BUILD);
        CatchUpMissedBuild();
    });
    RunProgram(2 * kDayMs);

    EXPECT_EQ(1, CountOf(SimStdout(), kFutureWarning));
    EXPECT_EQ(0, CountOf(SimStdout(), "Catching up"));
    std::vector<std::string> starts;
    for (const std::string& line : LogLines()) {
        if (line.find("Started build at ") == 0) starts.push_back(line);
    }
    EXPECT_EQ(std::vector<std::string>({"Started build at [2:30:0]", "Started build at [2:30:0]"}), starts);
    HistoryBuild builds[4];
    ASSERT_EQ(4, ReadBuildHistory(HistoryName().c_str(), builds, 4));
    EXPECT_EQ(23, builds[2].start.iDay);
    EXPECT_EQ(24, builds[3].start.iDay);
}

}  // namespace
