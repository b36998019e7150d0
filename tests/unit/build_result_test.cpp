// Each stage's exit line, the build's result line before every closing line,
// the history rows of a night, the summary of the last build, and the
// warnings a build gives before its first stage.
#include "build/run/build_result.h"

#include <functional>

#include "build/record/build_history.h"
#include "build/record/build_outcome.h"
#include "build/run/build_end.h"
#include "build_fixture.h"

namespace {

// Every batch file the nights launch, present in "bat/" of the working
// folder, and a real export folder "exp" for the log and the history.
class BuildResultTest : public BuildTest {
protected:
    // The base fixture goes first because the paths here are relative to the working folder. Both
    // folders must be new, and a failed assertion in SetUp keeps the test body from running.
    void SetUp() override {
        BuildTest::SetUp();
        ASSERT_EQ(0, mkdir("bat", 0755));
        ASSERT_EQ(0, mkdir("exp", 0755));
        // The files only have to exist, since launches are simulated and their contents are not
        // run. A missing one would add a warning line after the start and upset the tests that
        // compare the whole log.
        for (const char* pName :
             {"GetLatestAB.bat", "GetLatestParskExe.bat", "GetLatestParskP4.bat", "DeleteTempFiles.bat",
              "ExportGeometry.bat", "ExportRegion.bat", "ExportContinueFrom.bat", "ExportDLC.bat",
              "ScheduledCompile.bat", "JoinDLC.bat", "CheckInNavmeshes.bat", "CheckInMapping.bat"})
            WriteSizedFile(std::string("bat/") + pName, 10);
        Fresh();
    }

    // Puts the host, the files and the settings back to one known night. SetUp calls it once and
    // the table tests call it again for each row, always before the row's own changes, because it
    // would overwrite them.
    void Fresh(void) {
        ResetHost();
        // History rows are appended, so rows of an earlier build would otherwise stand before the
        // ones a test compares. The log goes too, as it is compared with the output of one night.
        remove(HistoryName().c_str());
        remove("exp\\Quillon_none.log");
        OpenWindow();
        UseShortSettings();
        SetText(AppData.settings.pathForBatchFiles, "bat/");
        SetText(AppData.settings.pathForExport, "exp");
        Settings& s = AppData.settings;
        // The base night has three stages: the data fetch, the whole-map export and the compile.
        // The expected launch counts of 3 and the histories of five lines (header, three stages,
        // build) rest on this choice.
        s.bGetLatestToolsFirst = s.bGetLatestExeFirst = s.bDeleteTempFilesBeforeBuild = 0;
        s.bGetLatestDataFirst = s.bDoExport = s.bDoCompile = 1;
        s.bWholeMapBuild = 1;
        s.bContinueFrom = s.bRegion = s.bDLC = 0;
        s.bCheckNavmeshesIntoPerforce = 0;
        // A batch file without a rule of its own runs for one minute and exits with 0. Rules set
        // later by a test, such as the one for ExportGeometry, take its place for the files they
        // name.
        SimSetProcessRule("", kMinuteMs, 0);
        // Comes last so that nothing printed while the window opened and the settings were made
        // counts as a line of the build.
        SimClearOutput();
    }

    // The export folder is set as "exp" without a separator, so the name is joined with a
    // backslash. A folder set with its own slash, such as "gone/", is used as it stands.
    std::string HistoryName(void) const { return "exp\\Quillon_none.history.csv"; }

    // As the scheduler starts a build.
    void StartScheduledBuild(void) {
        // Both flags are set by hand instead of waiting for the clock. The start decision must
        // come before StartBuild, because it is what settles the trigger that ends up as
        // "scheduled" in the second column of the rows.
        AppData.bScheduledBuildEnabled = 1;
        AppData.bScheduledTimeReached = 1;
        ASSERT_EQ(1, ShouldStartBuild());
        StartBuild();
    }

