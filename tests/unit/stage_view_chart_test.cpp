// The stage view's trend chart: which builds get a bar and where, each
// segment's height against its stage's time, the marks of a build that did
// not start and of one that took no time, the axis's scale, and the chart as
// the page carries it above the table.
#include "outlets/stage_view_chart.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include "build/record/build_history.h"
#include "build/record/build_outcome.h"
#include "build/record/stage_table.h"
#include "build_fixture.h"
#include "outlets/stage_view_page.h"
#include "stage_view_parse.h"

namespace {

// The most a page of thirty builds may take: a browser opens it at once, and
// a mail or a CI upload that carries it stays small.
const size_t kPageLimitBytes = 96 * 1024;

// SVG's y grows downward, so a bar's top is a smaller number than kBase. Whole tenths let stacked
// edges be compared exactly, without a floating-point tolerance.
const int32_t kBase = (TREND_PLOT_TOP + TREND_PLOT_HEIGHT) * 10;  // the axis's 0, in tenths

// Months are cut to 28 days so that consecutive indexes give valid, rising dates in October,
// November and December: index 27 is 2026-10-28, 28 is 2026-11-01 and 60 is 2026-12-05. Indexes 0
// to 83 stay within the year.
PlatLocalTime Day(int iIndex) {
    PlatLocalTime time = {};
    time.iYear = 2026;
    time.iMonth = 10 + iIndex / 28;
    time.iDay = 1 + iIndex % 28;
    time.iHour = 2;
    time.iMinute = 30;
    return time;
}

// An ended build of day iIndex with one row per (stage, seconds) pair.
HistoryBuild Build(int iIndex, int bOk, const std::vector<std::pair<int, int>>& rows) {
    HistoryBuild build;
    // The zeroes matter below: iStageCount is the next free slot as well as the count, and
    // iSeconds is summed up row by row.
    memset(&build, 0, sizeof(build));
    build.start = Day(iIndex);
    build.iTrigger = BuildTrigger_Scheduled;
    build.bEnded = 1;
    build.bOk = bOk;
    build.ended = build.start;
    for (const std::pair<int, int>& row : rows) {
        HistoryStageRow& stage = build.stages[build.iStageCount++];
        stage.iStage = row.first;
        BoundedCopy(stage.batchFile, sizeof(stage.batchFile), "X:\\tools\\ScheduledBuild\\Stage.bat");
        stage.started = build.start;
        // Start and end are the same moment even for a row with a long time, so the heights the
        // tests expect can only come from iSeconds, not from the difference of the two clocks.
        stage.ended = build.start;
        stage.iSeconds = row.second;
        stage.bHaveExitCode = 1;
        stage.iOutcome = StageOutcome_Exited;
        // A negative time stays in its row but adds nothing to the build's total, so {4, -5} gives
        // a row of -5 s in a build of 0 s.
        build.iSeconds += row.second > 0 ? row.second : 0;
    }
    return build;
}

// Every stage, its time growing with the night and differing by stage.
HistoryBuild FullNight(int iIndex) {
    std::vector<std::pair<int, int>> rows;
    // Night 0 runs from 120 s for stage 1 to 5880 s for stage 7, 16800 s in all. Each later night
    // adds 37 s to each of the seven stages, 259 s to the total, so a later full night is always
    // the longer one.
    for (int iStage = 1; iStage <= 7; ++iStage) rows.push_back({iStage, 120 * iStage * iStage + 37 * iIndex});
    // A row without time: it belongs to the build's history but must not get a segment.
    rows.push_back({HISTORY_STAGE_CHECKIN_NAVMESHES, 0});
    return Build(iIndex, 1, rows);
}

// The height iSeconds should have on pChart's axis, in pixels.
double ExpectedPixels(const TrendChart& chart, int64_t iSeconds) {
    // The exact height, not rounded to tenths as the chart's numbers are, which is why comparisons
    // against it need a tolerance.
    return (double)iSeconds * TREND_PLOT_HEIGHT / (double)chart.iScaleSeconds;
}

TEST(TrendChartTest, BarsAreTheNewestThirtyOldestLeftWithADateUnderEverySeventh) {
    // The counts sit on both sides of each limit: 7 and 8 around the second date, 29, 30 and 31
    // around the full chart. 45 leaves out more than one build.
    for (int iBuilds : {1, 6, 7, 8, 29, 30, 31, 45}) {
        SCOPED_TRACE(iBuilds);
        std::vector<HistoryBuild> builds;
        for (int i = 0; i < iBuilds; ++i) builds.push_back(FullNight(i));
        static TrendChart s_chart;
        LayOutTrendChart(builds.data(), (int)builds.size(), &s_chart);
        const int iBars = iBuilds < TREND_BARS ? iBuilds : TREND_BARS;
        ASSERT_EQ(iBars, s_chart.iBarCount);
        // The oldest builds are the ones dropped: with 31 builds the first bar is build 1, with 45
        // it is build 15.
        const int iFirst = iBuilds - iBars;
        int iDated = 0;
        for (int i = 0; i < iBars; ++i) {
            const TrendBar& bar = s_chart.bars[i];
            // Compares addresses, not contents: a bar points into the caller's array, so the
            // builds must stay where they are for as long as the chart is used.
            EXPECT_EQ(&builds[(size_t)(iFirst + i)], bar.pBuild) << "bar " << i;
            EXPECT_EQ(TREND_PLOT_LEFT + TREND_BAR_GAP + i * TREND_BAR_STEP, bar.iX) << "bar " << i;
            EXPECT_EQ(i % 7 == 0 ? 1 : 0, bar.bDated) << "bar " << i;
            iDated += bar.bDated;
        }
        // Division rounded up, since the first bar is dated: 7 bars have 1 date, 8 have 2 and 30
        // have 5.
        EXPECT_EQ((iBars + 6) / 7, iDated);
        // The last bar stays inside the chart.
        EXPECT_LE(s_chart.bars[iBars - 1].iX + TREND_BAR_WIDTH, TREND_WIDTH - 8);
    }
    static TrendChart s_empty;
    // There is no array behind either of these calls, so the layout has to settle on no bars from
    // the count alone, before it reads a build.
    LayOutTrendChart(nullptr, 0, &s_empty);
    EXPECT_EQ(0, s_empty.iBarCount);
    LayOutTrendChart(nullptr, -1, &s_empty);
    EXPECT_EQ(0, s_empty.iBarCount);
}

TEST(TrendChartTest, SegmentsStackInStageOrderWithHeightsProportionalToTheirTimes) {
    std::vector<HistoryBuild> builds;
    builds.push_back(FullNight(0));
    builds.push_back(FullNight(9));
    // Two tries of GetLatestData count together; the export's 0 s gets no
    // segment; the check-in's rows have no time; JoinDLC did not run.
    builds.push_back(Build(2, 0,
                           {{1, 95},
                            {3, 600},
                            {3, 1800},
                            {5, 0},
                            {6, 5400},
                            {HISTORY_STAGE_CHECKIN_NAVMESHES, 0},
                            {HISTORY_STAGE_CHECKIN_MAPPING, 0}}));
    // The longest build here is night 9 with 16800 + 9 * 259 = 19131 s, which puts the axis at
    // three steps of 7200 s, or 21600 s. This bar therefore takes a third of the plot and the next
    // one two thirds.
    builds.push_back(Build(3, 1, {{5, 7200}}));
    builds.push_back(Build(4, 1, {{5, 14400}}));  // twice the one before: twice as tall
    static TrendChart s_chart;
    LayOutTrendChart(builds.data(), (int)builds.size(), &s_chart);
    ASSERT_EQ(5, s_chart.iBarCount);

    const TrendBar& mixed = s_chart.bars[2];
    // Seven rows leave three segments: the two rows of stage 3 merge into 600 + 1800 = 2400 s, and
    // the three rows of 0 s are dropped.
    ASSERT_EQ(3, mixed.iSegmentCount);
    const int expectedStages[] = {1, 3, 6};
    const int expectedSeconds[] = {95, 2400, 5400};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(expectedStages[i], mixed.segments[i].iStage);
        EXPECT_EQ(expectedSeconds[i], mixed.segments[i].iSeconds);
    }
    EXPECT_EQ(95 + 2400 + 5400, mixed.iSeconds);

