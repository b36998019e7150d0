// The metrics file and the JUnit report through whole builds on the
// simulated host: the file's text, name and writing rule, and the report's
// cases, failures, errors and output lines.
#include <errno.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "build/junit_report.h"
#include "build/metrics_file.h"
#include "build_fixture.h"

namespace {

// Runs whole builds on the simulated host and checks the two files they leave behind, by searching
// their text for exact fragments. The fixture gives each test a settings file title, an export
// folder and a one-minute rule for processes. A test then adds its own exit code or metrics
// folder, drives a build and reads the result back from disk. Settings and process rules must be
// in place before the build starts. Some tests also write the metrics file directly, outside a
// build, to see a state change on its own.
std::string ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The settings file title "Night-Build 2" shows two naming rules: metrics turn it into
// "night_build_2", in lower case with underscores, while the JUnit report keeps it as written.
class FleetReportsTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        ResetHost();
        OpenWindow();
        UseShortSettings();
        SetText(AppData.settings.pathForExport, "exp");
        SetText(AppData.settings.iniFileName, "C:\\cfg\\Night-Build 2.ini");
        // A folder that is already there is as good as a new one, so EEXIST passes and other
        // errors stop the test.
        ASSERT_TRUE(mkdir("exp", 0777) == 0 || errno == EEXIST);
        ASSERT_TRUE(mkdir("prom", 0777) == 0 || errno == EEXIST);
        AppData.settings.bCheckNavmeshesIntoPerforce = 0;
        // The baseline is one minute and exit code 0. Tests override it for ExportGeometry, and
        // the other stages keep it, which is why Compile shows 60.000 seconds in the report.
        SimSetProcessRule("", kMinuteMs, 0);
        // Comes last, so that tests counting warnings see output of their own steps and none from
        // the setup.
        SimClearOutput();
    }

    // Takes a build from start to end. The assertion stops this helper and marks the test failed,
    // but the calling test still goes on to its next line.
    void RunBuild(void) {
        StartBuild();
        DriveBuild();
        ASSERT_EQ(0, AppData.bBuildInProgress);
    }

    static std::string Metrics(void) { return ReadAll("prom\\quillon_night_build_2.prom"); }
    static std::string Report(void) { return ReadAll("exp\\Quillon_Night-Build 2.junit.xml"); }
};

TEST_F(FleetReportsTest, MetricsNameEachSeriesOnceWithHelpAndType) {
    SetText(AppData.settings.metricsFolder, "prom");
    AppData.bScheduledBuildEnabled = 1;
    // Exit code 3 makes the build fail, and both numbers come back below as samples: the code as 3
    // and the minute as 60 seconds.
    SimSetProcessRule("ExportGeometry", kMinuteMs, 3);
    RunBuild();
    const std::string text = Metrics();
    ASSERT_FALSE(text.empty()) << "written at the build's end";
    EXPECT_EQ(std::string::npos, text.find('\r')) << "LF line ends";
    EXPECT_NE("\xEF\xBB\xBF", text.substr(0, 3));
    // Every sample line's series appears once, each metric with its two heads.
    std::istringstream lines(text);
    std::string line;
    std::set<std::string> series;
    std::set<std::string> helped;
    std::set<std::string> typed;
    while (std::getline(lines, line)) {
        // rfind with position 0 tests for a prefix, as it can match at the start of the line or
        // nowhere.
        if (line.rfind("# HELP ", 0) == 0) {
            // The metric's name starts after the 7 characters of the head and ends at the next
            // space. In "# TYPE quillon_builds_total counter" that space is at 27, which gives the
            // 20 characters of quillon_builds_total.
            helped.insert(line.substr(7, line.find(' ', 7) - 7));
        } else if (line.rfind("# TYPE ", 0) == 0) {
            typed.insert(line.substr(7, line.find(' ', 7) - 7));
        } else {
            // The key is the line without its value, so labels count: result="ok" and
            // result="failed" are two series of one metric, while the same labels twice would fail
            // the insert.
            std::string key = line.substr(0, line.rfind(' '));
            EXPECT_TRUE(series.insert(key).second) << "twice: " << key;
            std::string metric = key.substr(0, key.find('{'));
            // The sets fill up as the lines are read, so this also demands that both heads stand
            // before the metric's first sample.
            EXPECT_TRUE(helped.count(metric) && typed.count(metric)) << metric;
            EXPECT_NE(std::string::npos, key.find("instance=\"night_build_2\"")) << key;
        }
    }
    // The line end in each sample pins the whole value: "} 1\n" does not match a sample of 10.
    for (const char* pExpected : {
             "quillon_up{instance=\"night_build_2\"} 1\n",
             "quillon_building{instance=\"night_build_2\"} 0\n",
             "quillon_build_last_success{instance=\"night_build_2\"} 0\n",
             "quillon_builds_total{instance=\"night_build_2\",result=\"ok\"} 0\n",
             "quillon_builds_total{instance=\"night_build_2\",result=\"failed\"} 1\n",
             "quillon_stage_last_exit_code{instance=\"night_build_2\",stage=\"Export\"} 3\n",
             "quillon_stage_last_duration_seconds{instance=\"night_build_2\",stage=\"Export\"} 60\n",
             "# TYPE quillon_builds_total counter\n",
         })
        EXPECT_NE(std::string::npos, text.find(pExpected)) << pExpected << "\nin\n" << text;
    // The brace limits the search to samples; a HELP or TYPE line for the same metric would not
    // match.
    EXPECT_EQ(std::string::npos, text.find("quillon_build_last_success_timestamp_seconds{"))
        << "no ok build in the history yet";
    EXPECT_NE(std::string::npos, text.find("quillon_build_next_scheduled_timestamp_seconds{"));
    EXPECT_NE(std::string::npos, text.find("# TYPE quillon_build_last_duration_seconds gauge\n"));
}

