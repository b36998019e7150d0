// The stage rules: a time limit for every stage, retries for the fetch
// stages with a doubling wait, and stop on failure; each alone and together,
// their log lines, history rows and results, and the window, tray and Stop
// Build while a retry waits.
#include "build/run/stage_rules.h"

#include <errno.h>

#include <functional>

#include "build/record/build_history.h"
#include "build/record/build_outcome.h"
#include "build/record/stage_table.h"
#include "build/run/stage_job.h"
#include "build/run/stop_build.h"
#include "build_fixture.h"
#include "outlets/stage_view_page.h"
#include "stage_view_parse.h"
#include "state/window_timers.h"
#include "ui/tray_state.h"

namespace {

// The batch files carry other names than the stages they belong to. Launch lines, the Sim process
// rules and the launch records go by these file names, while retry lines, result lines and history
// rows go by the stage name: kTools belongs to GetLatestTools, kExe to GetLatestExe, kData to
// GetLatestData and kExport to Export.
const char kTools[] = "GetLatestAB";
const char kExe[] = "GetLatestParskExe";
const char kData[] = "GetLatestParskP4";
const char kExport[] = "ExportGeometry";

// The launch line of a fetch stage's batch file, or of the export's with its parameters.
std::string Launch(const std::string& stamp, const char* pFile) {
    // The path stands in doubled quotes: Launch("[2:2:0]", kData) gives [2:2:0] - Running Batch
    // File ""B:\bat\GetLatestParskP4.bat"". ExpectInOrder compares whole lines, so each quote and
    // blank here has to match the log exactly.
    std::string line = stamp + " - Running Batch File \"\"B:\\bat\\" + pFile + ".bat\"\"";
    // The std::string makes this a comparison of text; two plain char pointers would compare
    // addresses.
    if (std::string(pFile) == kExport)
        line += " with params \"P:\\root P:\\exp.exe exp L:\\nav.lst \"-night\"\"";
    return line;
}

// Fixture that plays a night on simulated time and reads the outcome back from two places, the log
// and the history file. A test sets its keys and process rules after Fresh, calls RunNight, then
// checks with ResultLine, ExpectInOrder and HistoryRows. The helpers use ASSERT, which on failure
// leaves just the helper: the test itself runs on, so a first failure in here can bring others
// after it.
class StageRulesTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        // Every test thus begins on a fresh night; tests that play several nights call Fresh again
        // themselves, or ResetHost when they go through the whole program.
        Fresh();
    }

    // The six stages of a whole-map night on, one minute each, no check-in.
    void Fresh(void) {
        FreshNight("exp", Night_CheckInOff | Night_MinuteStages);
        char name[4096];
        // The name has to be good before it goes to remove. The result of remove is ignored,
        // because on a first night there may be no file yet. Rows left from an earlier night would
        // upset the tests that compare the full list of rows.
        ASSERT_EQ(1, GetHistoryFileName(name, sizeof(name)));
        remove(name);
    }

    // The build from its start to its end, polled every iStepMs as the
    // loop's wake-ups do (with at most one process handle held).
    void RunNight(uint64_t iStepMs = kSecondMs) {
        StartBuild();
        // The count bounds a build that never ends, so that it fails the ASSERT after the loop
        // instead of hanging the test. At the default step it allows 200000 s, about 55 hours; at
        // the 250 ms used for the retry bounds, 50000 s, nearly 14 hours, well above the longest
        // of those nights.
        for (int i = 0; i < 200000 && AppData.bBuildInProgress; ++i) {
            // Time moves first and the poll follows, so an end is noticed at the first step at or
            // after it. The step therefore sets how exact the logged times are: a stage of 60.25 s
            // is seen at 61 s with one-second steps, but at 60.25 s with steps of 250 ms.
            SimAdvanceMs(iStepMs);
            PollBuildProcess();
            ASSERT_LE(SimOpenProcessHandles(), 1);
        }
        ASSERT_EQ(0, AppData.bBuildInProgress);
    }

    // The history's rows as "<stage> <exit code> <outcome>", the header left out.
    static std::vector<std::string> HistoryRows(void) {
        char name[4096];
        if (!GetHistoryFileName(name, sizeof(name))) return {};
        std::vector<std::string> rows;
        for (const std::string& line : SplitLines(ReadWholeFile(name))) {
            std::vector<std::string> fields;
            size_t iStart = 0;
            // Cuts the line at each comma and keeps empty fields, so a row has nine fields even
            // when its exit code is blank. The text after the last comma is added below the loop.
            for (size_t iComma; (iComma = line.find(',', iStart)) != std::string::npos; iStart = iComma + 1)
                fields.push_back(line.substr(iStart, iComma - iStart));
            fields.push_back(line.substr(iStart));
            // Skips the header, and any line that does not have nine fields, such as an empty one.
            if (fields.size() != 9 || fields[0] == "build_start") continue;
            // A blank exit code leaves two spaces in a row: a failed launch reads "GetLatestTools
            // launch-failed", and the row of the whole build "build  failed". The expected strings
            // in the tests depend on that double space.
            rows.push_back(fields[2] + " " + fields[7] + " " + fields[8]);
        }
        return rows;
    }

    // Each of lines appears in the log in this order.
    static void ExpectInOrder(const std::vector<std::string>& lines) {
        const std::vector<std::string> log = LogLines();
        // The position only moves forward and is never reset between lines, which is what checks
        // the order. Other log lines may stand between two expected ones, and an empty list
        // passes.
        size_t iAt = 0;
        for (const std::string& line : lines) {
            while (iAt < log.size() && log[iAt] != line) ++iAt;
            // A line that is absent sends the search to the end of the log, so the failure names
            // the first expected line not found after those before it.
            ASSERT_LT(iAt, log.size()) << "missing or out of order: " << line << "\nin:\n" << SimStdout();
            // Steps past the match, so a line listed twice needs two entries in the log.
            ++iAt;
        }
    }

    static std::string ResultLine(void) {
        // Returns the first result line found, so a test that plays a second night without a Fresh
        // has to clear the output before it. An empty string means that no result was logged.
        for (const std::string& line : LogLines()) {
            if (line.rfind("Build result: ", 0) == 0) return line;
        }
        return "";
    }
};

