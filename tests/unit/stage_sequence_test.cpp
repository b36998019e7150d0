// The stage machine: the start decision, every stage's batch file and
// parameters, passing over stages that are off, the poll of the running
// stage with the export's 24-hour limit, and every way a build ends.
#include "build/run/build_warnings.h"
#include "build_fixture.h"

namespace {

// The quotes are part of the file string itself, because the launch record is compared with them
// in place; the warning lines are built by stripping them again.
const char kTools[] = "\"B:\\bat\\GetLatestAB.bat\"";
const char kExe[] = "\"B:\\bat\\GetLatestParskExe.bat\"";
const char kData[] = "\"B:\\bat\\GetLatestParskP4.bat\"";
const char kDelete[] = "\"B:\\bat\\DeleteTempFiles.bat\"";
const char kCompile[] = "\"B:\\bat\\ScheduledCompile.bat\"";
const char kJoin[] = "\"B:\\bat\\JoinDLC.bat\"";
// The trailing space lets a mode's own parameters be appended directly, so the four shared
// parameters stay in one place.
const char kExportHead[] = "P:\\root P:\\exp.exe E:\\exp L:\\nav.lst ";

// Empty params mean more than an empty string in the launch record: the expected log line then has
// no "with params" part at all.
struct ExpectedLaunch {
    std::string file;
    std::string params;
};

// The helpers read and write the global AppData, so a test that loops over cases calls Fresh()
// before it sets its flags. Otherwise launches, log lines and flags of one case would count in the
// next.
class StageSequenceTest : public StageMachineTest {
protected:
    // The values are ints rather than bools so that a case can pass -1 or 7 and show that these
    // count as on. The DLC join has no flag here; it follows bDLC in SetModeFlags.
    void SetStageFlags(int bTools, int bExe, int bData, int bDelete, int bExport, int bCompile) {
        Settings& s = AppData.settings;
        s.bGetLatestToolsFirst = bTools;
        s.bGetLatestExeFirst = bExe;
        s.bGetLatestDataFirst = bData;
        s.bDeleteTempFilesBeforeBuild = bDelete;
        s.bDoExport = bExport;
        s.bDoCompile = bCompile;
    }

    // The four flags are written straight into the settings, past the controls, so a test can set
    // several at once or none and exercise the order in which the export mode is picked.
    void SetModeFlags(int bWholeMap, int bContinueFrom, int bRegion, int bDLC) {
        Settings& s = AppData.settings;
        s.bWholeMapBuild = bWholeMap;
        s.bContinueFrom = bContinueFrom;
        s.bRegion = bRegion;
        s.bDLC = bDLC;
    }

    // All three conditions are needed: a build marked as running without a process handle would be
    // stalled, since there would be nothing for the poll to watch.
    static bool IsWaitingAt(int iStage) {
        return AppData.bBuildInProgress == 1 && AppData.hBatchFileProcess != nullptr &&
               AppData.iBuildStage == iStage;
    }