TEST_F(FleetReportsTest, MetricsFollowTheBuildAndTheScheduleAndSayDownAtExit) {
    SetText(AppData.settings.metricsFolder, "prom");
    AppData.bScheduledBuildEnabled = 0;
    // Start and drive are kept apart here, so the file can be read while the build is still
    // running.
    StartBuild();
    std::string during = Metrics();
    EXPECT_NE(std::string::npos, during.find("quillon_building{instance=\"night_build_2\"} 1\n")) << during;
    EXPECT_NE(std::string::npos, during.find("quillon_build_last_start_timestamp_seconds{")) << during;
    // Searched without a brace, so the metric's HELP and TYPE lines must be absent too, unlike the
    // missing success time in the test above.
    EXPECT_EQ(std::string::npos, during.find("next_scheduled")) << "left out while the schedule is off";
    DriveBuild();
    std::string after = Metrics();
    EXPECT_NE(std::string::npos, after.find("quillon_building{instance=\"night_build_2\"} 0\n"));
    EXPECT_NE(std::string::npos, after.find("quillon_build_last_success{instance=\"night_build_2\"} 1\n"));
    EXPECT_NE(std::string::npos, after.find("quillon_build_last_success_timestamp_seconds{"));
    AppData.bScheduledBuildEnabled = 1;
    // A direct call rewrites the file without a build, so the changed schedule shows at once. The
    // argument becomes the quillon_up value: 1 here, 0 in the next call.
    WriteMetricsFile(1);
    EXPECT_NE(std::string::npos, Metrics().find("quillon_build_next_scheduled_timestamp_seconds{"));
    WriteMetricsFile(0);
    EXPECT_NE(std::string::npos, Metrics().find("quillon_up{instance=\"night_build_2\"} 0\n"));
    struct stat info;
    // A non-zero stat result means the name does not exist: the text goes through a .tmp file,
    // which must be gone once it has been renamed.
    EXPECT_NE(0, stat("prom\\quillon_night_build_2.prom.tmp", &info)) << "no temporary file left";
}

TEST_F(FleetReportsTest, UnwritableMetricsFolderWarnsOncePerBuild) {
    // The folder ends with a slash, so the file name follows it directly, as the expected warning
    // below shows.
    SetText(AppData.settings.metricsFolder, "no such folder/");
    RunBuild();
    // A build writes the file at its start and again at its end, and this call tries once more
    // between the builds. All those failed writes must give exactly two warnings, one for each
    // build.
    WriteMetricsFile(1);
    RunBuild();
    const std::string out = SimStdout();
    const std::string warning = "Warning: cannot write metrics file ";
    size_t iFirst = out.find(warning);
    ASSERT_NE(std::string::npos, iFirst) << out << "\n" << SimStdout();
    EXPECT_NE(std::string::npos, out.find("no such folder/quillon_night_build_2.prom\n", iFirst));
    size_t iSecond = out.find(warning, iFirst + 1);
    ASSERT_NE(std::string::npos, iSecond) << "the second build warns again";
    EXPECT_EQ(std::string::npos, out.find(warning, iSecond + 1)) << out;
}

TEST_F(FleetReportsTest, AHeldMetricsFileIsRenamedOnceItsReaderLetsGo) {
    SetText(AppData.settings.metricsFolder, "prom");
    // Puts a file with quillon_up 1 in place first, so finding 0 later proves that the held file
    // really was replaced.
    WriteMetricsFile(1);
    // One failing replace plays the reader that holds the file; the next try goes through.
    SimFailFileOp(SimFileOp_Replace, 1);
    uint64_t iBefore = SimNowMs();
    WriteMetricsFile(0);
    // The simulated clock moves only if the writer waited between its tries, so a later time is
    // the proof of a retry.
    EXPECT_GT(SimNowMs(), iBefore) << "the rename waited and was tried again";
    EXPECT_NE(std::string::npos, Metrics().find("quillon_up{instance=\"night_build_2\"} 0\n"));
    EXPECT_EQ(std::string::npos, SimStdout().find("cannot write metrics file"));
}

