// The stage-view page: its rows and cells from fixed histories, escaping of
// hostile texts, the window of the newest builds, the facts at the top, the
// replacement of the old page in one step, and when the program writes it.
#include "outlets/stage_view_page.h"

#include <regex>
#include <string>
#include <vector>

#include "build/record/build_history.h"
#include "build/record/build_outcome.h"
#include "build/record/stage_table.h"
#include "build_fixture.h"
#include "stage_view_parse.h"

namespace {

// Fields that are not set here stay zero from the initialiser. The values go in exactly as given,
// with no carry from seconds to minutes or from minutes to hours, so a caller has to pass a time
// that really exists.
PlatLocalTime At(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond) {
    PlatLocalTime time = {};
    time.iYear = iYear;
    time.iMonth = iMonth;
    time.iDay = iDay;
    time.iHour = iHour;
    time.iMinute = iMinute;
    time.iSecond = iSecond;
    return time;
}

// A build that started at 02:30:00 on the given day of December 2026.
HistoryBuild MakeBuild(int iDay, int iTrigger, int bEnded, int bOk, int iSeconds) {
    HistoryBuild build;
    // Zeroing the whole record makes iStageCount start at 0, which AddStage uses as the index of
    // its next row. It also leaves ended all zero for a build that has not ended.
    memset(&build, 0, sizeof(build));
    build.start = At(2026, 12, iDay, 2, 30, 0);
    build.iTrigger = iTrigger;
    build.bEnded = bEnded;
    build.bOk = bOk;
    build.iSeconds = iSeconds;
    // The end is the same moment as the start, whatever iSeconds says. A total in the page
    // therefore has to come from iSeconds: the build of day 14 ends at 02:30:00 of its own day and
    // still must show 24:00:01.
    if (bEnded) build.ended = At(2026, 12, iDay, 2, 30, 0);
    return build;
}

void AddStage(HistoryBuild* pBuild, int iStage, const char* pBatch, PlatLocalTime started,
              PlatLocalTime ended, int iSeconds, int bHaveExitCode, uint32_t iExitCode, int iOutcome) {
    // A fatal assertion returns from this helper alone, so the calling test goes on without the
    // row. It stands before the increment, so a full build is neither written past its last row
    // nor counted up.
    ASSERT_LT(pBuild->iStageCount, (int)HISTORY_MAX_ROWS_PER_BUILD);
    HistoryStageRow& row = pBuild->stages[pBuild->iStageCount++];
    row.iStage = iStage;
    BoundedCopy(row.batchFile, sizeof(row.batchFile), pBatch);
    row.started = started;
    row.ended = ended;
    row.iSeconds = iSeconds;
    row.bHaveExitCode = bHaveExitCode;
    row.iExitCode = iExitCode;
    row.iOutcome = iOutcome;
}

// A stage of build day iDay that ran iSeconds from 02:3x:00.
void AddRun(HistoryBuild* pBuild, int iDay, int iStage, int iSeconds, int bHaveExitCode, uint32_t iExitCode,
            int iOutcome) {
    // The path is built from the stage's own name, so stage 5 gives B:\bat\Export.bat. The
    // expected tooltips spell these paths out and break if a stage is renamed.
    std::string batch = std::string("B:\\bat\\") + GetStageName(iStage) + ".bat";
    PlatLocalTime started = At(2026, 12, iDay, 2, 30 + iStage, 0);
    // Whole minutes are added to the start minute and the rest becomes the seconds: stage 5 for
    // 125 seconds runs from 02:35:00 to 02:37:05. Nothing carries into the hour, so the end is a
    // real time only while 30 + iStage + iSeconds / 60 stays below 60. A run that crosses midnight
    // is added through AddStage with its own times.
    PlatLocalTime ended = At(2026, 12, iDay, 2, 30 + iStage + iSeconds / 60, iSeconds % 60);
    AddStage(pBuild, iStage, batch.c_str(), started, ended, iSeconds, bHaveExitCode, iExitCode, iOutcome);
}

StageViewFacts MakeFacts(const char* pName, bool bScheduleOn) {
    StageViewFacts facts;
    memset(&facts, 0, sizeof(facts));
    BoundedCopy(facts.settingsName, sizeof(facts.settingsName), pName);
    facts.bScheduleOn = bScheduleOn ? 1 : 0;
    // The next build is filled in even when the schedule is off. A page that then says "schedule
    // off" shows that the flag decides and not the presence of a date.
    facts.nextBuild = At(2026, 12, 23, 2, 30, 0);
    // The hour, minute and second each have a single digit, so a missing leading zero shows up in
    // the checked text 07:05:09.
    facts.written = At(2026, 12, 22, 7, 5, 9);
    return facts;
}

// The expected tooltip of a cell that ran.
std::string Tip(const char* pStage, const std::string& start, const std::string& end,
                const std::string& batch, const std::string& exitCode, const std::string& outcome) {
    // The lines and their order are compared as one string, so a change of a label, a line break
    // or the order in the page has to be made here too.
    return std::string(pStage) + "\nStart: " + start + "\nEnd: " + end + "\nBatch file: " + batch +
           "\nExit code: " + exitCode + "\nOutcome: " + outcome;
}

class StageViewTest : public BuildTest {
protected:
    // The page of builds as a file, read back and parsed.
    ParsedPage Render(const StageViewFacts& facts, const std::vector<HistoryBuild>& builds) {
        // The checks in this method are EXPECT and not ASSERT because a fatal assertion can only
        // be used in a function that returns void. After a failed write the test still reads and
        // parses whatever is there, so look at the first failure reported.
        EXPECT_EQ(1, WriteStageViewFile("page.html", &facts, builds.data(), (int)builds.size()));
        m_html = ReadWholeFile("page.html");
        ParsedPage page = ParseStageViewPage(m_html);
        EXPECT_TRUE(page.bWellFormed) << page.error;
        return page;
    }
    // The raw text of the last rendered page, kept for checks that the parsed form cannot answer,
    // such as a search for forbidden substrings.
    std::string m_html;
};

TEST_F(StageViewTest, FixedHistoryGivesEachBuildItsRowAndEachStageItsColouredCell) {
    using T = BuildTrigger;
    std::vector<HistoryBuild> builds;
    // Oldest first, as the reader gives them; the page shows them newest first.
    HistoryBuild allOk = MakeBuild(10, T::BuildTrigger_Scheduled, 1, 1, 3723);
    // Each stage gets a length of its own, 65 seconds for stage 1 up to 425 for stage 7, shown as
    // 0:01:05 to 0:07:05. A duration placed in the wrong column would therefore be noticed. The
    // outcome 0 is expected to read "exited" in the tooltip.
    for (int iStage = 1; iStage <= 7; ++iStage) AddRun(&allOk, 10, iStage, 60 * iStage + 5, 1, 0, 0);
    builds.push_back(allOk);

    HistoryBuild exportFails = MakeBuild(11, T::BuildTrigger_Manual, 1, 0, 600);
    // Export fails between two stages that pass, so the colour must come from each stage's own row
    // and not from the result of the build. The lengths cover the formatting: 7 seconds is
    // 0:00:07, 125 is 0:02:05, and 36000 is 10:00:00 with a two-digit hour.
    AddRun(&exportFails, 11, 4, 7, 1, 0, StageOutcome_Exited);
    AddRun(&exportFails, 11, 5, 125, 1, 1, StageOutcome_Exited);
    AddRun(&exportFails, 11, 6, 36000, 1, 0, StageOutcome_Exited);
    builds.push_back(exportFails);

    HistoryBuild crash = MakeBuild(12, T::BuildTrigger_CommandLine, 1, 0, 1);
    // An exit code with the top bit set must be printed as an unsigned number, followed by its
    // hexadecimal form: 3221225477 (0xC0000005). The small codes 0, 1 and 2 are expected in
    // decimal alone.
    AddRun(&crash, 12, 6, 1, 1, 0xC0000005u, StageOutcome_Exited);
    builds.push_back(crash);

    HistoryBuild launchFailed = MakeBuild(13, T::BuildTrigger_CatchUp, 1, 0, 0);
    // The exit code field is 0 here but bHaveExitCode is 0 as well. The cell must be a failure and
    // its tooltip must say "none"; reading the code without the flag would turn both stages into
    // passes.
    AddRun(&launchFailed, 13, 1, 0, 0, 0, StageOutcome_LaunchFailed);
    AddRun(&launchFailed, 13, 2, 0, 0, 0, StageOutcome_Refused);
    builds.push_back(launchFailed);

    // 86401 seconds is one day and one second. The page must go on counting hours, 24:00:01, and
    // not wrap to 0:00:01.
    HistoryBuild hung = MakeBuild(14, T::BuildTrigger_Scheduled, 1, 0, 86401);
    AddStage(&hung, 5, "B:\\bat\\Export.bat", At(2026, 12, 14, 2, 35, 0), At(2026, 12, 15, 2, 35, 1), 86401,
             0, 0, StageOutcome_Hung);
    AddRun(&hung, 14, 7, 3, 0, 0, StageOutcome_Stopped);
    // A check-in has no column of its own. Its launch is expected as an extra line in the tooltip
    // of the result cell, at 02:39:00 because AddRun adds the stage number 9 to minute 30.
    AddRun(&hung, 14, HISTORY_STAGE_CHECKIN_NAVMESHES, 0, 0, 0, StageOutcome_Launched);
    builds.push_back(hung);

    HistoryBuild unknownExit = MakeBuild(15, T::BuildTrigger_Manual, 1, 0, 9);
    // The process exited but its code is not known. That counts as failed, because success needs a
    // known code of 0.
    AddRun(&unknownExit, 15, 3, 9, 0, 0, StageOutcome_Exited);
    builds.push_back(unknownExit);

    builds.push_back(MakeBuild(16, T::BuildTrigger_Manual, 1, 1, 0));  // no stage on

    // With bEnded at 0 the total is expected as "-" and the result as "interrupted", while the
    // stage that did finish keeps its own colour and its length of 0:00:30.
    HistoryBuild interrupted = MakeBuild(17, T::BuildTrigger_Scheduled, 0, 0, 0);
    AddRun(&interrupted, 17, 1, 30, 1, 0, StageOutcome_Exited);
    builds.push_back(interrupted);

    ParsedPage page = Render(MakeFacts("C:\\night\\nightly.ini", true), builds);
    // Four columns describe the build and seven follow for stages 1 to 7. The cell indexes in
    // these tests rest on this order: stage n is cell 3 + n, so Export, stage 5, is cell 8.
    const std::vector<std::string> heads = {
        "Start",         "Trigger",         "Total",  "Result",  "GetLatestTools", "GetLatestExe",
        "GetLatestData", "DeleteTempFiles", "Export", "Compile", "JoinDLC"};
    EXPECT_EQ(heads, page.headings);

    struct ExpectedRow {
        const char* pRowClass;
        const char* pStart;
        const char* pTrigger;
        const char* pTotal;
        const char* pResult;
        const char* pStageClass[7];
        const char* pStageText[7];
    };
    // The rows stand in page order, the reverse of the order in which the builds were pushed: row
    // r belongs to builds[7 - r]. A build added above needs its row inserted at the mirrored
    // place, and the row numbers in the tooltip checks below move with it.
    const ExpectedRow expected[] = {
        {"build row-interrupted",
         "2026-12-17 02:30:00",
         "scheduled",
         "-",
         "interrupted",
         {"stage ok", "stage notrun", "stage notrun", "stage notrun", "stage notrun", "stage notrun",
          "stage notrun"},
         {"0:00:30", "-", "-", "-", "-", "-", "-"}},
        {"build row-ok",
         "2026-12-16 02:30:00",
         "manual",
         "0:00:00",
         "ok",
         {"stage notrun", "stage notrun", "stage notrun", "stage notrun", "stage notrun", "stage notrun",
          "stage notrun"},
         {"-", "-", "-", "-", "-", "-", "-"}},
        {"build row-failed",
         "2026-12-15 02:30:00",
         "manual",
         "0:00:09",
         "FAILED",
         {"stage notrun", "stage notrun", "stage failed", "stage notrun", "stage notrun", "stage notrun",
          "stage notrun"},
         {"-", "-", "0:00:09", "-", "-", "-", "-"}},
        {"build row-failed",
         "2026-12-14 02:30:00",
         "scheduled",
         "24:00:01",
         "FAILED",
         {"stage notrun", "stage notrun", "stage notrun", "stage notrun", "stage halted", "stage notrun",
          "stage halted"},
         {"-", "-", "-", "-", "24:00:01", "-", "0:00:03"}},
        {"build row-failed",
         "2026-12-13 02:30:00",
         "catch-up",
         "0:00:00",
         "FAILED",
         {"stage failed", "stage failed", "stage notrun", "stage notrun", "stage notrun", "stage notrun",
          "stage notrun"},
         {"0:00:00", "0:00:00", "-", "-", "-", "-", "-"}},
        {"build row-failed",
         "2026-12-12 02:30:00",
         "command-line",
         "0:00:01",
         "FAILED",
         {"stage notrun", "stage notrun", "stage notrun", "stage notrun", "stage notrun", "stage failed",
          "stage notrun"},
         {"-", "-", "-", "-", "-", "0:00:01", "-"}},
        {"build row-failed",
         "2026-12-11 02:30:00",
         "manual",
         "0:10:00",
         "FAILED",
         {"stage notrun", "stage notrun", "stage notrun", "stage ok", "stage failed", "stage ok",
          "stage notrun"},
         {"-", "-", "-", "0:00:07", "0:02:05", "10:00:00", "-"}},
        {"build row-ok",
         "2026-12-10 02:30:00",
         "scheduled",
         "1:02:03",
         "ok",
         {"stage ok", "stage ok", "stage ok", "stage ok", "stage ok", "stage ok", "stage ok"},
         {"0:01:05", "0:02:05", "0:03:05", "0:04:05", "0:05:05", "0:06:05", "0:07:05"}},
    };
    // This is fatal because the loop runs over the rows of the page and indexes expected with the
    // same number; an extra row would read past the end of the array.
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), page.rows.size());
    for (size_t r = 0; r < page.rows.size(); ++r) {
        const ParsedRow& row = page.rows[r];
        const ExpectedRow& want = expected[r];
        SCOPED_TRACE("row " + std::to_string(r) + " " + want.pStart);
        EXPECT_EQ(want.pRowClass, row.cls);
        ASSERT_EQ(11u, row.cells.size());
        EXPECT_EQ(want.pStart, row.cells[0].text);
        EXPECT_EQ(want.pTrigger, row.cells[1].text);
        EXPECT_EQ(want.pTotal, row.cells[2].text);
        EXPECT_EQ(want.pResult, row.cells[3].text);
        for (int s = 0; s < 7; ++s) {
            // The loop counts stages from 0, the cells start after the four build columns, and
            // GetStageName counts from 1. Hence the two different offsets for the same s.
            const ParsedCell& cell = row.cells[4 + s];
            EXPECT_EQ(want.pStageClass[s], cell.cls) << GetStageName(s + 1);
            EXPECT_EQ(want.pStageText[s], cell.text) << GetStageName(s + 1);
            EXPECT_TRUE(cell.bHasTitle) << GetStageName(s + 1);
            if (std::string(want.pStageClass[s]) == "stage notrun") {
                EXPECT_EQ(std::string(GetStageName(s + 1)) + "\nnot run", cell.title);
            }
        }
    }

    // The tooltips: exact start, end, batch file and exit code.
    EXPECT_EQ(
        Tip("Export", "2026-12-11 02:35:00", "2026-12-11 02:37:05", "B:\\bat\\Export.bat", "1", "exited"),
        page.rows[6].cells[8].title);
    EXPECT_EQ(Tip("Compile", "2026-12-12 02:36:00", "2026-12-12 02:36:01", "B:\\bat\\Compile.bat",
                  "3221225477 (0xC0000005)", "exited"),
              page.rows[5].cells[9].title);
    EXPECT_EQ(Tip("GetLatestTools", "2026-12-13 02:31:00", "2026-12-13 02:31:00",
                  "B:\\bat\\GetLatestTools.bat", "none", "launch failed"),
              page.rows[4].cells[4].title);
    EXPECT_EQ(Tip("GetLatestExe", "2026-12-13 02:32:00", "2026-12-13 02:32:00", "B:\\bat\\GetLatestExe.bat",
                  "none", "refused"),
              page.rows[4].cells[5].title);
    // This hung stage ends on the following day, so the end must carry its own date and not borrow
    // the date of the start.
    EXPECT_EQ(
        Tip("Export", "2026-12-14 02:35:00", "2026-12-15 02:35:01", "B:\\bat\\Export.bat", "none", "hung"),
        page.rows[3].cells[8].title);
    EXPECT_EQ(Tip("JoinDLC", "2026-12-14 02:37:00", "2026-12-14 02:37:03", "B:\\bat\\JoinDLC.bat", "none",
                  "stopped"),
              page.rows[3].cells[10].title);
    EXPECT_EQ(Tip("GetLatestData", "2026-12-15 02:33:00", "2026-12-15 02:33:09", "B:\\bat\\GetLatestData.bat",
                  "none", "exited"),
              page.rows[2].cells[6].title);
    EXPECT_EQ(
        Tip("Compile", "2026-12-10 02:36:00", "2026-12-10 02:42:05", "B:\\bat\\Compile.bat", "0", "exited"),
        page.rows[7].cells[9].title);

    // The result's tooltip: the end, or why there is none, and the check-in's launches.
    EXPECT_EQ("Interrupted: the history has no end of this build", page.rows[0].cells[3].title);
    EXPECT_EQ("Ended: 2026-12-16 02:30:00", page.rows[1].cells[3].title);
    EXPECT_EQ(
        "Ended: 2026-12-14 02:30:00\nCheckInNavmeshes: launched 2026-12-14 02:39:00, "
        "B:\\bat\\CheckInNavmeshes.bat",
        page.rows[3].cells[3].title);

    EXPECT_EQ("C:\\night\\nightly.ini", page.textById["settings-file"]);
    // The next build is shown to the minute and the time of writing to the second.
    EXPECT_EQ("2026-12-23 02:30", page.textById["next-build"]);
    EXPECT_EQ("2026-12-22 07:05:09", page.textById["written"]);
}