    // The caption is compared whole, "-night" included, so this check suits tests that leave the
    // game parameter alone. It holds after aborted builds as well as finished ones; the log lines
    // tell those apart.
    static bool IsIdleFinished(void) {
        return AppData.bBuildInProgress == 0 && AppData.hBatchFileProcess == nullptr &&
               AppData.iBuildStage == BuildStage_Finished && SimWindowCaption() == "Quillon - -night (idle)";
    }
};

// Each stage runs one minute, so stage i is launched i minutes after 02:00.
TEST_F(StageSequenceTest, NightWithEveryStageOnInEachExportMode) {
    // iMinX and iMinY serve two modes: continue-from passes them as its starting pair, "-3,12",
    // and region passes them as the first two of its four numbers.
    struct ModeCase {
        const char* pName;
        int bWholeMap, bContinueFrom, bRegion, bDLC;
        bool bMultiplayer;
        int iMinX, iMinY;
        ExpectedLaunch exportLaunch;
    };
    // The negative coordinates check that signs survive formatting. The region line ends in 30,40
    // because the loop sets those maxima for all modes, and the modes that don't use them must not
    // show them.
    const ModeCase modes[] = {
        {"whole map", 1, 0, 0, 0, false, 1, 2, {"\"B:\\bat\\ExportGeometry.bat\"", "\"-night\""}},
        {"continue-from",
         0,
         1,
         0,
         0,
         false,
         -3,
         12,
         {"\"B:\\bat\\ExportContinueFrom.bat\"", "\"-night\" \"-3,12\""}},
        {"region",
         0,
         0,
         1,
         0,
         false,
         -10,
         -20,
         {"\"B:\\bat\\ExportRegion.bat\"", "\"-night\" \"-10,-20,30,40\""}},
        {"DLC",
         0,
         0,
         0,
         1,
         false,
         1,
         2,
         {"\"B:\\bat\\ExportDLC.bat\"", "\"-night\" D:\\areas.xml \"-extracontent=dlc1\""}},
        {"multiplayer DLC",
         0,
         0,
         0,
         1,
         true,
         1,
         2,
         {"\"B:\\bat\\ExportDLC.bat\"", "\"-night -MP_DLC\" D:\\areas.xml \"-extracontent=dlc1\""}},
    };
    for (const ModeCase& mode : modes) {
        SCOPED_TRACE(mode.pName);
        Fresh();
        SetModeFlags(mode.bWholeMap, mode.bContinueFrom, mode.bRegion, mode.bDLC);
        AppData.settings.iRegionMinX = mode.iMinX;
        AppData.settings.iRegionMinY = mode.iMinY;
        AppData.settings.iRegionMaxX = 30;
        AppData.settings.iRegionMaxY = 40;
        // Only the settings record counts, never the window's box.
        AppData.settings.bIsMultiplayerDLC = mode.bMultiplayer ? 1 : 0;
        // The box is set to the opposite of the record, so code that read the window would put
        // -MP_DLC on the wrong line in both DLC cases.
        PlatCheckDlgButton(AppData.hWnd, IDC_IS_MULTIPLAYER_DLC, !mode.bMultiplayer);
        // A start tick other than zero makes the later check on iExportStartTime tell a real tick
        // count from time elapsed since the build began.
        SimSetTickCount(7000);

        // No stage flags are set in this test, so the list relies on the fixture turning on all
        // six stages that have a flag. The order here is the order of launching.
        std::vector<ExpectedLaunch> expected = {
            {kTools, ""},
            {kExe, ""},
            {kData, ""},
            {kDelete, "E:\\exp"},
            {mode.exportLaunch.file, kExportHead + mode.exportLaunch.params},
            {kCompile, "E:\\exp C:\\compile.bat L:\\nav.lst"},
        };
        // The join comes last and only in DLC mode, which makes seven launches instead of six.
        if (mode.bDLC) expected.push_back({kJoin, "P:\\root P:\\exp.exe E:\\exp F:\\final"});

        StartBuild();
        EXPECT_TRUE(IsWaitingAt(BuildStage_GetLatestTools));
        EXPECT_EQ("Quillon - -night (active)", SimWindowCaption());
        DriveBuild();
        EXPECT_TRUE(IsIdleFinished());
        // Tools, exe, data and delete take one minute each before the export, hence four minutes
        // on top of the starting 7000.
        EXPECT_EQ(7000 + 4 * kMinuteMs, AppData.iExportStartTime) << "read right after the export launch";
        EXPECT_EQ(0, SimOpenProcessHandles());
        EXPECT_TRUE(SimAssertions().empty());

        // The batch files are not there: each is warned of, unquoted.
        std::vector<std::string> lines = {"Started build at [2:0:0]", ProgramLine("[2:0:0]")};
        // The warnings for all the stages to be run come together before the first launch, in
        // stage order, not one by one as the stages start.
        for (const ExpectedLaunch& launch : expected)
            lines.push_back("Warning: batch file not found: " +
                            launch.file.substr(1, launch.file.size() - 2));
        // This must stop the test on a mismatch, because the loop below indexes the launches by
        // the expected count.
        ASSERT_EQ(expected.size(), SimLaunches().size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const SimLaunch& launch = SimLaunches()[i];
            EXPECT_EQ(expected[i].file, launch.file);
            EXPECT_EQ(expected[i].params, launch.params);
            EXPECT_EQ(i * kMinuteMs, launch.iAtMs);
            const std::string stamp = StampAt(i * kMinuteMs);
            lines.push_back("Incremented build stage at " + stamp);
            // The log puts its own quotes around a name that already has them, so the expected
            // text has doubled quotes, as in ""B:\bat\GetLatestAB.bat"".
            lines.push_back(
                stamp + " - Running Batch File \"" + expected[i].file + "\"" +
                (expected[i].params.empty() ? "" : " with params \"" + expected[i].params + "\""));
            // A stage's exit carries the same time as the next stage's increment, since the poll
            // that sees the end launches the next stage in the same call.
            lines.push_back(StampAt((i + 1) * kMinuteMs) + " - Batch file exited with code 0 after 0:01:00");
        }
        // After the last stage one more increment finds nothing left and finishes the build. With
        // seven stages that is at [2:7:0], reported as "took 0:07:00"; the way the text is put
        // together holds for up to nine stages.
        const std::string end = StampAt(expected.size() * kMinuteMs);
        lines.push_back("Incremented build stage at " + end);
        lines.push_back("Build result: ok, " + std::to_string(expected.size()) + " stages run, took 0:0" +
                        std::to_string(expected.size()) + ":00");
        lines.push_back("Finished build at " + end);
        EXPECT_EQ(lines, LogLines());
    }
}

// The box reaches the export line through the settings record it is bound
// to: each click turns -MP_DLC on or off for the next night.
TEST_F(StageSequenceTest, ClickingTheMultiplayerBoxPutsMpDlcOnTheNextDlcExportLine) {
    SetStageFlags(0, 0, 0, 0, 1, 0);
    // Whole map is set first, so the click on the DLC mode must also clear it: with both flags set
    // the launch would be ExportGeometry.bat.
    SetModeFlags(1, 0, 0, 0);
    SettingsToControls();
    SimClick(IDC_MODE_DLC);
    const char* const kDlcLine = "\"B:\\bat\\ExportDLC.bat\"";
    const std::string kPlain = std::string(kExportHead) + "\"-night\" D:\\areas.xml \"-extracontent=dlc1\"";
    const std::string kMultiplayer =
        std::string(kExportHead) + "\"-night -MP_DLC\" D:\\areas.xml \"-extracontent=dlc1\"";
    // The nights without a click matter as much as the others: the third shows that the choice
    // persists from one build to the next. The expected states run off, on, on, off.
    const struct {
        bool bClick;
        const std::string* pParams;
    } nights[] = {{false, &kPlain}, {true, &kMultiplayer}, {false, &kMultiplayer}, {true, &kPlain}};
    for (const auto& night : nights) {
        if (night.bClick) SimClick(IDC_IS_MULTIPLAYER_DLC);
        // The launches pile up over the four nights because nothing is reset between them, so the
        // count before the start is the index of this night's export.
        const size_t iFirst = SimLaunches().size();
        StartBuild();
        DriveBuild();
        ASSERT_TRUE(IsIdleFinished());
        // The join runs in DLC mode after the export.
        ASSERT_EQ(iFirst + 2, SimLaunches().size());
        EXPECT_EQ(kDlcLine, SimLaunches()[iFirst].file);
        EXPECT_EQ(*night.pParams, SimLaunches()[iFirst].params);
        // Comparing the pointers is enough to know which line was expected, and so whether the
        // settings record must hold 1 or 0.
        EXPECT_EQ(night.pParams == &kMultiplayer ? 1 : 0, AppData.settings.bIsMultiplayerDLC);
    }
    EXPECT_TRUE(SimAssertions().empty());
}

// A loaded file may set several modes: the launch, the warnings and the
// history's batch file all take the first of whole map, continue-from and
// DLC that is set, else the region; the join goes with the DLC flag alone.
TEST_F(StageSequenceTest, EveryMixOfModeFlagsLaunchesTheSameExportTheWarningsAndHistoryName) {
    for (int iMix = 0; iMix < 16; ++iMix) {
        // Each bit of iMix is one flag, so 0 to 15 covers all combinations. For example 10 is
        // binary 1010, which sets continue-from and DLC: ExportContinueFrom.bat is launched and
        // then JoinDLC.bat.
        const int bWholeMap = iMix & 1, bContinueFrom = (iMix >> 1) & 1, bRegion = (iMix >> 2) & 1,
                  bDLC = (iMix >> 3) & 1;
        SCOPED_TRACE(iMix);
        Fresh();
        SetStageFlags(0, 0, 0, 0, 1, 0);
        SetModeFlags(bWholeMap, bContinueFrom, bRegion, bDLC);
        const char* pExport = bWholeMap       ? "ExportGeometry.bat"
                              : bContinueFrom ? "ExportContinueFrom.bat"
                              : bDLC          ? "ExportDLC.bat"
                                              : "ExportRegion.bat";
        // This is asked before the build starts, so the name must follow from the settings alone
        // and not from the state of a run.
        EXPECT_STREQ(pExport, GetStageBatchFile(BuildStage_Export));
        StartBuild();
        DriveBuild();
        std::vector<std::string> launched = {pExport};
        if (bDLC) launched.push_back("JoinDLC.bat");
        EXPECT_EQ(launched, LaunchedNames());
        for (const std::string& name : launched)
            EXPECT_EQ(1, CountOf(SimStdout(), "Warning: batch file not found: B:\\bat\\" + name + "\n"))
                << name;
        // The region batch is picked for mixes 0 and 4, and 4 has the region flag set, so mix 0 is
        // the one that must record an assertion.
        EXPECT_EQ(strcmp(pExport, "ExportRegion.bat") == 0 && !bRegion ? 1u : 0u, SimAssertions().size());
    }
}

TEST_F(StageSequenceTest, StagesThatAreOffArePassedOverWithinOneCall) {
    // The names are the full launch list in order, so a case fails on a stage launched by mistake
    // as well as on one left out.
    struct FlagCase {
        const char* pName;
        int bTools, bExe, bData, bDelete, bExport, bCompile;
        int bWholeMap, bContinueFrom, bRegion, bDLC;
        std::vector<std::string> names;
    };
    // The cases show that the three get-latest flags act separately, that the join runs even with
    // neither export nor compile, and that negative or larger values such as -1, 7 and 2 switch a
    // stage or mode on.
    const FlagCase cases[] = {
        {"only data", 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, {"GetLatestParskP4.bat"}},
        {"exe alone of the three",
         0,
         1,
         0,
         1,
         1,
         1,
         1,
         0,
         0,
         0,
         {"GetLatestParskExe.bat", "DeleteTempFiles.bat", "ExportGeometry.bat", "ScheduledCompile.bat"}},
        {"tools and data",
         1,
         0,
         1,
         1,
         1,
         1,
         1,
         0,
         0,
         0,
         {"GetLatestAB.bat", "GetLatestParskP4.bat", "DeleteTempFiles.bat", "ExportGeometry.bat",
          "ScheduledCompile.bat"}},
        {"no compile, DLC", 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, {"ExportDLC.bat", "JoinDLC.bat"}},
        {"no export, DLC", 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, {"ScheduledCompile.bat", "JoinDLC.bat"}},
        {"DLC alone", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, {"JoinDLC.bat"}},
        {"whole map and DLC both set",
         0,
         0,
         0,
         0,
         1,
         1,
         1,
         0,
         0,
         1,
         {"ExportGeometry.bat", "ScheduledCompile.bat", "JoinDLC.bat"}},
        {"continue-from before DLC", 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, {"ExportContinueFrom.bat", "JoinDLC.bat"}},
        {"region flag loses to whole map", 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, {"ExportGeometry.bat"}},
        {"no mode flag: region", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, {"ExportRegion.bat"}},
        {"any non-zero is on", 0, 0, -1, 0, 7, 0, 2, 0, 0, 0, {"GetLatestParskP4.bat", "ExportGeometry.bat"}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        SetStageFlags(c.bTools, c.bExe, c.bData, c.bDelete, c.bExport, c.bCompile);
        SetModeFlags(c.bWholeMap, c.bContinueFrom, c.bRegion, c.bDLC);
        StartBuild();
        DriveBuild();
        EXPECT_TRUE(IsIdleFinished());
        EXPECT_EQ(c.names, LaunchedNames());
        // There is one call from the start and one after each stage ends. "only data" launches one
        // stage and so logs two increments, although the first call passes over two stages and the
        // second over three and the join.
        EXPECT_EQ((int)c.names.size() + 1, CountOf(SimStdout(), "Incremented build stage at "))
            << "one line per call, however many stages it passes over";
        EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at "));
    }
}

TEST_F(StageSequenceTest, AllStagesOffLogsThreeLinesLaunchesNothingAndStaysIdle) {
    SetStageFlags(0, 0, 0, 0, 0, 0);
    WriteCheckInFiles();  // present, but the check-in is off too
    StartBuild();
    // No poll has run yet: with no stage to wait for, StartBuild alone carries the build through
    // to its result, which is why all the lines share one time.
    EXPECT_TRUE(IsIdleFinished());
    EXPECT_TRUE(SimLaunches().empty());
    const std::vector<std::string> expected = {
        "Started build at [2:0:0]", ProgramLine("[2:0:0]"), "Incremented build stage at [2:0:0]",
        "Build result: ok, 0 stages run, took 0:00:00", "Finished build at [2:0:0]"};
    EXPECT_EQ(expected, LogLines());
}

TEST_F(StageSequenceTest, RegionFormWithoutTheRegionFlagIsReportedAndStillLaunched) {
    const int regionFlags[] = {1, 0};
    for (int bRegion : regionFlags) {
        Fresh();
        SetStageFlags(0, 0, 0, 0, 1, 0);
        SetModeFlags(0, 0, bRegion, 0);
        StartBuild();
        EXPECT_EQ(std::vector<std::string>{"ExportRegion.bat"}, LaunchedNames());
        // The assertion is recorded as the text of its condition and doesn't stop the run, so the
        // region export is launched in both cases.
        EXPECT_EQ(bRegion ? std::vector<std::string>{} : std::vector<std::string>{"AppData.settings.bRegion"},
                  SimAssertions());
        // The export is still being waited for here, so the test must release the handle itself
        // before it goes on.
        PlatCloseProcess(AppData.hBatchFileProcess);
    }
}

TEST_F(StageSequenceTest, EnteringTheStageMachineWithAWatchedProcessIsReported) {
    SetStageFlags(0, 0, 1, 0, 0, 0);
    StartBuild();
    // The handle is copied first because the forced step below moves the machine past this stage,
    // and the test still has to close the process.
    PlatProcess hRunning = AppData.hBatchFileProcess;
    ASSERT_NE(nullptr, hRunning);
    EXPECT_TRUE(SimAssertions().empty());
    IncrementBuildStage();
    EXPECT_EQ(std::vector<std::string>{"AppData.hBatchFileProcess==0"}, SimAssertions());
    PlatCloseProcess(hRunning);
}

TEST_F(StageSequenceTest, ExitStatusIsNotExaminedAndExit259IsAnEndLikeAnyOther) {
    // PLAT_STILL_ACTIVE is the value an exit code query also gives for a process that is still
    // running, so a poll that went by the code alone would wait for ever on a batch file that
    // really exits with 259.
    const uint32_t codes[] = {1, 0xFFFFFFFFu, PLAT_STILL_ACTIVE};
    for (uint32_t iCode : codes) {
        SCOPED_TRACE(iCode);
        Fresh();
        SimSetProcessRule("GetLatestAB", 10 * kMinuteMs, iCode);
        StartBuild();
        // One millisecond before the end the stage must still be waited for, and at the exact end
        // it must be over. The rule covers the tools stage alone, so the other five run as usual.
        SimAdvanceMs(10 * kMinuteMs - 1);
        PollBuildProcess();
        EXPECT_TRUE(IsWaitingAt(BuildStage_GetLatestTools));
        SimAdvanceMs(1);
        PollBuildProcess();
        EXPECT_TRUE(IsWaitingAt(BuildStage_GetLatestExe)) << "the next stage follows at once";
        DriveBuild();
        EXPECT_EQ(6u, SimLaunches().size());
        EXPECT_TRUE(IsIdleFinished());
    }
}

TEST_F(StageSequenceTest, FailedExitCodeQueryCountsAsTheStageHavingEnded) {
    SetStageFlags(0, 0, 1, 1, 0, 0);
    // The processes never end by themselves, so any progress below can come only from the failing
    // query.
    SimSetProcessRule("", SIM_RUNS_FOREVER, 0);
    StartBuild();
    SimFailExitCodeQueries(true);
    SimAdvanceMs(5 * kSecondMs);
    PollBuildProcess();
    EXPECT_TRUE(IsWaitingAt(BuildStage_DeleteTempFiles));
    // Still one handle: the data stage's was released although its process runs on, and the one
    // counted belongs to the delete stage.
    EXPECT_EQ(1, SimOpenProcessHandles());
    // No time passes before this second poll; the failed query alone ends the delete stage and
    // with it the build.
    PollBuildProcess();
    EXPECT_TRUE(IsIdleFinished());
    EXPECT_EQ(0, SimOpenProcessHandles());
}

TEST_F(StageSequenceTest, StageHandlesAreReleasedWhenEachStageEnds) {
    SimSetProcessRule("", 3 * kMinuteMs, 0);
    StartBuild();
    // Six stages are on, and exactly one handle is open before each poll, so a handle kept past
    // its stage would show up as a count of 2 on the next pass.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(1, SimOpenProcessHandles());
        SimAdvanceMs(3 * kMinuteMs);
        PollBuildProcess();
    }
    EXPECT_TRUE(IsIdleFinished());
    EXPECT_EQ(0, SimOpenProcessHandles());
}

// The export is launched with the tick count at iStartTick and never ends.
TEST_F(StageSequenceTest, ExportLimitIsMoreThan24HoursInUnsignedTickArithmetic) {
    struct Case {
        uint32_t iStartTick;
        uint64_t iElapsedMs;
        bool bHung;
    };
    // Exactly 86400000 ms is still allowed and one more is not. With the start 1001 below the
    // wrap, 86400001 ms later the tick count reads 86399000; subtracting the start in 32 bits
    // gives 86400001 again, so the limit is still seen.
    const Case cases[] = {
        {0, 86400000, false},
        {0, 86400001, true},
        {0xFFFFFFFFu - 1000, 86400000, false},  // the tick count wraps while it runs
        {0xFFFFFFFFu - 1000, 86400001, true},
        {0xFFFFFFFFu, 86400001, true},
        {0xFFFFFFFFu - 86400000, 86400001, true},  // ends on the wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.iStartTick << " + " << c.iElapsedMs);
        Fresh();
        SetText(AppData.settings.pathForExport, "exp");
        // The check-in is switched on and its files are written, and compile is on too, so a hung
        // build that wrongly carried on would have something to launch.
        AppData.settings.bCheckNavmeshesIntoPerforce = 1;
        WriteCheckInFiles();
        SetStageFlags(0, 0, 0, 0, 1, 1);
        SimSetProcessRule("Export", SIM_RUNS_FOREVER, 0);
        SimSetTickCount(c.iStartTick);
        StartBuild();
        // The export is the first stage that is on, so no time passes between the start and its
        // launch and the two ticks must be equal.
        ASSERT_EQ(c.iStartTick, AppData.iExportStartTime);
        // The first poll comes five seconds before the final time, inside the limit in all cases,
        // and must leave the stage waiting. If it ended the build, the allowed cases would fail
        // below.
        SimAdvanceMs(c.iElapsedMs - 5000);
        PollBuildProcess();
        SimAdvanceMs(5000);
        PollBuildProcess();
        if (!c.bHung) {
            EXPECT_TRUE(IsWaitingAt(BuildStage_Export));
            EXPECT_EQ("Quillon - -night (active)", SimWindowCaption());
            PlatCloseProcess(AppData.hBatchFileProcess);
            continue;
        }
        EXPECT_TRUE(IsIdleFinished());
        EXPECT_EQ(1, SimRunningProcesses()) << "the export goes on running";
        EXPECT_EQ(0, SimOpenProcessHandles()) << "but its handle is released";
        EXPECT_EQ(std::vector<std::string>{"ExportGeometry.bat"}, LaunchedNames())
            << "no compile, no check-in";
        const std::vector<std::string> lines = LogLines();
        // The hang has its own closing line, and the build must not log the normal finish or the
        // "Aborting build at" line as well.
        EXPECT_EQ("Export stage has hung.  Build aborted at " + StampNow(), lines.back());
        EXPECT_EQ(0, CountOf(SimStdout(), "Finished build at "));
        EXPECT_EQ(0, CountOf(SimStdout(), "Aborting build at "));
    }
}

TEST_F(StageSequenceTest, OnlyTheExportHasATimeLimit) {
    SetStageFlags(0, 0, 0, 0, 0, 1);
    SimSetProcessRule("", SIM_RUNS_FOREVER, 0);
    StartBuild();
    // Twelve steps of four hours make 48 hours, twice the export's limit, and the compile must
    // still be waited for.
    for (int i = 0; i < 12; ++i) {
        SimAdvanceMs(4 * kHourMs);
        PollBuildProcess();
    }
    EXPECT_TRUE(IsWaitingAt(BuildStage_Compile));
    PlatCloseProcess(AppData.hBatchFileProcess);
}

// A launch that yields no process ends the build at once; nothing is left
// stalled, and the next start runs the whole sequence.
TEST_F(StageSequenceTest, FailedLaunchEndsTheBuildAndTheNextStartRunsNormally) {
    // iLaunchesBefore is the number of stages that succeed first. At one minute each it is also
    // the number of minutes in the result line.
    struct Case {
        const char* pFailing;
        const char* pStage;
        size_t iLaunchesBefore;
    };
    const Case cases[] = {{"GetLatestAB", "GetLatestTools", 0},
                          {"ExportGeometry", "Export", 4},
                          {"ScheduledCompile", "Compile", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pFailing);
        Fresh();
        // The 2 is the error number that must come back in the "Launch failed (error 2)" line.
        SimFailLaunches(c.pFailing, 2);
        StartBuild();
        DriveBuild();
        EXPECT_TRUE(IsIdleFinished());
        // A failed attempt is recorded too, hence one more than the stages before it.
        ASSERT_EQ(c.iLaunchesBefore + 1, SimLaunches().size());
        EXPECT_FALSE(SimLaunches().back().bSucceeded);
        const std::vector<std::string> lines = LogLines();
        ASSERT_GE(lines.size(), 4u);
        const std::string stamp = StampNow();
        // The last four lines are the running line, the launch error, the result and the abort.
        // For ExportGeometry the result counts 5 stages run, 1 failed, and 0:04:00, as the failing
        // stage takes no time.
        size_t iLaunch = lines.size() - 4;
        // Finding the text at position 0 checks the beginning of the line only, because the
        // parameters that may follow differ from stage to stage.
        EXPECT_EQ(0u, lines[iLaunch].find(stamp + " - Running Batch File \"\"B:\\bat\\" + c.pFailing));
        EXPECT_EQ(stamp + " - Launch failed (error 2)", lines[iLaunch + 1]);
        EXPECT_EQ("Build result: FAILED, " + std::to_string(c.iLaunchesBefore + 1) +
                      " stages run, 1 failed (" + c.pStage + " launch failed), took 0:0" +
                      std::to_string(c.iLaunchesBefore) + ":00",
                  lines[lines.size() - 2]);
        EXPECT_EQ("Batch file launch failed.  Build aborted at " + stamp, lines.back());
        EXPECT_EQ(0, CountOf(SimStdout(), "Finished build at "));

        SimFailLaunches(c.pFailing, 0);
        SimClearOutput();
        size_t iBefore = SimLaunches().size();
        // A failed build isn't retried by itself: the answer stays 0 until a request is made
        // through bStartBuildNow.
        EXPECT_EQ(0, ShouldStartBuild());
        AppData.bStartBuildNow = 1;
        ASSERT_EQ(1, ShouldStartBuild());
        StartBuild();
        DriveBuild();
        EXPECT_TRUE(IsIdleFinished());
        // Six more launches mean that the new build starts from the first stage and doesn't resume
        // at the one that failed.
        EXPECT_EQ(iBefore + 6, SimLaunches().size());
        EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at "));
        EXPECT_EQ(0, CountOf(SimStdout(), "failed"));
    }
}

TEST_F(StageSequenceTest, OverLongParameterIsRefusedNotCutAndEndsTheBuildAsAFailedLaunch) {
    struct Case {
        const char* pName;
        int bWholeMap, bDLC;
        bool bMultiplayer;
        size_t iGameLength;
        size_t iExtraLength;
        bool bFits;
    };
    // Game parameters fill 2048-byte buffers: 2 quotes, or 2 quotes and
    // " -MP_DLC"; the extra-content parameter adds "\"-extracontent=\"".
    const Case cases[] = {
        {"game parameter fits", 1, 0, false, 2045, 4, true},
        {"game parameter too long", 1, 0, false, 2046, 4, false},
        {"multiplayer game parameter fits", 0, 1, true, 2037, 4, true},
        {"multiplayer game parameter too long", 0, 1, true, 2038, 4, false},
        {"extra content fits", 0, 1, false, 6, 2031, true},
        {"extra content too long", 0, 1, false, 6, 2032, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        Fresh();
        SetStageFlags(0, 0, 0, 0, 1, 1);
        SetModeFlags(c.bWholeMap, 0, 0, c.bDLC);
        AppData.settings.bIsMultiplayerDLC = c.bMultiplayer ? 1 : 0;
        SetText(AppData.settings.gameExtraParams, std::string(c.iGameLength, 'g'));
        SetText(AppData.settings.DLC_extraContentParams, std::string(c.iExtraLength, 'x'));
        StartBuild();
        if (c.bFits) {
            ASSERT_EQ(1u, SimLaunches().size());
            const std::string& params = SimLaunches()[0].params;
            // The full run followed by its closing quote proves that nothing was cut, since a
            // shortened parameter would lose its end first.
            EXPECT_NE(std::string::npos,
                      params.find(std::string(c.iGameLength, 'g') + (c.bMultiplayer ? " -MP_DLC\"" : "\"")));
            if (c.bDLC) {
                EXPECT_NE(std::string::npos, params.find(std::string(c.iExtraLength, 'x') + "\""));
            }
            PlatCloseProcess(AppData.hBatchFileProcess);
            continue;
        }
        // Unlike a launch that fails, a refused one isn't attempted, so it leaves no launch
        // record. The compile and the join are not reached either.
        EXPECT_TRUE(SimLaunches().empty());
        // The fields are checked one by one because IsIdleFinished also demands "-night" in the
        // caption, and gameExtraParams holds a run of g here.
        EXPECT_EQ(0, AppData.bBuildInProgress);
        EXPECT_EQ(BuildStage_Finished, AppData.iBuildStage);
        EXPECT_EQ(nullptr, AppData.hBatchFileProcess);
        const std::vector<std::string> lines = LogLines();
        // After the start, the program's line and one warning per missing
        // batch file (two, or three with the DLC join).
        ASSERT_EQ(c.bDLC ? 9u : 8u, lines.size());
        EXPECT_EQ(ProgramLine("[2:0:0]"), lines[1]);
        EXPECT_EQ("Incremented build stage at [2:0:0]", lines[lines.size() - 4]);
        EXPECT_EQ("[2:0:0] - Batch file command line too long, not launched", lines[lines.size() - 3]);
        // The refused export counts both as run and as failed, and the word "refused" sets it
        // apart from "launch failed".
        EXPECT_EQ("Build result: FAILED, 1 stages run, 1 failed (Export refused), took 0:00:00",
                  lines[lines.size() - 2]);
        EXPECT_EQ("Batch file launch failed.  Build aborted at [2:0:0]", lines.back());
    }
}

TEST_F(StageSequenceTest, SevenLongParametersThatOverflowTheLineAreRefused) {
    SetStageFlags(0, 0, 0, 0, 1, 0);
    SetModeFlags(0, 0, 0, 1);
    Settings& s = AppData.settings;
    // Four parameters of 2047 characters come to 8188 before the other three and the spaces are
    // added, so it is the joined line that is too long here.
    for (char* pField : {s.projectRoot, s.exporterExeFile, s.pathForExport, s.navmeshesListFile})
        SetText(pField, std::string(2047, 'l'));
    StartBuild();
    EXPECT_TRUE(SimLaunches().empty());
    EXPECT_TRUE(IsIdleFinished());
    EXPECT_EQ(1, CountOf(SimStdout(), " - Batch file command line too long, not launched\n"));
    EXPECT_EQ(1, CountOf(SimStdout(), "Batch file launch failed.  Build aborted at [2:0:0]\n"));
}

TEST_F(StageSequenceTest, StartWhileAStageIsWaitedForIsRefusedAndTheStageStaysWatched) {
    SimSetProcessRule("", 10 * kMinuteMs, 0);
    StartBuild();
    PlatProcess hTools = AppData.hBatchFileProcess;
    SimAdvanceMs(5 * kMinuteMs);
    // Clearing the output lets the refusal be compared as the entire text, and it is why no
    // "Started build at" line is expected at the end.
    SimClearOutput();
    StartBuild();
    EXPECT_EQ("Build already in progress at [2:5:0]\n", SimStdout());
    EXPECT_TRUE(IsWaitingAt(BuildStage_GetLatestTools));
    EXPECT_EQ(hTools, AppData.hBatchFileProcess);
    EXPECT_EQ(1u, SimLaunches().size());
    // Five minutes more complete the ten of the tools stage, so it ends on its original schedule
    // and the refused start hasn't reset it.
    SimAdvanceMs(5 * kMinuteMs);
    PollBuildProcess();
    EXPECT_TRUE(IsWaitingAt(BuildStage_GetLatestExe));
    DriveBuild();
    EXPECT_EQ(std::vector<std::string>({"GetLatestAB.bat", "GetLatestParskExe.bat", "GetLatestParskP4.bat",
                                        "DeleteTempFiles.bat", "ExportGeometry.bat", "ScheduledCompile.bat"}),
              LaunchedNames());
    EXPECT_EQ(0, CountOf(SimStdout(), "Started build at "));
    EXPECT_EQ(1, CountOf(SimStdout(), "Finished build at "));
}

TEST_F(StageSequenceTest, ShouldStartBuildAnswersAManualRequestFirstAndTheDailyTriggerOnlyWhenIdleAndOn) {
    struct Case {
        int bNow, bInProgress, bEnabled, bReached;
        int iAnswer, bReachedAfter;
    };
    // A manual request is answered with 1 even during a build; StartBuild is what refuses then. It
    // also leaves a reached daily time set for a later call, as the third case shows. The daily
    // time is used up only when it is itself the reason to start, in the fourth case, and stays
    // set while a build runs or the schedule is off.
    const Case cases[] = {
        {1, 0, 0, 0, 1, 0}, {1, 1, 0, 0, 1, 0}, {1, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 0},
        {0, 1, 1, 1, 0, 1}, {0, 0, 0, 1, 0, 1}, {0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        AppData.bStartBuildNow = c.bNow;
        AppData.bBuildInProgress = c.bInProgress;
        AppData.bScheduledBuildEnabled = c.bEnabled;
        AppData.bScheduledTimeReached = c.bReached;
        EXPECT_EQ(c.iAnswer, ShouldStartBuild()) << c.bNow << c.bInProgress << c.bEnabled << c.bReached;
        // The request is cleared by the call whatever the answer, so one request can't start two
        // builds.
        EXPECT_EQ(0, AppData.bStartBuildNow);
        EXPECT_EQ(c.bReachedAfter, AppData.bScheduledTimeReached);
    }
}

}  // namespace
