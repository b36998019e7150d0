// The compile marker's age: a check-in on a marker last written before the
// build started says so before its launches, and still runs.
#include <algorithm>

#include "build_fixture.h"

namespace {

const char kWarning[] = "Warning: compile_complete.txt is older than this build";
const char kMarker[] = "exp\\compile_complete.txt";

class CompileMarkerAgeTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Prepare();
    }

    // A check-in build of one compile stage, on a fresh host.
    void Prepare(void) {
        ResetHost();
        OpenWindow();
        UseShortSettings();
        Settings& s = AppData.settings;
        SetText(s.pathForExport, "exp");
        s.bGetLatestToolsFirst = s.bGetLatestExeFirst = s.bGetLatestDataFirst = 0;
        s.bDeleteTempFilesBeforeBuild = s.bDoExport = 0;
        s.bDoCompile = 1;
        s.bCheckNavmeshesIntoPerforce = 1;
        SimSetProcessRule("ScheduledCompile", 10 * kMinuteMs, 0);
        SimClearOutput();
    }
};

TEST_F(CompileMarkerAgeTest, MarkerWrittenBeforeTheBuildStartedIsReportedBeforeTheLaunches) {
    struct Case {
        const char* pWhat;
        int64_t iAgeSeconds;  // how long before the build's start the marker was written
        int64_t iZipBytes;
        bool bWarned;
        bool bLaunched;
    };
    const Case cases[] = {
        {"a day before", 86400, 256 * 1024, true, true},
        {"one second before", 1, 256 * 1024, true, true},
        {"in the start's second", 0, 256 * 1024, false, true},
        {"during the build", -300, 256 * 1024, false, true},
        {"a day before, archive too small", 86400, 1024, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        Prepare();
        WriteSizedFile(kMarker, 0);
        WriteSizedFile("exp\\navmeshes.zip", c.iZipBytes);
        const int64_t iStart = PlatGetUtcSeconds();
        SetFileWriteTime(kMarker, iStart - c.iAgeSeconds);
        StartBuild();
        EXPECT_EQ(iStart, AppData.iBuildStartUtcSeconds);
        DriveBuild();
        ASSERT_EQ(0, AppData.bBuildInProgress);
        std::vector<std::string> lines = LogLines();
        auto warning = std::find(lines.begin(), lines.end(), kWarning);
        EXPECT_EQ(c.bWarned ? 1 : 0, (int)std::count(lines.begin(), lines.end(), kWarning));
        EXPECT_EQ(c.bLaunched ? 3u : 1u, SimLaunches().size()) << "the gate is the marker's presence alone";
        if (c.bWarned) {
            // Right after the compile's end, before the two check-in launches.
            ASSERT_GE(lines.end() - warning, 6);
            EXPECT_EQ(0u, (warning - 1)->find("Incremented build stage at "));
            EXPECT_NE(std::string::npos, (warning + 1)->find("CheckInNavmeshes.bat"));
            EXPECT_NE(std::string::npos, (warning + 2)->find("CheckInMapping.bat"));
            EXPECT_EQ(0u, (warning + 3)->find("Aborting build at "));
            EXPECT_EQ(0u, (warning + 4)->find("Build result: ok, "));
            EXPECT_EQ(0u, (warning + 5)->find("Finished build at "));
        }
    }
}

// A marker the night's compile wrote is fresh; the next night's build whose
// compile wrote none finds the same marker stale.
TEST_F(CompileMarkerAgeTest, EarlierBuildsMarkerIsStaleForTheNextBuild) {
    WriteSizedFile("exp\\navmeshes.zip", 256 * 1024);
    // The compile writes the marker five minutes into its run.
    SimAtTime(SimNowMs() + 5 * kMinuteMs, [] {
        WriteSizedFile(kMarker, 0);
        SetFileWriteTime(kMarker, PlatGetUtcSeconds());
    });
    StartBuild();
    DriveBuild();
    EXPECT_EQ(0, CountOf(SimStdout(), kWarning));
    EXPECT_EQ(3u, SimLaunches().size());

    SimAdvanceMs(kDayMs);
    SimClearOutput();
    StartBuild();
    DriveBuild();
    EXPECT_EQ(1, CountOf(SimStdout(), std::string(kWarning) + "\n"));
    EXPECT_EQ(6u, SimLaunches().size()) << "the check-in still runs";
}

}  // namespace