    for (int b = 0; b < s_chart.iBarCount; ++b) {
        SCOPED_TRACE("bar " + std::to_string(b));
        const TrendBar& bar = s_chart.bars[b];
        EXPECT_EQ(TrendBar_Stages, bar.iKind);
        EXPECT_GE(s_chart.iScaleSeconds, bar.iSeconds);
        // Bottom first, each segment on the one below, the first on the axis.
        int32_t iBelow = kBase;
        int64_t iSum = 0;
        for (int i = 0; i < bar.iSegmentCount; ++i) {
            const TrendSegment& segment = bar.segments[i];
            if (i > 0) {
                // Strictly less, so a stage that was tried twice cannot show up as two segments.
                EXPECT_LT(bar.segments[i - 1].iStage, segment.iStage);
            }
            // Exact equality of whole tenths: neighbours share one edge, with no gap or overlap
            // between them.
            EXPECT_EQ(iBelow, segment.iTop + segment.iHeight) << "segment " << i;
            // A segment lies between two edges, each rounded to the nearest tenth and so off by up
            // to 0.05 px. Together that is 0.1 px; the last digit leaves room for floating-point
            // error.
            EXPECT_NEAR(ExpectedPixels(s_chart, segment.iSeconds), segment.iHeight / 10.0, 0.1001)
                << "segment " << i;
            // Each edge is checked against the running sum rather than against the segment below,
            // so rounding errors may not pile up towards the top of the stack.
            iSum += segment.iSeconds;
            // The top of the stack is the time so far, to a twentieth of a pixel.
            EXPECT_NEAR(kBase / 10.0 - ExpectedPixels(s_chart, iSum), segment.iTop / 10.0, 0.0501);
            iBelow = segment.iTop;
        }
        EXPECT_EQ(iBelow, bar.iTop) << "the outline is round the stack";
        EXPECT_EQ(kBase, bar.iTop + bar.iHeight);
    }
    // Both heights are rounded to whole tenths, and doubling the first doubles its rounding error
    // too, so the two may differ by one tenth.
    EXPECT_NEAR(s_chart.bars[3].iHeight * 2, s_chart.bars[4].iHeight, 1) << "twice the time, twice as tall";
    EXPECT_GT(s_chart.bars[1].iHeight, s_chart.bars[0].iHeight) << "the later full night took longer";
}