// Each key alone and in combination, on a night of six one-minute stages
// that starts at 2:00:00.
TEST_F(StageRulesTest, EachRuleAloneAndTogetherGivesItsLinesRowsAndResult) {
    // One night per case: keys changes the settings, processes sets how the batch files behave,
    // and the rest is what must come out. lines need whole, ordered matches, while absent holds
    // pieces of text that must occur nowhere in the output.
    struct Case {
        const char* pName;
        std::function<void(Settings&)> keys;
        std::function<void()> processes;
        std::vector<std::string> rows;  // after the build row is left out
        std::string result;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    // With the leading space this joins to a stage name as "Export 0 exited", the form HistoryRows
    // gives.
    const std::string ok = " 0 exited";
    const std::vector<std::string> goodNight = {"GetLatestTools" + ok, "GetLatestExe" + ok,
                                                "GetLatestData" + ok,  "DeleteTempFiles" + ok,
                                                "Export" + ok,         "Compile" + ok};
    const Case cases[] = {
        {"no keys: a failing fetch is not retried and the night goes on",
         [](Settings&) {},
         [] { SimSetProcessRule(kData, kMinuteMs, 1); },
         {"GetLatestTools" + ok, "GetLatestExe" + ok, "GetLatestData 1 exited", "DeleteTempFiles" + ok,
          "Export" + ok, "Compile" + ok},
         "Build result: FAILED, 6 stages run, 1 failed (GetLatestData exit code 1), took 0:06:00",
         {"Finished build at [2:6:0]"},
         {"Retrying", "Stopping the build", "time limit"}},
        {"retries: fails once, then ok on try 2",
         [](Settings& s) { s.iRetriesGetLatestData = 2; },
         [] {
             // GetLatestData is the third stage, so it is launched at 2:02:00. The change one
             // millisecond later comes too late for the running try, which still exits with 1 at
             // 2:03:00, and is in force for the launch at 2:04:00. The same trick recurs in the
             // later tests: set before the launch, the change would make the first try succeed,
             // and there would be no retry to test.
             SimSetProcessRule(kData, kMinuteMs, 1);
             // Right after the first launch: the next one exits 0.
             SimAtTime(2 * kMinuteMs + 1, [] { SimSetProcessRule(kData, kMinuteMs, 0); });
         },
         {"GetLatestTools" + ok, "GetLatestExe" + ok, "GetLatestData 1 retried", "GetLatestData" + ok,
          "DeleteTempFiles" + ok, "Export" + ok, "Compile" + ok},
         "Build result: ok, 6 stages run, took 0:08:00",
         {Launch("[2:2:0]", kData), "[2:3:0] - Batch file exited with code 1 after 0:01:00",
          "[2:3:0] - Retrying GetLatestData in 60 seconds (try 2 of 3)", Launch("[2:4:0]", kData),
          "[2:5:0] - Batch file exited with code 0 after 0:01:00", "Incremented build stage at [2:5:0]",
          "Finished build at [2:8:0]"},
         {"Incremented build stage at [2:3:0]", "try 3"}},
        {"retries: every try fails, the wait doubling",
         [](Settings& s) { s.iRetriesGetLatestData = 2; },
         [] { SimSetProcessRule(kData, kMinuteMs, 1); },
         {"GetLatestTools" + ok, "GetLatestExe" + ok, "GetLatestData 1 retried", "GetLatestData 1 retried",
          "GetLatestData 1 exited", "DeleteTempFiles" + ok, "Export" + ok, "Compile" + ok},
         "Build result: FAILED, 6 stages run, 1 failed (GetLatestData exit code 1), took 0:11:00",
         {"[2:3:0] - Retrying GetLatestData in 60 seconds (try 2 of 3)", Launch("[2:4:0]", kData),
          "[2:5:0] - Retrying GetLatestData in 120 seconds (try 3 of 3)", Launch("[2:7:0]", kData),
          "[2:8:0] - Batch file exited with code 1 after 0:01:00", "Incremented build stage at [2:8:0]",
          "Finished build at [2:11:0]"},
         {"try 4"}},
        {"retries: a failed launch is retried",
         [](Settings& s) { s.iRetriesGetLatestTools = 1; },
         [] {
             // Launching fails with error 2 at 2:00:00 and the failure is lifted a second later,
             // well before the retry at 2:01:00. The failed try has no exit code, hence the double
             // space in its row. The night takes 7 minutes: the wait of 60 s and six stages.
             SimFailLaunches(kTools, 2);
             SimAtTime(kSecondMs, [] { SimFailLaunches(kTools, 0); });
         },
         {"GetLatestTools  retried", "GetLatestTools" + ok, "GetLatestExe" + ok, "GetLatestData" + ok,
          "DeleteTempFiles" + ok, "Export" + ok, "Compile" + ok},
         "Build result: ok, 6 stages run, took 0:07:00",
         {"[2:0:0] - Launch failed (error 2)", "[2:0:0] - Retrying GetLatestTools in 60 seconds (try 2 of 2)",
          Launch("[2:1:0]", kTools), "[2:2:0] - Batch file exited with code 0 after 0:01:00"},
         {"Build aborted"}},
        {"retries: a launch failing on every try ends the build as before",
         [](Settings& s) { s.iRetriesGetLatestTools = 1; },
         [] { SimFailLaunches(kTools, 2); },
         {"GetLatestTools  retried", "GetLatestTools  launch-failed"},
         "Build result: FAILED, 1 stages run, 1 failed (GetLatestTools launch failed), took 0:01:00",
         {"[2:0:0] - Retrying GetLatestTools in 60 seconds (try 2 of 2)", "[2:1:0] - Launch failed (error 2)",
          "Batch file launch failed.  Build aborted at [2:1:0]"},
         {"Finished build at "}},
        {"retries: more than five count as five, and the delay doubles from its key",
         [](Settings& s) {
             // Nine is cut to five retries, which with the first launch makes six tries. From a
             // delay of 1 s the waits are 1, 2, 4, 8 and 16 s, 31 s in all. Six tries and the five
             // other stages take 11 minutes, so the night takes 0:11:31.
             s.iRetriesGetLatestExe = 9;
             s.iRetryDelaySeconds = 1;
         },
         [] { SimSetProcessRule(kExe, kMinuteMs, 3); },
         {"GetLatestTools" + ok, "GetLatestExe 3 retried", "GetLatestExe 3 retried", "GetLatestExe 3 retried",
          "GetLatestExe 3 retried", "GetLatestExe 3 retried", "GetLatestExe 3 exited", "GetLatestData" + ok,
          "DeleteTempFiles" + ok, "Export" + ok, "Compile" + ok},
         "Build result: FAILED, 6 stages run, 1 failed (GetLatestExe exit code 3), took 0:11:31",
         {"[2:2:0] - Retrying GetLatestExe in 1 seconds (try 2 of 6)",
          "[2:3:1] - Retrying GetLatestExe in 2 seconds (try 3 of 6)",
          "[2:4:3] - Retrying GetLatestExe in 4 seconds (try 4 of 6)",
          "[2:5:7] - Retrying GetLatestExe in 8 seconds (try 5 of 6)",
          "[2:6:15] - Retrying GetLatestExe in 16 seconds (try 6 of 6)", Launch("[2:6:31]", kExe)},
         {"try 7"}},
        {"retries: only the fetch stages have them",
         [](Settings& s) {
             // All three fetch stages have retries, but they exit with 0 and need none. The one
             // failure is in the export, whose row must stay a single "exited" with no retry line.
             s.iRetriesGetLatestData = 3;
             s.iRetriesGetLatestTools = 3;
             s.iRetriesGetLatestExe = 3;
         },
         [] { SimSetProcessRule(kExport, kMinuteMs, 1); },
         {"GetLatestTools" + ok, "GetLatestExe" + ok, "GetLatestData" + ok, "DeleteTempFiles" + ok,
          "Export 1 exited", "Compile" + ok},
         "Build result: FAILED, 6 stages run, 1 failed (Export exit code 1), took 0:06:00",
         {},
         {"Retrying"}},
        {"time limit: the stage's tree is ended, it counts as hung, the night goes on",
         [](Settings& s) { s.iTimeLimitMinutesExport = 2; },
         [] {
             // The export starts at 2:04:00 and never ends by itself. At 2:06:00 it has run
             // exactly its 2 minutes, which is not yet past the limit; the poll at 2:06:01 stops
             // it. That extra second shows in the 0:02:01 of the exit line and the 0:07:01 of the
             // night.
             SimSetProcessRule(kExport, SIM_RUNS_FOREVER, 0);
             // The two children also run forever, so the check for zero running processes after
             // the night proves that the whole tree was ended and not just the batch file.
             SimSetChildProcesses(kExport, 2, SIM_RUNS_FOREVER);
         },
         {"GetLatestTools" + ok, "GetLatestExe" + ok, "GetLatestData" + ok, "DeleteTempFiles" + ok,
          "Export 1 hung", "Compile" + ok},
         "Build result: FAILED, 6 stages run, 1 failed (Export hung), took 0:07:01",
         {Launch("[2:4:0]", kExport), "[2:6:1] - Batch file ran past its time limit of 2 minutes, stopped",
          "[2:6:1] - Batch file exited with code 1 after 0:02:01", "Incremented build stage at [2:6:1]",
          "Finished build at [2:7:1]"},
         {"processes running", "Export stage has hung"}},
        {"time limit: a stage ending within it is not touched",
         [](Settings& s) {
             // The first stage runs exactly as long as its limit allows, one minute, and must
             // still count as a normal end; the compile has a minute to spare.
             s.iTimeLimitMinutesGetLatestTools = 1;
             s.iTimeLimitMinutesCompile = 2;
         },
         [] {},
         goodNight,
         "Build result: ok, 6 stages run, took 0:06:00",
         {"Finished build at [2:6:0]"},
         {"time limit"}},
        {"stop on failure: a failed stage ends the night",
         [](Settings& s) { s.bStopOnFailure = 1; },
         [] { SimSetProcessRule(kExe, kMinuteMs, 1); },
         {"GetLatestTools" + ok, "GetLatestExe 1 exited"},
         "Build result: FAILED, 2 stages run, 1 failed (GetLatestExe exit code 1), took 0:02:00",
         {"[2:2:0] - Batch file exited with code 1 after 0:01:00", "Incremented build stage at [2:2:0]",
          "Stopping the build after a failed stage at [2:2:0]",
          "Build result: FAILED, 2 stages run, 1 failed (GetLatestExe exit code 1), took 0:02:00",
          "Finished build at [2:2:0]"},
         {Launch("[2:2:0]", kData)}},
        {"stop on failure: a good night is not touched",
         [](Settings& s) { s.bStopOnFailure = 1; },
         [] {},
         goodNight,
         "Build result: ok, 6 stages run, took 0:06:00",
         {"Finished build at [2:6:0]"},
         {"Stopping the build"}},
        {"retries and stop on failure: a stage ok on its retry does not stop the night",
         [](Settings& s) {
             // The failed first try must not trigger the stop, since the rule looks at the stage's
             // final outcome. The night takes 8 minutes: six stages, one extra try and a wait of
             // 60 s.
             s.iRetriesGetLatestData = 1;
             s.bStopOnFailure = 1;
         },
         [] {
             SimSetProcessRule(kData, kMinuteMs, 1);
             SimAtTime(2 * kMinuteMs + 1, [] { SimSetProcessRule(kData, kMinuteMs, 0); });
         },
         {"GetLatestTools" + ok, "GetLatestExe" + ok, "GetLatestData 1 retried", "GetLatestData" + ok,
          "DeleteTempFiles" + ok, "Export" + ok, "Compile" + ok},
         "Build result: ok, 6 stages run, took 0:08:00",
         {"Finished build at [2:8:0]"},
         {"Stopping the build"}},
        {"retries and stop on failure: the spent retries stop the night",
         [](Settings& s) {
             // One retry is allowed, so the stop comes only after try 2: launched at 2:02:00,
             // failed at 2:03:00, launched again at 2:04:00 and failed at 2:05:00. The count says
             // 3 stages, because tries of one stage are not counted separately.
             s.iRetriesGetLatestData = 1;
             s.bStopOnFailure = 1;
         },
         [] { SimSetProcessRule(kData, kMinuteMs, 1); },
         {"GetLatestTools" + ok, "GetLatestExe" + ok, "GetLatestData 1 retried", "GetLatestData 1 exited"},
         "Build result: FAILED, 3 stages run, 1 failed (GetLatestData exit code 1), took 0:05:00",
         {"[2:3:0] - Retrying GetLatestData in 60 seconds (try 2 of 2)",
          "Stopping the build after a failed stage at [2:5:0]", "Finished build at [2:5:0]"},
         {}},
        {"all three: a hung fetch is not retried, and it stops the night",
         [](Settings& s) {
             // The limit is passed at 2:03:01. Two retries are still unused, but a stage stopped
             // at its limit gets none, so its only row says hung and the stop on failure follows
             // in the same second.
             s.iTimeLimitMinutesGetLatestData = 1;
             s.iRetriesGetLatestData = 2;
             s.bStopOnFailure = 1;
         },
         [] { SimSetProcessRule(kData, SIM_RUNS_FOREVER, 0); },
         {"GetLatestTools" + ok, "GetLatestExe" + ok, "GetLatestData 1 hung"},
         "Build result: FAILED, 3 stages run, 1 failed (GetLatestData hung), took 0:03:01",
         {"[2:3:1] - Batch file ran past its time limit of 1 minutes, stopped",
          "[2:3:1] - Batch file exited with code 1 after 0:01:01",
          "Stopping the build after a failed stage at [2:3:1]", "Finished build at [2:3:1]"},
         {"Retrying"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // Fresh has to come before both callbacks: each case relies on it to undo the keys,
        // process rules and rows of the case before.
        Fresh();
        c.keys(AppData.settings);
        c.processes();
        RunNight();
        EXPECT_EQ(c.result, ResultLine());
        std::vector<std::string> rows = HistoryRows();
        ASSERT_FALSE(rows.empty());
        // The row of the whole build comes last, after the stages. It is checked and then removed,
        // so that the expected rows list only tries.
        EXPECT_EQ(0u, rows.back().find("build  ")) << rows.back();
        rows.pop_back();
        EXPECT_EQ(c.rows, rows);
        ExpectInOrder(c.lines);
        // Counts the piece anywhere in the output, so even a part of a line such as "try 3" is
        // enough to fail the case.
        for (const std::string& piece : c.absent) EXPECT_EQ(0, CountOf(SimStdout(), piece)) << piece;
        // Whatever the rules did, a finished night must leave nothing behind: no open process
        // handle, no armed retry timer, no running process, and a window caption that is idle
        // again.
        EXPECT_EQ(0, SimOpenProcessHandles());
        EXPECT_EQ(0, SimIsTimerArmed(TIMER_STAGE_RETRY));
        EXPECT_EQ(0, SimRunningProcesses()) << "every tree ended";
        EXPECT_TRUE(SimAssertions().empty());
        EXPECT_EQ("Quillon - -night (idle)", SimWindowCaption());
    }
}

// Stop on failure after a failure at each stage: the later stages do not
// run and have no rows, and the check-in does not run.
TEST_F(StageRulesTest, StopOnFailureAtEachStageRunsNoLaterStageAndNoCheckIn) {
    // Stage numbers start at 1 and this array at 0, hence the iStage - 1 below. The order must
    // follow the stage numbers, or the failure would be set up for the wrong stage.
    const char* const files[] = {"GetLatestAB",    "GetLatestParskExe", "GetLatestParskP4", "DeleteTempFiles",
                                 "ExportGeometry", "ScheduledCompile",  "JoinDLC"};
    for (int iStage = BuildStage_GetLatestTools; iStage <= BuildStage_JoinDLC; ++iStage) {
        SCOPED_TRACE(GetStageName(iStage));
        Fresh();
        // Fresh leaves six stages on and the check-in off. The seventh stage and the check-in are
        // turned on here, with the files the check-in works from, so that only the stop on failure
        // can be the reason they do not run.
        AppData.settings.bDLC = 1;
        AppData.settings.bCheckNavmeshesIntoPerforce = 1;
        WriteCheckInFiles();
        AppData.settings.bStopOnFailure = 1;
        SimSetProcessRule(files[iStage - 1], kMinuteMs, 5);
        RunNight();
        // With a minute per stage, stage n ends n minutes after the start. For stage 4 that is
        // 2:04:00, with 4 launches and 5 history rows: four stages and the build, the failing
        // stage at index 3. The text "0:0" before the number holds because there are no more than
        // seven stages.
        const std::string stamp = StampAt((uint64_t)iStage * kMinuteMs);
        ExpectInOrder({stamp + " - Batch file exited with code 5 after 0:01:00",
                       "Incremented build stage at " + stamp,
                       "Stopping the build after a failed stage at " + stamp,
                       "Build result: FAILED, " + std::to_string(iStage) + " stages run, 1 failed (" +
                           GetStageName(iStage) + " exit code 5), took 0:0" + std::to_string(iStage) + ":00",
                       "Finished build at " + stamp});
        EXPECT_EQ("Finished build at " + stamp, LogLines().back());
        EXPECT_EQ((size_t)iStage, SimLaunches().size()) << "no later stage, no check-in";
        std::vector<std::string> rows = HistoryRows();
        ASSERT_EQ((size_t)iStage + 1, rows.size());
        EXPECT_EQ(std::string(GetStageName(iStage)) + " 5 exited", rows[(size_t)iStage - 1]);
        EXPECT_EQ("build  failed", rows.back());
        EXPECT_EQ(1, AppData.lastBuild.bFailed);
    }
}

// The retry's wait does not count toward the time limit: a limit that would
// pass in the middle of the wait leaves the wait alone, and the next try
// has its own full limit from its launch.
TEST_F(StageRulesTest, TimeLimitPassingInTheMiddleOfARetryWaitLeavesTheWaitAndTheNextTryItsOwnLimit) {
    // The first try runs from 2:02:00 to 2:02:30 and the retry is due at 2:03:30. A limit counted
    // from the first launch would pass at 2:03:00, inside the wait. The retry ends at 2:04:20, 50
    // s after its own launch, and three more minutes make 0:07:20.
    AppData.settings.iTimeLimitMinutesGetLatestData = 1;
    AppData.settings.iRetriesGetLatestData = 1;
    SimSetProcessRule(kData, 30 * kSecondMs, 1);
    // The retry runs 50 s: past a minute from the first launch, within its own.
    SimAtTime(2 * kMinuteMs + 1, [] { SimSetProcessRule(kData, 50 * kSecondMs, 0); });
    RunNight();
    EXPECT_EQ("Build result: ok, 6 stages run, took 0:07:20", ResultLine());
    ExpectInOrder({Launch("[2:2:0]", kData), "[2:2:30] - Batch file exited with code 1 after 0:00:30",
                   "[2:2:30] - Retrying GetLatestData in 60 seconds (try 2 of 2)", Launch("[2:3:30]", kData),
                   "[2:4:20] - Batch file exited with code 0 after 0:00:50"});
    EXPECT_EQ(0, CountOf(SimStdout(), "time limit"));
    std::vector<std::string> rows = HistoryRows();
    // Six stages, one extra try and the row of the build make eight. GetLatestData is the third
    // stage, so its two tries stand at index 2 and 3.
    ASSERT_EQ(8u, rows.size());
    EXPECT_EQ("GetLatestData 1 retried", rows[2]);
    EXPECT_EQ("GetLatestData 0 exited", rows[3]);

    // The same retry running past its own minute is stopped at it.
    Fresh();
    // The keys are set again because Fresh began a new night. This time the retry, launched at
    // 2:03:30, never ends and is stopped at 2:04:31, the first poll past its minute. Three more
    // stages bring the night to 0:07:31.
    AppData.settings.iTimeLimitMinutesGetLatestData = 1;
    AppData.settings.iRetriesGetLatestData = 1;
    SimSetProcessRule(kData, 30 * kSecondMs, 1);
    SimAtTime(2 * kMinuteMs + 1, [] { SimSetProcessRule(kData, SIM_RUNS_FOREVER, 0); });
    RunNight();
    ExpectInOrder({Launch("[2:3:30]", kData),
                   "[2:4:31] - Batch file ran past its time limit of 1 minutes, stopped",
                   "[2:4:31] - Batch file exited with code 1 after 0:01:01"});
    rows = HistoryRows();
    ASSERT_EQ(8u, rows.size());
    EXPECT_EQ("GetLatestData 1 retried", rows[2]);
    EXPECT_EQ("GetLatestData 1 hung", rows[3]);
    EXPECT_EQ("Build result: FAILED, 6 stages run, 1 failed (GetLatestData hung), took 0:07:31",
              ResultLine());
}

// While a retry waits, the window shows the build as active, the tray its
// stage, and Stop Build ends it there: the try that ran last keeps its own
// outcome, nothing is launched again, and the next night runs as always.
TEST_F(StageRulesTest, StopBuildDuringARetryWaitEndsTheBuildWithTheLastTrysOutcome) {
    AppData.settings.iRetriesGetLatestData = 2;
    SimSetProcessRule(kData, kMinuteMs, 4);
    StartBuild();
    // Goes to 2:03:30, the middle of the first wait: GetLatestData failed at 2:03:00 and is due
    // again at 2:04:00.
    for (int i = 0; i < 3 * 60 + 30; ++i) {
        SimAdvanceMs(kSecondMs);
        PollBuildProcess();
    }
    ASSERT_EQ(1, IsWaitingForRetry());
    // The build stays on the same stage during the wait but holds no process handle, so a null
    // handle alone does not mean that no build is in progress.
    EXPECT_EQ(BuildStage_GetLatestData, AppData.iBuildStage);
    EXPECT_EQ(nullptr, AppData.hBatchFileProcess);
    EXPECT_EQ("Quillon - -night (active)", SimWindowCaption());
    EXPECT_EQ(1, CanStopBuild());
    ASSERT_EQ(1, SimIsTimerArmed(TIMER_STAGE_RETRY));
    EXPECT_EQ(4 * kMinuteMs, SimTimerDueMs(TIMER_STAGE_RETRY));
    char tip[TRAY_TIP_SIZE];
    FormatTrayTip(tip, sizeof(tip));
    EXPECT_STREQ("Quillon - -night: stage 3 of 6 (GetLatestData) since 2:02", tip);
    // A start request while it waits is refused, as during a stage.
    StartBuild();
    EXPECT_EQ(1, CountOf(SimStdout(), "Build already in progress at [2:3:30]"));

    StopBuild();
    EXPECT_EQ(0, AppData.bBuildInProgress);
    EXPECT_EQ(0, IsWaitingForRetry());
    EXPECT_EQ(0, SimIsTimerArmed(TIMER_STAGE_RETRY));
    const std::vector<std::string> lines = LogLines();
    // The checks below count back from the end of the log. The size is unsigned, so with fewer
    // than four lines the subtraction would wrap to a huge index.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ("[2:3:0] - Retrying GetLatestData in 60 seconds (try 2 of 3)", lines[lines.size() - 4]);
    // The stopped wait counts as build time: 0:03:30 is three stages of a minute and 30 s of
    // waiting. The stage fails with the code of its last try, 4.
    EXPECT_EQ("Build result: FAILED, 3 stages run, 1 failed (GetLatestData exit code 4), took 0:03:30",
              lines[lines.size() - 2]);
    EXPECT_EQ("Build stopped by user at [2:3:30]", lines.back());
    // The row says exited and not retried, although the log had already announced the retry: a try
    // counts as retried only when another launch follows it.
    EXPECT_EQ((std::vector<std::string>{"GetLatestTools 0 exited", "GetLatestExe 0 exited",
                                        "GetLatestData 4 exited", "build  failed"}),
              HistoryRows());
    const size_t iLaunches = SimLaunches().size();
    // Goes well past 2:04:00, when the retry would have been due, to show that neither the timer
    // nor a poll launches it.
    SimAdvanceMs(10 * kMinuteMs);
    PollBuildProcess();
    EXPECT_EQ(iLaunches, SimLaunches().size()) << "the retry never comes";

    SimSetProcessRule(kData, kMinuteMs, 0);
    // The next night goes on without Fresh, so the first night's output has to be dropped: its
    // lines about retrying would be counted again below. The retry key is still set, but with exit
    // code 0 it has no effect.
    SimClearOutput();
    RunNight();
    EXPECT_EQ(0u, ResultLine().find("Build result: ok, 6 stages run, took 0:06:00"));
    EXPECT_EQ(0, CountOf(SimStdout(), "Retrying"));
}

// The export keeps its 24-hour limit and its line; its own key wins only
// when shorter, with the time-limit line, and the night goes on.
TEST_F(StageRulesTest, ShorterOfTheExportsTwoLimitsWinsEachWithItsOwnLine) {
    struct Case {
        int iMinutes;
        bool bOwnLimit;
    };
    // Zero means no limit of its own, 1439 is one minute under 24 hours, 1440 is the tie, which
    // the built-in limit wins, and 2000 is longer. Just the second case ends with the stage's own
    // line.
    const Case cases[] = {{0, false}, {1439, true}, {1440, false}, {2000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iMinutes);
        Fresh();
        AppData.settings.iTimeLimitMinutesExport = c.iMinutes;
        SimSetProcessRule(kExport, SIM_RUNS_FOREVER, 0);
        // The longest case plays a little over 24 hours. Steps of five seconds keep that near
        // 17000 polls, and they divide a minute evenly, so the one-minute stages still end on the
        // minute.
        RunNight(5 * kSecondMs);
        if (c.bOwnLimit) {
            // The export starts at 2:04:00 and reaches its 1439 minutes at 2:03:00 the next day.
            // The next poll, five seconds on, finds it past the limit, hence 23:59:05. With four
            // minutes before it and one for the compile the night takes 24:04:05.
            ExpectInOrder({"[2:3:5] - Batch file ran past its time limit of 1439 minutes, stopped",
                           "[2:3:5] - Batch file exited with code 1 after 23:59:05",
                           "Build result: FAILED, 6 stages run, 1 failed (Export hung), took 24:04:05"});
            EXPECT_EQ(0, CountOf(SimStdout(), "Export stage has hung"));
            EXPECT_EQ(6u, SimLaunches().size()) << "the compile runs";
            EXPECT_EQ(0, SimRunningProcesses());
        } else {
            // The built-in limit behaves quite differently from the stage's own: it aborts the
            // whole build, so the compile is never launched, and it does not end the export's
            // process.
            EXPECT_EQ("Export stage has hung.  Build aborted at [2:4:5]", LogLines().back());
            EXPECT_EQ(0, CountOf(SimStdout(), "time limit"));
            EXPECT_EQ(5u, SimLaunches().size()) << "no compile";
            EXPECT_EQ(1, SimRunningProcesses()) << "left running, as always";
        }
    }
}

// A tree that cannot be ended at its limit is left running with a warning;
// the stage counts as hung with no exit line, and the night goes on.
TEST_F(StageRulesTest, TreeThatCannotBeEndedAtItsLimitIsLeftRunningAndTheNightGoesOn) {
    AppData.settings.iTimeLimitMinutesDeleteTempFiles = 1;
    SimSetProcessRule("DeleteTempFiles", SIM_RUNS_FOREVER, 0);
    // With termination failing, the process survives its limit. It was launched at 2:03:00, so the
    // limit is noticed at 2:04:01, and the export must start in that same second.
    SimFailTermination(true);
    RunNight();
    ExpectInOrder({"[2:4:1] - Warning: the stage's processes could not be ended and run on",
                   "[2:4:1] - Batch file ran past its time limit of 1 minutes, stopped",
                   "Incremented build stage at [2:4:1]", Launch("[2:4:1]", kExport)});
    // This is the run time an exit line would have shown. There is no exit and so no exit code
    // either, which leaves the blank in the history row below.
    EXPECT_EQ(0, CountOf(SimStdout(), "after 0:01:01"));
    EXPECT_EQ("Build result: FAILED, 6 stages run, 1 failed (DeleteTempFiles hung), took 0:06:01",
              ResultLine());
    const std::vector<std::string> rows = HistoryRows();
    ASSERT_EQ(7u, rows.size());
    EXPECT_EQ("DeleteTempFiles  hung", rows[3]);
    // The process itself runs on, yet the build must let go of its handle and its job, or each
    // such night would leak them.
    EXPECT_EQ(1, SimRunningProcesses());
    EXPECT_EQ(0, SimOpenProcessHandles());
    EXPECT_EQ(0, SimOpenJobs());
}

// Through the whole program: the loop wakes for the retry at its due time
// (not at the next five-second wake-up), and the tray counts the tries.
TEST_F(StageRulesTest, MainLoopWakesForTheRetryAtItsDueTime) {
    ResetHost();
    SimSetProcessRule("", kMinuteMs, 0);
    // The odd run time keeps the retry off any five-second rhythm: with the wait of 7 s it is due
    // 68.3 s after the first launch. A loop that woke only every five seconds would come late, and
    // the exact comparison of the two launch times below would fail.
    SimSetProcessRule(kData, 61 * kSecondMs + 300, 1);
    std::string tipDuringRetry;
    // Start-up sets the record to its defaults; the keys come after it, as a
    // loaded settings file would bring them.
    SimAtTime(kSecondMs, [] {
        AppData.settings.iRetriesGetLatestData = 1;
        AppData.settings.iRetryDelaySeconds = 7;
        CheckEveryStageBox(false);
        AppData.iRequestedTrigger = BuildTrigger_Manual;
        AppData.bStartBuildNow = 1;
    });
    // The build starts at 1 s, so GetLatestData is first launched at 2 minutes and 1 s; the change
    // comes one millisecond after that.
    SimAtTime(kSecondMs + 2 * kMinuteMs + 1, [] { SimSetProcessRule(kData, kMinuteMs, 0); });
    // Falls inside the second try: the first launch is at 121 s, the second at 189.3 s, and this
    // runs at 201 s. The tip is copied out to be checked after the program has ended.
    SimAtTime(kSecondMs + 3 * kMinuteMs + 20 * kSecondMs, [&] {
        char tip[TRAY_TIP_SIZE];
        FormatTrayTip(tip, sizeof(tip));
        tipDuringRetry = tip;
    });
    RunProgram(kHourMs);
    std::vector<uint64_t> dataLaunches;
    for (const SimLaunch& launch : SimLaunches()) {
        if (launch.file.find(kData) != std::string::npos) dataLaunches.push_back(launch.iAtMs);
    }
    ASSERT_EQ(2u, dataLaunches.size()) << SimStdout();
    EXPECT_EQ(dataLaunches[0] + 61 * kSecondMs + 300 + 7 * kSecondMs, dataLaunches[1]);
    EXPECT_EQ(1, CountOf(SimStdout(), "Retrying GetLatestData in 7 seconds (try 2 of 2)"));
    EXPECT_EQ(1, CountOf(SimStdout(), "Build result: ok, 6 stages run"));
    EXPECT_NE(std::string::npos, tipDuringRetry.find("(GetLatestData, 2 tries)")) << tipDuringRetry;
}

// The page the build's end writes shows the tries from the history: the
// last try's cell with how many there were, and a time-limit stop like a hang.
TEST_F(StageRulesTest, PageShowsTheLastTryWithTheNumberOfTriesAndATimeLimitStopAsAHang) {
    AppData.settings.iRetriesGetLatestData = 2;
    // GetLatestTools is allowed retries but succeeds at once. This shows that the page counts the
    // tries made and not those allowed.
    AppData.settings.iRetriesGetLatestTools = 2;
    AppData.settings.iTimeLimitMinutesExport = 1;
    SimSetProcessRule(kData, kMinuteMs, 1);
    SimAtTime(2 * kMinuteMs + 1, [] { SimSetProcessRule(kData, kMinuteMs, 0); });
    SimSetProcessRule(kExport, SIM_RUNS_FOREVER, 0);
    RunNight();

    char name[4096];
    ASSERT_EQ(1, GetHistoryFileName(name, sizeof(name)));
    HistoryBuild build;
    ASSERT_EQ(1, ReadBuildHistory(name, &build, 1));
    // Seven entries: six stages and the extra try of GetLatestData. That try moves the later
    // stages down by one, so the export, the fifth stage, stands at index 5.
    ASSERT_EQ(7, build.iStageCount);
    EXPECT_EQ(StageOutcome_Retried, build.stages[2].iOutcome);
    EXPECT_EQ(StageOutcome_Exited, build.stages[3].iOutcome);
    EXPECT_EQ(StageOutcome_Hung, build.stages[5].iOutcome);

    ASSERT_EQ(1, GetStageViewFileName(name, sizeof(name)));
    ParsedPage page = ParseStageViewPage(ReadWholeFile(name));
    ASSERT_TRUE(page.bWellFormed) << page.error;
    ASSERT_EQ(1u, page.rows.size());
    const std::vector<ParsedCell>& cells = page.rows[0].cells;
    ASSERT_EQ(11u, cells.size());
    // The cell of a stage stands at its number plus 3: GetLatestTools at 4, GetLatestData at 6 and
    // the export at 8. Retries do not move the cells, since the tries of a stage share one.
    EXPECT_EQ("0:01:00", cells[4].text) << "one try, no count";
    EXPECT_EQ(std::string::npos, cells[4].title.find("tries"));
    EXPECT_EQ("stage ok", cells[6].cls);
    // The time is that of the last try alone, from 2:04:00 to 2:05:00. The failed try and the wait
    // before it are not added.
    EXPECT_EQ("0:01:00, 2 tries", cells[6].text);
    EXPECT_EQ(
        "GetLatestData\nStart: 2026-12-22 02:04:00\nEnd: 2026-12-22 02:05:00\nBatch file: "
        "B:\\bat\\GetLatestParskP4.bat\nExit code: 0\nOutcome: exited\n2 tries",
        cells[6].title);
    EXPECT_EQ("stage halted", cells[8].cls);
    EXPECT_NE(std::string::npos, cells[8].title.find("\nOutcome: hung")) << cells[8].title;
}

// The bounds of the retry waits: each wait at most an hour, a stage's waits
// at most two hours in all (the last one cut to what is left, then no
// retry), and with the schedule on a wait ending ten minutes before the
// next build, or no retry with less than ten minutes left. GetLatestData
// fails on every try; the night's other stages run a minute each.
TEST_F(StageRulesTest, RetryWaitsAreCappedAndEndTenMinutesBeforeTheNextScheduledBuild) {
    // The start time and the schedule decide how much room a retry has. The next build is the
    // first scheduled time after now, so a night that starts at 2:00 with the schedule also at
    // 2:00 has a whole day ahead and is not cut by it.
    struct Case {
        const char* pName;
        int iStartHour, iStartMinute;
        int bSchedule, iBuildHour, iBuildMinute;
        std::function<void(Settings&)> keys;
        uint64_t iDataRunMs;  // how long each try of GetLatestData runs
        std::vector<std::string> lines;
        std::vector<std::string> absent;
        std::vector<std::string> dataRows;
    };
    const std::string retried = "GetLatestData 1 retried";
    const std::string exited = "GetLatestData 1 exited";
    const Case cases[] = {
        {"each wait at most an hour, then the two hours are spent",
         2,
         0,
         1,
         2,
         0,
         [](Settings& s) {
             // The delay is already at the one-hour cap, so doubling it changes nothing. Two waits
             // of 3600 s use up the two hours, and the third failure, at 4:05:00, gets no retry
             // although three are still allowed.
             s.iRetriesGetLatestData = 5;
             s.iRetryDelaySeconds = 3600;
         },
         kMinuteMs,
         {"[2:3:0] - Retrying GetLatestData in 3600 seconds (try 2 of 6)", Launch("[3:3:0]", kData),
          "[3:4:0] - Retrying GetLatestData in 3600 seconds (try 3 of 6)", Launch("[4:4:0]", kData),
          "[4:5:0] - Batch file exited with code 1 after 0:01:00",
          "[4:5:0] - No retry of GetLatestData, its waits have reached 2 hours",
          "Incremented build stage at [4:5:0]",
          "Build result: FAILED, 6 stages run, 1 failed (GetLatestData exit code 1), took 2:08:00"},
         {"try 4", "7200 seconds"},
         {retried, retried, exited}},
        {"the doubling capped at an hour, the last wait cut to what the two hours leave",
         2,
         0,
         0,
         2,
         0,
         [](Settings& s) {
             // The waits would be 1000, 2000 and 4000 s. The third is capped to 3600, which brings
             // the sum to 6600 and leaves 600 of the 7200 for the fourth. After that the fifth try
             // is the last, although a sixth was allowed.
             s.iRetriesGetLatestData = 5;
             s.iRetryDelaySeconds = 1000;
         },
         kMinuteMs,
         {"[2:3:0] - Retrying GetLatestData in 1000 seconds (try 2 of 6)", Launch("[2:19:40]", kData),
          "[2:20:40] - Retrying GetLatestData in 2000 seconds (try 3 of 6)", Launch("[2:54:0]", kData),
          "[2:55:0] - Retrying GetLatestData in 3600 seconds (try 4 of 6)", Launch("[3:55:0]", kData),
          "[3:56:0] - Retrying GetLatestData in 600 seconds (try 5 of 6)", Launch("[4:6:0]", kData),
          "[4:7:0] - No retry of GetLatestData, its waits have reached 2 hours",
          "Incremented build stage at [4:7:0]"},
         {"try 6", "4000 seconds"},
         {retried, retried, retried, retried, exited}},
        {"the schedule on: the wait cut to end ten minutes before the next build, to the whole second",
         1,
         0,
         1,
         2,
         0,
         [](Settings& s) {
             // The room is 2802.75 s and the wait is rounded down to 2802, so the retry starts at
             // 1:49:59.25, just inside the bound; rounding up would put it past 1:50:00. When it
             // fails at 1:51:16.5, less than nine minutes are left, so there is no further retry.
             s.iRetriesGetLatestData = 2;
             s.iRetryDelaySeconds = 3600;
         },
         77 * kSecondMs + 250,
         // Seen at 1:03:17.250: 46:42.750 to 1:50:00.
         {"[1:3:17] - Batch file exited with code 1 after 0:01:17",
          "[1:3:17] - Retrying GetLatestData in 2802 seconds (try 2 of 3)", Launch("[1:49:59]", kData),
          "[1:51:16] - Batch file exited with code 1 after 0:01:17",
          "[1:51:16] - No retry of GetLatestData, the next build is due at 02:00",
          "Incremented build stage at [1:51:16]"},
         {"try 3", "3600 seconds"},
         {retried, exited}},
        {"the schedule off: the same waits are not cut",
         1,
         0,
         0,
         2,
         0,
         [](Settings& s) {
             // Two full waits of 3600 s add up to exactly two hours, which is still allowed. The
             // third failure logs no reason because the retries themselves are used up.
             s.iRetriesGetLatestData = 2;
             s.iRetryDelaySeconds = 3600;
         },
         77 * kSecondMs + 250,
         {"[1:3:17] - Retrying GetLatestData in 3600 seconds (try 2 of 3)", Launch("[2:3:17]", kData),
          "[2:4:34] - Retrying GetLatestData in 3600 seconds (try 3 of 3)", Launch("[3:4:34]", kData),
          "Incremented build stage at [3:5:51]"},
         {"No retry"},
         {retried, retried, exited}},
        {"the schedule on: the next build after midnight",
         23,
         50,
         1,
         0,
         30,
         [](Settings& s) {
             // The next build is on the following day at 0:30, so the wait may last until 0:20.
             // From 23:53 that is 27 minutes, or 1620 s. After the failure at 0:21 only nine
             // minutes are left, but the single retry is spent already, so no line about the
             // schedule appears.
             s.iRetriesGetLatestData = 1;
             s.iRetryDelaySeconds = 3600;
         },
         kMinuteMs,
         {"[23:53:0] - Retrying GetLatestData in 1620 seconds (try 2 of 2)", Launch("[0:20:0]", kData),
          "Incremented build stage at [0:21:0]"},
         {"No retry"},
         {retried, exited}},
        {"the schedule on: a wait shorter than the room is not touched",
         2,
         0,
         1,
         2,
         30,
         [](Settings& s) { s.iRetriesGetLatestData = 1; },
         kMinuteMs,
         {"[2:3:0] - Retrying GetLatestData in 60 seconds (try 2 of 2)", Launch("[2:4:0]", kData)},
         {"No retry"},
         {retried, exited}},
        {"the schedule on: exactly ten minutes left, the retry comes at once",
         2,
         0,
         1,
         2,
         13,
         [](Settings& s) { s.iRetriesGetLatestData = 2; },
         kMinuteMs,
         {"[2:3:0] - Retrying GetLatestData in 0 seconds (try 2 of 3)", Launch("[2:3:0]", kData),
          "[2:4:0] - Batch file exited with code 1 after 0:01:00",
          "[2:4:0] - No retry of GetLatestData, the next build is due at 02:13"},
         {"try 3"},
         {retried, exited}},
        {"the schedule on: a quarter second under ten minutes left, no retry",
         2,
         0,
         1,
         2,
         13,
         [](Settings& s) { s.iRetriesGetLatestData = 2; },
         kMinuteMs + 250,
         {"[2:3:0] - Batch file exited with code 1 after 0:01:00",
          "[2:3:0] - No retry of GetLatestData, the next build is due at 02:13",
          "Incremented build stage at [2:3:0]"},
         {"Retrying"},
         {exited}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        // The clock is set after Fresh, which begins the night, and before RunNight, whose first
        // launch already takes its stamp from it.
        StartClockAt(c.iStartHour, c.iStartMinute, 0);
        AppData.bScheduledBuildEnabled = c.bSchedule;
        AppData.settings.iBuildHour24 = c.iBuildHour;
        AppData.settings.iBuildMinute = c.iBuildMinute;
        c.keys(AppData.settings);
        SimSetProcessRule(kData, c.iDataRunMs, 1);
        // The steps of 250 ms match the quarter seconds in the run times. With steps of a second,
        // the failure at 2:03:00.25 would be seen only at 2:03:01, and the cases at the very edge
        // of the ten minutes would not be tested.
        RunNight(250);
        ExpectInOrder(c.lines);
        for (const std::string& piece : c.absent) EXPECT_EQ(0, CountOf(SimStdout(), piece)) << piece;
        std::vector<std::string> dataRows;
        for (const std::string& row : HistoryRows()) {
            // The blank after the name is part of the match, so only rows of exactly this stage
            // are taken.
            if (row.rfind("GetLatestData ", 0) == 0) dataRows.push_back(row);
        }
        EXPECT_EQ(c.dataRows, dataRows);
        EXPECT_LE(CountOf(SimStdout(), "No retry of "), 1) << "one line at most";
        EXPECT_EQ(0, SimIsTimerArmed(TIMER_STAGE_RETRY));
    }
}

// A failed launch with less than ten minutes to the next build is not
// retried: the line, then the launch-failed end as on a last try.
TEST_F(StageRulesTest, FailedLaunchWithTheNextBuildTooNearEndsTheBuildWithoutARetry) {
    AppData.bScheduledBuildEnabled = 1;
    AppData.settings.iBuildHour24 = 2;
    // The launch fails at 2:00:00, five minutes before the next build. That is under the
    // ten-minute bound, so the one allowed retry is not used, and the row says launch-failed, not
    // retried.
    AppData.settings.iBuildMinute = 5;
    AppData.settings.iRetriesGetLatestTools = 1;
    SimFailLaunches(kTools, 2);
    RunNight();
    ExpectInOrder(
        {"[2:0:0] - Launch failed (error 2)",
         "[2:0:0] - No retry of GetLatestTools, the next build is due at 02:05",
         "Build result: FAILED, 1 stages run, 1 failed (GetLatestTools launch failed), took 0:00:00",
         "Batch file launch failed.  Build aborted at [2:0:0]"});
    EXPECT_EQ(0, CountOf(SimStdout(), "Retrying"));
    EXPECT_EQ((std::vector<std::string>{"GetLatestTools  launch-failed", "build  failed"}), HistoryRows());
}

// Exit while a retry waits leaves the build as an Exit during a stage does,
// interrupted (no build row, no result line), and the try that ended keeps
// its row with its own outcome and end.
TEST_F(StageRulesTest, ExitDuringARetryWaitWritesTheEndedTrysRowAndLeavesTheBuildInterrupted) {
    struct Case {
        const char* pName;
        uint64_t iQuitAtMs;
        std::vector<std::string> rows;
    };
    // The build starts at 1 s, so the first try of GetLatestData runs from 121 s to 181 s and the
    // retry is due at 241 s. The first Exit comes at 151 s, while the try runs, and that try gets
    // no row. The second comes at 211 s, in the wait, when the ended try must have one.
    const Case cases[] = {
        {"Exit during the stage's first try",
         kSecondMs + 2 * kMinuteMs + 30 * kSecondMs,
         {"GetLatestTools 0 exited", "GetLatestExe 0 exited"}},
        {"Exit during the retry's wait",
         kSecondMs + 3 * kMinuteMs + 30 * kSecondMs,
         {"GetLatestTools 0 exited", "GetLatestExe 0 exited", "GetLatestData 4 exited"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        ResetHost();
        char name[4096];
        ASSERT_EQ(1, GetHistoryFileName(name, sizeof(name)));
        // These cases do not go through Fresh, so the rows of the case before have to be removed
        // here.
        remove(name);
        SimSetProcessRule("", kMinuteMs, 0);
        SimSetProcessRule(kData, kMinuteMs, 4);
        SimAtTime(kSecondMs, [] {
            AppData.settings.iRetriesGetLatestData = 1;
            CheckEveryStageBox(false);
            AppData.iRequestedTrigger = BuildTrigger_Manual;
            AppData.bStartBuildNow = 1;
        });
        RunProgram(c.iQuitAtMs);
        EXPECT_EQ(c.rows, HistoryRows());
        HistoryBuild build;
        ASSERT_EQ(1, ReadBuildHistory(name, &build, 1));
        // With no row for the whole build the history reads back as not ended, while the stages
        // finished so far are still there.
        EXPECT_EQ(0, build.bEnded) << "interrupted";
        ASSERT_EQ((int)c.rows.size(), build.iStageCount);
        // The try's own end, not the moment of the Exit.
        const PlatLocalTime& ended = build.stages[build.iStageCount - 1].ended;
        // For the second case this is 3 minutes and 1 s after the program's start, when the try
        // ended, and not the 3 minutes and 31 s of the Exit.
        EXPECT_EQ(StampAt(kSecondMs + (uint64_t)build.iStageCount * kMinuteMs),
                  "[" + std::to_string(ended.iHour) + ":" + std::to_string(ended.iMinute) + ":" +
                      std::to_string(ended.iSecond) + "]");
        EXPECT_EQ(0, CountOf(SimStdout(), "Build result: "));
        EXPECT_EQ(0u, LogLines().back().find("Quitting app at ")) << LogLines().back();
    }
}

// Stop Build while a retry waits: the failed try's last lines came after its
// exit line, and the stop does not log them again.
TEST_F(StageRulesTest, StopBuildDuringARetryWaitLogsTheFailedTrysLastLinesOnce) {
    AppData.settings.bKeepStageOutput = 1;
    AppData.settings.iRetriesGetLatestData = 2;
    SimSetProcessOutput(kData, "fetch failed\r\nno server\r\n");
    SimSetProcessRule(kData, kMinuteMs, 4);
    StartBuild();
    // Stops at the first poll that finds the build waiting, at 2:03:00; the count only bounds the
    // loop. Ten more seconds then put the stop inside the wait and give the 0:03:10 of the result.
    for (int i = 0; i < 3 * 60 + 30 && !IsWaitingForRetry(); ++i) {
        SimAdvanceMs(kSecondMs);
        PollBuildProcess();
    }
    ASSERT_EQ(1, IsWaitingForRetry());
    SimAdvanceMs(10 * kSecondMs);
    StopBuild();
    ASSERT_EQ(0, AppData.bBuildInProgress);
    // The trailing newline makes each piece match a whole logged line, and the count of one would
    // catch a second copy written by the stop.
    EXPECT_EQ(1, CountOf(SimStdout(), "] - | fetch failed\n")) << SimStdout();
    EXPECT_EQ(1, CountOf(SimStdout(), "] - | no server\n"));
    ExpectInOrder({"[2:3:0] - Batch file exited with code 4 after 0:01:00", "[2:3:0] - | fetch failed",
                   "[2:3:0] - | no server", "[2:3:0] - Retrying GetLatestData in 60 seconds (try 2 of 3)",
                   "Build result: FAILED, 3 stages run, 1 failed (GetLatestData exit code 4), took 0:03:10",
                   "Build stopped by user at [2:3:10]"});
    EXPECT_EQ("Build stopped by user at [2:3:10]", LogLines().back());

    // A stop while a try runs still gives that try's lines, once.
    Fresh();
    AppData.settings.bKeepStageOutput = 1;
    AppData.settings.iRetriesGetLatestData = 2;
    SimSetProcessOutput(kData, "fetch failed\r\n");
    SimSetProcessRule(kData, kMinuteMs, 4);
    // Changes the output after the first launch, so that the two tries write different text and
    // their lines can be told apart.
    SimAtTime(2 * kMinuteMs + 1, [] { SimSetProcessOutput(kData, "second try\r\n"); });
    StartBuild();
    // Goes to 2:04:30, half a minute into the second try, which was launched at 2:04:00.
    for (int i = 0; i < 4 * 60 + 30; ++i) {
        SimAdvanceMs(kSecondMs);
        PollBuildProcess();
    }
    ASSERT_NE(nullptr, AppData.hBatchFileProcess) << "try 2 runs";
    StopBuild();
    // The stage's one file holds both tries: its last lines are both.
    ExpectInOrder({"[2:3:0] - | fetch failed", "Build stopped by user at [2:4:30]",
                   "[2:4:30] - | fetch failed", "[2:4:30] - | second try"});
    // Only the second try's line is counted, because "fetch failed" rightly appears twice: once
    // when the first try ended and once more at the stop.
    EXPECT_EQ(1, CountOf(SimStdout(), "] - | second try\n"));
    // When a running try is stopped, its lines follow the line about the user's stop, so the log
    // ends with them. In the wait above, the stop line itself came last.
    EXPECT_EQ("[2:4:30] - | second try", LogLines().back());
}

}  // namespace
