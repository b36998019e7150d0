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
#include "outlets/junit_report.h"

namespace {

// What a recording listener heard, and what it saw when it heard it.
struct Heard {
    std::vector<std::string> events;
    std::string closingLine;     // the log's last line at the build's end
    std::string endCaption;      // the window title at the build's end
    bool bLockHeldAtEnd = true;  // the export folder's lock at the build's end
    bool bJobHeldAtEnd = true;   // the stage's job at the build's end
};

Heard s_heard;

std::string LastLogLine(void) {
    std::vector<std::string> lines = LogLines();
    return lines.empty() ? std::string() : lines.back();
}

void HearBuildStarted(const PlatLocalTime* /*pStart*/, int /*iTrigger*/) {
    s_heard.events.push_back("build started");
}

void HearStageChanged(void) { s_heard.events.push_back("stage " + std::to_string(AppData.iBuildStage)); }

void HearBuildEnded(const BuildReport* pReport) {
    s_heard.events.push_back(pReport->pSummary->bFailed ? "build ended failed" : "build ended ok");
    s_heard.closingLine = LastLogLine();
    s_heard.endCaption = SimWindowCaption();
    s_heard.bLockHeldAtEnd = !SimLocksHeld().empty();
    s_heard.bJobHeldAtEnd = AppData.hStageJob != nullptr;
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
            const BuildListener recorder = {HearBuildStarted, HearStageChanged, HearBuildEnded,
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
         {"build started", "stage 1", "stage 5", "stage 6", "build ended ok", "stage 8"},
         "Finished build at "},
        {"the first launch fails",
         [] { SimFailLaunches("GetLatestAB", 2); },
         [] {},
         {"build started", "build ended failed", "stage 8"},
         "Batch file launch failed.  Build aborted at "},
        {"the export hangs",
         [] { SimSetProcessRule("ExportGeometry", SIM_RUNS_FOREVER, 0); },
         [this] { DriveBuild(kMinuteMs); },
         {"build started", "stage 1", "stage 5", "build ended failed"},
         "Export stage has hung.  Build aborted at "},
        {"Stop Build in the first stage",
         [] {},
         [] {
             SimAdvanceMs(10 * kSecondMs);
             StopBuild();
         },
         {"build started", "stage 1", "build ended failed"},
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
        EXPECT_FALSE(s_heard.bJobHeldAtEnd) << "the stage's job goes before the listeners";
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

// What a recording listener kept of each night's report, and the reads of
// the files it saw: at each stage change and at the build's end.
struct HeardReport {
    std::vector<int> rowStages;
    std::string resultLine;
    std::vector<std::vector<std::string>> tails;  // each: the stage number, then its lines
    int bPreviousFailed = -1;
    int bRunPreviousFailed = -1;
    PlatLocalTime start = {};
    int iTrigger = -1;
    int iHistoryReadsAtEnd = 0;  // history reads since the last stage change
    int iOutputReadsAtEnd = 0;   // stage output reads since the last stage change
};

struct ReportRecorder {
    std::vector<std::string> events;
    std::vector<HeardReport> reports;
    PlatLocalTime started = {};
    int iStartTrigger = -1;
    int iHistoryReads = 0;
    int iOutputReads = 0;
};

ReportRecorder s_recorder;

const char kHistoryFile[] = ".history.csv";
const char kOutputFolder[] = ".output\\";

void RecordStart(const PlatLocalTime* pStart, int iTrigger) {
    s_recorder.events.push_back("build started");
    s_recorder.started = *pStart;
    s_recorder.iStartTrigger = iTrigger;
}

void RecordStageChange(void) {
    s_recorder.iHistoryReads = SimFileReads(kHistoryFile);
    s_recorder.iOutputReads = SimFileReads(kOutputFolder);
}

void RecordReport(const BuildReport* pReport) {
    s_recorder.events.push_back("build ended");
    HeardReport heard;
    for (int i = 0; i < pReport->pRows->iStageCount; ++i)
        heard.rowStages.push_back(pReport->pRows->stages[i].iStage);
    heard.resultLine = pReport->pResultLine;
    for (int i = 0; i < pReport->iTailCount; ++i) {
        std::vector<std::string> tail = {std::to_string(pReport->tails[i].iStage)};
        for (int j = 0; j < pReport->tails[i].iLineCount; ++j) tail.push_back(pReport->tails[i].lines[j]);
        heard.tails.push_back(tail);
    }
    heard.bPreviousFailed = pReport->bPreviousFailed;
    heard.bRunPreviousFailed = pReport->bRunPreviousFailed;
    heard.start = pReport->start;
    heard.iTrigger = pReport->iTrigger;
    heard.iHistoryReadsAtEnd = SimFileReads(kHistoryFile) - s_recorder.iHistoryReads;
    heard.iOutputReadsAtEnd = SimFileReads(kOutputFolder) - s_recorder.iOutputReads;
    s_recorder.reports.push_back(heard);
}

void RecordRefusal(void) { s_recorder.events.push_back("start refused"); }

std::string TimeOf(const PlatLocalTime& t) {
    char text[32];
    BoundedFormat(text, sizeof(text), "%02d:%02d:%02d", t.iHour, t.iMinute, t.iSecond);
    return text;
}

// The night's report, heard by the last listener: its rows as kept, its
// result line, the failed stages' last lines read once for the page, the
// JUnit report and the notices, the previous build's result by the history
// and by this run, its start and trigger; and at the build's end the
// history is read back only by the page and the metrics file's totals.
TEST_F(BuildEventsTest, TheNightsReportCarriesItsFactsAndReadsEachFileOnce) {
    struct Night {
        const char* pName;
        bool bNewRun;  // the program started again before it (the history stays)
        uint32_t iExportExit;
        int iTrigger;
        std::vector<int> rowStages;
        const char* pResultStart;
        std::vector<std::vector<std::string>> tails;
        int bPreviousFailed;
        int bRunPreviousFailed;
        int iOutputReadsAtEnd;
    } nights[] = {
        {"a good night",
         true,
         0,
         BuildTrigger_Scheduled,
         {1, 5, 6},
         "Build result: ok, 3 stages run, took ",
         {},
         0,
         0,
         0},
        {"a failed night after a good one",
         false,
         1,
         BuildTrigger_Manual,
         {1, 5, 6},
         "Build result: FAILED, 3 stages run, 1 failed (Export exit code 1), took ",
         {{"5", "exporting", "export broke"}},
         0,
         0,
         1},
        {"a good night after it in the same run",
         false,
         0,
         BuildTrigger_CatchUp,
         {1, 5, 6},
         "Build result: ok, 3 stages run, took ",
         {},
         1,
         1,
         0},
        {"a failed night, then the program starts again",
         false,
         1,
         BuildTrigger_Manual,
         {1, 5, 6},
         "Build result: FAILED, 3 stages run, 1 failed (Export exit code 1), took ",
         {{"5", "exporting", "export broke"}},
         0,
         0,
         1},
        {"a good night in the new run",
         true,
         0,
         BuildTrigger_Scheduled,
         {1, 5, 6},
         "Build result: ok, 3 stages run, took ",
         {},
         1,
         0,
         0},
    };
    for (const Night& night : nights) {
        SCOPED_TRACE(night.pName);
        if (night.bNewRun) {
            Fresh();
            Settings& s = AppData.settings;
            s.bKeepStageOutput = 1;
            SetText(s.iniFileName, "night.ini");
            SetText(s.pathForExport, "exp");
            ASSERT_TRUE(mkdir("exp", 0777) == 0 || errno == EEXIST);
            ASSERT_TRUE(mkdir("prom", 0777) == 0 || errno == EEXIST);
            SetText(s.metricsFolder, "prom");
            SetText(s.notifyOn, "always");
            SetText(s.notifyWebhookUrl, "http://hooks.example/night");
            SimSetProcessOutput("ExportGeometry", "exporting\r\nexport broke\r\n");
            s_recorder = ReportRecorder();
            const BuildListener recorder = {RecordStart, RecordStageChange, RecordReport, RecordRefusal};
            ASSERT_EQ(1, AddBuildListener(&recorder));
        }
        SimSetProcessRule("ExportGeometry", kMinuteMs, night.iExportExit);
        AppData.iBuildTrigger = night.iTrigger;
        s_recorder.events.clear();
        s_recorder.reports.clear();
        PlatLocalTime now;
        PlatGetLocalTime(&now);
        int iOutputReadsBefore = SimFileReads(kOutputFolder);
        StartBuild();
        DriveBuild();
        ASSERT_FALSE(AppData.bBuildInProgress);

        EXPECT_EQ((std::vector<std::string>{"build started", "build ended"}), s_recorder.events);
        ASSERT_EQ(1u, s_recorder.reports.size());
        const HeardReport& heard = s_recorder.reports[0];
        EXPECT_EQ(TimeOf(now), TimeOf(s_recorder.started)) << "build started tells the start";
        EXPECT_EQ(night.iTrigger, s_recorder.iStartTrigger);
        EXPECT_EQ(TimeOf(now), TimeOf(heard.start));
        EXPECT_EQ(now.iDay, heard.start.iDay);
        EXPECT_EQ(night.iTrigger, heard.iTrigger);
        EXPECT_EQ(night.rowStages, heard.rowStages);
        EXPECT_EQ(0u, heard.resultLine.rfind(night.pResultStart, 0)) << heard.resultLine;
        EXPECT_NE(std::string::npos, SimStdout().find(heard.resultLine + "\n")) << "the log's own line";
        EXPECT_EQ(night.tails, heard.tails);
        EXPECT_EQ(night.bPreviousFailed, heard.bPreviousFailed);
        EXPECT_EQ(night.bRunPreviousFailed, heard.bRunPreviousFailed);
        // The failed export's file: once for the log at its exit, once for
        // the report, which the JUnit report and the notice both take.
        EXPECT_EQ(night.iOutputReadsAtEnd, heard.iOutputReadsAtEnd);
        EXPECT_EQ(2 * night.iOutputReadsAtEnd, SimFileReads(kOutputFolder) - iOutputReadsBefore);
        EXPECT_EQ(2, heard.iHistoryReadsAtEnd) << "the page's builds and the metrics' totals, no more";
        char junitName[512];
        ASSERT_EQ(1, GetLogSiblingFileName(kJUnitSuffix, junitName, sizeof(junitName)));
        const std::string junit = ReadWholeFile(junitName);
        EXPECT_EQ(night.tails.empty() ? 0 : 2, CountOf(junit, "export broke\n")) << junit;
    }
}

TEST_F(BuildEventsTest, ARefusedStartHasNoReport) {
    s_recorder = ReportRecorder();
    const BuildListener recorder = {RecordStart, RecordStageChange, RecordReport, RecordRefusal};
    ASSERT_EQ(1, AddBuildListener(&recorder));
    SimHoldLockElsewhere(ExportLockName().c_str(), true);
    int iHistoryReads = SimFileReads(kHistoryFile);
    StartBuild();
    EXPECT_EQ(std::vector<std::string>{"start refused"}, s_recorder.events);
    EXPECT_TRUE(s_recorder.reports.empty());
    EXPECT_EQ(iHistoryReads, SimFileReads(kHistoryFile)) << "a start that did not happen reads no history";
}

}  // namespace
