// The metrics file and the JUnit report through whole builds on the
// simulated host: the file's text, name and writing rule, and the report's
// cases, failures, errors and output lines.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "base/civil_date.h"
#include "build/run/build_end.h"
#include "build/run/export_lock.h"
#include "build_fixture.h"
#include "outlets/junit_report.h"
#include "outlets/metrics_file.h"
#include "state/window_timers.h"

namespace {

// Opened in binary so that a carriage return written by the program would still be in the text for
// the tests to find. A file that cannot be opened gives an empty string, which is why tests that
// need the file assert on non-empty text or on a piece of it.
std::string ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every test starts from a fresh night whose settings file is titled "Night-Build 2". The metrics
// file name lower-cases that title and turns its dash and space into underscores, while the
// report's name keeps it as written. The metrics folder is left to each test.
class FleetReportsTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        FreshNight("exp", Night_CheckInOff | Night_MinuteStages, [] {
            SetText(AppData.settings.iniFileName, "C:\\cfg\\Night-Build 2.ini");
            // The folder may already be there, so EEXIST counts as success. A failed ASSERT leaves
            // only this lambda, not the test.
            ASSERT_TRUE(mkdir("prom", 0777) == 0 || errno == EEXIST);
        });
    }

    // Runs one build from start to end on the simulated host. The ASSERT returns from this helper
    // alone, so a build still in progress marks the test as failed but the lines after the call
    // still run.
    void RunBuild(void) {
        StartBuild();
        DriveBuild();
        ASSERT_EQ(0, AppData.bBuildInProgress);
    }

    // On a POSIX host the backslash is an ordinary character of a file name, so this opens one
    // file in the current directory whose name begins with "prom\", not an entry of the folder
    // "prom".
    static std::string Metrics(void) { return ReadAll("prom\\quillon_night_build_2.prom"); }
    static std::string Report(void) { return ReadAll("exp\\Quillon_Night-Build 2.junit.xml"); }
};

// One build fails at its export, so a single file shows the failed count, the exit code and the
// duration, and also what is left out when no build has succeeded.
TEST_F(FleetReportsTest, MetricsNameEachSeriesOnceWithHelpAndType) {
    SetText(AppData.settings.metricsFolder, "prom");
    AppData.bScheduledBuildEnabled = 1;
    // The export takes one minute and exits with 3, which gives the 60 seconds and the exit code 3
    // expected below.
    SimSetProcessRule("ExportGeometry", kMinuteMs, 3);
    RunBuild();
    const std::string text = Metrics();
    ASSERT_FALSE(text.empty()) << "written at the build's end";
    EXPECT_EQ(std::string::npos, text.find('\r')) << "LF line ends";
    EXPECT_EQ(0u, text.find("# quillon settings C:\\cfg\\Night-Build 2.ini\n# HELP quillon_up "))
        << "first the settings file it belongs to";
    // Every sample line's series appears once, each metric with its two heads.
    std::istringstream lines(text);
    // The sets fill in file order, so a sample passes only if the HELP and TYPE lines of its
    // metric came before it.
    std::string line;
    std::set<std::string> series;
    std::set<std::string> helped;
    std::set<std::string> typed;
    while (std::getline(lines, line)) {
        if (line.rfind("# HELP ", 0) == 0) {
            // "# HELP " is 7 characters long, so the metric's name runs from 7 to the next space:
            // in "# HELP quillon_up 1 while" that space is at 17, and 17 - 7 = 10 characters give
            // "quillon_up".
            helped.insert(line.substr(7, line.find(' ', 7) - 7));
        } else if (line.rfind("# TYPE ", 0) == 0) {
            typed.insert(line.substr(7, line.find(' ', 7) - 7));
        } else if (line[0] != '#') {
            // The value follows the last space, so the key is the name with all its labels.
            // quillon_builds_total with result "ok" and with result "failed" are therefore two
            // series of one metric.
            std::string key = line.substr(0, line.rfind(' '));
            EXPECT_TRUE(series.insert(key).second) << "twice: " << key;
            std::string metric = key.substr(0, key.find('{'));
            EXPECT_TRUE(helped.count(metric) && typed.count(metric)) << metric;
            // The brace in the searched text makes settings the first label of each series.
            EXPECT_NE(std::string::npos, key.find("{settings=\"night_build_2\"")) << key;
            EXPECT_EQ(std::string::npos, key.find("instance=")) << "the label Prometheus sets itself";
        }
    }
    // The line end in each sample closes its value, so a count of 1 is not mistaken for the start
    // of 10.
    for (const char* pExpected : {
             "quillon_up{settings=\"night_build_2\"} 1\n",
             "quillon_building{settings=\"night_build_2\"} 0\n",
             "quillon_build_last_success{settings=\"night_build_2\"} 0\n",
             "quillon_builds_total{settings=\"night_build_2\",result=\"ok\"} 0\n",
             "quillon_builds_total{settings=\"night_build_2\",result=\"failed\"} 1\n",
             "quillon_stage_last_exit_code{settings=\"night_build_2\",stage=\"Export\"} 3\n",
             "quillon_stage_last_duration_seconds{settings=\"night_build_2\",stage=\"Export\"} 60\n",
             "# TYPE quillon_builds_total counter\n",
         })
        EXPECT_NE(std::string::npos, text.find(pExpected)) << pExpected << "\nin\n" << text;
    // With the opening brace only a sample line can match; HELP and TYPE lines have a space after
    // the name.
    EXPECT_EQ(std::string::npos, text.find("quillon_build_last_success_timestamp_seconds{"))
        << "no ok build in the history yet";
    EXPECT_NE(std::string::npos, text.find("quillon_build_next_scheduled_timestamp_seconds{"));
    EXPECT_NE(std::string::npos, text.find("# TYPE quillon_build_last_duration_seconds gauge\n"));
}