// A try shown as retried is a failure the result line leaves to the next
// try; when the history has no next try (an exit during it left the build
// interrupted), the stage's cell still shows the failed try in red.
TEST_F(StageViewTest, StageWhoseLastRowIsARetriedTryShowsFailed) {
    HistoryBuild interrupted = MakeBuild(17, BuildTrigger_Scheduled, 0, 0, 0);
    AddRun(&interrupted, 17, 1, 30, 1, 1, StageOutcome_Retried);
    // Both tries of stage 2 have exit code 0, so only the outcome tells them apart. The later row
    // must win: a page that took the first row, or let a retried row outweigh the rest, would show
    // this stage as failed.
    AddRun(&interrupted, 17, 2, 30, 1, 0, StageOutcome_Retried);
    AddRun(&interrupted, 17, 2, 30, 1, 0, StageOutcome_Exited);
    ParsedPage page = Render(MakeFacts("C:\\night\\nightly.ini", true), {interrupted});
    ASSERT_EQ(1u, page.rows.size());
    ASSERT_EQ(11u, page.rows[0].cells.size());
    EXPECT_EQ("stage failed", page.rows[0].cells[4].cls) << "its only try was retried";
    EXPECT_EQ("stage ok", page.rows[0].cells[5].cls) << "the retry that followed passed";
}