    // The expected texts name the working folder "@".
    std::vector<std::string> WithFolder(const std::vector<std::string>& texts) const {
        std::vector<std::string> result;
        for (std::string text : texts) {
            // The next search starts behind the inserted folder, not at it. Otherwise a folder
            // name that itself holds an "@" would be replaced again and again.
            for (size_t i = text.find('@'); i != std::string::npos; i = text.find('@', i + m_dir.size()))
                text.replace(i, 1, m_dir);
            result.push_back(text);
        }
        return result;
    }
};

// The row of a stage that has no exit code leaves that column empty, and the closing "build" row
// leaves both batch_file and exit_code empty.
const char kHeader[] = "build_start,trigger,stage,batch_file,started,ended,seconds,exit_code,outcome";
// The three launch lines carry the times of a night whose stages take one minute each: 2:0:0,
// 2:1:0 and 2:2:0, without leading zeros. A night with other times has to spell out its own lines.
const char kDataLaunch[] = R"([2:0:0] - Running Batch File ""bat/GetLatestParskP4.bat"")";
const char kExportLaunch[] =
    R"([2:1:0] - Running Batch File ""bat/ExportGeometry.bat"" with params "P:\root P:\exp.exe exp L:\nav.lst "-night"")";
const char kCompileLaunch[] =
    R"([2:2:0] - Running Batch File ""bat/ScheduledCompile.bat"" with params "exp C:\compile.bat L:\nav.lst")";

// Each night is checked in four places that must agree: the log, the history file, the summary in
// AppData.lastBuild and what ReadBuildHistory reads back. A changed text or column therefore
// usually needs a change in several expectations here.
TEST_F(BuildResultTest, NightsGiveTheirExitLinesResultLineAndHistoryRows) {
    struct Night {
        const char* pName;
        // Runs between Fresh and the start, so it can change settings, process rules and simulated
        // failures for this night alone.
        std::function<void()> arrange;
        std::vector<std::string> log;
        std::vector<std::string> rows;  // after the header
        bool bFailed;
        // The same list that stands in brackets in the result line, without the count before it;
        // it is empty for a good night.
        const char* pFailures;
    };
    // Times follow from polls five seconds apart. The hanging export starts at 2:01:00 and is
    // given up at the first poll past its 86400 seconds, so its row says 86405 and the build, with
    // the minute of the fetch, 86465 seconds or 24:01:05. A failed launch or a refused command
    // line ends the build at once, whereas a stage that merely exits with a bad code lets the next
    // one run.
    const Night nights[] = {
        {"every stage exits 0",
         [] {},
         {"Started build at [2:0:0]", ProgramLine("[2:0:0]"), "Incremented build stage at [2:0:0]",
          kDataLaunch, "[2:1:0] - Batch file exited with code 0 after 0:01:00",
          "Incremented build stage at [2:1:0]", kExportLaunch,
          "[2:2:0] - Batch file exited with code 0 after 0:01:00", "Incremented build stage at [2:2:0]",
          kCompileLaunch, "[2:3:0] - Batch file exited with code 0 after 0:01:00",
          "Incremented build stage at [2:3:0]", "Build result: ok, 3 stages run, took 0:03:00",
          "Finished build at [2:3:0]"},
         {"2026-12-22T02:00:00,scheduled,GetLatestData,@/bat/GetLatestParskP4.bat,2026-12-22T02:00:00,"
          "2026-12-22T02:01:00,60,0,exited",
          "2026-12-22T02:00:00,scheduled,Export,@/bat/"
          "ExportGeometry.bat,2026-12-22T02:01:00,2026-12-22T02:02:00,"
          "60,0,exited",
          "2026-12-22T02:00:00,scheduled,Compile,@/bat/ScheduledCompile.bat,2026-12-22T02:02:00,"
          "2026-12-22T02:03:00,60,0,exited",
          "2026-12-22T02:00:00,scheduled,build,,2026-12-22T02:00:00,2026-12-22T02:03:00,180,,ok"},
         false,
         ""},
        {"the export exits 1 and the build goes on",
         [] { SimSetProcessRule("ExportGeometry", kMinuteMs, 1); },
         {"Started build at [2:0:0]", ProgramLine("[2:0:0]"), "Incremented build stage at [2:0:0]",
          kDataLaunch, "[2:1:0] - Batch file exited with code 0 after 0:01:00",
          "Incremented build stage at [2:1:0]", kExportLaunch,
          "[2:2:0] - Batch file exited with code 1 after 0:01:00", "Incremented build stage at [2:2:0]",
          kCompileLaunch, "[2:3:0] - Batch file exited with code 0 after 0:01:00",
          "Incremented build stage at [2:3:0]",
          "Build result: FAILED, 3 stages run, 1 failed (Export exit code 1), took 0:03:00",
          "Finished build at [2:3:0]"},
         {"2026-12-22T02:00:00,scheduled,GetLatestData,@/bat/GetLatestParskP4.bat,2026-12-22T02:00:00,"
          "2026-12-22T02:01:00,60,0,exited",
          "2026-12-22T02:00:00,scheduled,Export,@/bat/"
          "ExportGeometry.bat,2026-12-22T02:01:00,2026-12-22T02:02:00,"
          "60,1,exited",
          "2026-12-22T02:00:00,scheduled,Compile,@/bat/ScheduledCompile.bat,2026-12-22T02:02:00,"
          "2026-12-22T02:03:00,60,0,exited",
          "2026-12-22T02:00:00,scheduled,build,,2026-12-22T02:00:00,2026-12-22T02:03:00,180,,failed"},
         true,
         "Export exit code 1"},
        {"an access violation and an exit code 1 in one night",
         [] {
             // The fetch takes 125 seconds, which falls on a poll, so it is logged as 0:02:05 and
             // the later stages start at times of their own.
             SimSetProcessRule("GetLatestParskP4", 2 * kMinuteMs + 5 * kSecondMs, 1);
             // The compile ends after one second but is noticed only at the next poll, so both the
             // exit line and the row give it five seconds.
             SimSetProcessRule("ScheduledCompile", kSecondMs, 0xC0000005u);
         },
         {"Started build at [2:0:0]", ProgramLine("[2:0:0]"), "Incremented build stage at [2:0:0]",
          kDataLaunch, "[2:2:5] - Batch file exited with code 1 after 0:02:05",
          "Incremented build stage at [2:2:5]",
          R"([2:2:5] - Running Batch File ""bat/ExportGeometry.bat"" with params "P:\root P:\exp.exe exp L:\nav.lst "-night"")",
          "[2:3:5] - Batch file exited with code 0 after 0:01:00", "Incremented build stage at [2:3:5]",
          R"([2:3:5] - Running Batch File ""bat/ScheduledCompile.bat"" with params "exp C:\compile.bat L:\nav.lst")",
          "[2:3:10] - Batch file exited with code 3221225477 (0xC0000005) after 0:00:05",
          "Incremented build stage at [2:3:10]",
          "Build result: FAILED, 3 stages run, 2 failed (GetLatestData exit code 1, Compile exit code "
          "3221225477), "
          "took 0:03:10",
          "Finished build at [2:3:10]"},
         {"2026-12-22T02:00:00,scheduled,GetLatestData,@/bat/GetLatestParskP4.bat,2026-12-22T02:00:00,"
          "2026-12-22T02:02:05,125,1,exited",
          "2026-12-22T02:00:00,scheduled,Export,@/bat/"
          "ExportGeometry.bat,2026-12-22T02:02:05,2026-12-22T02:03:05,"
          "60,0,exited",
          "2026-12-22T02:00:00,scheduled,Compile,@/bat/ScheduledCompile.bat,2026-12-22T02:03:05,"
          "2026-12-22T02:03:10,5,3221225477,exited",
          "2026-12-22T02:00:00,scheduled,build,,2026-12-22T02:00:00,2026-12-22T02:03:10,190,,failed"},
         true,
         "GetLatestData exit code 1, Compile exit code 3221225477"},
        {"the compile fails to launch",
         [] { SimFailLaunches("ScheduledCompile", 2); },
         {"Started build at [2:0:0]", ProgramLine("[2:0:0]"), "Incremented build stage at [2:0:0]",
          kDataLaunch, "[2:1:0] - Batch file exited with code 0 after 0:01:00",
          "Incremented build stage at [2:1:0]", kExportLaunch,
          "[2:2:0] - Batch file exited with code 0 after 0:01:00", "Incremented build stage at [2:2:0]",
          kCompileLaunch, "[2:2:0] - Launch failed (error 2)",
          "Build result: FAILED, 3 stages run, 1 failed (Compile launch failed), took 0:02:00",
          "Batch file launch failed.  Build aborted at [2:2:0]"},
         {"2026-12-22T02:00:00,scheduled,GetLatestData,@/bat/GetLatestParskP4.bat,2026-12-22T02:00:00,"
          "2026-12-22T02:01:00,60,0,exited",
          "2026-12-22T02:00:00,scheduled,Export,@/bat/"
          "ExportGeometry.bat,2026-12-22T02:01:00,2026-12-22T02:02:00,"
          "60,0,exited",
          "2026-12-22T02:00:00,scheduled,Compile,@/bat/ScheduledCompile.bat,2026-12-22T02:02:00,"
          "2026-12-22T02:02:00,0,,launch-failed",
          "2026-12-22T02:00:00,scheduled,build,,2026-12-22T02:00:00,2026-12-22T02:02:00,120,,failed"},
         true,
         "Compile launch failed"},
        {"the export's line is too long",
         [] { SetText(AppData.settings.gameExtraParams, std::string(2046, 'g')); },
         {"Started build at [2:0:0]", ProgramLine("[2:0:0]"), "Incremented build stage at [2:0:0]",
          kDataLaunch, "[2:1:0] - Batch file exited with code 0 after 0:01:00",
          "Incremented build stage at [2:1:0]", "[2:1:0] - Batch file command line too long, not launched",
          "Build result: FAILED, 2 stages run, 1 failed (Export refused), took 0:01:00",
          "Batch file launch failed.  Build aborted at [2:1:0]"},
         {"2026-12-22T02:00:00,scheduled,GetLatestData,@/bat/GetLatestParskP4.bat,2026-12-22T02:00:00,"
          "2026-12-22T02:01:00,60,0,exited",
          "2026-12-22T02:00:00,scheduled,Export,@/bat/"
          "ExportGeometry.bat,2026-12-22T02:01:00,2026-12-22T02:01:00,"
          "0,,refused",
          "2026-12-22T02:00:00,scheduled,build,,2026-12-22T02:00:00,2026-12-22T02:01:00,60,,failed"},
         true,
         "Export refused"},
        {"the export hangs past its day",
         [] { SimSetProcessRule("ExportGeometry", SIM_RUNS_FOREVER, 0); },
         {"Started build at [2:0:0]", ProgramLine("[2:0:0]"), "Incremented build stage at [2:0:0]",
          kDataLaunch, "[2:1:0] - Batch file exited with code 0 after 0:01:00",
          "Incremented build stage at [2:1:0]", kExportLaunch,
          "Build result: FAILED, 2 stages run, 1 failed (Export hung), took 24:01:05",
          "Export stage has hung.  Build aborted at [2:1:5]"},
         {"2026-12-22T02:00:00,scheduled,GetLatestData,@/bat/GetLatestParskP4.bat,2026-12-22T02:00:00,"
          "2026-12-22T02:01:00,60,0,exited",
          "2026-12-22T02:00:00,scheduled,Export,@/bat/"
          "ExportGeometry.bat,2026-12-22T02:01:00,2026-12-23T02:01:05,"
          "86405,,hung",
          "2026-12-22T02:00:00,scheduled,build,,2026-12-22T02:00:00,2026-12-23T02:01:05,86465,,failed"},
         true,
         "Export hung"},
        {"no stage is on",
         [] {
             // With nothing to run the build still starts, ends in the same second and writes its
             // closing row. Zero stages count as ok, as none of them failed.
             Settings& s = AppData.settings;
             s.bGetLatestDataFirst = s.bDoExport = s.bDoCompile = 0;
         },
         {"Started build at [2:0:0]", ProgramLine("[2:0:0]"), "Incremented build stage at [2:0:0]",
          "Build result: ok, 0 stages run, took 0:00:00", "Finished build at [2:0:0]"},
         {"2026-12-22T02:00:00,scheduled,build,,2026-12-22T02:00:00,2026-12-22T02:00:00,0,,ok"},
         false,
         ""},
        {"the status of the only stage cannot be read",
         [] {
             // One stage is left so that the log shows a single exit line for the unreadable
             // status.
             Settings& s = AppData.settings;
             s.bGetLatestDataFirst = s.bDoExport = 0;
             // The first poll, five seconds in, takes the failed query as the end of the stage
             // although the process was set to run for a minute. The row's outcome stays "exited"
             // with an empty exit code, and that empty code is what makes it a failure.
             SimFailExitCodeQueries(true);
         },
         {"Started build at [2:0:0]", ProgramLine("[2:0:0]"), "Incremented build stage at [2:0:0]",
          R"([2:0:0] - Running Batch File ""bat/ScheduledCompile.bat"" with params "exp C:\compile.bat L:\nav.lst")",
          "[2:0:5] - Batch file ended, exit code unknown, after 0:00:05",
          "Incremented build stage at [2:0:5]",
          "Build result: FAILED, 1 stages run, 1 failed (Compile exit code unknown), took 0:00:05",
          "Finished build at [2:0:5]"},
         {"2026-12-22T02:00:00,scheduled,Compile,@/bat/ScheduledCompile.bat,2026-12-22T02:00:00,"
          "2026-12-22T02:00:05,5,,exited",
          "2026-12-22T02:00:00,scheduled,build,,2026-12-22T02:00:00,2026-12-22T02:00:05,5,,failed"},
         true,
         "Compile exit code unknown"},
        {"the check-in after the compile",
         [this] {
             // The check-in's two batch files are launched one after the other and not waited for.
             // Their rows say "launched" with 0 seconds and no exit code, and the result line
             // leaves them out of its count: 1 stage run, though the history holds three stage
             // rows.
             Settings& s = AppData.settings;
             s.bGetLatestDataFirst = s.bDoExport = 0;
             s.bCheckNavmeshesIntoPerforce = 1;
             WriteCheckInFiles();
         },
         {"Started build at [2:0:0]", ProgramLine("[2:0:0]"), "Incremented build stage at [2:0:0]",
          R"([2:0:0] - Running Batch File ""bat/ScheduledCompile.bat"" with params "exp C:\compile.bat L:\nav.lst")",
          "[2:1:0] - Batch file exited with code 0 after 0:01:00", "Incremented build stage at [2:1:0]",
          R"([2:1:0] - Running Batch File ""bat/CheckInNavmeshes.bat"" with params "N:\img exp")",
          R"([2:1:0] - Running Batch File ""bat/CheckInMapping.bat"" with params "V:\common\NavmeshIndexMapping.dat exp\NavmeshIndexMapping.dat")",
          "Aborting build at [2:1:0]", "Build result: ok, 1 stages run, took 0:01:00",
          "Finished build at [2:1:0]"},
         {"2026-12-22T02:00:00,scheduled,Compile,@/bat/ScheduledCompile.bat,2026-12-22T02:00:00,"
          "2026-12-22T02:01:00,60,0,exited",
          "2026-12-22T02:00:00,scheduled,CheckInNavmeshes,@/bat/CheckInNavmeshes.bat,2026-12-22T02:01:00,"
          "2026-12-22T02:01:00,0,,launched",
          "2026-12-22T02:00:00,scheduled,CheckInMapping,@/bat/CheckInMapping.bat,2026-12-22T02:01:00,"
          "2026-12-22T02:01:00,0,,launched",
          "2026-12-22T02:00:00,scheduled,build,,2026-12-22T02:00:00,2026-12-22T02:01:00,60,,ok"},
         false,
         ""},
    };
    for (const Night& night : nights) {
        SCOPED_TRACE(night.pName);
        // Must come before arrange, since it resets the very settings and rules that arrange
        // changes.
        Fresh();
        night.arrange();
        StartScheduledBuild();
        DriveBuild();
        EXPECT_EQ(0, AppData.bBuildInProgress);
        EXPECT_EQ(BuildStage_Finished, AppData.iBuildStage);
        // However the night ended, by an exit, a hang or a failed launch, the process handle must
        // be released and the field cleared.
        EXPECT_EQ(nullptr, AppData.hBatchFileProcess);
        EXPECT_EQ(0, SimOpenProcessHandles());
        EXPECT_EQ(WithFolder(night.log), LogLines());
        std::vector<std::string> rows = {kHeader};
        for (const std::string& row : WithFolder(night.rows)) rows.push_back(row);
        // The whole file is compared, header included, so an extra row or one out of order fails
        // as well as a wrong one.
        EXPECT_EQ(rows, SplitLines(ReadWholeFile(HistoryName())));
        // The last row must end its line, or the first row of the next build would be appended to
        // it.
        EXPECT_EQ('\n', ReadWholeFile(HistoryName()).back());
        EXPECT_EQ(SimStdout(), ReadWholeFile("exp\\Quillon_none.log")) << "the log file has the same lines";

        EXPECT_EQ(1, AppData.lastBuild.bHave);
        EXPECT_EQ(night.bFailed ? 1 : 0, AppData.lastBuild.bFailed);
        EXPECT_STREQ(night.pFailures, AppData.lastBuild.failures);
        // The simulated clock still stands at the moment the build ended, so it serves as the
        // expected end time. For the hanging export that is a day later, on the 23rd.
        PlatLocalTime now;
        PlatGetLocalTime(&now);
        EXPECT_EQ(now.iDay, AppData.lastBuild.ended.iDay);
        EXPECT_EQ(now.iHour, AppData.lastBuild.ended.iHour);
        EXPECT_EQ(now.iMinute, AppData.lastBuild.ended.iMinute);
        EXPECT_EQ(now.iSecond, AppData.lastBuild.ended.iSecond);

        // What the log and the rows say, the reader says too.
        HistoryBuild build;
        // The array has room for one build and the file holds one, so any other count means that
        // the rows were not grouped into a single build.
        ASSERT_EQ(1, ReadBuildHistory(HistoryName().c_str(), &build, 1));
        EXPECT_EQ(1, build.bEnded);
        EXPECT_EQ(night.bFailed ? 0 : 1, build.bOk);
        // The last expected row is the build's own, so it is taken off. The night with the
        // check-in gives 4 - 1 = 3 stages, as the launched rows are read as stages too.
        EXPECT_EQ((int)night.rows.size() - 1, build.iStageCount);
    }
}

// The exit line of one stage for the statuses around its two forms, 259
// (what a running process reports) included.
TEST_F(BuildResultTest, ExitLinesGiveTheStatusInDecimalAndLargeOnesInHexToo) {
    struct Case {
        uint32_t iStatus;
        const char* pLine;
        // Decimal only, even where the exit line adds the hex form: 65536 appears in the failures
        // without its (0x10000).
        const char* pFailure;
    };
    // 0xFFFF and 0x10000 lie on either side of the change of form. An ended process with status
    // 259 must be taken as ended after its minute and not polled on as if it were running.
    const Case cases[] = {
        {0, "[2:1:0] - Batch file exited with code 0 after 0:01:00", ""},
        {1, "[2:1:0] - Batch file exited with code 1 after 0:01:00", "Compile exit code 1"},
        {259, "[2:1:0] - Batch file exited with code 259 after 0:01:00", "Compile exit code 259"},
        {0xFFFF, "[2:1:0] - Batch file exited with code 65535 after 0:01:00", "Compile exit code 65535"},
        {0x10000, "[2:1:0] - Batch file exited with code 65536 (0x10000) after 0:01:00",
         "Compile exit code 65536"},
        {0xC0000005u, "[2:1:0] - Batch file exited with code 3221225477 (0xC0000005) after 0:01:00",
         "Compile exit code 3221225477"},
        {0xFFFFFFFFu, "[2:1:0] - Batch file exited with code 4294967295 (0xFFFFFFFF) after 0:01:00",
         "Compile exit code 4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pLine);
        Fresh();
        // With the compile as the only stage, the exit line has a fixed place in the log, and its
        // end time is 2:1:0 in every row.
        AppData.settings.bGetLatestDataFirst = AppData.settings.bDoExport = 0;
        SimSetProcessRule("ScheduledCompile", kMinuteMs, c.iStatus);
        StartScheduledBuild();
        DriveBuild();
        const std::vector<std::string> lines = LogLines();
        // Start, program line, stage step, launch, exit line, stage step, result and finish make
        // eight lines, so the exit line is at index 4. The assertion also guards the two indexes
        // used next.
        ASSERT_EQ(8u, lines.size());
        EXPECT_EQ(c.pLine, lines[4]);
        EXPECT_EQ("Incremented build stage at [2:1:0]", lines[5]);
        EXPECT_STREQ(c.pFailure, AppData.lastBuild.failures);
        const std::vector<std::string> rows = SplitLines(ReadWholeFile(HistoryName()));
        // The header, the compile's row and the build's row.
        ASSERT_EQ(3u, rows.size());
        // The history keeps the status in decimal without the hex form; the commas on both sides
        // keep 1 from matching part of a longer number.
        EXPECT_NE(std::string::npos, rows[1].find(",60," + std::to_string(c.iStatus) + ",exited"));
    }
}

// A build stopped from outside ends through the same call: the running
// stage's row says stopped, the result line comes right before the closing
// line, and the stage's process is left running with its handle released.
TEST_F(BuildResultTest, EndingARunningBuildFromOutsideRecordsItsStageAsStopped) {
    // An export that never ends guarantees that a stage is running when the build is stopped.
    SimSetProcessRule("ExportGeometry", SIM_RUNS_FOREVER, 0);
    StartScheduledBuild();
    // The fetch ends after 60 seconds, but the only poll comes at 90. The export therefore starts
    // at 2:01:30, and that is the start time in its row.
    SimAdvanceMs(90 * kSecondMs);
    PollBuildProcess();
    ASSERT_EQ(BuildStage_Export, AppData.iBuildStage);
    SimAdvanceMs(30 * kSecondMs);
    // Thirty seconds into the export, at 2:02:00, which gives the row its 30 seconds and the build
    // its 120. The text passed is only the beginning of the closing line; the time in brackets is
    // added to it.
    EndBuildWithStageOutcome(StageOutcome_Stopped, "Build stopped by user at ");
    EXPECT_EQ(0, AppData.bBuildInProgress);
    EXPECT_EQ(nullptr, AppData.hBatchFileProcess);
    EXPECT_EQ(BuildStage_Finished, AppData.iBuildStage);
    EXPECT_EQ(0, SimOpenProcessHandles());
    // Stopping the build does not end the batch file: the process goes on while no handle to it
    // stays open.
    EXPECT_EQ(1, SimRunningProcesses());
    EXPECT_EQ("Quillon - -night (idle)", SimWindowCaption());
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("Build result: FAILED, 2 stages run, 1 failed (Export stopped), took 0:02:00",
              lines[lines.size() - 2]);
    EXPECT_EQ("Build stopped by user at [2:2:0]", lines.back());
    const std::vector<std::string> rows = SplitLines(ReadWholeFile(HistoryName()));
    // Header, fetch, export and build. The compile never started, so it has no row.
    ASSERT_EQ(4u, rows.size());
    EXPECT_EQ(WithFolder({"2026-12-22T02:00:00,scheduled,Export,@/bat/ExportGeometry.bat,2026-12-22T02:01:30,"
                          "2026-12-22T02:02:00,30,,stopped"})[0],
              rows[2]);
    EXPECT_EQ("2026-12-22T02:00:00,scheduled,build,,2026-12-22T02:00:00,2026-12-22T02:02:00,120,,failed",
              rows[3]);
    EXPECT_STREQ("Export stopped", AppData.lastBuild.failures);
}

TEST_F(BuildResultTest, TheRowsNameWhatStartedTheBuild) {
    struct Case {
        int iTrigger;
        const char* pName;
    };
    const Case cases[] = {{BuildTrigger_Manual, "manual"},
                          {BuildTrigger_Scheduled, "scheduled"},
                          {BuildTrigger_CommandLine, "command-line"},
                          {BuildTrigger_CatchUp, "catch-up"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        // The request is written straight into its fields, so all four triggers, the scheduled one
        // included, take the same way through the start decision.
        AppData.iRequestedTrigger = c.iTrigger;
        AppData.bStartBuildNow = 1;
        ASSERT_EQ(1, ShouldStartBuild());
        StartBuild();
        DriveBuild();
        const std::vector<std::string> rows = SplitLines(ReadWholeFile(HistoryName()));
        // The header, the three stages and the build's row; the loop below starts at 1 to pass
        // over the header.
        ASSERT_EQ(5u, rows.size());
        // Every row of a build repeats the build's start and trigger. The date and its comma take
        // 20 characters and the comma after the name one more, hence 21 plus the length of the
        // name.
        for (size_t i = 1; i < rows.size(); ++i)
            EXPECT_EQ("2026-12-22T02:00:00," + std::string(c.pName) + ",",
                      rows[i].substr(0, 21 + strlen(c.pName)));
        HistoryBuild build;
        ASSERT_EQ(1, ReadBuildHistory(HistoryName().c_str(), &build, 1));
        // The name in the file must also read back as the same trigger value, so writer and reader
        // have to change together.
        EXPECT_EQ(c.iTrigger, build.iTrigger);
    }
}

// Rows are appended build after build; a second build adds its rows after
// the first one's under the one header.
TEST_F(BuildResultTest, BuildsAppendToOneHistoryWithOneHeader) {
    StartScheduledBuild();
    DriveBuild();
    const std::string first = ReadWholeFile(HistoryName());
    // The first build ends at 2:03, so the second starts at 3:03. The different hour is how the
    // reader's result is told apart further down.
    SimAdvanceMs(kHourMs);
    // Set only after the first build has ended, so that the first is ok and the second fails with
    // a code of its own.
    SimSetProcessRule("ExportGeometry", kMinuteMs, 4);
    AppData.bStartBuildNow = 1;
    ASSERT_EQ(1, ShouldStartBuild());
    StartBuild();
    DriveBuild();
    const std::string both = ReadWholeFile(HistoryName());
    // The old contents must still be the exact beginning of the file, which shows that the second
    // build only added to the end.
    ASSERT_EQ(first, both.substr(0, first.size())) << "never rewritten";
    EXPECT_EQ(1, CountOf(both, "build_start,"));
    // Two builds of four rows each, and one header.
    EXPECT_EQ(8u + 1u, SplitLines(both).size());
    HistoryBuild builds[3];
    // There is room for three builds, but the file holds two. They come back oldest first, so
    // builds[1] is the failed one.
    ASSERT_EQ(2, ReadBuildHistory(HistoryName().c_str(), builds, 3));
    EXPECT_EQ(1, builds[0].bOk);
    EXPECT_EQ(0, builds[1].bOk);
    EXPECT_EQ(3, builds[1].start.iHour);
    // Stages keep the order of their rows: 0 is the fetch, 1 the export and 2 the compile.
    EXPECT_EQ(4u, builds[1].stages[1].iExitCode);
}

// A history that cannot be written costs one warning per build and nothing
// else: the stages run, the log keeps every other line.
TEST_F(BuildResultTest, AnUnwritableHistoryWarnsOncePerBuildAndTheBuildRunsOn) {
    struct Case {
        const char* pName;
        std::function<void()> arrange;
        int iWarnings;
        size_t iRowsWritten;  // with the header; 0: no file
    };
    // A failed flush still warns although all five lines reach the file. With the third open
    // failing only one row is lost, because the file is opened anew for each row, so later rows
    // are written again without a second warning.
    const Case cases[] = {
        {"the export folder is missing", [] { SetText(AppData.settings.pathForExport, "gone/"); }, 1, 0},
        {"the history is a folder", [this] { ASSERT_EQ(0, mkdir(HistoryName().c_str(), 0755)); }, 1, 0},
        {"the first flush to disk fails", [] { SimFailFileOp(SimFileOp_FlushToDisk, 1); }, 1, 5},
        // The log's open, then the rows' opens: the export's row is lost.
        {"the third open fails", [] { SimFailFileOp(SimFileOp_Open, 3); }, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        c.arrange();
        StartScheduledBuild();
        DriveBuild();
        std::string name = HistoryName();
        // This folder already ends in a slash, so the name is joined without a backslash; the
        // warning must show the path in just that form.
        if (strcmp(AppData.settings.pathForExport, "gone/") == 0) name = "gone/Quillon_none.history.csv";
        EXPECT_EQ(c.iWarnings,
                  CountOf(SimStdout(), "Warning: cannot write history file " + m_dir + "/" + name + "\n"));
        EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at [2:3:0]"));
        EXPECT_EQ(3u, SimLaunches().size());
        // The lost history does not count as a failure: the result stays ok, and the result line
        // still stands directly before the closing line.
        EXPECT_EQ(1,
                  CountOf(SimStdout(), "Build result: ok, 3 stages run, took 0:03:00\nFinished build at "));
        if (c.iRowsWritten > 0) {
            EXPECT_EQ(c.iRowsWritten, SplitLines(ReadWholeFile(name)).size()) << "the other rows are there";
        }
        // Clears away the folder that one case puts in the history's place. For the other cases
        // the call fails and changes nothing.
        rmdir(HistoryName().c_str());
    }

    // Once per build: the next build warns again.
    Fresh();
    SetText(AppData.settings.pathForExport, "gone/");
    // The two builds run without a Fresh between them, so a "warned already" mark that outlived
    // its build would leave one warning instead of two.
    for (int i = 0; i < 2; ++i) {
        AppData.bStartBuildNow = 1;
        ASSERT_EQ(1, ShouldStartBuild());
        StartBuild();
        DriveBuild();
    }
    EXPECT_EQ(2, CountOf(SimStdout(), "Finished build at "));
    EXPECT_EQ(2, CountOf(SimStdout(),
                         "Warning: cannot write history file " + m_dir + "/gone/Quillon_none.history.csv\n"));
}

TEST_F(BuildResultTest, MissingBatchFilesAreWarnedOfRightAfterTheStartAndTheBuildStillRuns) {
    struct Case {
        const char* pName;
        std::function<void()> arrange;
        // The order in this list does not matter: the third-last case names its files in reverse,
        // and the warnings still come in stage order.
        std::vector<std::string> missing;  // removed from bat/
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"all present", [] {}, {}, {}},
        {"one missing",
         [] {},
         {"ExportGeometry.bat"},
         {"Warning: batch file not found: @/bat/ExportGeometry.bat"}},
        {"a missing stage that is off is not checked", [] {}, {"GetLatestAB.bat", "JoinDLC.bat"}, {}},
        {"the export of the mode set",
         [] {
             // With the mode set to region only ExportRegion.bat is checked. ExportGeometry.bat is
             // missing as well but belongs to a mode that is off, so it gives no warning.
             AppData.settings.bWholeMapBuild = 0;
             AppData.settings.bRegion = 1;
         },
         {"ExportGeometry.bat", "ExportRegion.bat"},
         {"Warning: batch file not found: @/bat/ExportRegion.bat"}},
        {"stage order, and the check-in's files when it is on",
         [] { AppData.settings.bCheckNavmeshesIntoPerforce = 1; },
         {"CheckInMapping.bat", "ScheduledCompile.bat", "GetLatestParskP4.bat"},
         {"Warning: batch file not found: @/bat/GetLatestParskP4.bat",
          "Warning: batch file not found: @/bat/ScheduledCompile.bat",
          "Warning: batch file not found: @/bat/CheckInMapping.bat"}},
        {"an absolute batch folder is named as it is",
         [] { SetText(AppData.settings.pathForBatchFiles, "/nonexistent/quillon/"); },
         {},
         {"Warning: batch file not found: /nonexistent/quillon/GetLatestParskP4.bat",
          "Warning: batch file not found: /nonexistent/quillon/ExportGeometry.bat",
          "Warning: batch file not found: /nonexistent/quillon/ScheduledCompile.bat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        c.arrange();
        // The files are moved aside and moved back at the end of the round, since Fresh does not
        // write them again and the next case expects the full folder.
        for (const std::string& name : c.missing)
            rename(("bat/" + name).c_str(), ("bat/" + name + ".away").c_str());
        StartScheduledBuild();
        std::vector<std::string> expected = {"Started build at [2:0:0]", ProgramLine("[2:0:0]")};
        for (const std::string& warning : WithFolder(c.warnings)) expected.push_back(warning);
        // This line closes the expected list on purpose: one warning too many would stand in its
        // place and fail the comparison.
        expected.push_back("Incremented build stage at [2:0:0]");
        std::vector<std::string> lines = LogLines();
        // The log is looked at before the build is driven on and cut to the length of the expected
        // list, so only the opening lines are compared. A log that is too short stays short and
        // fails.
        lines.resize(std::min(lines.size(), expected.size()));
        EXPECT_EQ(expected, lines);
        DriveBuild();
        // A missing file is only warned of. Nothing is skipped, so the fetch, the export and the
        // compile are all launched.
        EXPECT_EQ(3u, SimLaunches().size()) << "the build runs as always";
        for (const std::string& name : c.missing)
            rename(("bat/" + name + ".away").c_str(), ("bat/" + name).c_str());
    }
}

TEST_F(BuildResultTest, UnquotedSettingsWithABlankAreWarnedOfOnceEach) {
    struct Case {
        const char* pName;
        std::function<void()> arrange;
        std::vector<std::string> warnings;
    };
    // Every text setting holds a blank; which are warned of depends on the
    // parameter lines the night builds.
    const auto blanks = [] {
        Settings& s = AppData.settings;
        SetText(s.projectRoot, "P:\\my root");
        SetText(s.exporterExeFile, "P:\\my exp.exe");
        SetText(s.navmeshesListFile, "L:\\nav list.lst");
        SetText(s.batchFileForCompileNavmeshes, "C:\\my compile.bat");
        // This setting is passed in quotes in the export's line, as "-night" is in the expected
        // launch lines, so its blank splits nothing and no case expects a warning for it.
        SetText(s.gameExtraParams, "-night -fast");
        SetText(s.DLC_areasXML, "D:\\my areas.xml");
        SetText(s.DLC_extraContentParams, "dlc 1");
        SetText(s.DLC_finalOutputFolder, "F:\\final out");
        SetText(s.navmeshesImgPath, "N:\\nav img");
        SetText(s.levelCommonPath, "V:\\level common");
        // The name of a batch file and not one of its parameters, so its blank is not warned of
        // either.
        SetText(s.batchFileForScheduledCompile, "Scheduled Compile.bat");
    };
    const std::string kHead = "Warning: ";
    const std::string kTail = " contains a space, so the batch file gets it as several arguments: ";
    // Warnings follow the order in which the settings first appear in the night's parameter lines.
    // navmeshesListFile is in both the export's and the compile's line but is named only once.
    const Case cases[] = {
        {"whole map: the export's and the compile's unquoted settings",
         blanks,
         {kHead + "projectRoot" + kTail + "P:\\my root", kHead + "exporterExeFile" + kTail + "P:\\my exp.exe",
          kHead + "navmeshesListFile" + kTail + "L:\\nav list.lst",
          kHead + "batchFileForCompileNavmeshes" + kTail + "C:\\my compile.bat"}},
        {"every stage, DLC and the check-in",
         [blanks] {
             // Called first, so that the settings after it can add to the blanks or switch stages
             // without being overwritten.
             blanks();
             Settings& s = AppData.settings;
             s.bGetLatestToolsFirst = s.bGetLatestExeFirst = s.bDeleteTempFilesBeforeBuild = 1;
             s.bWholeMapBuild = 0;
             s.bDLC = 1;
             s.bCheckNavmeshesIntoPerforce = 1;
             SetText(s.pathForExport, "exp dir");
         },
         {kHead + "pathForExport" + kTail + "exp dir", kHead + "projectRoot" + kTail + "P:\\my root",
          kHead + "exporterExeFile" + kTail + "P:\\my exp.exe",
          kHead + "navmeshesListFile" + kTail + "L:\\nav list.lst",
          kHead + "DLC_areasXML" + kTail + "D:\\my areas.xml",
          kHead + "batchFileForCompileNavmeshes" + kTail + "C:\\my compile.bat",
          kHead + "DLC_finalOutputFolder" + kTail + "F:\\final out",
          kHead + "navmeshesImgPath" + kTail + "N:\\nav img",
          kHead + "levelCommonPath" + kTail + "V:\\level common"}},
        {"only the fetches: their lines carry nothing",
         [blanks] {
             blanks();
             Settings& s = AppData.settings;
             s.bDoExport = s.bDoCompile = 0;
             s.bGetLatestToolsFirst = s.bGetLatestExeFirst = 1;
             // Even the export folder has a blank here, and still nothing is warned of: a setting
             // counts only when a stage that is on puts it in its parameters.
             SetText(s.pathForExport, "exp dir");
         },
         {}},
        {"region export: the areas file is not in its line",
         [blanks] {
             blanks();
             Settings& s = AppData.settings;
             s.bGetLatestDataFirst = s.bDoCompile = 0;
             s.bWholeMapBuild = 0;
             s.bRegion = 1;
         },
         {kHead + "projectRoot" + kTail + "P:\\my root", kHead + "exporterExeFile" + kTail + "P:\\my exp.exe",
          kHead + "navmeshesListFile" + kTail + "L:\\nav list.lst"}},
        {"a tab splits as a blank does",
         [] {
             // With the compile alone, the list file is checked through the compile's line. The
             // warning says "a space" for a tab as well, and shows the value with the tab in it.
             AppData.settings.bGetLatestDataFirst = AppData.settings.bDoExport = 0;
             SetText(AppData.settings.navmeshesListFile, "L:\\nav\tlist.lst");
         },
         {kHead + "navmeshesListFile" + kTail + "L:\\nav\tlist.lst"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        // Some cases export to this folder. The result is not checked, because from the second
        // round on the folder is already there.
        mkdir("exp dir", 0755);
        c.arrange();
        // Without this file the cases that name it would get a "not found" warning too, which
        // would move the lines counted below.
        WriteSizedFile("bat/Scheduled Compile.bat", 1);
        StartScheduledBuild();
        std::vector<std::string> warnings;
        // Only this kind of warning is collected, in log order, so the comparison covers both the
        // set and the order.
        for (const std::string& line : LogLines()) {
            if (line.find(" contains a space") != std::string::npos) warnings.push_back(line);
        }
        EXPECT_EQ(c.warnings, warnings);
        std::vector<std::string> lines = LogLines();
        // Makes sure that the index used below, two lines past the warnings, exists.
        ASSERT_GT(lines.size(), c.warnings.size() + 2);
        EXPECT_EQ(ProgramLine("[2:0:0]"), lines[1]);
        EXPECT_EQ("Incremented build stage at [2:0:0]", lines[c.warnings.size() + 2])
            << "the warnings come right after the start and the program's line";
        DriveBuild();
        EXPECT_EQ(0, AppData.bBuildInProgress);
        // The warning tells of the split but does not prevent it: the project root must reach the
        // batch file without quotes of its own.
        for (const SimLaunch& launch : SimLaunches()) {
            EXPECT_EQ(std::string::npos, launch.params.find("\"P:\\my root\"")) << "quoting stays as it is";
        }
    }
}

}  // namespace