// Follows the file through its states: building, finished, schedule switched on, program gone. The
// text is read again after each step, as each write replaces the whole file.
TEST_F(FleetReportsTest, MetricsFollowTheBuildAndTheScheduleAndSayDownAtExit) {
    SetText(AppData.settings.metricsFolder, "prom");
    AppData.bScheduledBuildEnabled = 0;
    StartBuild();
    // Read before the build is driven on, so the file must have been written by the start itself.
    std::string during = Metrics();
    EXPECT_NE(std::string::npos, during.find("quillon_building{settings=\"night_build_2\"} 1\n")) << during;
    EXPECT_NE(std::string::npos, during.find("quillon_build_last_start_timestamp_seconds{")) << during;
    EXPECT_EQ(std::string::npos, during.find("next_scheduled")) << "left out while the schedule is off";
    DriveBuild();
    std::string after = Metrics();
    EXPECT_NE(std::string::npos, after.find("quillon_building{settings=\"night_build_2\"} 0\n"));
    EXPECT_NE(std::string::npos, after.find("quillon_build_last_success{settings=\"night_build_2\"} 1\n"));
    EXPECT_NE(std::string::npos, after.find("quillon_build_last_success_timestamp_seconds{"));
    AppData.bScheduledBuildEnabled = 1;
    // Setting the schedule field writes nothing, so the test asks for the write. The argument
    // becomes the value of quillon_up: 1 while running, 0 for the last write at exit.
    WriteMetricsFile(1);
    EXPECT_NE(std::string::npos, Metrics().find("quillon_build_next_scheduled_timestamp_seconds{"));
    WriteMetricsFile(0);
    EXPECT_NE(std::string::npos, Metrics().find("quillon_up{settings=\"night_build_2\"} 0\n"));
    struct stat info;
    EXPECT_NE(0, stat("prom\\quillon_night_build_2.prom.tmp", &info)) << "no temporary file left";
}

TEST_F(FleetReportsTest, UnwritableMetricsFolderWarnsOncePerBuild) {
    // The forward slash makes this a real directory on the test host, and a missing one, so
    // opening the file fails. A folder joined with a backslash would only give a longer file name.
    SetText(AppData.settings.metricsFolder, "no such folder/");
    RunBuild();
    // One more failed write after the first build, which must add no second warning; only the next
    // build's start allows one again.
    WriteMetricsFile(1);
    RunBuild();
    const std::string out = SimStdout();
    const std::string warning = "Warning: cannot write metrics file ";
    size_t iFirst = out.find(warning);
    ASSERT_NE(std::string::npos, iFirst) << out << "\n" << SimStdout();
    EXPECT_NE(std::string::npos, out.find("no such folder/quillon_night_build_2.prom\n", iFirst));
    size_t iSecond = out.find(warning, iFirst + 1);
    ASSERT_NE(std::string::npos, iSecond) << "the second build warns again";
    // Two builds give two warnings, so a search past the second must find nothing.
    EXPECT_EQ(std::string::npos, out.find(warning, iSecond + 1)) << out;
}