TEST_F(StageViewTest, PageIsSelfContained) {
    std::vector<HistoryBuild> builds = {MakeBuild(20, BuildTrigger_Manual, 1, 1, 5)};
    AddRun(&builds[0], 20, 5, 5, 1, 0, StageOutcome_Exited);
    ParsedPage page = Render(MakeFacts("a.ini", false), builds);
    // The list names what is allowed, not what is forbidden, so an element new to the page fails
    // here until it is added. The hostile-text test holds the same twenty names and must be
    // changed together with this one.
    const std::set<std::string> allowed = {"html",  "head",  "meta",  "title", "style", "body", "h1",
                                           "table", "thead", "tbody", "tr",    "th",    "td",   "p",
                                           "span",  "svg",   "g",     "rect",  "line",  "text"};
    for (const std::string& name : page.tagNames) EXPECT_TRUE(allowed.count(name)) << "<" << name << ">";
    // These are looked for in the raw text and not in the parsed tags, so that an outside
    // reference inside an attribute or the style block is found too.
    for (const char* pOutside : {"<script", "<link", "src=", "href=", "url(", "@import"})
        EXPECT_EQ(std::string::npos, m_html.find(pOutside)) << pOutside;
    // Searching backwards from position 0 can match only at the very start, so this requires the
    // doctype to be the first bytes of the file.
    EXPECT_EQ(0u, m_html.rfind("<!DOCTYPE html>", 0));
    EXPECT_NE(std::string::npos, m_html.find("<style>"));
    EXPECT_EQ("schedule off", page.textById["next-build"]);
}

