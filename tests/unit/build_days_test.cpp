// Build days: the reading of sBuildDays, the schedule's rule over days,
// ranges and summer-time changes, and the running program on a week that
// leaves days out (the delay line, the tray tip, the page and the metrics
// file saying the same next build).
#include "app/running_copy.h"
#include "build/schedule/daily_schedule.h"
#include "build/schedule/wall_clock_schedule.h"
#include "build_fixture.h"
#include "outlets/metrics_file.h"
#include "outlets/stage_view_page.h"
#include "settings/settings_extra_keys.h"
#include "ui/tray_state.h"

namespace {

std::string Format(const PlatLocalTime& t) {
    char text[64];
    snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", t.iYear, t.iMonth, t.iDay, t.iHour,
             t.iMinute, t.iSecond);
    return text;
}

int64_t LocalMs(int iYear, int iMonth, int iDay, int iHour, int iMinute) {
    PlatLocalTime t = {iHour, iMinute, 0, iYear, iMonth, iDay, 0};
    return LocalTimeToMs(&t);
}

std::string FormatMs(int64_t iMs) {
    PlatLocalTime t;
    LocalTimeFromMs(iMs, &t);
    return Format(t);
}

// Bits as ReadBuildDays gives them, from the days' initials in a week
// written "MTWTFSS" with '-' for a day left out.
uint32_t Week(const char* pWeek) {
    uint32_t iDays = 0;
    for (int i = 0; i < 7; ++i) iDays |= pWeek[i] != '-' ? 1u << i : 0u;
    return iDays;
}

TEST(BuildDaysReading, DayNamesRangesAndWhatDoesNotRead) {
    const struct {
        const char* pText;
        int bRead;
        const char* pWeek;  // "MTWTFSS"; what a text that does not read means: every day
    } cases[] = {
        {"Mon-Sun", 1, "MTWTFSS"},     {"Mon-Fri", 1, "MTWTF--"},
        {"Sat,Sun", 1, "-----SS"},     {"Mon,Wed,Fri", 1, "M-W-F--"},
        {"sat , SUN", 1, "-----SS"},   {" monday - Friday ", 1, "MTWTF--"},
        {"Wednesday", 1, "--W----"},   {"Fri-Mon", 1, "M---FSS"},  // round the week
        {"Tue-Tue", 1, "-T-----"},     {"Mon-Tue,Thu-Fri,Sun", 1, "MT-TF-S"},
        {"Mon,Mon", 1, "M------"},     {"", 0, "MTWTFSS"},
        {"   ", 0, "MTWTFSS"},         {"Weekdays", 0, "MTWTFSS"},
        {"Mo", 0, "MTWTFSS"},          {"Mond", 0, "MTWTFSS"},
        {"Mon-", 0, "MTWTFSS"},        {"-Fri", 0, "MTWTFSS"},
        {"Mon,", 0, "MTWTFSS"},        {"Mon,,Tue", 0, "MTWTFSS"},
        {"Mon;Tue", 0, "MTWTFSS"},     {"Mon Tue", 0, "MTWTFSS"},
        {"Mon-Wed-Fri", 0, "MTWTFSS"}, {"1-5", 0, "MTWTFSS"},
    };
    for (const auto& c : cases) {
        uint32_t iDays = 0x55;
        EXPECT_EQ(c.bRead, ReadBuildDays(c.pText, &iDays)) << "\"" << c.pText << "\"";
        EXPECT_EQ(Week(c.pWeek), iDays) << "\"" << c.pText << "\"";
    }
}

