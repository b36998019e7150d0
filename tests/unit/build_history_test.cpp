// The history file on its own: its name beside the log, the CSV rows as
// written, and the reader against cut, mixed and foreign content.
#include "build/record/build_history.h"

#include <stdlib.h>

#include "build/record/build_outcome.h"
#include "build/record/stage_table.h"
#include "build_fixture.h"

namespace {

// Checks the build history CSV in both directions: rows are written by FormatHistoryRow and
// AppendHistoryLine, and read back by ReadBuildHistory and HistoryHasEndedBuildSince. Most tests
// make text from Row values with Format, put it on disk with WriteText and compare what the reader
// returns with what went in. The file name is relative, so the file lands in the temporary folder
// that BuildTest::SetUp makes current. A build's stage rows share one start time and are closed by
// a row whose stage is "build"; without that row the build reads as not ended. The last test runs
// simulated builds and reads the file they leave.
class BuildHistoryTest : public BuildTest {
protected:
    std::string m_name = "history.csv";

    // Replaces the whole file, so each case sees only its own text. Binary mode keeps line ends,
    // NUL and other odd bytes exactly as given, which the cut and junk tests depend on. It returns
    // void because the ASSERT macros need that.
    void WriteText(const std::string& text) {
        FILE* pFile = fopen(m_name.c_str(), "wb");
        ASSERT_NE(nullptr, pFile);
        ASSERT_EQ(text.size(), fwrite(text.data(), 1, text.size(), pFile));
        fclose(pFile);
    }
};

// Fields not set here stay zero. Nothing is normalised or checked, so the caller must pass a real
// date and time.
PlatLocalTime At(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond) {
    PlatLocalTime t = {};
    t.iYear = iYear;
    t.iMonth = iMonth;
    t.iDay = iDay;
    t.iHour = iHour;
    t.iMinute = iMinute;
    t.iSecond = iSecond;
    return t;
}

// One row as the writer makes it.
struct Row {
    // Format uses this for the row's own start time as well, so a row made here starts together
    // with its build.
    PlatLocalTime buildStart;
    int iTrigger;
    std::string stage;
    std::string batchFile;
    int iSeconds;
    // When false, leave iExitCode at 0: the cut test compares the code read back even for rows
    // that have none.
    bool bHaveExitCode;
    uint32_t iExitCode;
    std::string outcome;
};

// The end time is the start plus whole minutes only: 75 seconds from 02:30:00 gives 02:31:00,
// while the seconds column still says 75. There is no carry into the hour, so the start minute
// plus iSeconds / 60 must stay below 60.
std::string Format(const Row& row) {
    HistoryRowFields fields;
    fields.buildStart = row.buildStart;
    fields.iTrigger = row.iTrigger;
    fields.pStage = row.stage.c_str();
    fields.pBatchFile = row.batchFile.c_str();
    fields.started = row.buildStart;
    fields.ended = row.buildStart;
    fields.ended.iMinute += row.iSeconds / 60;
    fields.iSeconds = row.iSeconds;
    fields.bHaveExitCode = row.bHaveExitCode;
    fields.iExitCode = row.iExitCode;
    fields.pOutcome = row.outcome.c_str();
    // The return copies this buffer into a string, so a later call that reuses it does not disturb
    // earlier results.
    static char line[HISTORY_ROW_SIZE];
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(1, FormatHistoryRow(&fields, line, sizeof(line)));
    return line;
}

// Gives times a form that EXPECT_EQ can compare and a failure message can show. Only these six
// fields take part in the comparison.
std::string TimeText(const PlatLocalTime& t) {
    char text[32];
    snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d", t.iYear, t.iMonth, t.iDay, t.iHour,
             t.iMinute, t.iSecond);
    return text;
}