TEST_F(StageViewTest, HostileTextsFromSettingsAndHistoryAreEscaped) {
    // Each text is used as the settings name and as a batch file, so it passes through element
    // text, the page title and two tooltips. The texts try to open a tag, to leave a quoted
    // attribute, to pass off ready-made entities as decoded, and to close the table. The last one
    // holds bytes that are not valid UTF-8, which are expected back unchanged.
    const std::vector<std::string> hostile = {
        "<script>alert(1)</script>",
        "x\" onmouseover=\"alert(1)",
        "a'b&amp;c&#38;<!-- --></td></tr></table>",
        std::string("line1\nline2\r\ttab\x01\x1f\x7f end"),
        "C:\\Program Files (x86)\\a&b\\\"quoted\".bat",
        "\xe9t\xe9 caf\xe9.bat",
    };
    for (const std::string& text : hostile) {
        SCOPED_TRACE(text);
        std::vector<HistoryBuild> builds = {MakeBuild(21, BuildTrigger_Manual, 1, 0, 5)};
        AddStage(&builds[0], 5, text.c_str(), At(2026, 12, 21, 2, 30, 0), At(2026, 12, 21, 2, 30, 5), 5, 1, 2,
                 StageOutcome_Exited);
        AddStage(&builds[0], HISTORY_STAGE_CHECKIN_MAPPING, text.c_str(), At(2026, 12, 21, 2, 30, 5),
                 At(2026, 12, 21, 2, 30, 5), 0, 0, 0, StageOutcome_Launched);
        ParsedPage page = Render(MakeFacts(text.c_str(), false), builds);
        // The set must be equal, not merely contained: a tag smuggled in by a text adds a name,
        // and markup broken by a text can lose one.
        EXPECT_EQ(std::set<std::string>({"html",  "head",  "meta",  "title", "style", "body", "h1",
                                         "table", "thead", "tbody", "tr",    "th",    "td",   "p",
                                         "span",  "svg",   "g",     "rect",  "line",  "text"}),
                  page.tagNames);
        ASSERT_EQ(1u, page.rows.size());
        ASSERT_EQ(11u, page.rows[0].cells.size());
        // Control bytes other than line breaks and tabs become U+FFFD.
        std::string shown;
        for (char c : text) {
            // Without the cast, a byte such as 0xE9 would be negative where char is signed, fall
            // below 0x20 and be expected as U+FFFD by mistake.
            unsigned char u = (unsigned char)c;
            if ((u < 0x20 && c != '\n' && c != '\r' && c != '\t') || u == 0x7F)
                shown += "\xef\xbf\xbd";
            else
                shown += c;
        }
        EXPECT_EQ(shown, page.textById["settings-file"]);
        EXPECT_EQ("Quillon stage view - " + shown, page.title);
        EXPECT_EQ(Tip("Export", "2026-12-21 02:30:00", "2026-12-21 02:30:05", shown, "2", "exited"),
                  page.rows[0].cells[8].title);
        EXPECT_EQ("stage failed", page.rows[0].cells[8].cls);
        EXPECT_EQ("Ended: 2026-12-21 02:30:00\nCheckInMapping: launched 2026-12-21 02:30:05, " + shown,
                  page.rows[0].cells[3].title);
    }
}