// 2026-12-25 is a Friday. Local dates count as the calendar reads them, so
// the night after a summer-time change (2027-03-28, a Sunday, loses 02:00 to
// 03:00) is at its own date's build time.
TEST(BuildDaysRule, LatestAndNextBuildTimesSkipTheDaysLeftOut) {
    EXPECT_EQ(4, WeekdayOfLocalDay(LocalDayOfMs(LocalMs(2026, 12, 25, 12, 0))));
    EXPECT_EQ(6, WeekdayOfLocalDay(LocalDayOfMs(LocalMs(2027, 3, 28, 12, 0))));
    EXPECT_EQ(3, WeekdayOfLocalDay(0));
    EXPECT_EQ(2, WeekdayOfLocalDay(-1));
    const struct {
        const char* pWeek;
        int64_t iNow;
        const char* pLatest;
        const char* pNext;
    } cases[] = {
        {"MTWTFSS", LocalMs(2026, 12, 25, 12, 0), "2026-12-25 02:30:00", "2026-12-26 02:30:00"},
        {"MTWTF--", LocalMs(2026, 12, 25, 12, 0), "2026-12-25 02:30:00", "2026-12-28 02:30:00"},
        {"MTWTF--", LocalMs(2026, 12, 26, 2, 30), "2026-12-25 02:30:00", "2026-12-28 02:30:00"},
        {"MTWTF--", LocalMs(2026, 12, 28, 2, 29), "2026-12-25 02:30:00", "2026-12-28 02:30:00"},
        {"MTWTF--", LocalMs(2026, 12, 28, 2, 30), "2026-12-28 02:30:00", "2026-12-29 02:30:00"},
        {"-----SS", LocalMs(2026, 12, 23, 9, 0), "2026-12-20 02:30:00", "2026-12-26 02:30:00"},
        {"-----SS", LocalMs(2026, 12, 26, 9, 0), "2026-12-26 02:30:00", "2026-12-27 02:30:00"},
        {"M-W-F--", LocalMs(2026, 12, 29, 9, 0), "2026-12-28 02:30:00", "2026-12-30 02:30:00"},
        // One day a week: the next build a week ahead at most.
        {"----F--", LocalMs(2026, 12, 25, 2, 30), "2026-12-25 02:30:00", "2027-01-01 02:30:00"},
        {"----F--", LocalMs(2026, 12, 25, 2, 29), "2026-12-18 02:30:00", "2026-12-25 02:30:00"},
        // Across a year's and a month's end.
        {"M------", LocalMs(2026, 12, 31, 9, 0), "2026-12-28 02:30:00", "2027-01-04 02:30:00"},
        // Summer time's nights keep their dates.
        {"------S", LocalMs(2027, 3, 27, 12, 0), "2027-03-21 02:30:00", "2027-03-28 02:30:00"},
        {"------S", LocalMs(2027, 10, 31, 2, 45), "2027-10-31 02:30:00", "2027-11-07 02:30:00"},
        // No day at all reads as every day.
        {"-------", LocalMs(2026, 12, 25, 12, 0), "2026-12-25 02:30:00", "2026-12-26 02:30:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pWeek) + " at " + FormatMs(c.iNow));
        EXPECT_EQ(c.pLatest, FormatMs(LatestBuildTimeOf(c.iNow, 2, 30, Week(c.pWeek))));
        EXPECT_EQ(c.pNext, FormatMs(NextBuildTimeOf(c.iNow, 2, 30, Week(c.pWeek))));
    }
}

class BuildDaysTest : public BuildTest {
protected:
    static std::vector<std::string> BuildStarts(void) {
        std::vector<std::string> starts;
        for (const SimLaunch& launch : SimLaunches()) {
            if (launch.file.find("GetLatestParskP4.bat") != std::string::npos)
                starts.push_back(Format(launch.local));
        }
        return starts;
    }

    static void SwitchOn(const char* pDays) {
        SetText(AppData.settings.sBuildDays, pDays);
        SimClick(IDC_GET_LATEST_DATA);  // one short stage a night
        TypeBuildTime(2, 30);
        SimClick(IDC_SCHEDULED_BUILD);
    }
};

// Two weeks of weekdays only, from Wednesday 2026-12-23: ten nights, none
// on a weekend. Friday's build says the weekend's delay.
TEST_F(BuildDaysTest, WeekdaysOnlyBuildNoWeekendAndFridaysDelayReachesMonday) {
    SimSetLocalDateTime(2026, 12, 23, 12, 0, 0);
    SimAtTime(kSecondMs, [] { SwitchOn("Mon-Fri"); });
    EXPECT_EQ(1, RunProgram(14 * kDayMs));

    const std::vector<std::string> expected = {
        "2026-12-24 02:30:00", "2026-12-25 02:30:00", "2026-12-28 02:30:00", "2026-12-29 02:30:00",
        "2026-12-30 02:30:00", "2026-12-31 02:30:00", "2027-01-01 02:30:00", "2027-01-04 02:30:00",
        "2027-01-05 02:30:00", "2027-01-06 02:30:00"};
    EXPECT_EQ(expected, BuildStarts());
    // Each Friday's start counts three days to Monday's build.
    EXPECT_EQ(2, CountOf(SimStdout(), "Time until next build is 259200000 millisecs\n"));
    EXPECT_EQ(0, CountOf(SimStdout(), "Skipped"));
    EXPECT_EQ(0, CountOf(SimStdout(), "late"));
}

// On a Saturday of a weekdays-only schedule, every outlet names Monday's
// build: the delay line, the tray tip (with the day, being over a day
// ahead), the page's facts and the metrics file's next scheduled time.
TEST_F(BuildDaysTest, TheDelayTheTrayThePageTheMetricsAndTheStatusNameTheSameNextBuild) {
    const struct {
        const char* pDays;
        int iDay, iHour;  // December 2026, local, at :10
        uint32_t iDelayMs;
        const char* pTipEnd;
        const char* pNext;
    } cases[] = {
        {"Mon-Fri", 26, 12, 38 * 3600000u + 20 * 60000u, "next Mon 2:30", "2026-12-28 02:30:00"},
        {"Mon-Fri", 25, 12, 62 * 3600000u + 20 * 60000u, "next Mon 2:30", "2026-12-28 02:30:00"},
        {"Mon-Fri", 27, 12, 14 * 3600000u + 20 * 60000u, "next 2:30", "2026-12-28 02:30:00"},
        {"Sat", 21, 2, 5 * 86400000u + 20 * 60000u, "next Sat 2:30", "2026-12-26 02:30:00"},
        {"Mon-Sun", 26, 12, 14 * 3600000u + 20 * 60000u, "next 2:30", "2026-12-27 02:30:00"},
        {"no days", 26, 12, 14 * 3600000u + 20 * 60000u, "next 2:30", "2026-12-27 02:30:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pDays) + " on day " + std::to_string(c.iDay));
        ResetHost();
        SimSetLocalDateTime(2026, 12, c.iDay, c.iHour, 10, 0);
        AppData.settings.iBuildHour24 = 2;
        AppData.settings.iBuildMinute = 30;
        SetText(AppData.settings.sBuildDays, c.pDays);
        AppData.bScheduledBuildEnabled = 1;
        SimClearOutput();

        CalcTimeUntilNextBuild();
        EXPECT_EQ("Time until next build is " + std::to_string(c.iDelayMs) + " millisecs\n", SimStdout());
        char tip[256];
        FormatTrayTip(tip, sizeof(tip));
        EXPECT_TRUE(std::string(tip).find(c.pTipEnd) != std::string::npos) << tip;
        StageViewFacts facts;
        GetStageViewFacts(&facts);
        EXPECT_EQ(c.pNext, Format(facts.nextBuild));
        static char s_metrics[65536];
        ASSERT_EQ(1, FormatMetricsText(1, s_metrics, sizeof(s_metrics)));
        PlatLocalTime next = facts.nextBuild;
        const std::string gauge = "quillon_build_next_scheduled_timestamp_seconds{settings=\"";
        size_t iAt = std::string(s_metrics).find(gauge);
        ASSERT_NE(std::string::npos, iAt) << s_metrics;
        std::string line = std::string(s_metrics).substr(iAt, std::string(s_metrics).find('\n', iAt) - iAt);
        EXPECT_EQ(" " + std::to_string(PlatLocalTimeToUtcSeconds(&next)), line.substr(line.rfind(' ')));
        // The running copy's /status, in its ISO form.
        static char s_status[4096];
        ASSERT_EQ(1, FormatCopyStatus(s_status, sizeof(s_status)));
        std::string iso = c.pNext;
        iso[10] = 'T';
        EXPECT_NE(std::string::npos, std::string(s_status).find("\"nextBuild\":\"" + iso + "\"")) << s_status;
    }
}

// The night of a day that summer time changes: a Sundays-only schedule
// builds on 2027-03-28 when the clock jumps past 02:30 (late), and once on
// 2027-10-31, whose 02:30 comes twice; the Sundays between at 02:30.
TEST_F(BuildDaysTest, SundaysOnlyThroughBothSummerTimeChanges) {
    SimSetLocalDateTime(2027, 3, 26, 12, 0, 0);
    SimUseSummerTimeZone(60);
    SimAtTime(kSecondMs, [] { SwitchOn("sun"); });
    EXPECT_EQ(1, RunProgram(220 * kDayMs));

    std::vector<std::string> starts = BuildStarts();
    ASSERT_EQ(32u, starts.size());
    EXPECT_EQ("2027-03-28 03:00:00", starts[0]);
    EXPECT_EQ("2027-04-04 02:30:00", starts[1]);
    EXPECT_EQ("2027-10-31 02:30:00", starts[31]);
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(" 02:30:00", starts[i].substr(10)) << starts[i];
    for (size_t i = 1; i < starts.size(); ++i) {
        PlatLocalTime a = {}, b = {};
        sscanf(starts[i - 1].c_str(), "%d-%d-%d", &a.iYear, &a.iMonth, &a.iDay);
        sscanf(starts[i].c_str(), "%d-%d-%d", &b.iYear, &b.iMonth, &b.iDay);
        EXPECT_EQ(7 * kDayMs, (uint64_t)(LocalTimeToMs(&b) - LocalTimeToMs(&a))) << starts[i];
    }
    EXPECT_EQ(1, CountOf(SimStdout(), "Scheduled build is late, starting at "));
    EXPECT_EQ(1, CountOf(SimStdout(), "Scheduled build is late, starting at [3:0:0]\n"));
}

}  // namespace