TEST_F(BuildHistoryTest, TheNameFollowsTheLogFilesRule) {
    struct Case {
        const char* pIni;
        const char* pExport;
        const char* pName;
    };
    // The ini file's folder and last extension are dropped, so "a.b.log" leaves "a.b", and an
    // empty ini name becomes "none". The export folder is joined with a backslash whatever its own
    // style, and an empty folder adds no separator.
    const Case cases[] = {
        {"D:\\cfg\\night.ini", "D:\\exp", "D:\\exp\\Quillon_night.history.csv"},
        {"night.ini", "", "Quillon_night.history.csv"},
        {"", "/tmp", "/tmp\\Quillon_none.history.csv"},
        {"a.b.log", "x", "x\\Quillon_a.b.history.csv"},
    };
    for (const Case& c : cases) {
        SetText(AppData.settings.iniFileName, c.pIni);
        SetText(AppData.settings.pathForExport, c.pExport);
        char name[LOG_FILE_NAME_SIZE];
        EXPECT_EQ(1, GetHistoryFileName(name, sizeof(name)));
        EXPECT_STREQ(c.pName, name) << c.pIni << " in " << c.pExport;
        char logName[LOG_FILE_NAME_SIZE];
        GetLogFileName(logName, sizeof(logName));
        // Without the log name's last 4 characters and the 12 of ".history.csv", both names must
        // be the same, so the two files always sit side by side under one stem.
        EXPECT_EQ(std::string(logName).substr(0, strlen(logName) - 4),
                  std::string(name).substr(0, strlen(name) - 12));
    }
    // The ini name is still "a.b.log" from the last case, so the full name needs 30 characters and
    // cannot fit in 16.
    char small[16];
    SetText(AppData.settings.pathForExport, "D:\\exp");
    EXPECT_EQ(0, GetHistoryFileName(small, sizeof(small))) << "a name that does not fit is reported";
    EXPECT_STREQ("", small) << "and never given cut";
}

// Every trigger and outcome has its history name and its page text, and the
// history name reads back as the same number; other numbers get the fallbacks.
TEST_F(BuildHistoryTest, TriggersAndOutcomesHaveTheirFileNamesAndPageTextsAndReadBack) {
    // bTrigger picks which pair of functions a row tests, the trigger's or the outcome's.
    // bReadsBack is false for numbers that have no name of their own.
    struct Case {
        bool bTrigger;
        int iValue;
        const char* pHistoryName;
        const char* pPageText;
        bool bReadsBack;
    };
    // The numbers 5 and 8 stand just past the last trigger and outcome, and -1 just before the
    // first. A new trigger or outcome that takes one of them needs its own row here and the
    // fallback row moved up. An unknown trigger is written as "manual" but shown as "unknown"; an
    // unknown outcome is written as an empty name.
    const Case cases[] = {
        {true, BuildTrigger_Manual, "manual", "manual", true},
        {true, BuildTrigger_Scheduled, "scheduled", "scheduled", true},
        {true, BuildTrigger_CommandLine, "command-line", "command-line", true},
        {true, BuildTrigger_CatchUp, "catch-up", "catch-up", true},
        {true, BuildTrigger_Requested, "requested", "requested", true},
        {true, 5, "manual", "unknown", false},
        {true, -1, "manual", "unknown", false},
        {false, StageOutcome_Exited, "exited", "exited", true},
        {false, StageOutcome_LaunchFailed, "launch-failed", "launch failed", true},
        {false, StageOutcome_Refused, "refused", "refused", true},
        {false, StageOutcome_Hung, "hung", "hung", true},
        {false, StageOutcome_Stopped, "stopped", "stopped", true},
        {false, StageOutcome_Launched, "launched", "launched", true},
        {false, StageOutcome_Retried, "retried", "retried", true},
        {false, StageOutcome_NoSpace, "no-space", "no space", true},
        {false, 8, "", "unknown", false},
        {false, -1, "", "unknown", false},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.pHistoryName, c.bTrigger ? GetTriggerName(c.iValue) : GetOutcomeName(c.iValue))
            << c.iValue;
        EXPECT_STREQ(c.pPageText, c.bTrigger ? GetTriggerText(c.iValue) : GetOutcomeText(c.iValue))
            << c.iValue;
        // A fallback name cannot give its number back: "manual" written for 5 reads as
        // BuildTrigger_Manual.
        if (!c.bReadsBack) continue;
        // Starts at a value that no named trigger or outcome has, so a finder that reports success
        // without storing a result is caught.
        int32_t iRead = -1;
        EXPECT_EQ(1, c.bTrigger ? FindTriggerByName(c.pHistoryName, &iRead)
                                : FindOutcomeByName(c.pHistoryName, &iRead))
            << c.pHistoryName;
        EXPECT_EQ(c.iValue, iRead) << c.pHistoryName;
    }
    // Only the file's names read back, not the page's texts nor the fallbacks.
    int32_t iRead = 99;
    EXPECT_EQ(0, FindOutcomeByName("launch failed", &iRead));
    EXPECT_EQ(0, FindOutcomeByName("", &iRead));
    EXPECT_EQ(0, FindTriggerByName("unknown", &iRead));
    EXPECT_EQ(0, FindTriggerByName("Manual", &iRead));
    // A failed lookup must leave the caller's variable as it was.
    EXPECT_EQ(99, iRead);
}