TEST_F(StageViewTest, ShowsTheNewestThirtyBuildsNewestFirst) {
    struct Case {
        int iBuilds;
        int iRows;
    };
    // The counts lie on both sides of the limit of 30. No builds at all is a case of its own: the
    // table then holds one row with a message, which is why iRows is not used for it.
    const Case cases[] = {{0, 0}, {1, 1}, {29, 29}, {30, 30}, {31, 30}, {45, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iBuilds);
        std::vector<HistoryBuild> builds;
        for (int i = 0; i < c.iBuilds; ++i) {
            // The length of i seconds marks the build, so the total column tells which build a row
            // came from. With i at most 44 the total always fits the form 0:00:ss that is expected
            // below.
            HistoryBuild build = MakeBuild(1, BuildTrigger_Scheduled, 1, 1, i);
            build.start = At(2026, 11, 1 + i % 28, 2, 30, i % 60);
            // Days run from 1 to 28 and then the month moves on, which keeps the starts valid and
            // rising: i 27 is October 28, i 28 is November 1 and i 44 is November 17.
            build.start.iMonth = 10 + i / 28;
            builds.push_back(build);
        }
        ParsedPage page = Render(MakeFacts("n.ini", false), builds);
        if (c.iBuilds == 0) {
            ASSERT_EQ(1u, page.rows.size());
            EXPECT_EQ("No builds recorded yet.", page.rows[0].cells.at(0).text);
            continue;
        }
        ASSERT_EQ((size_t)c.iRows, page.rows.size());
        for (int r = 0; r < c.iRows; ++r) {
            // Row 0 is the last build of the vector. With 45 builds the rows run from index 44
            // down to 15, and the fifteen oldest are left out.
            const HistoryBuild& want = builds[(size_t)(c.iBuilds - 1 - r)];
            char start[32];
            snprintf(start, sizeof(start), "%04d-%02d-%02d %02d:%02d:%02d", want.start.iYear,
                     want.start.iMonth, want.start.iDay, want.start.iHour, want.start.iMinute,
                     want.start.iSecond);
            EXPECT_EQ(start, page.rows[(size_t)r].cells.at(0).text) << "row " << r;
            EXPECT_EQ("0:00:" + std::string(want.iSeconds < 10 ? "0" : "") + std::to_string(want.iSeconds),
                      page.rows[(size_t)r].cells.at(2).text)
                << "row " << r;
        }
    }
}

TEST_F(StageViewTest, FailedWriteLeavesTheOldPageAndNoTemporaryFile) {
    // Long batch names make the page span several buffer flushes.
    std::vector<HistoryBuild> builds;
    std::string longName(1500, 'n');
    for (int i = 0; i < 30; ++i) {
        HistoryBuild build = MakeBuild(1 + i % 28, BuildTrigger_Scheduled, 1, 1, 10);
        for (int iStage = 1; iStage <= 7; ++iStage)
            AddStage(&build, iStage, longName.c_str(), build.start, build.start, 1, 1, 0,
                     StageOutcome_Exited);
        builds.push_back(build);
    }
    StageViewFacts facts = MakeFacts("n.ini", false);
    struct Case {
        SimFileOp op;
        int iNth;
    };
    // One fault for each step of the write: opening, the first, a middle and a late write,
    // closing, and the final replacement. The writes after the first matter because part of the
    // new page is already out by then.
    const Case cases[] = {{SimFileOp_Open, 1},  {SimFileOp_Write, 1}, {SimFileOp_Write, 2},
                          {SimFileOp_Write, 5}, {SimFileOp_Close, 1}, {SimFileOp_Replace, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string((int)c.op) + "/" + std::to_string(c.iNth));
        // Each round first puts down a page with a single build. It differs from the 30-build page
        // of the faulted call, so equal bytes afterwards show that nothing of the new page got
        // through.
        ASSERT_EQ(1, WriteStageViewFile("page.html", &facts, builds.data(), 1));
        const std::string oldPage = ReadWholeFile("page.html");
        ASSERT_NE(std::string::npos, oldPage.find("</html>"));
        SimFailFileOp(c.op, c.iNth);
        EXPECT_EQ(0, WriteStageViewFile("page.html", &facts, builds.data(), (int)builds.size()));
        // The fault is taken off before the page is read back and before the next round, whose
        // first write has to succeed.
        SimFailFileOp(c.op, 0);
        EXPECT_EQ(oldPage, ReadWholeFile("page.html"));
        EXPECT_FALSE(PlatIsRegularFile("page.html.tmp"));
    }
    // Unfaulted, the big page replaces the old one whole.
    ASSERT_EQ(1, WriteStageViewFile("page.html", &facts, builds.data(), (int)builds.size()));
    std::string bigPage = ReadWholeFile("page.html");
    // The size keeps the fault cases honest. If the page shrank until it no longer needed five
    // writes, the fault on the fifth would not be reached.
    EXPECT_GT(bigPage.size(), 3u * 32768u);
    ParsedPage page = ParseStageViewPage(bigPage);
    EXPECT_TRUE(page.bWellFormed) << page.error;
    EXPECT_EQ(30u, page.rows.size());
    EXPECT_FALSE(PlatIsRegularFile("page.html.tmp"));
}