// A reader holds the file while the schedule is switched on: the new text
// waits in its temporary file, the main loop goes on (the test's actions run
// on time), and the file is replaced once the reader lets go, well inside
// the 2 s the retry is given; held past them, the old file stays with one
// warning.
TEST_F(FleetReportsTest, AHeldMetricsFileIsRenamedOnceItsReaderLetsGo) {
    const std::string name = "prom\\quillon_night_build_2.prom";
    const std::string temp = name + ".tmp";
    // The hold times lie on both sides of the 2 s limit: 1000 and 1900 ms end inside it, 3000 ms
    // beyond it.
    struct {
        const char* pWhat;
        uint64_t iHoldMs;  // from the click
        bool bReplaced;
    } cases[] = {
        {"let go after 1 s", 1000, true},
        {"let go just inside the 2 s", 1900, true},
        {"held past the 2 s", 3000, false},
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so the host is reset, and the window and both settings are
        // set up again before each of them.
        ResetHost();
        OpenWindow();
        SetText(AppData.settings.iniFileName, "C:\\cfg\\Night-Build 2.ini");
        SetText(AppData.settings.metricsFolder, "prom");
        // Puts down the old file, written with the schedule off. The absence of "next_scheduled"
        // is what tells it from the new text later.
        WriteMetricsFile(1);
        ASSERT_EQ(std::string::npos, Metrics().find("next_scheduled")) << c.pWhat;
        SimClearOutput();
        SimHoldFile(name.c_str(), true);
        // The click comes a little after the loop starts, so the write it causes happens inside
        // MainLoop, where the retry timer can be served.
        const uint64_t iClick = SimNowMs() + 100;
        std::vector<uint64_t> ran;
        std::string heldText;
        bool bTempWhileHeld = false;
        SimAtTime(iClick, [&] { SimClick(IDC_SCHEDULED_BUILD); });
        // Looks at the disk 300 ms after the click, while the file is held in every case: the old
        // text must still be under the name and the new one in the temporary file.
        SimAtTime(iClick + 300, [&] {
            ran.push_back(SimNowMs());
            heldText = Metrics();
            bTempWhileHeld = PlatIsRegularFile(temp.c_str()) != 0;
        });
        SimAtTime(iClick + c.iHoldMs, [&] {
            ran.push_back(SimNowMs());
            SimHoldFile(name.c_str(), false);
        });
        // The quit comes 1 s after the longest hold ends, so each case has either renamed the file
        // or given up by then.
        SimQuitAt(iClick + 4000);
        MainLoop();
        // Both actions must run at their exact simulated times, for the second case at 300 and
        // 1900 ms after the click. A write that waited for the reader would push them back.
        EXPECT_EQ((std::vector<uint64_t>{iClick + 300, iClick + c.iHoldMs}), ran)
            << c.pWhat << ": the main loop never waited on the reader";
        EXPECT_EQ(std::string::npos, heldText.find("next_scheduled"))
            << c.pWhat << ": the old file while held";
        EXPECT_TRUE(bTempWhileHeld) << c.pWhat << ": the new text waits beside it";
        // The first refusal is the write's own attempt; at least one more shows that the rename
        // was retried.
        EXPECT_GE(SimRefusedReplaces(), 2) << c.pWhat << ": tried again";
        const std::string text = Metrics();
        // The click switched the schedule on, so the next start is in the new text only and shows
        // which of the two texts is under the name.
        EXPECT_EQ(c.bReplaced,
                  text.find("quillon_build_next_scheduled_timestamp_seconds{") != std::string::npos)
            << c.pWhat << "\n"
            << text;
        EXPECT_EQ(0u, text.find("# quillon settings ")) << c.pWhat << ": whole, either way";
        EXPECT_EQ(c.bReplaced ? 0 : 1, CountOf(SimStdout(), "Warning: cannot write metrics file "))
            << c.pWhat << "\n"
            << SimStdout();
        if (!c.bReplaced) {
            EXPECT_NE(std::string::npos,
                      SimStdout().find("Warning: cannot write metrics file " + m_dir + "/" + name + "\n"));
        }
        // Whether the rename worked or was given up, nothing may stay behind: no temporary file,
        // no armed timer and no pending flag.
        EXPECT_FALSE(PlatIsRegularFile(temp.c_str())) << c.pWhat << ": no temporary file left";
        EXPECT_FALSE(SimIsTimerArmed(TIMER_METRICS_RENAME)) << c.pWhat;
        EXPECT_EQ(0, IsMetricsRenamePending()) << c.pWhat;
    }
}