TEST_F(BuildHistoryTest, FieldsAreQuotedByTheUsualCsvRules) {
    const PlatLocalTime start = At(2026, 12, 22, 2, 30, 0);
    struct Case {
        const char* pBatchFile;
        const char* pWritten;
    };
    // A comma, a quote, a line feed or a carriage return puts the field in quotes, and a quote
    // inside it is doubled. Spaces and backslashes alone do not.
    const Case cases[] = {
        {"C:\\bat\\plain.bat", "C:\\bat\\plain.bat"},
        {"C:\\my bat\\a b.bat", "C:\\my bat\\a b.bat"},
        {"C:\\a,b.bat", "\"C:\\a,b.bat\""},
        {"C:\\say \"hi\".bat", "\"C:\\say \"\"hi\"\".bat\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pBatchFile);
        // The exit code is the largest 32-bit unsigned value, which would come back wrong if
        // either side handled it as a signed int.
        Row row = {start, BuildTrigger_CatchUp, "Export", c.pBatchFile, 75, true, 4294967295u, "exited"};
        EXPECT_EQ(std::string("2026-12-22T02:30:00,catch-up,Export,") + c.pWritten +
                      ",2026-12-22T02:30:00,2026-12-22T02:31:00,75,4294967295,exited\n",
                  Format(row));
        // And back, exactly.
        WriteText(Format(row));
        // The file holds one row and no header, so the reader must not take the first line for a
        // header unseen.
        HistoryBuild build;
        ASSERT_EQ(1, ReadBuildHistory(m_name.c_str(), &build, 1));
        ASSERT_EQ(1, build.iStageCount);
        // For "line\nbreak" this holds only if the reader carries a quoted field over a line feed
        // instead of ending the row there.
        EXPECT_STREQ(c.pBatchFile, build.stages[0].batchFile);
        EXPECT_EQ(4294967295u, build.stages[0].iExitCode);
        EXPECT_EQ(BuildTrigger_CatchUp, build.iTrigger);
    }
    HistoryRowFields fields = {};
    fields.pStage = "Export";
    fields.pBatchFile = "x";
    fields.pOutcome = "exited";
    // The row's three times need 19 characters each, 57 together, so no choice of short fields
    // could fit in 40.
    char tiny[40];
    EXPECT_EQ(0, FormatHistoryRow(&fields, tiny, sizeof(tiny)));
    EXPECT_STREQ("", tiny) << "a row that does not fit is not written cut";
}

// Three builds: ended ok, ended failed, and one cut short by a crash; a
// history cut at every byte reads back as the rows it still holds whole.
TEST_F(BuildHistoryTest, AHistoryCutAtEveryByteReadsBackAsItsWholeRows) {
    const PlatLocalTime first = At(2026, 12, 20, 2, 0, 0);
    const PlatLocalTime second = At(2026, 12, 21, 2, 0, 0);
    const PlatLocalTime third = At(2026, 12, 22, 2, 0, 0);
    // iBuild is the build's place in the file, counted from 0, and must not decrease down the
    // list.
    struct Written {
        Row row;
        int iBuild;
    };
    // The rows mix what is easy to get wrong at a cut: a comma and quotes inside batch file names,
    // a stage without an exit code, and an exit code above the signed range. The third build has
    // no "build" row, so it never counts as ended.
    const std::vector<Written> written = {
        {{first, BuildTrigger_Scheduled, "GetLatestData", "C:\\bat\\Get,Data.bat", 60, true, 0, "exited"}, 0},
        {{first, BuildTrigger_Scheduled, "Export", "C:\\bat\\Export.bat", 120, true, 0, "exited"}, 0},
        {{first, BuildTrigger_Scheduled, "build", "", 180, false, 0, "ok"}, 0},
        {{second, BuildTrigger_Manual, "Export", "C:\\\"q\"\\Export.bat", 60, true, 3, "exited"}, 1},
        {{second, BuildTrigger_Manual, "Compile", "C:\\bat\\Compile.bat", 0, false, 0, "launch-failed"}, 1},
        {{second, BuildTrigger_Manual, "build", "", 60, false, 0, "failed"}, 1},
        {{third, BuildTrigger_CommandLine, "GetLatestTools", "C:\\bat\\Tools.bat", 60, true, 0, "exited"}, 2},
        {{third, BuildTrigger_CommandLine, "Export", "C:\\bat\\Export.bat", 7, true, 0xC0000005u, "exited"},
         2},
    };
    std::string text = "build_start,trigger,stage,batch_file,started,ended,seconds,exit_code,outcome\n";
    std::vector<size_t> rowEnds;  // offset just past each row's last field
    for (const Written& w : written) {
        text += Format(w.row);
        // One less than the size leaves out the line feed, since a row that lacks only its line
        // feed still counts as whole.
        rowEnds.push_back(text.size() - 1);
    }
    // Runs from the empty file up to and including the full text.
    for (size_t iCut = 0; iCut <= text.size(); ++iCut) {
        SCOPED_TRACE("cut at " + std::to_string(iCut));
        WriteText(text.substr(0, iCut));
        // The rows whose text is all there (their line feed may be cut).
        std::vector<std::vector<const Row*>> expected;
        std::vector<bool> ended;
        // The header takes 77 bytes and the first row 117 without its line feed, so rowEnds[0] is
        // 194: a cut at 193 leaves "exite" and expects no build, a cut at 194 expects one.
        for (size_t i = 0; i < written.size() && rowEnds[i] <= iCut; ++i) {
            // The first whole row of a build opens its entry; later rows of that build find the
            // entry already there.
            if ((int)expected.size() <= written[i].iBuild) {
                expected.emplace_back();
                ended.push_back(false);
            }
            // The closing row only marks the build as ended. It is not one of the stages the
            // reader returns.
            if (written[i].row.stage == "build")
                ended.back() = true;
            else
                expected.back().push_back(&written[i].row);
        }
        // One slot more than there are builds, so a cut row wrongly taken for a further build
        // would show in the count.
        HistoryBuild builds[4];
        int iCount = ReadBuildHistory(m_name.c_str(), builds, 4);
        ASSERT_EQ((int)expected.size(), iCount);
        for (int b = 0; b < iCount; ++b) {
            EXPECT_EQ(ended[b] ? 1 : 0, builds[b].bEnded);
            ASSERT_EQ((int)expected[b].size(), builds[b].iStageCount);
            for (int s = 0; s < builds[b].iStageCount; ++s) {
                const Row& row = *expected[b][s];
                const HistoryStageRow& read = builds[b].stages[s];
                EXPECT_EQ(row.stage, GetStageName(read.iStage));
                EXPECT_STREQ(row.batchFile.c_str(), read.batchFile);
                EXPECT_EQ(row.iSeconds, read.iSeconds);
                EXPECT_EQ(row.bHaveExitCode ? 1 : 0, read.bHaveExitCode);
                EXPECT_EQ(row.iExitCode, read.iExitCode);
                EXPECT_EQ(row.outcome, GetOutcomeName(read.iOutcome));
                EXPECT_EQ(TimeText(row.buildStart), TimeText(read.started));
            }
        }
        // A second build is seen only when every row of the first is whole, so the first must then
        // be complete, with the 180 seconds of its "build" row.
        if (iCount >= 2) {
            EXPECT_EQ(1, builds[0].bOk);
            EXPECT_EQ(180, builds[0].iSeconds);
            EXPECT_EQ(BuildTrigger_Manual, builds[1].iTrigger);
            EXPECT_EQ(0, builds[1].bOk) << "failed, or not ended";
        }
        int iEndedSince = HistoryHasEndedBuildSince(m_name.c_str(), &second);
        // Only the second build can satisfy this: the first started too early and the third never
        // ends. The answer therefore turns to 1 exactly where row 5, the second build's "build"
        // row, becomes whole.
        EXPECT_EQ(iCut >= rowEnds[5] ? 1 : 0, iEndedSince);
    }
}

TEST_F(BuildHistoryTest, JunkLinesAndEitherLineEndAreSkippedOrRead) {
    // This row and good2 have the same start and trigger, so they must be joined into one build
    // although junk stands between them.
    const std::string good1 =
        "2026-12-21T02:00:00,scheduled,Export,\"C:\\a,b\",2026-12-21T02:00:00,2026-12-21T02:01:00,60,1,"
        "exited";
    const std::string good2 =
        "2026-12-21T02:00:00,scheduled,build,,2026-12-21T02:00:00,2026-12-21T02:01:00,60,,failed";
    const std::string good3 =
        "2026-12-22T02:00:00,manual,Compile,c.bat,2026-12-22T02:00:00,2026-12-22T02:00:09,9,0,exited";
    // Most of these are a valid row with one thing wrong: a field too many or too few, month 13,
    // an unknown trigger or stage, negative seconds, an exit code one above the 32-bit maximum, a
    // build's result on a stage or a stage's outcome on a build, a quote in the wrong place, or a
    // stray carriage return. The binary line gives its length because the string would otherwise
    // end at its NUL.
    const std::string junk[] = {
        "garbage",
        "",
        ",,,,,,,,",
        "\"an open quote that never closes",
        "2026-12-21T02:00:00,scheduled,Export,x,2026-12-21T02:00:00,2026-12-21T02:01:00,60,1,exited,extra",
        "2026-12-21T02:00:00,scheduled,Export,x,2026-12-21T02:00:00,2026-12-21T02:01:00,60,1",
        "2026-13-21T02:00:00,scheduled,Export,x,2026-12-21T02:00:00,2026-12-21T02:01:00,60,1,exited",
        "2026-12-21T02:00:00,nightly,Export,x,2026-12-21T02:00:00,2026-12-21T02:01:00,60,1,exited",
        "2026-12-21T02:00:00,scheduled,Bake,x,2026-12-21T02:00:00,2026-12-21T02:01:00,60,1,exited",
        "2026-12-21T02:00:00,scheduled,Export,x,2026-12-21T02:00:00,2026-12-21T02:01:00,-5,1,exited",
        "2026-12-21T02:00:00,scheduled,Export,x,2026-12-21T02:00:00,2026-12-21T02:01:00,60,4294967296,exited",
        "2026-12-21T02:00:00,scheduled,Export,x,2026-12-21T02:00:00,2026-12-21T02:01:00,60,1,ok",
        "2026-12-21T02:00:00,scheduled,build,,2026-12-21T02:00:00,2026-12-21T02:01:00,60,,exited",
        "2026-12-21T02:00:00,scheduled,Export,x\"y,2026-12-21T02:00:00,2026-12-21T02:01:00,60,1,exited",
        "2026-12-21T02:00:00,scheduled,Export,\"x\"y,2026-12-21T02:00:00,2026-12-21T02:01:00,60,1,exited",
        std::string(100000, 'z'),
        "\"" + std::string(30000, ',') + "\"",
        std::string("bin\0ary\x01\xff", 10),
        "2026-12-21T02:00:00,scheduled,Export,x,2026-12-21T02:00:00,2026-12-21T02:01:00,60,1,exited\rstray",
    };
    const char* const lineEnds[] = {"\n", "\r\n"};
    for (const char* pEnd : lineEnds) {
        SCOPED_TRACE(pEnd[0] == '\r' ? "CRLF" : "LF");
        std::string text = "build_start,trigger,stage,batch_file,started,ended,seconds,exit_code,outcome" +
                           std::string(pEnd);
        // The junk includes a quote that never closes. The good rows after it must still be found,
        // so such a quote may not swallow the rest of the file.
        for (const std::string& line : junk) text += line + pEnd;
        text += good1 + pEnd;
        for (const std::string& line : junk) text += line + pEnd;
        // junk[3] is the unclosed quote again, now directly before the last row, which itself has
        // no line end.
        text += good2 + pEnd + junk[3] + pEnd + good3;  // no line end at the very end
        WriteText(text);
        HistoryBuild builds[3];
        ASSERT_EQ(2, ReadBuildHistory(m_name.c_str(), builds, 3));
        EXPECT_EQ(1, builds[0].bEnded);
        EXPECT_EQ(0, builds[0].bOk);
        // Many junk rows carry this build's start and trigger, so a count above 1 would mean that
        // one of them was accepted.
        ASSERT_EQ(1, builds[0].iStageCount);
        EXPECT_STREQ("C:\\a,b", builds[0].stages[0].batchFile);
        EXPECT_EQ(1u, builds[0].stages[0].iExitCode);
        EXPECT_EQ(0, builds[1].bEnded) << "no build row: interrupted";
        ASSERT_EQ(1, builds[1].iStageCount);
        EXPECT_EQ(BuildStage_Compile, builds[1].stages[0].iStage);
        EXPECT_EQ(9, builds[1].stages[0].iSeconds);
    }
}

// The reader tells a missing file, -1, from one that is there but holds no builds, 0. With a size
// of 0 the array may be null.
TEST_F(BuildHistoryTest, AMissingFileIsReportedNotFailed) {
    HistoryBuild build;
    EXPECT_EQ(-1, ReadBuildHistory("no/such/history.csv", &build, 1));
    EXPECT_EQ(-1, ReadBuildHistory("no/such/history.csv", nullptr, 0));
    const PlatLocalTime since = At(2026, 1, 1, 0, 0, 0);
    EXPECT_EQ(-1, HistoryHasEndedBuildSince("no/such/history.csv", &since));
    WriteText("");
    EXPECT_EQ(0, ReadBuildHistory(m_name.c_str(), &build, 1));
    EXPECT_EQ(0, HistoryHasEndedBuildSince(m_name.c_str(), &since));
}

// More builds than room: the newest ones, oldest first, for every size of
// the caller's array.
TEST_F(BuildHistoryTest, OnlyTheLastBuildsAreKeptOldestFirst) {
    const int kBuilds = 7;
    std::string text;
    for (int i = 0; i < kBuilds; ++i) {
        const PlatLocalTime start = At(2026, 12, 1 + i, 2, 0, 0);
        // The loop index goes into the day, the seconds and the exit code, so each build read back
        // can be told from the others.
        text += Format({start, BuildTrigger_Scheduled, "Export", "e.bat", i, true, (uint32_t)i, "exited"});
        // Every other build is interrupted.
        if (i % 2 == 0) text += Format({start, BuildTrigger_Scheduled, "build", "", i, false, 0, "ok"});
    }
    WriteText(text);
    // Goes two past the number of builds, so an array with room to spare is covered too.
    for (int iMax = 1; iMax <= kBuilds + 2; ++iMax) {
        SCOPED_TRACE(iMax);
        std::vector<HistoryBuild> builds(iMax);
        int iCount = ReadBuildHistory(m_name.c_str(), builds.data(), iMax);
        ASSERT_EQ(std::min(iMax, kBuilds), iCount);
        for (int b = 0; b < iCount; ++b) {
            // Maps a slot to the build written: with room for 3 of the 7, slot 0 holds build 4,
            // which started on day 5.
            int iBuild = kBuilds - iCount + b;
            EXPECT_EQ(1 + iBuild, builds[b].start.iDay);
            EXPECT_EQ(iBuild % 2 == 0 ? 1 : 0, builds[b].bEnded);
            ASSERT_EQ(1, builds[b].iStageCount);
            EXPECT_EQ((uint32_t)iBuild, builds[b].stages[0].iExitCode);
        }
    }
}

TEST_F(BuildHistoryTest, RowsOfOneBuildStayTogetherAndTwoBuildsOfOneSecondStayApart) {
    const PlatLocalTime start = At(2026, 12, 22, 2, 0, 0);
    std::string text;
    // The first build launches nothing; the second starts the same second.
    text += Format({start, BuildTrigger_Manual, "build", "", 0, false, 0, "ok"});
    // The start and trigger equal those of the build above, so only that build's closing row tells
    // the reader that a new one begins here.
    text += Format({start, BuildTrigger_Manual, "Export", "e.bat", 0, false, 0, "refused"});
    text += Format({start, BuildTrigger_Manual, "build", "", 0, false, 0, "failed"});
    // More rows than a build can have are dropped, not spilled.
    const PlatLocalTime later = At(2026, 12, 23, 2, 0, 0);
    for (int i = 0; i < HISTORY_MAX_ROWS_PER_BUILD + 3; ++i)
        text += Format({later, BuildTrigger_Scheduled, "CheckInMapping", "m.bat", i, false, 0, "launched"});
    // Comes after the rows that were dropped, and must still close the build and give it its 5
    // seconds.
    text += Format({later, BuildTrigger_Scheduled, "build", "", 5, false, 0, "ok"});
    WriteText(text);
    // Room for a fourth build, so surplus rows that spilled into a build of their own would be
    // noticed.
    HistoryBuild builds[4];
    ASSERT_EQ(3, ReadBuildHistory(m_name.c_str(), builds, 4));
    EXPECT_EQ(0, builds[0].iStageCount);
    EXPECT_EQ(1, builds[0].bOk);
    EXPECT_EQ(1, builds[1].iStageCount);
    EXPECT_EQ(StageOutcome_Refused, builds[1].stages[0].iOutcome);
    EXPECT_EQ(0, builds[1].bOk);
    EXPECT_EQ(HISTORY_MAX_ROWS_PER_BUILD, builds[2].iStageCount);
    EXPECT_EQ(HISTORY_STAGE_CHECKIN_MAPPING, builds[2].stages[0].iStage);
    EXPECT_EQ(StageOutcome_Launched, builds[2].stages[0].iOutcome);
    EXPECT_EQ(1, builds[2].bEnded);
    EXPECT_EQ(5, builds[2].iSeconds);
}

TEST_F(BuildHistoryTest, AnEndedBuildSinceCountsOnlyBuildsWithTheirBuildRow) {
    const PlatLocalTime night = At(2026, 12, 22, 2, 30, 0);
    const PlatLocalTime crashed = At(2026, 12, 23, 2, 30, 0);
    std::string text = Format({night, BuildTrigger_Scheduled, "Export", "e.bat", 5, true, 0, "exited"});
    text += Format({night, BuildTrigger_Scheduled, "build", "", 5, false, 0, "failed"});
    text += Format({crashed, BuildTrigger_Scheduled, "Export", "e.bat", 5, true, 0, "exited"});
    WriteText(text);
    struct Case {
        PlatLocalTime since;
        int iResult;
    };
    // The limit is inclusive: the build's own second counts, one second later does not. From 23
    // December on the answer is 0, because the build of that day has no closing row. The cases in
    // 2025 and November have a larger day or hour than the build but are earlier, so the
    // comparison must go from the year downwards. A failed build counts as ended.
    const Case cases[] = {
        {At(2026, 12, 22, 2, 30, 0), 1},   {At(2026, 12, 22, 2, 29, 59), 1}, {At(2026, 12, 22, 2, 30, 1), 0},
        {At(2025, 12, 31, 23, 59, 59), 1}, {At(2026, 12, 23, 0, 0, 0), 0},   {At(2027, 1, 1, 0, 0, 0), 0},
        {At(2026, 11, 30, 2, 30, 0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TimeText(c.since));
        EXPECT_EQ(c.iResult, HistoryHasEndedBuildSince(m_name.c_str(), &c.since));
    }
}

// A row cut short by a crash does not swallow the next one: the append
// starts a new line first, and the header is written only to a new file.
TEST_F(BuildHistoryTest, AppendingAfterACutRowStartsOnItsOwnLine) {
    const PlatLocalTime start = At(2026, 12, 22, 2, 0, 0);
    const std::string row = Format({start, BuildTrigger_Scheduled, "Export", "e.bat", 5, true, 0, "exited"});
    const std::string buildRow = Format({start, BuildTrigger_Scheduled, "build", "", 5, false, 0, "ok"});
    // Appending must start from no file at all, since that is when the header is written.
    remove(m_name.c_str());
    ASSERT_EQ(1, AppendHistoryLine(m_name.c_str(), row.c_str()));
    const std::string kHeader =
        "build_start,trigger,stage,batch_file,started,ended,seconds,exit_code,outcome\n";
    EXPECT_EQ(kHeader + row, ReadWholeFile(m_name));
    // The first 30 characters are the start time and "scheduled,", so the file ends inside a row
    // without a line feed.
    WriteText(kHeader + row.substr(0, 30));
    ASSERT_EQ(1, AppendHistoryLine(m_name.c_str(), row.c_str()));
    ASSERT_EQ(1, AppendHistoryLine(m_name.c_str(), buildRow.c_str()));
    // Only the first append adds a line feed, as the second finds the file already ending in one.
    EXPECT_EQ(kHeader + row.substr(0, 30) + "\n" + row + buildRow, ReadWholeFile(m_name));
    HistoryBuild build;
    ASSERT_EQ(1, ReadBuildHistory(m_name.c_str(), &build, 1));
    // The cut row is dropped as junk, and the whole row after it is the build's only stage.
    EXPECT_EQ(1, build.iStageCount);
    EXPECT_EQ(1, build.bEnded);

    EXPECT_EQ(0, AppendHistoryLine("no/such/folder/history.csv", row.c_str()));
    SimFailFileOp(SimFileOp_Write, 1);
    EXPECT_EQ(0, AppendHistoryLine(m_name.c_str(), row.c_str()));
    SimFailFileOp(SimFileOp_Close, 1);
    EXPECT_EQ(0, AppendHistoryLine(m_name.c_str(), row.c_str())) << "a failed close may have lost the row";
}

// The whole path from a night's build to the reader, and a crash that
// leaves the running stage's row out: the build reads as interrupted.
TEST_F(BuildHistoryTest, ANightCutShortReadsAsInterrupted) {
    ASSERT_EQ(0, mkdir("exp", 0755));
    UseShortSettings();
    // Must follow UseShortSettings, which sets an export folder of its own.
    SetText(AppData.settings.pathForExport, "exp");
    OpenWindow();
    Settings& s = AppData.settings;
    s.bGetLatestToolsFirst = s.bGetLatestExeFirst = s.bDeleteTempFilesBeforeBuild = 0;
    // Leaves three stages on: getting the data, the export and the compile. The counts checked
    // below rest on this.
    s.bGetLatestDataFirst = s.bDoExport = s.bDoCompile = 1;
    s.bCheckNavmeshesIntoPerforce = 0;
    SimSetProcessRule("", kMinuteMs, 0);
    StartBuild();
    DriveBuild();
    // In the second build the compile never ends by itself, while the stages before it still take
    // a minute each.
    SimSetProcessRule("ScheduledCompile", SIM_RUNS_FOREVER, 0);
    AppData.bStartBuildNow = 1;
    ASSERT_EQ(1, ShouldStartBuild());
    StartBuild();
    // 30 steps of 5 seconds make 150 seconds: enough for the two one-minute stages to end and the
    // compile to be running. DriveBuild would not do here, as it goes on until the build is over.
    for (int i = 0; i < 30; ++i) {
        SimAdvanceMs(5 * kSecondMs);
        PollBuildProcess();
    }
    ASSERT_EQ(BuildStage_Compile, AppData.iBuildStage);
    // The program ends here without a word: what is on disk is all there is.
    const std::string name = "exp\\Quillon_none.history.csv";
    HistoryBuild builds[2];
    ASSERT_EQ(2, ReadBuildHistory(name.c_str(), builds, 2));
    EXPECT_EQ(1, builds[0].bEnded);
    EXPECT_EQ(1, builds[0].bOk);
    EXPECT_EQ(3, builds[0].iStageCount);
    EXPECT_EQ(0, builds[1].bEnded);
    // The data and export rows are there, each written when its stage ended; the running compile
    // has none.
    EXPECT_EQ(2, builds[1].iStageCount);
    EXPECT_EQ(BuildStage_Export, builds[1].stages[1].iStage);
    // The build is still in progress, so nothing else in this test closes the running stage's
    // handle.
    PlatCloseProcess(AppData.hBatchFileProcess);
}

}  // namespace