TEST_F(StageViewTest, NextDailyBuildFollowsTheTimerRule) {
    struct Case {
        PlatLocalTime now;
        int iHour, iMinute;
        const char* pNext;
    };
    // The next build is the first one in a later minute than now, so seconds play no part. Where
    // it falls on the next day, the date must carry over the ends of months and years and respect
    // leap years: February 28 is followed by the 29th in 2028 and by March 1 in 2027.
    const Case cases[] = {
        {At(2026, 12, 22, 10, 30, 40), 11, 15, "2026-12-22 11:15"},
        {At(2026, 12, 22, 10, 30, 0), 10, 15, "2026-12-23 10:15"},
        {At(2026, 12, 22, 10, 30, 59), 10, 30, "2026-12-23 10:30"},  // the same minute is a day ahead
        {At(2026, 12, 31, 23, 50, 0), 0, 5, "2027-01-01 00:05"},
        {At(2028, 2, 28, 23, 0, 0), 0, 0, "2028-02-29 00:00"},
        {At(2027, 2, 28, 23, 0, 0), 0, 0, "2027-03-01 00:00"},
        {At(2026, 4, 30, 12, 0, 0), 11, 59, "2026-05-01 11:59"},
        {At(2026, 12, 22, 0, 0, 0), 0, 0, "2026-12-23 00:00"},
        // Out of range, as a loaded file may give it: read as the window reads it back.
        {At(2026, 12, 22, 1, 0, 0), 25, 0, "2026-12-22 23:00"},
        {At(2026, 12, 22, 1, 0, 0), INT32_MAX, INT32_MIN, "2026-12-22 23:59"},
        {At(2026, 12, 22, 23, 59, 30), -1, 75, "2026-12-23 23:59"},
    };
    for (const Case& c : cases) {
        // The hour and minute are read from the settings and not passed in. Values out of range
        // are expected at the upper end, negative ones included: an hour of -1 reads as 23 and a
        // minute of INT32_MIN as 59. At 23:59:30, -1:75 thus means the current minute and moves to
        // the next day.
        AppData.settings.iBuildHour24 = c.iHour;
        AppData.settings.iBuildMinute = c.iMinute;
        PlatLocalTime next;
        GetNextDailyBuild(&c.now, &next);
        char text[32];
        snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d", next.iYear, next.iMonth, next.iDay,
                 next.iHour, next.iMinute);
        EXPECT_STREQ(c.pNext, text) << c.iHour << ":" << c.iMinute;
    }
}

TEST_F(StageViewTest, FactsComeFromTheSettingsTheScheduleAndTheClock) {
    SimSetLocalDateTime(2026, 12, 31, 23, 10, 7);
    SetText(AppData.settings.iniFileName, "D:\\cfg\\night.ini");
    AppData.settings.iBuildHour24 = 2;
    AppData.settings.iBuildMinute = 30;
    StageViewFacts facts;
    AppData.bScheduledBuildEnabled = 0;
    GetStageViewFacts(&facts);
    EXPECT_STREQ("D:\\cfg\\night.ini", facts.settingsName);
    EXPECT_EQ(0, facts.bScheduleOn);
    EXPECT_EQ(2026, facts.written.iYear);
    EXPECT_EQ(23, facts.written.iHour);
    EXPECT_EQ(7, facts.written.iSecond);
    AppData.bScheduledBuildEnabled = 1;
    GetStageViewFacts(&facts);
    EXPECT_EQ(1, facts.bScheduleOn);
    // At 23:10 on December 31 a build time of 02:30 has passed for the day, so the next build
    // crosses into the new year.
    EXPECT_EQ(2027, facts.nextBuild.iYear);
    EXPECT_EQ(1, facts.nextBuild.iMonth);
    EXPECT_EQ(1, facts.nextBuild.iDay);
    EXPECT_EQ(2, facts.nextBuild.iHour);
    EXPECT_EQ(30, facts.nextBuild.iMinute);
}

TEST_F(StageViewTest, PageIsNamedLikeTheLogBesideIt) {
    struct Case {
        const char* pIni;
        const char* pExport;
        const char* pPage;
    };
    // The title is the settings file's name without folder and extension, or "none" when there is
    // no file. An empty export folder gives a bare name, and a folder without a trailing backslash
    // gets one.
    const Case cases[] = {
        {"", "", "Quillon_none.html"},
        {"C:\\cfg\\nightly.ini", "", "Quillon_nightly.html"},
        {"nightly.ini", "E:\\exp", "E:\\exp\\Quillon_nightly.html"},
    };
    for (const Case& c : cases) {
        SetText(AppData.settings.iniFileName, c.pIni);
        SetText(AppData.settings.pathForExport, c.pExport);
        char name[STAGE_VIEW_NAME_SIZE];
        EXPECT_EQ(1, GetStageViewFileName(name, sizeof(name)));
        EXPECT_STREQ(c.pPage, name);
        // Eight bytes cannot hold even the shortest of these names. The call must then return 0
        // and leave an empty string, so that a caller never opens a file under a name cut short.
        char small[8];
        EXPECT_EQ(0, GetStageViewFileName(small, sizeof(small)));
        EXPECT_STREQ("", small);
    }
    // The longest export folder and title still name the page in full,
    // beside the history; a longer title is not cut to fit but refused.
    const std::string folder(SETTINGS_TEXT_SIZE - 1, 'x');
    SetText(AppData.settings.pathForExport, folder.c_str());
    char name[STAGE_VIEW_NAME_SIZE];
    char history[STAGE_VIEW_NAME_SIZE];
    // A title of LOG_TITLE_SIZE characters is one too many, since the terminator needs a place as
    // well; one character less is accepted further down. The page and the history must refuse at
    // the same length, or one of them would exist without the other.
    SetText(AppData.settings.iniFileName, (std::string(LOG_TITLE_SIZE, 't') + ".ini").c_str());
    EXPECT_EQ(0, GetStageViewFileName(name, sizeof(name)));
    EXPECT_EQ(0, GetHistoryFileName(history, sizeof(history)));
    SetText(AppData.settings.iniFileName, (std::string(LOG_TITLE_SIZE - 1, 't') + ".ini").c_str());
    ASSERT_EQ(1, GetStageViewFileName(name, sizeof(name)));
    ASSERT_EQ(1, GetHistoryFileName(history, sizeof(history)));
    const std::string page = name, historyName = history;
    // Taking the history's ending off and putting .html in its place must give the page's name,
    // which proves that both share folder and title even at the greatest length.
    EXPECT_EQ(historyName.substr(0, historyName.size() - strlen(".history.csv")) + ".html", page);
    EXPECT_EQ(0u, page.rfind(folder + "\\Quillon_", 0));
}

// The program's own page: from the history file beside the log, at start-up
// and after each build.
class StageViewProgramTest : public StageViewTest {
protected:
    void SetUp() override {
        StageViewTest::SetUp();
        // The title "nightly" makes the program look for Quillon_nightly.history.csv and write
        // Quillon_nightly.html, the names used by the tests below.
        SetText(AppData.settings.iniFileName, "C:\\cfg\\nightly.ini");
    }

    static ParsedPage ReadPage(const char* pName) {
        ParsedPage page = ParseStageViewPage(ReadWholeFile(pName));
        EXPECT_TRUE(page.bWellFormed) << page.error;
        return page;
    }