// A newer text while one still waits for the reader replaces it: the file
// gets the newer one, once.
TEST_F(FleetReportsTest, ANewerWriteReplacesTheOneWaitingForTheReader) {
    const std::string name = "prom\\quillon_night_build_2.prom";
    SetText(AppData.settings.metricsFolder, "prom");
    WriteMetricsFile(1);
    SimHoldFile(name.c_str(), true);
    // The first waiting text has the schedule on, the second has it off and a build in progress,
    // so each can be told from the other and from the file on disk.
    AppData.bScheduledBuildEnabled = 1;
    WriteMetricsFile(1);
    ASSERT_EQ(1, IsMetricsRenamePending());
    AppData.bScheduledBuildEnabled = 0;
    AppData.bBuildInProgress = 1;
    WriteMetricsFile(1);
    // Cleared before the rename: the file must still say 1 below, because the text is fixed when
    // it is written and not when it is renamed.
    AppData.bBuildInProgress = 0;
    SimHoldFile(name.c_str(), false);
    // Calls the timer's handler directly, as no main loop runs here to deliver it.
    OnMetricsRenameTimer();
    const std::string text = Metrics();
    EXPECT_NE(std::string::npos, text.find("quillon_building{settings=\"night_build_2\"} 1\n")) << text;
    EXPECT_EQ(std::string::npos, text.find("next_scheduled")) << "the older text never lands";
    EXPECT_EQ(0, IsMetricsRenamePending());
    EXPECT_FALSE(PlatIsRegularFile((name + ".tmp").c_str()));
    // Two writes were made while the file was held, so both temporary names are checked.
    EXPECT_FALSE(PlatIsRegularFile((name + ".1.tmp").c_str()));
}

// A long title (as long as the test machine's file names allow for the
// history beside the log) is in every series, and the text still fits.
TEST_F(FleetReportsTest, ALongTitleStillGivesTheWholeText) {
    // With 230 letters the history's name "exp\Quillon_" + title + ".history.csv" has 12 + 230 +
    // 12 = 254 characters, just under the 255 that common file systems allow.
    SetText(AppData.settings.iniFileName, ("C:\\" + std::string(230, 'N') + ".ini").c_str());
    SetText(AppData.settings.metricsFolder, "prom");
    AppData.bScheduledBuildEnabled = 1;
    SimSetProcessRule("ExportGeometry", kMinuteMs, 1);
    RunBuild();
    static char s_text[METRICS_TEXT_SIZE];
    // The text is formatted into a buffer of the program's own size, and the result 1 is needed
    // before it is searched. The series looked for belongs to the compile, which ran although the
    // export failed.
    ASSERT_EQ(1, FormatMetricsText(1, s_text, sizeof(s_text)));
    const std::string label = "settings=\"" + std::string(230, 'n') + "\"";
    EXPECT_NE(std::string::npos,
              std::string(s_text).find("quillon_stage_last_exit_code{" + label + ",stage=\"Compile\"} 0\n"));
    EXPECT_EQ(std::string::npos, SimStdout().find("cannot write metrics file"));
}