TEST(TrendChartTest, ABuildThatDidNotStartIsAGreyMarkAndOneOfNoTimeAFlatOutline) {
    std::vector<HistoryBuild> builds;
    builds.push_back(Build(0, 0, {}));                                      // refused before its first stage
    builds.push_back(Build(1, 1, {{HISTORY_STAGE_CHECKIN_NAVMESHES, 0}}));  // only a check-in row
    builds.push_back(Build(2, 0, {{1, 0}, {2, 0}}));                        // launches that failed at once
    builds.push_back(Build(3, 0, {{4, -5}}));                               // a junk time counts as none
    builds.push_back(Build(4, 1, {{5, 3600}}));
    builds.push_back(Build(5, 1, {{4, 1}}));  // a second: shorter than the outline's least height
    static TrendChart s_chart;
    LayOutTrendChart(builds.data(), (int)builds.size(), &s_chart);
    ASSERT_EQ(6, s_chart.iBarCount);
    // Bar 1 has a row, yet it is drawn like bar 0, which has none: a check-in alone does not count
    // as a stage that ran.
    for (int b : {0, 1}) {
        SCOPED_TRACE(b);
        EXPECT_EQ(TrendBar_NotStarted, s_chart.bars[b].iKind);
        EXPECT_EQ(0, s_chart.bars[b].iSegmentCount);
        EXPECT_EQ(TREND_MARK_HEIGHT_TENTHS, s_chart.bars[b].iHeight);
        EXPECT_EQ(kBase - TREND_MARK_HEIGHT_TENTHS, s_chart.bars[b].iTop);
    }
    // These builds do have stage rows, only without usable time. They get an outline with nothing
    // in it instead of the mark, so the two cases can be told apart.
    for (int b : {2, 3}) {
        SCOPED_TRACE(b);
        EXPECT_EQ(TrendBar_NoTime, s_chart.bars[b].iKind);
        EXPECT_EQ(0, s_chart.bars[b].iSegmentCount);
        EXPECT_EQ(0, s_chart.bars[b].iSeconds);
        EXPECT_EQ(TREND_OUTLINE_MIN_TENTHS, s_chart.bars[b].iHeight);
    }
    // One second still counts as time: the bar keeps its kind and its segment, and only the
    // outline is raised to the least height.
    EXPECT_EQ(TrendBar_Stages, s_chart.bars[5].iKind);
    EXPECT_EQ(1, s_chart.bars[5].iSegmentCount);
    EXPECT_EQ(TREND_OUTLINE_MIN_TENTHS, s_chart.bars[5].iHeight);
    EXPECT_EQ(TREND_PLOT_HEIGHT * 10, s_chart.bars[4].iHeight) << "the longest on a 1 h axis";

    // A history of builds that all took no time still has an axis: 1 h.
    std::vector<HistoryBuild> idle = {Build(0, 0, {}), Build(1, 0, {{1, 0}})};
    // The same chart is laid out again with fewer builds, so scale and bars must come from the new
    // input, with nothing left from the six before. Without a fallback the scale would be 0 and
    // heights would have nothing to be divided by.
    LayOutTrendChart(idle.data(), (int)idle.size(), &s_chart);
    EXPECT_EQ(3600, s_chart.iScaleSeconds);
    EXPECT_EQ(TREND_MARK_HEIGHT_TENTHS, s_chart.bars[0].iHeight);
}