    // A history of iNights scheduled nights from December 1st, each one
    // exported and compiled, the last cut short after its export; CRLF lines.
    static void WriteHistory(const char* pName, int iNights) {
        std::string text = "build_start,trigger,stage,batch_file,started,ended,seconds,exit_code,outcome\r\n";
        for (int i = 0; i < iNights; ++i) {
            char start[32];
            // The first thirty nights fall on November 1 to 30 and the later ones in December, so
            // i 0 is November 1 and i 32 is December 3.
            snprintf(start, sizeof(start), "2026-%02d-%02dT02:30:00", i < 30 ? 11 : 12, 1 + i % 30);
            std::string day(start, 10);
            // The batch file is a quoted CSV field with a comma and doubled quotes inside, which
            // must read back as X:\bat\Export, "night".bat. The exit code goes 0, 1, 2 in turn, so
            // one night in three passes its export.
            text += std::string(start) + ",scheduled,Export,\"X:\\bat\\Export, \"\"night\"\".bat\"," + start +
                    "," + day + "T02:31:05,65," + std::to_string(i % 3) + ",exited\r\n";
            // The last night gets neither its Compile line nor its build line. The missing build
            // line is what makes the page call it interrupted.
            if (i == iNights - 1) break;
            text += std::string(start) + ",scheduled,Compile,X:\\bat\\Compile.bat," + day + "T02:31:05," +
                    day + "T02:31:06,1,0,exited\r\n";
            // The line with stage "build" closes a night. It has no batch file and no exit code,
            // its 66 seconds are the 65 of the export plus 1 of the compile, and its result is ok
            // exactly when the export's exit code was 0.
            text += std::string(start) + ",scheduled,build,," + start + "," + day + "T02:31:06,66,," +
                    (i % 3 == 0 ? "ok" : "failed") + "\r\n";
        }
        // Binary mode keeps the CRLF endings as composed; text mode on Windows would write a
        // second carriage return.
        FILE* pFile = fopen(pName, "wb");
        ASSERT_NE(nullptr, pFile);
        fwrite(text.data(), 1, text.size(), pFile);
        fclose(pFile);
    }
};

TEST_F(StageViewProgramTest, PageShowsTheNewestThirtyBuildsOfTheSettingsHistory) {
    WriteHistory("Quillon_nightly.history.csv", 33);
    AppData.bScheduledBuildEnabled = 1;
    AppData.settings.iBuildHour24 = 2;
    AppData.settings.iBuildMinute = 30;
    SimSetLocalDateTime(2026, 12, 22, 7, 5, 9);
    SimClearOutput();
    ASSERT_EQ(1, WriteStageViewPage());
    EXPECT_EQ("", SimStdout());
    EXPECT_FALSE(PlatIsRegularFile("Quillon_nightly.html.tmp"));
    ParsedPage page = ReadPage("Quillon_nightly.html");
    EXPECT_EQ("C:\\cfg\\nightly.ini", page.textById["settings-file"]);
    EXPECT_EQ("2026-12-23 02:30", page.textById["next-build"]);
    EXPECT_EQ("2026-12-22 07:05:09", page.textById["written"]);
    ASSERT_EQ(30u, page.rows.size());
    // Newest first: the cut-short night 33 (December 3rd), then night 32.
    const ParsedRow& last = page.rows[0];
    ASSERT_EQ(11u, last.cells.size());
    EXPECT_EQ("build row-interrupted", last.cls);
    EXPECT_EQ("2026-12-03 02:30:00", last.cells[0].text);
    EXPECT_EQ("interrupted", last.cells[3].text);
    EXPECT_EQ("stage failed", last.cells[8].cls);  // night 33 (i 32) exited 2
    EXPECT_EQ(Tip("Export", "2026-12-03 02:30:00", "2026-12-03 02:31:05", "X:\\bat\\Export, \"night\".bat",
                  "2", "exited"),
              last.cells[8].title);
    EXPECT_EQ("stage notrun", last.cells[9].cls);
    const ParsedRow& previous = page.rows[1];
    EXPECT_EQ("build row-failed", previous.cls);
    EXPECT_EQ("2026-12-02 02:30:00", previous.cells[0].text);
    EXPECT_EQ("0:01:06", previous.cells[2].text);
    EXPECT_EQ("stage failed", previous.cells[8].cls);  // exited 1
    EXPECT_EQ("stage ok", previous.cells[9].cls);
    // Row r shows i = 32 - r, so the last of the thirty rows is i 3, November 4. Its exit code is
    // 3 % 3 = 0, which makes the night ok.
    EXPECT_EQ("2026-11-04 02:30:00", page.rows[29].cells[0].text);  // night 4
    EXPECT_EQ("build row-ok", page.rows[29].cls);
    EXPECT_EQ("stage ok", page.rows[29].cells[8].cls);
}

TEST_F(StageViewProgramTest, WithoutAHistoryNoPageIsWrittenAndTheLogHearsNothing) {
    SimClearOutput();
    // A missing history is reported by the return value alone. The log stays empty because having
    // no history is not an error.
    EXPECT_EQ(0, WriteStageViewPage());
    EXPECT_FALSE(PlatIsRegularFile("Quillon_nightly.html"));
    EXPECT_EQ("", SimStdout());
}

TEST_F(StageViewProgramTest, PageThatCannotBeWrittenKeepsTheOldOneAndWarnsOnce) {
    WriteHistory("Quillon_nightly.history.csv", 2);
    ASSERT_EQ(1, WriteStageViewPage());
    const std::string oldPage = ReadWholeFile("Quillon_nightly.html");
    // The history grows before the second write, so a page written from it would differ from the
    // old one and the comparison below means something.
    WriteHistory("Quillon_nightly.history.csv", 5);
    SimClearOutput();
    SimFailFileOp(SimFileOp_Replace, 1);
    EXPECT_EQ(0, WriteStageViewPage());
    // The output is compared as a whole, so a second warning or any other line would fail as well.
    EXPECT_EQ("Warning: cannot write stage view page " + m_dir + "/Quillon_nightly.html\n", SimStdout())
        << "by its absolute name";
    EXPECT_EQ(oldPage, ReadWholeFile("Quillon_nightly.html"));
    EXPECT_FALSE(PlatIsRegularFile("Quillon_nightly.html.tmp"));
}