// A title longer than a name may have is refused, never cut to another
// file's name; the warning names the whole file it would have been.
TEST_F(FleetReportsTest, ATitleLongerThanANameAllowsIsRefusedWithTheWholeName) {
    const std::string title(300, 'N');
    SetText(AppData.settings.iniFileName, ("C:\\" + title + ".ini").c_str());
    SetText(AppData.settings.metricsFolder, "prom");
    // Two writes with no build between them, so the second must be refused without another
    // warning.
    WriteMetricsFile(1);
    WriteMetricsFile(1);
    char name[METRICS_NAME_SIZE];
    // No name is given at all for a title that does not fit, so a caller has to check for 0 before
    // it uses the buffer.
    EXPECT_EQ(0, GetMetricsFileName(name, sizeof(name)));
    const std::string warning =
        "Warning: cannot write metrics file " + m_dir + "/prom\\quillon_" + std::string(300, 'n') + ".prom\n";
    EXPECT_EQ(1, CountOf(SimStdout(), warning)) << SimStdout();
    EXPECT_EQ(1, CountOf(SimStdout(), "Warning: cannot write metrics file ")) << "once until a build starts";
    DIR* pDir = opendir(".");
    ASSERT_NE(nullptr, pDir);
    // The backslash puts metrics files straight into the current directory, so a shortened name
    // would show up here. The folder "prom" has no dot and does not match.
    for (struct dirent* pEntry = readdir(pDir); pEntry != nullptr; pEntry = readdir(pDir))
        EXPECT_EQ(std::string::npos, std::string(pEntry->d_name).find(".prom")) << pEntry->d_name;
    closedir(pDir);
}

// Two settings files whose names map alike share one file name: the file
// names its settings file in its first line, and one of another is left
// as it is, with one warning a build.
TEST_F(FleetReportsTest, AMetricsFileOfAnotherSettingsFileIsLeftWithOneWarningABuild) {
    const std::string name = "prom\\quillon_night_build_2.prom";
    const struct {
        const char* pWhat;
        const char* pFirstLine;
        bool bReplaced;
    } cases[] = {
        {"another folder's file of the title", "# quillon settings D:\\b\\Night-Build 2.ini\n", false},
        {"a title that maps alike", "# quillon settings C:\\cfg\\night_build 2.ini\n", false},
        {"this file, as another spelling of the case", "# quillon settings c:\\CFG\\night-build 2.INI\n",
         true},
        {"this file", "# quillon settings C:\\cfg\\Night-Build 2.ini\n", true},
        {"an older version's file, naming none", "# HELP quillon_up 1 while the program runs.\n", true},
    };
    SetText(AppData.settings.metricsFolder, "prom");
    for (const auto& c : cases) {
        // The first line decides whose file it is. The sample after it makes the old content
        // comparable as a whole, so an untouched file is equal to it to the byte.
        const std::string old = std::string(c.pFirstLine) + "quillon_up{settings=\"night_build_2\"} 1\n";
        // Overwrites what the case before left, whichever text that was.
        FILE* pFile = fopen(name.c_str(), "wb");
        ASSERT_NE(nullptr, pFile);
        fputs(old.c_str(), pFile);
        fclose(pFile);
        SimClearOutput();
        RunBuild();
        // The build has already written at its start and its end; this further write shows that
        // the warning is held back across all of them.
        WriteMetricsFile(1);
        const std::string text = Metrics();
        EXPECT_EQ(c.bReplaced, text != old) << c.pWhat;
        if (c.bReplaced) {
            // The replaced file carries the current spelling of the path, so "c:\CFG\night-build
            // 2.INI" becomes "C:\cfg\Night-Build 2.ini".
            EXPECT_EQ(0u, text.find("# quillon settings C:\\cfg\\Night-Build 2.ini\n")) << c.pWhat;
            EXPECT_EQ(std::string::npos, SimStdout().find("Warning: metrics file ")) << c.pWhat;
            continue;
        }
        // "# quillon settings " is 19 characters long; what follows, less its line end, is the
        // owner's path, such as "D:\b\Night-Build 2.ini".
        std::string other = std::string(c.pFirstLine).substr(19);
        other.pop_back();
        // Ends at "at " because a time stamp follows in the output.
        const std::string warning =
            "Warning: metrics file " + m_dir + "/" + name + " belongs to " + other + ", not replaced at ";
        EXPECT_EQ(1, CountOf(SimStdout(), warning)) << c.pWhat << "\n" << SimStdout();
        EXPECT_EQ(1, CountOf(SimStdout(), "Warning: metrics file ")) << c.pWhat << ": once a build";
        EXPECT_EQ(std::string::npos, SimStdout().find("cannot write metrics file")) << c.pWhat;
    }
}

