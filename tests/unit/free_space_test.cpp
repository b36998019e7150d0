// The free space a build needs: the threshold at the build's start, the
// build that does not start for it and counts as a failed night in every
// outlet, and the warnings before the export and the compile.
#include <errno.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "build/record/build_outcome.h"
#include "build_fixture.h"
#include "outlets/stage_view_page.h"
#include "ui/tray_state.h"

namespace {

const uint64_t kMb = 1024 * 1024;

std::string ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class FreeSpaceTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Fresh();
    }

    // The short settings into "exp", every stage a minute, no check-in.
    void Fresh(void) {
        FreshNight("exp", Night_CheckInOff | Night_MinuteStages,
                   [] { SetText(AppData.settings.iniFileName, "C:\\cfg\\night.ini"); });
    }

    std::string ExportFull(void) const { return m_dir + "/exp"; }

    // The warning as the log has it, without its stamp.
    std::string LowLine(uint64_t iFreeMb, int iNeededMb) const {
        return "Warning: only " + std::to_string(iFreeMb) + " MB free for " + ExportFull() +
               ", a build needs " + std::to_string(iNeededMb) + " MB at ";
    }

    void RunBuild(void) {
        StartBuild();
        DriveBuild();
        ASSERT_EQ(0, AppData.bBuildInProgress);
    }
};

// Free space against the minimum, to the byte: below it the build does not
// start, and its three lines follow the start's own; at it or above it, or
// with no minimum, the build runs and nothing is said.
TEST_F(FreeSpaceTest, TheThresholdAtTheStart) {
    const struct {
        int iMinMb;
        uint64_t iFreeBytes;
        bool bStarts;
        uint64_t iShownMb;
    } cases[] = {
        {1000, 0, false, 0},
        {1000, 1000 * kMb - 1, false, 999},
        {1000, 1000 * kMb, true, 0},
        {1000, 5000000 * kMb, true, 0},
        {16777216, 16777215 * kMb, false, 16777215},
        {0, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.iMinMb) + " MB needed, " + std::to_string(c.iFreeBytes) +
                     " bytes free");
        Fresh();
        AppData.settings.iMinFreeDiskMB = c.iMinMb;
        SimSetFreeDiskBytes(c.iFreeBytes);
        RunBuild();
        const std::vector<std::string> lines = LogLines();
        size_t iStarted = 0;
        while (iStarted < lines.size() && lines[iStarted].rfind("Started build at ", 0) != 0) ++iStarted;
        ASSERT_LT(iStarted + 1, lines.size());
        if (c.bStarts) {
            EXPECT_EQ(6u, SimLaunches().size());
            EXPECT_EQ(0, CountOf(SimStdout(), "MB free"));
            EXPECT_EQ(1, CountOf(SimStdout(), "Build result: ok, 6 stages run"));
            // Asked at the start, before the export and before the compile.
            EXPECT_EQ(c.iMinMb > 0 ? 3u : 0u, SimFreeDiskQueries().size());
            continue;
        }
        EXPECT_TRUE(SimLaunches().empty());
        const std::string stamp = StampNow();
        const std::vector<std::string> expected = {
            "Started build at " + stamp, ProgramLine(stamp), LowLine(c.iShownMb, c.iMinMb) + stamp,
            "Build result: FAILED, not started (" + std::to_string(c.iShownMb) + " MB free, " +
                std::to_string(c.iMinMb) + " MB needed)",
            "Finished build at " + stamp};
        // The start's own lines (the program's line, the missing batch
        // files' warnings) come first, then the three of the refusal.
        std::vector<std::string> after(lines.begin() + iStarted, lines.end());
        size_t iWarned = 2;
        while (iWarned < after.size() && after[iWarned].rfind("Warning: batch file not found: ", 0) == 0)
            ++iWarned;
        EXPECT_EQ(8u, iWarned);
        after.erase(after.begin() + 2, after.begin() + iWarned);
        EXPECT_EQ(expected, after);
        EXPECT_EQ(std::vector<std::string>{"exp"}, SimFreeDiskQueries()) << "the export folder's volume";
    }
}