// A long title (as long as the test machine's file names allow for the
// history beside the log) is in every series, and the text still fits.
TEST_F(FleetReportsTest, ALongTitleStillGivesTheWholeText) {
    SetText(AppData.settings.iniFileName, ("C:\\" + std::string(230, 'N') + ".ini").c_str());
    SetText(AppData.settings.metricsFolder, "prom");
    AppData.bScheduledBuildEnabled = 1;
    SimSetProcessRule("ExportGeometry", kMinuteMs, 1);
    RunBuild();
    // Has the size the program sets for the metrics text, so a result of 1 means that the long
    // title, repeated in every series, still fits there. Being static keeps the buffer off the
    // stack.
    static char s_text[METRICS_TEXT_SIZE];
    ASSERT_EQ(1, FormatMetricsText(1, s_text, sizeof(s_text)));
    const std::string instance = "instance=\"" + std::string(230, 'n') + "\"";
    // Compile has exit code 0 although Export ended with 1: a failed stage does not keep this
    // later one from running.
    EXPECT_NE(std::string::npos, std::string(s_text).find("quillon_stage_last_exit_code{" + instance +
                                                          ",stage=\"Compile\"} 0\n"));
    EXPECT_EQ(std::string::npos, SimStdout().find("cannot write metrics file"));
}

TEST_F(FleetReportsTest, NoFolderNoMetricsFile) {
    RunBuild();
    struct stat info;
    // SetUp has made the prom folder, so a missing file means that none was written, not that it
    // had nowhere to go.
    EXPECT_NE(0, stat("prom\\quillon_night_build_2.prom", &info));
    char name[256];
    EXPECT_EQ(0, GetMetricsFileName(name, sizeof(name)));
}

TEST_F(FleetReportsTest, JUnitReportHoldsTheStagesThatRanWithFailuresAndErrors) {
    // Two minutes are 120000 ms, which the report gives in seconds with three decimals: 120.000.
    SimSetProcessRule("ExportGeometry", 2 * kMinuteMs, 7);
    RunBuild();
    std::string report = Report();
    ASSERT_FALSE(report.empty());
    // Position 0 means the XML declaration opens the file, with nothing before it.
    EXPECT_EQ(0u, report.find(
                      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<testsuites>\n"
                      "<testsuite name=\"Quillon Night-Build 2\" package=\"quillon.Night-Build 2\" id=\"0\""))
        << report;
    // A stage that ends with a non-zero code counts as a failure; a hung one, further down, counts
    // as an error. Each is in one of the two counts, not both.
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
    StartBuild();
    // Driven here rather than through RunBuild, because this build passes kHourMs to DriveBuild.
    DriveBuild(kHourMs);
    ASSERT_EQ(0, AppData.bBuildInProgress);
    report = Report();
    EXPECT_NE(std::string::npos, report.find("<error type=\"hung\" message=\"hung\"/>")) << report;
    EXPECT_NE(std::string::npos, report.find("failures=\"0\" errors=\"1\""));
    // Both builds write to the same report name, so the first build's exit code must be gone.
    EXPECT_EQ(std::string::npos, report.find("exit code 7"));
}

TEST_F(FleetReportsTest, JUnitReportCarriesAFailedStagesKeptOutputInOneCDataSection) {
    AppData.settings.bKeepStageOutput = 1;
    // The middle line holds "]]>", the one sequence that would end a CDATA section early.
    SimSetProcessOutput("ExportGeometry", "first\nthe end ]]> here\nlast & <final>\n");
    SimSetProcessRule("ExportGeometry", kMinuteMs, 2);
    RunBuild();
    const std::string report = Report();
    size_t iOut = report.find("<system-out><![CDATA[Build result: FAILED");
    ASSERT_NE(std::string::npos, iOut) << report;
    // The sequence is split over two sections: "]]" ends the first, "]]>" closes it, "<![CDATA["
    // opens the next and ">" starts that one. An XML reader joins them to the original text. The
    // "&" and "<" stay as they are, since CDATA needs no escapes for them.
    EXPECT_NE(
        std::string::npos,
        report.find("Export, last lines of its output:\nfirst\nthe end ]]]]><![CDATA[> here\nlast & <final>\n"
                    "]]></system-out>\n<system-err></system-err>\n</testsuite>\n</testsuites>\n",
                    iOut))
        << report;
}

}  // namespace