// The timestamps are Unix time by the zone's offset on each one's own date:
// a build that began in summer time, written after the change to winter
// time, keeps its start; the next start is in winter time.
TEST_F(FleetReportsTest, TimestampsAreUnixTimeAcrossAChangeOfSummerTime) {
    SetText(AppData.settings.metricsFolder, "prom");
    SimUseSummerTimeZone(60);  // one hour east, two in summer
    SimSetLocalDateTime(2026, 10, 24, 23, 30, 0);
    // 23:30 local time in summer is two hours ahead of universal time, so the start is 21:30 on
    // the 24th. Converted with the winter offset in force when the file is written, it would come
    // out as 22:30, one hour late.
    const int64_t iStartUtc = DaysFromCivil(2026, 10, 24) * 86400 + 21 * 3600 + 30 * 60;
    ASSERT_EQ(iStartUtc, PlatGetUtcSeconds());
    RunBuild();
    // Taken right after the build, before the clock is moved, as this is the end time the file
    // must keep.
    const int64_t iEndUtc = PlatGetUtcSeconds();
    // Winter time from 01:00 universal time on the 25th.
    SimSetLocalDateTime(2026, 10, 25, 12, 0, 0);
    // Noon in winter time is only one hour ahead, so 11:00 universal time. This checks the
    // simulated clock before the file's numbers are judged by it.
    ASSERT_EQ(DaysFromCivil(2026, 10, 25) * 86400 + 11 * 3600, PlatGetUtcSeconds());
    AppData.bScheduledBuildEnabled = 1;
    AppData.settings.iBuildHour24 = 2;
    AppData.settings.iBuildMinute = 0;
    WriteMetricsFile(1);
    const std::string text = Metrics();
    // At noon on the 25th that day's 2:00 has passed, so the next start is 2:00 on the 26th, which
    // is 01:00 universal time.
    const int64_t iNextUtc = DaysFromCivil(2026, 10, 26) * 86400 + 1 * 3600;
    const std::string pieces[] = {
        "quillon_build_last_start_timestamp_seconds{settings=\"night_build_2\"} " + std::to_string(iStartUtc),
        "quillon_build_last_end_timestamp_seconds{settings=\"night_build_2\"} " + std::to_string(iEndUtc),
        "quillon_build_next_scheduled_timestamp_seconds{settings=\"night_build_2\"} " +
            std::to_string(iNextUtc),
    };
    // The line end is added to the search so that the whole number has to match, not just its
    // first digits.
    for (const std::string& piece : pieces)
        EXPECT_NE(std::string::npos, text.find(piece + "\n")) << piece << "\n" << text;
}

// An unset folder switches the metrics off: the build writes no file, and asking for the name
// gives 0 as well.
TEST_F(FleetReportsTest, NoFolderNoMetricsFile) {
    RunBuild();
    struct stat info;
    EXPECT_NE(0, stat("prom\\quillon_night_build_2.prom", &info));
    char name[256];
    EXPECT_EQ(0, GetMetricsFileName(name, sizeof(name)));
}

TEST_F(FleetReportsTest, JUnitReportHoldsTheStagesThatRanWithFailuresAndErrors) {
    // Two minutes and exit code 7 become time="120.000" and the failure's message in the Export
    // case.
    SimSetProcessRule("ExportGeometry", 2 * kMinuteMs, 7);
    RunBuild();
    std::string report = Report();
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(0u, report.find(
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n"
                      "<testsuite name=\"Quillon Night-Build 2\" package=\"quillon.Night-Build 2\" id=\"0\""))
        << report;
    // A stage that ran and returned a bad exit code is counted as a failure; errors are for a
    // stage that hung or a build that did not start.
    EXPECT_NE(std::string::npos, report.find("failures=\"1\" errors=\"0\""));
    EXPECT_NE(std::string::npos,
              report.find("<testcase classname=\"quillon.Night-Build 2\" name=\"Export\" time=\"120.000\">\n"
                          "<failure type=\"exit code\" message=\"exit code 7\"/>\n</testcase>"))
        << report;
    EXPECT_NE(std::string::npos, report.find("<![CDATA[Build result: FAILED, "));
    EXPECT_EQ(std::string::npos, report.find("skipped"));
    EXPECT_EQ(std::string::npos, report.find("name=\"JoinDLC\"")) << "a stage that did not run is left out";
    EXPECT_NE(std::string::npos, report.find("name=\"Compile\" time=\"60.000\"/>"));

    // A hung stage is an error, and the report is the newer build's only.
    SimSetProcessRule("ExportGeometry", SIM_RUNS_FOREVER, 0);
    // This export never exits by itself, so the build can only end once the program gives the
    // stage up as hung.
    StartBuild();
    DriveBuild(kHourMs);
    ASSERT_EQ(0, AppData.bBuildInProgress);
    report = Report();
    EXPECT_NE(std::string::npos, report.find("<error type=\"hung\" message=\"hung\"/>")) << report;
    EXPECT_NE(std::string::npos, report.find("failures=\"0\" errors=\"1\""));
    // The same file name is used for every build, so text of the first report here would mean that
    // it was added to and not replaced.
    EXPECT_EQ(std::string::npos, report.find("exit code 7"));
}