TEST(TrendChartTest, AxisTakesTheSmallestRoundStepThatReachesTheLongestBar) {
    struct Case {
        int32_t iLongest;
        int32_t iStep;
        int32_t iTicks;
        const char* pTop;
    };
    // Limits are tried from both sides: 900 s is just reached by 5 * 180, while 901 s needs the
    // 360 s step, of which three (1080 s) are enough. In the last row the axis ends at 5 *
    // 72057600 = 360288000 s, less than the build's time, so that bar has to stop at the axis's
    // top.
    const Case cases[] = {
        {40, 180, 1, "0.05 h"},     {900, 180, 5, "0.25 h"},      {901, 360, 3, "0.3 h"},
        {3600, 720, 5, "1 h"},      {3601, 900, 5, "1.25 h"},     {16200, 3600, 5, "5 h"},
        {18001, 7200, 3, "6 h"},    {86401, 21600, 5, "30 h"},    {216000, 43200, 5, "60 h"},
        {216001, 86400, 3, "72 h"}, {432001, 172800, 3, "144 h"}, {2147483647, 72057600, 5, "100080 h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iLongest);
        // The longest build comes first and a short one last, so the scale must come from all the
        // bars and not just the newest.
        std::vector<HistoryBuild> builds = {Build(0, 1, {{5, c.iLongest}}), Build(1, 1, {{5, 60}})};
        static TrendChart s_chart;
        LayOutTrendChart(builds.data(), (int)builds.size(), &s_chart);
        EXPECT_EQ(c.iStep, s_chart.iTickSeconds);
        EXPECT_EQ(c.iTicks, s_chart.iTickCount);
        EXPECT_EQ(c.iStep * c.iTicks, s_chart.iScaleSeconds);
        EXPECT_LE(s_chart.iTickCount, TREND_MAX_TICKS);
        char top[32];
        ASSERT_EQ(1, FormatTrendHours(top, sizeof(top), s_chart.iScaleSeconds));
        EXPECT_STREQ(c.pTop, top);
        // The two ends of the axis: 0 s lies on the base line and the full scale on the plot's
        // upper edge, in tenths like the bars.
        EXPECT_EQ(kBase, GetTrendY(&s_chart, 0));
        EXPECT_EQ(TREND_PLOT_TOP * 10, GetTrendY(&s_chart, s_chart.iScaleSeconds));
        // The longest bar never rises above the axis's top.
        EXPECT_GE(s_chart.bars[0].iTop, TREND_PLOT_TOP * 10);
    }
    struct Label {
        int32_t iSeconds;
        const char* pText;
    };
    const Label labels[] = {{0, "0 h"},      {180, "0.05 h"}, {360, "0.1 h"},  {900, "0.25 h"},
                            {1800, "0.5 h"}, {3600, "1 h"},   {5400, "1.5 h"}, {21600, "6 h"}};
    for (const Label& label : labels) {
        char text[32];
        ASSERT_EQ(1, FormatTrendHours(text, sizeof(text), label.iSeconds));
        EXPECT_STREQ(label.pText, text);
    }
    // "1 h" takes four bytes with its terminator, one more than there is here.
    char tiny[3];
    EXPECT_EQ(0, FormatTrendHours(tiny, sizeof(tiny), 3600)) << "a label that does not fit is refused";
}

// A number of the chart's markup.
double Number(const ParsedShape& shape, const char* pName) {
    auto found = shape.attributes.find(pName);
    EXPECT_NE(shape.attributes.end(), found) << pName;
    // A missing attribute has already been recorded as a failure. Returning -1 avoids reading
    // through the end iterator and lets the test go on; no height or position expected here is
    // negative.
    return found == shape.attributes.end() ? -1.0 : atof(found->second.c_str());
}

class TrendPageTest : public BuildTest {
protected:
    // Takes the builds through the real writer and reads the file back, so the tests see what a
    // browser would get. The raw text stays in m_html for checks on order, style rules and size.
    ParsedPage Render(const std::vector<HistoryBuild>& builds) {
        StageViewFacts facts;
        memset(&facts, 0, sizeof(facts));
        BoundedCopy(facts.settingsName, sizeof(facts.settingsName), "C:\\Quillon\\nightly.ini");
        facts.written = Day(60);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and Render
        // has to return a page.
        EXPECT_EQ(1, WriteStageViewFile("page.html", &facts, builds.data(), (int)builds.size()));
        m_html = ReadWholeFile("page.html");
        ParsedPage page = ParseStageViewPage(m_html);
        EXPECT_TRUE(page.bWellFormed) << page.error;
        return page;
    }
    std::string m_html;
};

TEST_F(TrendPageTest, ChartAboveTheTableDrawsTheNewestThirtyBuildsAsTheHistorySays) {
    std::vector<HistoryBuild> builds;
    // Three more than the chart holds, so bar b shows builds[b + 3]. The special builds 10 to 14
    // below become bars 7 to 11.
    for (int i = 0; i < 33; ++i) builds.push_back(FullNight(i));
    builds[10] = Build(10, 0, {});                     // did not start
    builds[11] = Build(11, 0, {{1, 0}});               // took no time
    builds[12].bEnded = 0;                             // interrupted
    builds[13].bOk = 0;                                // failed
    builds[14] = Build(14, 0, {{5, 86401}, {6, 60}});  // a hung export sets the scale
    ParsedPage page = Render(builds);
    ASSERT_EQ(1, page.iCharts);
    // A missing chart fails here too: find would then give npos, the largest value, which is not
    // less than anything.
    EXPECT_LT(m_html.find("<svg"), m_html.find("<table class=\"builds\""));
    EXPECT_LT(m_html.find("<table class=\"facts\""), m_html.find("<svg"));
    EXPECT_EQ(30u, page.rows.size()) << "the table is as before";
    const double dScale = atof(page.chartAttributes["data-scale"].c_str());
    // Build 14 takes 86401 + 60 = 86461 s. Four steps of 21600 s reach only 86400 s, so a fifth is
    // needed, giving 108000 s.
    EXPECT_EQ(108000.0, dScale) << "five steps of 6 h reach 24:00:01";

    ASSERT_EQ(30u, page.bars.size());
    const double dBase = TREND_PLOT_TOP + TREND_PLOT_HEIGHT;
    for (size_t b = 0; b < page.bars.size(); ++b) {
        const HistoryBuild& build = builds[b + 3];
        const ParsedBar& bar = page.bars[b];
        SCOPED_TRACE("bar " + std::to_string(b) + " " + bar.title);
        char start[32];
        snprintf(start, sizeof(start), "%04d-%02d-%02d 02:30:00, ", build.start.iYear, build.start.iMonth,
                 build.start.iDay);
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the title begins with the build's date and time.
        EXPECT_EQ(0u, bar.title.rfind(start, 0));
        ASSERT_FALSE(bar.rects.empty());
        // The outline comes after the segments because SVG paints in document order and it must
        // lie on top of them. For a build that did not start, the only shape is the mark.
        const ParsedShape& last = bar.rects.back();
        const double dX = TREND_PLOT_LEFT + TREND_BAR_GAP + (double)b * TREND_BAR_STEP;
        if (build.iStageCount == 0) {
            EXPECT_EQ(1u, bar.rects.size());
            EXPECT_EQ("mark", last.attributes.at("class"));
            EXPECT_EQ(TREND_MARK_HEIGHT_TENTHS / 10.0, Number(last, "height"));
            EXPECT_NE(std::string::npos, bar.title.find("not started"));
            continue;
        }
        // The missing end is tested first: build 12 still has bOk set, but without an end its
        // result must read as interrupted.
        const char* pResult = !build.bEnded ? "interrupted" : (build.bOk ? "ok" : "failed");
        EXPECT_EQ(std::string("outline ") + pResult, last.attributes.at("class"));
        double dTop = dBase;
        int64_t iSum = 0;
        size_t iSegment = 0;
        for (int r = 0; r < build.iStageCount; ++r) {
            const HistoryStageRow& row = build.stages[r];
            // Rows that get no segment are passed over without advancing iSegment, which keeps
            // rows and rectangles in step. No stage occurs twice in these builds, so no times need
            // merging here.
            if (row.iStage < 1 || row.iStage > 7 || row.iSeconds <= 0) continue;
            // The + 1 keeps the last rectangle out of reach, as that is the outline and not a
            // segment.
            ASSERT_LT(iSegment + 1, bar.rects.size());
            const ParsedShape& rect = bar.rects[iSegment++];
            EXPECT_EQ("seg s" + std::to_string(row.iStage), rect.attributes.at("class"));
            EXPECT_EQ(dX, Number(rect, "x"));
            EXPECT_EQ((double)TREND_BAR_WIDTH, Number(rect, "width"));
            EXPECT_NEAR(row.iSeconds * TREND_PLOT_HEIGHT / dScale, Number(rect, "height"), 0.1001);
            EXPECT_NEAR(dTop, Number(rect, "y") + Number(rect, "height"), 0.0001);
            iSum += row.iSeconds;
            dTop = Number(rect, "y");
            EXPECT_NEAR(dBase - iSum * TREND_PLOT_HEIGHT / dScale, dTop, 0.0501);
        }
        // Nothing else may be drawn in the bar: one rectangle for each row with time, plus the
        // outline.
        EXPECT_EQ(iSegment + 1, bar.rects.size());
        const double dOutline = iSum * TREND_PLOT_HEIGHT / dScale;
        // Build 11 has a sum of 0 and so shows the least outline height, 2 px.
        EXPECT_NEAR(dOutline < 2.0 ? 2.0 : dOutline, Number(last, "height"), 0.0501);
        EXPECT_NEAR(dBase, Number(last, "y") + Number(last, "height"), 0.0001);
    }

    // The dates under bars 1, 8, 15, 22 and 29; the hours up the axis.
    std::vector<std::string> dates, hours;
    for (const ParsedShape& shape : page.shapes) {
        if (shape.name != "text") continue;
        // Labels are told apart by their form: ten characters with a dash after the year for a
        // date, an ending of " h" for an hour. Both lists keep the page's order, so the
        // comparisons below check the order as well.
        if (shape.text.size() == 10 && shape.text[4] == '-') dates.push_back(shape.text);
        if (shape.text.size() > 2 && shape.text.compare(shape.text.size() - 2, 2, " h") == 0)
            hours.push_back(shape.text);
    }
    std::vector<std::string> expectedDates;
    // Picks builds 3, 10, 17, 24 and 31, that is 2026-10-04 to 2026-11-04. Build 10 did not start,
    // but its place in the row still gets a date.
    for (int b = 0; b < 30; b += 7) {
        char date[16];
        snprintf(date, sizeof(date), "%04d-%02d-%02d", builds[(size_t)b + 3].start.iYear,
                 builds[(size_t)b + 3].start.iMonth, builds[(size_t)b + 3].start.iDay);
        expectedDates.push_back(date);
    }
    EXPECT_EQ(expectedDates, dates);
    // Six labels for five steps, because the 0 at the base has one too.
    EXPECT_EQ(std::vector<std::string>({"0 h", "6 h", "12 h", "18 h", "24 h", "30 h"}), hours);
    // The legend names every stage beside its colour.
    for (int iStage = 1; iStage <= 7; ++iStage) {
        // The rule ties the class on a stage's segments, such as "seg s1", to the colour that
        // GetTrendStageColour gives; without it the segments would lose their stage's colour.
        const std::string rule = ".s" + std::to_string(iStage) + "{fill:" + GetTrendStageColour(iStage) + "}";
        EXPECT_NE(std::string::npos, m_html.find(rule)) << rule;
        EXPECT_NE(std::string::npos, m_html.find(std::string(">") + GetStageName(iStage) + "</text>"));
    }
}

TEST_F(TrendPageTest, FewerBuildsGiveFewerBarsAndNoBuildsNoChart) {
    ParsedPage empty = Render({});
    EXPECT_EQ(0, empty.iCharts);
    // With no builds the table still has one row, which holds the message.
    EXPECT_EQ("No builds recorded yet.", empty.rows.at(0).cells.at(0).text);
    std::vector<HistoryBuild> builds;
    for (int i = 0; i < 4; ++i) builds.push_back(FullNight(i));
    ParsedPage page = Render(builds);
    ASSERT_EQ(1, page.iCharts);
    EXPECT_EQ(4u, page.bars.size());
    // The label gives the number of bars drawn, not the most the chart can hold.
    EXPECT_EQ("Time of the last 4 builds by stage, in hours", page.chartAttributes["aria-label"]);
}

// The page of thirty full nights, every stage and both check-ins, with the
// usual batch names, stays a small file.
TEST_F(TrendPageTest, PageOfThirtyFullNightsStaysUnderItsSizeLimit) {
    // The empty first entry makes the index equal to the stage number, so row r, which holds stage
    // r + 1, takes kBatch[r + 1].
    static const char* const kBatch[] = {"",
                                         "X:\\tools\\ScheduledBuild\\GetLatestAB.bat",
                                         "X:\\tools\\ScheduledBuild\\GetLatestParskExe.bat",
                                         "X:\\tools\\ScheduledBuild\\GetLatestParskP4.bat",
                                         "X:\\tools\\ScheduledBuild\\DeleteTempFiles.bat",
                                         "X:\\tools\\ScheduledBuild\\ExportGeometry.bat",
                                         "X:\\tools\\ScheduledBuild\\ScheduledCompile.bat",
                                         "X:\\tools\\ScheduledBuild\\JoinDLC.bat"};
    std::vector<HistoryBuild> builds;
    for (int i = 0; i < 30; ++i) {
        HistoryBuild build = FullNight(i);
        for (int r = 0; r < 7; ++r)
            BoundedCopy(build.stages[r].batchFile, sizeof(build.stages[r].batchFile), kBatch[r + 1]);
        // FullNight leaves eight rows: stages 1 to 7 in slots 0 to 6 and the navmesh check-in in
        // slot 7. The second check-in takes slot 8 and starts as a copy of slot 7, so only its
        // stage and batch name need changing.
        HistoryStageRow& mapping = build.stages[build.iStageCount++];
        mapping = build.stages[7];
        mapping.iStage = HISTORY_STAGE_CHECKIN_MAPPING;
        BoundedCopy(build.stages[7].batchFile, sizeof(build.stages[7].batchFile),
                    "X:\\tools\\ScheduledBuild\\CheckInNavmeshes.bat");
        BoundedCopy(mapping.batchFile, sizeof(mapping.batchFile),
                    "X:\\tools\\ScheduledBuild\\CheckInMapping.bat");
        builds.push_back(build);
    }
    ParsedPage page = Render(builds);
    EXPECT_EQ(30u, page.bars.size());
    EXPECT_EQ(30u, page.rows.size());
    // Printed on success as well, so the test's output shows how much room is left before the
    // limit.
    printf("page of 30 full nights: %zu bytes\n", m_html.size());
    EXPECT_LT(m_html.size(), kPageLimitBytes);
}

}  // namespace