// The build that did not start is a failed night everywhere: its history
// rows, the page, the JUnit report, the metrics, the tray, the notice and
// a /once run's exit status.
TEST_F(FreeSpaceTest, ANightThatDoesNotStartCountsAsFailedEverywhere) {
    ASSERT_TRUE(mkdir("prom", 0777) == 0 || errno == EEXIST);
    Settings& s = AppData.settings;
    s.iMinFreeDiskMB = 2048;
    SetText(s.metricsFolder, "prom");
    SetText(s.notifyOn, "failures");
    SetText(s.notifyWebhookUrl, "https://chat.example/hooks/T0");
    AppData.bOnceRun = 1;
    AppData.iExitStatus = 0;
    SimSetFreeDiskBytes(100 * kMb);
    RunBuild();

    const std::string history = ReadAll("exp\\Quillon_night.history.csv");
    EXPECT_NE(std::string::npos,
              history.find(",manual,Start,,2026-12-22T02:00:00,2026-12-22T02:00:00,0,,no-space\n"))
        << history;
    EXPECT_NE(std::string::npos,
              history.find(",manual,build,,2026-12-22T02:00:00,2026-12-22T02:00:00,0,,failed\n"))
        << history;
    HistoryBuild builds[2];
    ASSERT_EQ(1, ReadBuildHistory("exp\\Quillon_night.history.csv", builds, 2));
    EXPECT_EQ(1, builds[0].bEnded);
    EXPECT_EQ(0, builds[0].bOk);
    ASSERT_EQ(1, builds[0].iStageCount);
    EXPECT_EQ(HISTORY_STAGE_START, builds[0].stages[0].iStage);
    EXPECT_EQ(StageOutcome_NoSpace, builds[0].stages[0].iOutcome);

    const std::string page = ReadAll("exp\\Quillon_night.html");
    EXPECT_NE(std::string::npos, page.find("<tr class=\"build row-failed\">")) << page;
    EXPECT_NE(std::string::npos, page.find("&#10;Start: no space 2026-12-22 02:00:00\">FAILED</td>")) << page;

    const std::string report = ReadAll("exp\\Quillon_night.junit.xml");
    EXPECT_NE(std::string::npos, report.find("tests=\"1\" failures=\"0\" errors=\"1\"")) << report;
    EXPECT_NE(std::string::npos, report.find("name=\"Start\" time=\"0.000\">\n<error type=\"no space\""))
        << report;
    EXPECT_NE(std::string::npos,
              report.find("Build result: FAILED, not started (100 MB free, 2048 MB needed)"));

    const std::string metrics = ReadAll("prom\\quillon_night.prom");
    EXPECT_NE(std::string::npos, metrics.find("quillon_build_last_success{settings=\"night\"} 0\n"))
        << metrics;
    EXPECT_NE(std::string::npos,
              metrics.find("quillon_builds_total{settings=\"night\",result=\"failed\"} 1\n"));

    char tip[256];
    FormatTrayTip(tip, sizeof(tip));
    EXPECT_NE(std::string::npos, std::string(tip).find("last build FAILED at 2:00 (Start no space)")) << tip;

    ASSERT_EQ(1u, SimHttpRequests().size());
    EXPECT_NE(std::string::npos, SimHttpRequests()[0].body.find("build FAILED (Start no space)"))
        << SimHttpRequests()[0].body;
    EXPECT_NE(std::string::npos, SimHttpRequests()[0].body.find("Start: no space, 0:00:00"));

    EXPECT_EQ(1, SimQuitPosted());
    EXPECT_EQ(1, AppData.iExitStatus);
    EXPECT_EQ(0, SimOpenProcessHandles());
}

// Space that runs short during the build: the export and the compile get
// the warning right before their launch lines, and both run.
TEST_F(FreeSpaceTest, BeforeTheExportAndTheCompileLowSpaceWarnsAndTheStageRuns) {
    AppData.settings.iMinFreeDiskMB = 1000;
    SimSetFreeDiskBytes(1000 * kMb);
    StartBuild();
    SimSetFreeDiskBytes(10 * kMb + 5);
    DriveBuild();
    ASSERT_EQ(0, AppData.bBuildInProgress);

    EXPECT_EQ(6u, SimLaunches().size());
    EXPECT_EQ(2, CountOf(SimStdout(), LowLine(10, 1000)));
    EXPECT_EQ(1, CountOf(SimStdout(), "Build result: ok, 6 stages run"));
    const std::vector<std::string> lines = LogLines();
    std::vector<std::string> before;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i - 1].rfind(LowLine(10, 1000), 0) == 0) before.push_back(lines[i]);
    }
    ASSERT_EQ(2u, before.size());
    EXPECT_NE(std::string::npos, before[0].find("ExportGeometry.bat")) << before[0];
    EXPECT_NE(std::string::npos, before[1].find("ScheduledCompile.bat")) << before[1];
}

// A volume that does not answer stops no build: the warning, and it runs.
TEST_F(FreeSpaceTest, SpaceThatCannotBeReadIsWarnedOfAndTheBuildRuns) {
    AppData.settings.iMinFreeDiskMB = 1000;
    SetText(AppData.settings.pathForExport, "");
    SimFailFreeDiskQuery(true);
    RunBuild();
    EXPECT_EQ(6u, SimLaunches().size());
    EXPECT_EQ(3,
              CountOf(SimStdout(), "Warning: cannot read the free space for " + m_dir + ", building on at "));
    EXPECT_EQ(std::vector<std::string>(3, "."), SimFreeDiskQueries()) << "no export folder: the current one";
}

}  // namespace