TEST_F(FleetReportsTest, JUnitReportCarriesAFailedStagesKeptOutputInItsFailureAndTheSuitesOutput) {
    AppData.settings.bKeepStageOutput = 1;
    // The output holds "]]>", which would close a CDATA section early, and "&" and "<", which need
    // no escaping inside one.
    SimSetProcessOutput("ExportGeometry", "first\nthe end ]]> here\nlast & <final>\n");
    SimSetProcessRule("ExportGeometry", kMinuteMs, 2);
    RunBuild();
    const std::string report = Report();
    // The "]]>" is split over two sections: "]]" stays in the first, "]]>" closes it, "<![CDATA["
    // opens the next, and that one begins with ">". A parser joining them reads the original line
    // again.
    const std::string lines = "first\nthe end ]]]]><![CDATA[> here\nlast & <final>\n";
    EXPECT_NE(std::string::npos,
              report.find("name=\"Export\" time=\"60.000\">\n<failure type=\"exit code\" message=\"exit code "
                          "2\"><![CDATA[" +
                          lines + "]]></failure>\n</testcase>\n"))
        << report;
    EXPECT_NE(std::string::npos, report.find("name=\"Compile\" time=\"60.000\"/>"))
        << "a passed stage has none";
    size_t iOut = report.find("<system-out><![CDATA[Build result: FAILED");
    ASSERT_NE(std::string::npos, iOut) << report;
    // Searched from the suite's output on, since the same lines also stand in the failure and
    // would match there first.
    EXPECT_NE(std::string::npos,
              report.find("Export, last lines of its output:\n" + lines +
                              "]]></system-out>\n<system-err></system-err>\n</testsuite>\n</testsuites>\n",
                          iOut))
        << report;
}