// The page goes through a temporary file of its own: a user's files that
// have the temporary names keep their bytes, whether the page is written or
// not, and none of the page's own is left.
TEST_F(StageViewProgramTest, UsersOwnTemporaryNamesAreNeverTouched) {
    const char* const users[] = {"Quillon_nightly.html.tmp", "Quillon_nightly.html.1.tmp"};
    for (const char* pUser : users) {
        FILE* pFile = fopen(pUser, "wb");
        ASSERT_NE(nullptr, pFile);
        fputs("the user's own", pFile);
        fclose(pFile);
    }
    WriteHistory("Quillon_nightly.history.csv", 2);
    // The failing round has to come first: it expects no page to exist afterwards, and a
    // successful round would have left one.
    for (bool bReplaceFails : {true, false}) {
        SCOPED_TRACE(bReplaceFails);
        SimClearOutput();
        if (bReplaceFails) SimFailFileOp(SimFileOp_Replace, 1);
        EXPECT_EQ(bReplaceFails ? 0 : 1, WriteStageViewPage());
        for (const char* pUser : users) EXPECT_EQ("the user's own", ReadWholeFile(pUser)) << pUser;
        // Both names before this one are taken by the user's files, so .2.tmp is the name the page
        // would use next.
        EXPECT_FALSE(PlatIsRegularFile("Quillon_nightly.html.2.tmp")) << "the page's own is gone";
        EXPECT_EQ(!bReplaceFails, PlatIsRegularFile("Quillon_nightly.html") == 1);
        EXPECT_EQ(bReplaceFails ? 1 : 0, CountOf(SimStdout(), "Warning: cannot write stage view page "));
    }
    EXPECT_EQ(2u, ReadPage("Quillon_nightly.html").rows.size()) << "the page of the history";
}

TEST_F(StageViewProgramTest, StartUpWritesThePageOnlyWhenTheHistoryExists) {
    // Start-up runs on the defaults, whose log is Quillon_none.log; the page
    // shows the schedule as the command line left it.
    const struct {
        bool bHistory;
        std::vector<std::string> args;
        bool bScheduled;
    } cases[] = {
        {false, {}, false},
        {true, {}, false},
        {true, {"/schedule"}, true},
        {true, {"/schedule", "/tray"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bHistory) + " " + std::to_string(c.args.size()));
        ResetHost();
        // A page left by the round before would satisfy the check even if start-up wrote nothing.
        // The case without a history comes first for a like reason, as the loop itself does not
        // remove the history file.
        remove("Quillon_none.html");
        if (c.bHistory) WriteHistory("Quillon_none.history.csv", 3);
        SimSetArguments(c.args);
        RunProgram(kSecondMs);
        EXPECT_EQ(c.bHistory, PlatIsRegularFile("Quillon_none.html") == 1);
        if (!c.bHistory) continue;
        ParsedPage page = ReadPage("Quillon_none.html");
        EXPECT_EQ("none", page.textById["settings-file"]);
        const std::string nextBuild = page.textById["next-build"];
        if (c.bScheduled) {
            // Midnight, the defaults' build time, of the next day.
            EXPECT_TRUE(std::regex_match(nextBuild, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} 00:00")))
                << nextBuild;
        } else {
            EXPECT_EQ("schedule off", nextBuild);
        }
        EXPECT_EQ(3u, page.rows.size());
    }
}

TEST_F(StageViewProgramTest, EachBuildsEndRewritesThePageWithThatBuild) {
    OpenWindow();
    Settings& s = AppData.settings;
    SetText(s.pathForBatchFiles, "B:\\bat\\");
    s.bCheckNavmeshesIntoPerforce = 0;
    // The empty name stands for every process without a rule of its own: 90 seconds and exit code
    // 0. The rule after it makes the export alone fail, with code 3.
    SimSetProcessRule("", 90 * kSecondMs, 0);
    SimSetProcessRule("ExportGeometry", 5 * kMinuteMs, 3);
    SimSetLocalDateTime(2026, 12, 22, 2, 30, 0);
    AppData.iRequestedTrigger = BuildTrigger_Manual;
    AppData.bStartBuildNow = 1;
    ASSERT_EQ(1, ShouldStartBuild());
    StartBuild();
    DriveBuild();
    ASSERT_EQ(0, AppData.bBuildInProgress);
    ParsedPage page = ReadPage("Quillon_nightly.html");
    ASSERT_EQ(1u, page.rows.size());
    const ParsedRow& row = page.rows[0];
    ASSERT_EQ(11u, row.cells.size());
    EXPECT_EQ("2026-12-22 02:30:00", row.cells[0].text);
    EXPECT_EQ("manual", row.cells[1].text);
    EXPECT_EQ("FAILED", row.cells[3].text);
    // The failed export does not keep Compile from running, and JoinDLC has no run in this build,
    // so its cell must say so and not count as failed.
    const char* const kClasses[7] = {"stage ok",     "stage ok", "stage ok",    "stage ok",
                                     "stage failed", "stage ok", "stage notrun"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(kClasses[i], row.cells[4 + (size_t)i].cls) << GetStageName(i + 1);
    EXPECT_NE(std::string::npos,
              row.cells[8].title.find("\nBatch file: B:\\bat\\ExportGeometry.bat\nExit code: 3\n"))
        << row.cells[8].title;

    // The next build's end brings it to the top.
    SimSetProcessRule("ExportGeometry", 5 * kMinuteMs, 0);
    // The clock moves on so that the second build has a start time of its own in the history.
    SimAdvanceMs(kHourMs);
    AppData.bStartBuildNow = 1;
    ASSERT_EQ(1, ShouldStartBuild());
    StartBuild();
    DriveBuild();
    page = ReadPage("Quillon_nightly.html");
    // Two rows show that the page is made from the whole history again, with the earlier failed
    // build kept below the new one.
    ASSERT_EQ(2u, page.rows.size());
    EXPECT_EQ("ok", page.rows[0].cells.at(3).text);
    EXPECT_EQ("FAILED", page.rows[1].cells.at(3).text);
}

}  // namespace
