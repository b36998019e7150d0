// The build's events as its listeners hear them: their order through a good
// night, a failed launch, a hung export, Stop Build and a refused start; the
// build's own work done ahead of the listeners; and the program's own
// listeners (window title, /once end) installed beside a recording one.
#include "build/run/build_events.h"

#include <algorithm>
#include <functional>

#include "build/run/export_lock.h"
#include "build/run/stop_build.h"
#include "build_fixture.h"

namespace {

// What a recording listener heard, and what it saw when it heard it.
struct Heard {
    std::vector<std::string> events;
    std::string closingLine;            // the log's last line at the build's end
    std::string endCaption;             // the window title at the build's end
    bool bLockHeldAtEnd = true;         // the export folder's lock at the build's end
    bool bJobHeldAtProcessEnd = false;  // at any end of a stage's process
};

Heard s_heard;

std::string LastLogLine(void) {
    std::vector<std::string> lines = LogLines();
    return lines.empty() ? std::string() : lines.back();
}

void HearStageChanged(void) { s_heard.events.push_back("stage " + std::to_string(AppData.iBuildStage)); }

void HearProcessEnded(void) {
    s_heard.events.push_back("process ended " + std::to_string(AppData.iBuildStage));
    if (AppData.hStageJob != nullptr) s_heard.bJobHeldAtProcessEnd = true;
}

void HearBuildEnded(const LastBuildSummary* pResult) {
    s_heard.events.push_back(pResult->bFailed ? "build ended failed" : "build ended ok");
    s_heard.closingLine = LastLogLine();
    s_heard.endCaption = SimWindowCaption();
    s_heard.bLockHeldAtEnd = !SimLocksHeld().empty();
}

void HearStartRefused(void) { s_heard.events.push_back("start refused"); }

class BuildEventsTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Fresh();
    }

    // Three stages on, one minute each; the recorder heard after the
    // program's own listeners.
    void Fresh(void) {
        FreshNight(nullptr, Night_CheckInOff | Night_MinuteStages, [] {
            Settings& s = AppData.settings;
            s.bGetLatestToolsFirst = 1;
            s.bGetLatestExeFirst = 0;
            s.bGetLatestDataFirst = 0;
            s.bDeleteTempFilesBeforeBuild = 0;
            s.bDoExport = 1;
            s.bDoCompile = 1;
            s.bDLC = 0;
            AppData.iBuildStage = BuildStage_Finished;
            s_heard = Heard();
            const BuildListener recorder = {HearStageChanged, HearProcessEnded, HearBuildEnded,
                                            HearStartRefused};
            ASSERT_EQ(1, AddBuildListener(&recorder));
        });
    }

    static std::string ExportLockName(void) {
        char name[256];
        EXPECT_EQ(1, GetExportLockName(AppData.settings.pathForExport, name, sizeof(name)));
        return name;
    }
};

TEST_F(BuildEventsTest, EventsComeInTheBuildsOrderAfterItsOwnWork) {
    const std::string idle = "Quillon - -night (idle)";
    struct Case {
        const char* pName;
        std::function<void()> arrange;
        std::function<void()> act;  // after StartBuild
        std::vector<std::string> events;
        const char* pClosingLine;  // the start of the log's last line at the build's end
    } cases[] = {
        {"a good night",
         [] {},
         [this] { DriveBuild(); },
         {"stage 1", "process ended 1", "stage 5", "process ended 5", "stage 6", "process ended 6",
          "build ended ok", "stage 8"},
         "Finished build at "},
        {"the first launch fails",
         [] { SimFailLaunches("GetLatestAB", 2); },
         [] {},
         {"build ended failed", "stage 8"},
         "Batch file launch failed.  Build aborted at "},
        {"the export hangs",
         [] { SimSetProcessRule("ExportGeometry", SIM_RUNS_FOREVER, 0); },
         [this] { DriveBuild(kMinuteMs); },
         {"stage 1", "process ended 1", "stage 5", "build ended failed"},
         "Export stage has hung.  Build aborted at "},
        {"Stop Build in the first stage",
         [] {},
         [] {
             SimAdvanceMs(10 * kSecondMs);
             StopBuild();
         },
         {"stage 1", "build ended failed"},
         "Build stopped by user at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        c.arrange();
        StartBuild();
        c.act();
        EXPECT_EQ(c.events, s_heard.events);
        EXPECT_EQ(0u, s_heard.closingLine.rfind(c.pClosingLine, 0)) << s_heard.closingLine;
        EXPECT_EQ(idle, s_heard.endCaption) << "the title listener runs ahead of the recorder";
        EXPECT_FALSE(s_heard.bLockHeldAtEnd) << "the build releases its lock before the listeners";
        EXPECT_FALSE(s_heard.bJobHeldAtProcessEnd) << "the stage's job goes before the listeners";
        EXPECT_FALSE(AppData.bBuildInProgress);
        SimFailLaunches("GetLatestAB", 0);
    }
}

TEST_F(BuildEventsTest, RefusedStartIsTheOnlyEventAndEndsARunThatBuildsOnce) {
    SimHoldLockElsewhere(ExportLockName().c_str(), true);
    AppData.bOnceRun = 1;
    AppData.iExitStatus = 0;
    StartBuild();

    EXPECT_EQ(std::vector<std::string>{"start refused"}, s_heard.events);
    EXPECT_EQ(1, SimQuitPosted()) << "the program's /once listener heard the refusal";
    EXPECT_EQ(1, AppData.iExitStatus);
}

TEST_F(BuildEventsTest, BuildEndTellsARunThatBuildsOnceItsResult) {
    struct Case {
        const char* pName;
        const char* pFailing;
        int iExitStatus;
    } cases[] = {{"a good night", nullptr, 0}, {"a failed launch", "ExportGeometry", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        if (c.pFailing != nullptr) SimFailLaunches(c.pFailing, 2);
        AppData.bOnceRun = 1;
        AppData.iExitStatus = 7;
        StartBuild();
        DriveBuild();
        EXPECT_EQ(1, SimQuitPosted());
        EXPECT_EQ(c.iExitStatus, AppData.iExitStatus);
        const std::string end = c.pFailing != nullptr ? "build ended failed" : "build ended ok";
        EXPECT_EQ(1, std::count(s_heard.events.begin(), s_heard.events.end(), end));
    }
}

TEST_F(BuildEventsTest, TableTakesListenersUpToItsSizeInOrder) {
    ClearBuildListeners();
    static std::string s_order;
    s_order.clear();
    BuildListener first = {};
    first.pStartRefused = [] { s_order += "a"; };
    BuildListener second = {};
    second.pStartRefused = [] { s_order += "b"; };
    BuildListener empty = {};
    EXPECT_EQ(1, AddBuildListener(&first));
    EXPECT_EQ(1, AddBuildListener(&empty));
    EXPECT_EQ(1, AddBuildListener(&second));
    OnBuildStartRefused();
    OnBuildStageChanged();  // no listener has it: nothing is called
    EXPECT_EQ("ab", s_order);
    for (int i = 3; i < BUILD_LISTENERS_MAX; ++i) EXPECT_EQ(1, AddBuildListener(&empty));
    EXPECT_EQ(0, AddBuildListener(&first));
    OnBuildStartRefused();
    EXPECT_EQ("abab", s_order);
}

}  // namespace