// Valid UTF-8 whatever the bytes: the output lines of the OEM code page, the
// title of the ANSI one, and a character XML does not allow as "?".
TEST_F(FleetReportsTest, JUnitReportIsUtf8WithOutputInTheOemCodePageAndTheRestInTheAnsiOne) {
    // The title has a byte above ASCII and a control character. The report's file name keeps both
    // bytes as they are, while inside the XML 0xE9 becomes the two bytes C3 A9 and 0x01 becomes
    // "?".
    SetText(AppData.settings.iniFileName, "C:\\cfg\\Nacht\xE9\x01.ini");
    AppData.settings.bKeepStageOutput = 1;
    // 0x81 is u with diaeresis in the OEM code page, a control in the ANSI one.
    SimSetProcessOutput("ExportGeometry",
                        "\x81"
                        "ber \xE9\n");
    // The export has to fail, because a passed stage's output is not put into the report.
    SimSetProcessRule("ExportGeometry", kMinuteMs, 2);
    RunBuild();
    const std::string report = ReadAll("exp\\Quillon_Nacht\xE9\x01.junit.xml");
    ASSERT_EQ(0u, report.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << report;
    EXPECT_NE(std::string::npos,
              report.find("<testsuite name=\"Quillon Nacht\xC3\xA9?\" package=\"quillon.Nacht\xC3\xA9?\""))
        << report;
    // 0xE9 above the simulated OEM page's table reads as "?" there.
    EXPECT_NE(std::string::npos, report.find("exit code 2\"><![CDATA[\xC3\xBC"
                                             "ber ?\n]]></failure>"))
        << report;
    EXPECT_NE(std::string::npos, report.find("last lines of its output:\n\xC3\xBC"
                                             "ber ?\n"))
        << report;
    // Every byte is part of a whole UTF-8 character, none of them a control
    // but the line end.
    for (size_t i = 0; i < report.size();) {
        // Taken as unsigned, since a plain char may be signed and bytes from 0x80 up would then
        // compare as negative.
        unsigned char c = (unsigned char)report[i];
        // The lead byte gives the length: 0xC3 & 0xE0 is 0xC0, so two bytes. A continuation byte
        // in the lead's place gives 0 and fails, and so does the lead of a four-byte character,
        // which this text does not need.
        size_t iLength = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
        ASSERT_NE(0u, iLength) << "byte " << i;
        ASSERT_TRUE(c >= 0x20 || c == '\n') << "byte " << i;
        // Each further byte must have the form 10xxxxxx. If the text ended inside a character, the
        // string's closing zero would be read here and fail the check.
        for (size_t k = 1; k < iLength; ++k)
            ASSERT_EQ(0x80, (unsigned char)report[i + k] & 0xC0) << "byte " << i;
        i += iLength;
    }
}

// A start refused because another copy builds into the folder replaces last
// night's report with one of a start that failed.
TEST_F(FleetReportsTest, ARefusedStartReplacesLastNightsReportWithANotStartedOne) {
    RunBuild();
    ASSERT_NE(std::string::npos, Report().find("name=\"Export\""));
    char lock[EXPORT_LOCK_NAME_SIZE];
    ASSERT_EQ(1, GetExportLockName("exp", lock, sizeof(lock)));
    // The lock is taken under the name the program itself works out for "exp", so the next start
    // finds the folder in use by another copy.
    SimHoldLockElsewhere(lock, true);
    // The build is not driven on: the refusal and its report have to be complete when the start
    // returns.
    StartBuild();
    ASSERT_EQ(0, AppData.bBuildInProgress);
    const std::string report = Report();
    EXPECT_EQ(std::string::npos, report.find("name=\"Export\"")) << report;
    // The refused start is the report's only case, named "Start" and counted as an error with no
    // time spent.
    EXPECT_NE(std::string::npos, report.find("tests=\"1\" failures=\"0\" errors=\"1\" time=\"0.000\""))
        << report;
    EXPECT_NE(
        std::string::npos,
        report.find("<testcase classname=\"quillon.Night-Build 2\" name=\"Start\" time=\"0.000\">\n"
                    "<error type=\"not started\" message=\"build not started: another copy of Quillon is "
                    "building into this export folder\"/>\n</testcase>\n"))
        << report;
    EXPECT_EQ(std::string::npos, SimStdout().find("cannot write JUnit report"));
}

// A report that cannot be written does not leave last night's to be read as
// this night's: the old one is removed, with one warning.
TEST_F(FleetReportsTest, AReportThatCannotBeWrittenRemovesTheOldOneWithAWarning) {
    RunBuild();
    ASSERT_FALSE(Report().empty());
    // Cleared because the output is compared as a whole below: the one warning and nothing else.
    SimClearOutput();
    SimFailFileOp(SimFileOp_Replace, 1);
    // Writes the last build's report again without a second build, so the failing replace can only
    // come from the report itself.
    WriteJUnitReportFile(GetLastBuildReport());
    struct stat info;
    // Both names must be gone: the old report, so that it is not taken for the new one, and the
    // temporary file whose rename failed.
    EXPECT_NE(0, stat("exp\\Quillon_Night-Build 2.junit.xml", &info)) << "the old report is gone";
    EXPECT_NE(0, stat("exp\\Quillon_Night-Build 2.junit.xml.tmp", &info)) << "no temporary file";
    EXPECT_EQ("Warning: cannot write JUnit report " + m_dir + "/exp\\Quillon_Night-Build 2.junit.xml\n",
              SimStdout());
    // The next build writes it again, without a word.
    SimFailFileOp(SimFileOp_Replace, 0);
    SimClearOutput();
    RunBuild();
    EXPECT_NE(std::string::npos, Report().find("name=\"Export\""));
    EXPECT_EQ(std::string::npos, SimStdout().find("cannot write JUnit report"));
}

}  // namespace
