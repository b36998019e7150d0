// Start-up with command-line options: each option does what its button
// does, a settings file that cannot be loaded or a bad argument ends the
// program with status 2, and a run that builds once ends with its build.
#include "app/start_options.h"

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <vector>

#include "base/bounded_format.h"
#include "base/version_info.h"
#include "build/run/export_lock.h"
#include "log/log.h"
#include "settings/protected_value.h"
#include "settings/settings_file.h"
#include "state/window_timers.h"
#include "ui/tray_power.h"
#include "ui_fixture.h"

namespace {
// Everything a user or a test can see of the window.
struct WindowState {
    std::vector<std::string> controls;
    std::string caption;
    bool bVisible;
    bool bTray;
    int bScheduled;
    // 0 when the daily build timer is not armed.
    uint64_t iBuildTimerDueMs;
    bool operator==(const WindowState& other) const {
        return controls == other.controls && caption == other.caption && bVisible == other.bVisible &&
               bTray == other.bTray && bScheduled == other.bScheduled &&
               iBuildTimerDueMs == other.iBuildTimerDueMs;
    }
};

// Flattens the window into values that compare with ==, so that two start-ups can be held against
// each other as a whole. The controls keep the order in which the host lists them, and the
// schedule flag comes from AppData, not from a control.
WindowState ReadWindow(void) {
    WindowState state;
    for (int i = 0; i < SimControlCount(); ++i) {
        const SimControl& c = SimControlAt(i);
        // A control with id 7 that is clear, greyed and reads "x" becomes "7 clear greyed x", so a
        // difference in any of the four parts shows.
        state.controls.push_back(std::to_string(c.iId) + (c.bChecked ? " checked" : " clear") +
                                 (c.bEnabled ? " enabled " : " greyed ") + c.text);
    }
    state.caption = SimWindowCaption();
    state.bVisible = SimWindowVisible();
    state.bTray = SimTrayIconPresent();
    state.bScheduled = AppData.bScheduledBuildEnabled;
    state.iBuildTimerDueMs = SimIsTimerArmed(TIMER_DAILY_BUILD) ? SimTimerDueMs(TIMER_DAILY_BUILD) : 0;
    return state;
}

// Returns the last line without its line break. For "a\nb\n" iEnd is 3, the break before the last
// line is found at 1, and one character from 2 is returned, "b". Empty text gives an empty string.
std::string LastLine(const std::string& text) {
    size_t iEnd = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
    size_t iStart = text.rfind('\n', iEnd == 0 ? 0 : iEnd - 1);
    // With no earlier line break iStart is npos, and npos + 1 wraps to 0, so the length comes out
    // as iEnd, the whole line.
    return text.substr(iStart == std::string::npos ? 0 : iStart + 1, iEnd - (iStart + 1));
}
}  // namespace

constexpr uint64_t kQuitAtMs = 3600 * 1000;
constexpr uint64_t kDayMs = 24 * 3600 * 1000;

// Starts the whole program with given arguments inside the simulated host. Tests write a settings
// file, start through StartWith or RunWith, then read the log, the window, the launches and
// AppData. Files in the scratch folder outlast FreshHost within a test, which lets one run see
// what an earlier one recorded.
class StartOptionsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The settings below name their export folder as plain "export"; this is that folder, made
        // in the scratch folder.
        ASSERT_EQ(0, mkdir(Path("export").c_str(), 0777));
    }

    // A settings file in the scratch folder: every stage but the check-in
    // on, a build time of 02:30, the export folder "export".
    std::string WriteNightlySettings(const std::string& name = "nightly.ini") {
        auto pSettings = std::make_unique<Settings>();
        SetDefaultSettings(pSettings.get());
        // With the check-in off, a build that runs all its stages launches six batch files, the
        // count the tests below expect.
        pSettings->bCheckNavmeshesIntoPerforce = 0;
        pSettings->iBuildHour24 = 2;
        pSettings->iBuildMinute = 30;
        BoundedCopy(pSettings->gameExtraParams, SETTINGS_TEXT_SIZE, "-level=harbour");
        BoundedCopy(pSettings->pathForBatchFiles, SETTINGS_TEXT_SIZE, "B:\\bat\\");
        BoundedCopy(pSettings->pathForExport, SETTINGS_TEXT_SIZE, "export");
        // The file records its own full path. The test with the copied file depends on this, as
        // the copy still names the original.
        BoundedCopy(pSettings->iniFileName, SETTINGS_TEXT_SIZE, Path(name).c_str());
        EXPECT_EQ(1, SaveIniFile(pSettings.get()));
        return Path(name);
    }

    // Start-up with the arguments; the loop ends at once.
    int StartWith(const std::vector<std::string>& args) {
        FreshHost();
        SimSetArguments(args);
        SimQuitAt(0);
        return QuillonMain(nullptr);
    }

    // Makes no fresh host itself, so process rules, held locks and dates arranged beforehand stay
    // in force. A test that starts several times calls FreshHost before arranging each run.
    int RunWith(const std::vector<std::string>& args, uint64_t iQuitAtMs) {
        SimSetArguments(args);
        return Run(iQuitAtMs);
    }
};

// Help and version win wherever they stand on the line and end with status 0. Bad arguments end
// with status 2 and name the offending one: here a second file name, an empty argument, or
// /catch-up without /schedule. For /protect with too many words the option is named and the words
// are not, since they may be parts of a secret.
TEST_F(StartOptionsTest, UsageVersionAndBadArgumentsEndTheProgramBeforeItsWindow) {
    const struct {
        std::vector<std::string> args;
        std::string output;
        int iStatus;
    } cases[] = {
        {{"/?"}, GetCommandLineUsage(), 0},
        {{"nightly.ini", "--HELP"}, GetCommandLineUsage(), 0},
        {{"/version"}, std::string("Quillon ") + QuillonVersionWithBuild() + "\n", 0},
        {{"nightly.ini", "-Version", "/once"}, std::string("Quillon ") + QuillonVersionWithBuild() + "\n", 0},
        {{"/nope"}, "Bad command-line argument \"/nope\", quitting at [10:30:0]\n", 2},
        {{"/catch-up", "/tray"}, "Bad command-line argument \"/catch-up\", quitting at [10:30:0]\n", 2},
        {{"a.ini", "b c.ini"}, "Bad command-line argument \"b c.ini\", quitting at [10:30:0]\n", 2},
        {{""}, "Bad command-line argument \"\", quitting at [10:30:0]\n", 2},
        // A value with a blank left unquoted: no word of it is shown.
        {{"/protect", "my", "SECRET"}, "Bad command-line argument \"/protect\", quitting at [10:30:0]\n", 2},
        {{"nightly.ini", "--PROTECT", "pass", "SECRET", "/tray"},
         "Bad command-line argument \"--PROTECT\", quitting at [10:30:0]\n",
         2},
        // A line break in an argument must not make a log line of its own.
        {{"/x\nStarted build at "},
         "Bad command-line argument \"/x?Started build at \", quitting at [10:30:0]\n",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        int iStatus = StartWith(c.args);
        EXPECT_EQ(c.iStatus, iStatus);
        EXPECT_EQ(c.output, SimStdout());
        // A bad argument is a log line and so appears in the debug output too, unlike the usage
        // and the version text.
        EXPECT_EQ(c.iStatus == 0 ? "" : c.output, SimDebugOutput())
            << "the usage and the version are no log lines";
        EXPECT_EQ(nullptr, SimMainWindow());
        EXPECT_TRUE(SimExecutionStates().empty()) << "the machine was never asked to stay awake";
        EXPECT_EQ(0, SimLoopWakeUps());
    }
}

// /protect prints the value's protected form, which opens to the value
// again, and nothing else; the program ends with status 0 before its window.
TEST_F(StartOptionsTest, ProtectPrintsTheProtectedFormOfItsValueOnly) {
    // Carries the word SECRET so that a single search shows whether any of the value leaked into
    // the output.
    const std::string value = "https://chat.example/hooks/SECRET";
    EXPECT_EQ(0, StartWith({"/protect", value}));
    const std::string output = SimStdout();
    ASSERT_EQ(0u, output.find("dpapi:"));
    ASSERT_EQ('\n', output.back());
    EXPECT_EQ(std::string::npos, output.find("SECRET"));
    EXPECT_EQ("", SimDebugOutput());
    EXPECT_EQ(nullptr, SimMainWindow());
    char opened[SETTINGS_TEXT_SIZE];
    // The line break that ends the output is not part of the protected value and has to be cut off
    // before it is read back.
    ASSERT_EQ(1, ReadProtectedValue(output.substr(0, output.size() - 1).c_str(), opened, sizeof(opened)));
    EXPECT_EQ(value, opened);

    // The same value with protection made to fail: status 2 and a message that does not repeat the
    // value.
    FreshHost();
    SimFailProtection(true);
    SimSetArguments({"/protect", value});
    SimQuitAt(0);
    EXPECT_EQ(2, QuillonMain(nullptr));
    EXPECT_EQ("Could not protect the value\n", SimStdout());
}

// Each option against the clicks it stands for, in the order start-up takes
// them whatever the order on the line: the file, the schedule, the tray.
TEST_F(StartOptionsTest, EachOptionDoesWhatItsButtonDoes) {
    const struct {
        std::vector<std::string> args;
        bool bLoad, bSchedule, bTray;
    } cases[] = {
        {{}, false, false, false},
        {{"nightly.ini"}, true, false, false},
        {{"/schedule"}, false, true, false},
        {{"-Tray"}, false, false, true},
        {{"nightly.ini", "/schedule", "/tray"}, true, true, true},
        {{"--TRAY", "/schedule", "nightly.ini"}, true, true, true},
        {{"nightly.ini", "/tray"}, true, false, true},
    };
    // Each case runs twice, once with clicks after a plain start and once with arguments, and both
    // runs must leave the same log, window and settings.
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += arg + " ";
        SCOPED_TRACE(line);
        WriteNightlySettings();

        // By hand: start-up, then the clicks.
        FreshHost();
        SimQuitAt(0);
        ASSERT_EQ(1, QuillonMain(nullptr));
        // The order of the clicks matters: the settings are greyed while the schedule is on, so
        // the load has to come first.
        if (c.bLoad) {
            SimTypeText(IDC_INI_FILE_NAME, Path("nightly.ini").c_str());
            SimClick(IDC_LOAD_INI);
        }
        if (c.bSchedule) SimClick(IDC_SCHEDULED_BUILD);
        if (c.bTray) SimClick(IDC_MINIMIZE_TO_TRAY);
        // The log, the window and the settings are copied here because the second start replaces
        // all three.
        const std::string byHandLog = SimStdout();
        const WindowState byHand = ReadWindow();
        auto pByHandSettings = std::make_unique<Settings>(AppData.settings);

        ASSERT_EQ(1, StartWith(c.args));
        EXPECT_EQ(byHandLog, SimStdout());
        EXPECT_TRUE(byHand == ReadWindow());
        // Compares every byte, including what lies behind the end of each text, so both ways must
        // fill the structure identically and not just with equal strings.
        EXPECT_EQ(0, memcmp(pByHandSettings.get(), &AppData.settings, sizeof(Settings)));
        // None of these options may ask for a build, not even /schedule.
        EXPECT_FALSE(AppData.bStartBuildNow);
        if (c.bLoad) {
            EXPECT_EQ(Path("nightly.ini"), Text(IDC_INI_FILE_NAME)) << "the full path";
            EXPECT_EQ("Quillon - -level=harbour (idle)", SimWindowCaption());
        }
        EXPECT_EQ(c.bSchedule, AppData.bScheduledBuildEnabled == 1);
        EXPECT_EQ(c.bTray, SimTrayIconPresent());
        EXPECT_EQ(!c.bTray, SimWindowVisible());
    }
}

// "quillon.exe dlc.ini" with dlc.ini a copy of nightly.ini: the copy is the
// file in use and the file a save writes, as the button's load makes it.
TEST_F(StartOptionsTest, SettingsFileCopiedUnderAnotherNameIsTheFileInUse) {
    WriteNightlySettings();
    // The text still names nightly.ini as its own file, which is what brings up the warning
    // expected below.
    const std::string text = ReadText(Path("nightly.ini"));
    WriteText(Path("dlc.ini"), text);
    ASSERT_EQ(1, StartWith({"dlc.ini", "/schedule"}));
    EXPECT_EQ(Path("dlc.ini"), AppData.settings.iniFileName);
    EXPECT_EQ(Path("dlc.ini"), Text(IDC_INI_FILE_NAME));
    EXPECT_EQ(1, CountOf(SimStdout(), "Warning: " + Path("dlc.ini") + " names another settings file, " +
                                          Path("nightly.ini") + "; using " + Path("dlc.ini") + "\n"))
        << SimStdout();
    EXPECT_EQ(text, ReadText(Path("dlc.ini"))) << "unchanged until the user saves";
    char logName[LOG_FILE_NAME_SIZE];
    // The log's name follows the settings file in use, so it must carry the copy's name and not
    // the original's.
    ASSERT_EQ(1, GetLogFileName(logName, sizeof(logName)));
    EXPECT_NE(std::string::npos, std::string(logName).find("Quillon_dlc.log")) << logName;
    SimClick(IDC_SCHEDULED_BUILD);  // the settings are greyed while scheduled
    SimTypeText(IDC_GAME_EXTRA_PARAMS, "-level=dlc");
    SimClick(IDC_SAVE_INI);
    // The save must go to the copy alone; the original keeps its text byte for byte.
    EXPECT_EQ(text, ReadText(Path("nightly.ini")));
    // The leading line break pins the match to the start of a line.
    EXPECT_NE(std::string::npos, ReadText(Path("dlc.ini")).find("\ngameExtraParams = -level=dlc\n"));
}

TEST_F(StartOptionsTest, SettingsFileThatCannotBeLoadedEndsTheProgramWithStatusTwo) {
    // A plain start gives the log lines that come before the failure in each case below.
    FreshHost();
    SimQuitAt(0);
    QuillonMain(nullptr);
    const std::string startUpLog = SimStdout();

    // Together with the cases below this gives four ways to fail: no such file, a file of version
    // 3, a folder in place of a file, and a missing parent folder.
    WriteText(Path("old.ini"), "version = 3\nbDoExport = 1\n");
    ASSERT_EQ(0, mkdir(Path("folder.ini").c_str(), 0777));
    const struct {
        std::string arg;
        std::string fullPath;
    } cases[] = {
        {"missing.ini", Path("missing.ini")},
        {"old.ini", Path("old.ini")},
        {"folder.ini", Path("folder.ini")},
        {"nothere/missing.ini", Path("nothere/missing.ini")},
    };
    // The log must show the full path although a relative one was given. The delay of 48600000 ms
    // is 13 h 30 min, from 10:30 to midnight.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        FreshHost();
        SimSetArguments({c.arg, "/schedule", "/once"});
        // The test never ends the loop in practice, so a return from QuillonMain means the program
        // ended by itself.
        SimQuitAt(UINT64_MAX);
        EXPECT_EQ(2, QuillonMain(nullptr));
        // The load first reads the window, as every click does.
        EXPECT_EQ(startUpLog + DelayLine(48600000) + "Could not load settings file \"" + c.fullPath +
                      "\", quitting at [10:30:0]\n",
                  SimStdout());
        EXPECT_EQ(0, SimLoopWakeUps()) << "the loop never ran";
        // The failure comes after start-up has asked the machine to stay awake, so that request
        // must be taken back on the way out.
        EXPECT_EQ(std::vector<uint32_t>({KEEP_AWAKE_ON, KEEP_AWAKE_OFF}), SimExecutionStates());
        EXPECT_TRUE(SimLaunches().empty());
        EXPECT_FALSE(AppData.bScheduledBuildEnabled);
    }
}

// The contrast to /once: the build starts by itself, but nothing posts a quit when it ends, and
// the loop runs on until the test stops it after an hour.
TEST_F(StartOptionsTest, BuildOptionStartsABuildAtOnceAndTheProgramRunsOn) {
    WriteNightlySettings();
    EXPECT_EQ(1, RunWith({"nightly.ini", "/build"}, kQuitAtMs));
    ASSERT_EQ(6u, SimLaunches().size());
    EXPECT_EQ(0u, SimLaunches()[0].iAtMs) << "in the first loop iteration";
    EXPECT_EQ(BuildTrigger_CommandLine, AppData.iBuildTrigger);
    EXPECT_EQ(0, SimQuitPosted()) << "only /once quits";
    EXPECT_NE(std::string::npos, SimStdout().find("Finished build at "));
}

TEST_F(StartOptionsTest, OnceRunEndsWithItsBuildAndTellsByItsExitStatus) {
    // Declared outside the table because the last case's function fills it through a reference.
    char lockName[EXPORT_LOCK_NAME_SIZE];
    const struct {
        const char* pWhat;
        std::function<void()> arrange;
        int iStatus;
        // A stage that exits with an error or cannot be launched does not stop the ones after it,
        // so six are still counted. A hanging export is the last of five, and an exit at 2500 ms
        // comes after three launches.
        size_t iLaunches;
        bool bLockHeldAtExit;  // the system frees it when the process ends
    } cases[] = {
        {"a clean night", [] {}, 0, 6, false},
        {"a stage exits with 3", [] { SimSetProcessRule("ExportGeometry", 1000, 3); }, 1, 6, false},
        {"a launch fails", [] { SimFailLaunches("ScheduledCompile", 2); }, 1, 6, false},
        {"the export hangs", [] { SimSetProcessRule("ExportGeometry", SIM_RUNS_FOREVER, 0); }, 1, 5, false},
        {"the user exits mid-build", [] { SimAtTime(2500, [] { SimClick(IDC_EXIT); }); }, 1, 3, true},
        {"another copy builds into the folder",
         [&lockName] {
             // The lock name is derived from the same folder text as in the settings file; another
             // text could give another lock, and the build would start.
             ASSERT_EQ(1, GetExportLockName("export", lockName, sizeof(lockName)));
             SimHoldLockElsewhere(lockName, true);
         },
         1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        WriteNightlySettings();
        FreshHost();
        // Has to follow FreshHost and come before the run, since the rules and locks belong to the
        // host the run will use.
        c.arrange();
        // The test's own end lies at three days, far behind the two-day limit checked below, so
        // the two ways of ending cannot be confused.
        int iStatus = RunWith({"nightly.ini", "/once"}, 3 * kDayMs);

        EXPECT_EQ(c.iStatus, iStatus);
        EXPECT_EQ(c.iLaunches, SimLaunches().size());
        EXPECT_EQ(1, SimQuitPosted()) << "shut down as Exit does";
        EXPECT_LT(SimNowMs(), 2 * kDayMs) << "ended with the build, not by the test";
        EXPECT_EQ(0u, LastLine(SimStdout()).find("Quitting app at ["));
        EXPECT_EQ(KEEP_AWAKE_OFF, SimExecutionStates().back());
        // The message about another copy must appear in the case without launches and in no other.
        EXPECT_EQ(c.iLaunches == 0,
                  SimStdout().find(
                      "Another copy of Quillon is building into this export folder, not started at ") !=
                      std::string::npos);
        EXPECT_EQ(c.bLockHeldAtExit, !SimLocksHeld().empty());
    }
}

// A run that ends without /once returns 1 whatever its builds did, so its status says nothing
// about them. With /once 0 means a clean build and 1 a failed one.
TEST_F(StartOptionsTest, OnlyTheFirstBuildOfAOnceRunCountsAndOtherRunsKeepStatusOne) {
    // Without /once a failed build leaves the status at 1 and a clean one too.
    WriteNightlySettings();
    FreshHost();
    SimSetProcessRule("ExportGeometry", 1000, 3);
    EXPECT_EQ(1, RunWith({"nightly.ini", "/build"}, kQuitAtMs));
    FreshHost();
    EXPECT_EQ(1, RunWith({"nightly.ini", "/build"}, kQuitAtMs));
    EXPECT_EQ(0, SimQuitPosted());

    // /once with /build is still one build.
    FreshHost();
    // Giving both options in mixed order and case must not start a second build: six launches, not
    // twelve.
    EXPECT_EQ(0, RunWith({"/build", "nightly.ini", "/ONCE"}, kQuitAtMs));
    EXPECT_EQ(6u, SimLaunches().size());
    EXPECT_EQ(BuildTrigger_CommandLine, AppData.iBuildTrigger);
}

// Three situations in sequence over the same settings and record of past builds: nothing built
// yet, a night missed, and the missed night made up. Each run depends on what the one before it
// left on disk, so their order cannot change.
TEST_F(StartOptionsTest, CatchUpWithTheScheduleOnStartsAMissedNightAtOnce) {
    const std::string catchUp = "Catching up missed scheduled build at [10:30:0]\n";
    WriteNightlySettings();

    // Nothing was ever built with these settings: nothing to catch up.
    FreshHost();
    EXPECT_EQ(1, RunWith({"nightly.ini", "/schedule", "/catch-up"}, kQuitAtMs));
    EXPECT_TRUE(SimLaunches().empty());
    EXPECT_EQ(std::string::npos, SimStdout().find("Catching up"));

    // A night built yesterday morning; today's 02:30 was missed.
    FreshHost();
    // One day behind the clock of a fresh host, so the next start finds an earlier build and a
    // 02:30 that passed without one.
    SimSetLocalDateTime(2026, 12, 21, 10, 30, 0);
    ASSERT_EQ(0, RunWith({"nightly.ini", "/once"}, kQuitAtMs));
    FreshHost();
    // The option stands before /schedule on the line and must still act after the schedule is on.
    EXPECT_EQ(1, RunWith({"--catch-up", "nightly.ini", "/schedule"}, kQuitAtMs));
    const std::string log = SimStdout();
    // Searching for the three lines joined must land on the same place as the first line alone,
    // which proves that they follow one another directly. The delay of 57600000 ms is 16 h, from
    // 10:30 to 02:30 the next day.
    size_t iCatchUp = log.find(catchUp);
    ASSERT_NE(std::string::npos, iCatchUp) << log;
    EXPECT_GT(iCatchUp, log.rfind("Settings:\n")) << "after the schedule was switched on";
    // The build driver re-arms the schedule and starts the build at once.
    EXPECT_EQ(iCatchUp, log.find(catchUp + DelayLine(57600000) + "Started build at [10:30:0]\n"));
    EXPECT_EQ(6u, SimLaunches().size());
    EXPECT_EQ(0u, SimLaunches()[0].iAtMs);
    EXPECT_EQ(BuildTrigger_CatchUp, AppData.iBuildTrigger);
    // One build in the whole hour: the catch-up must not be followed by a second one for the same
    // day.
    EXPECT_EQ(1, CountOf(log, "Started build at ")) << "today counts as built";

    // That build counts: the next start catches nothing up.
    FreshHost();
    EXPECT_EQ(1, RunWith({"nightly.ini", "/schedule", "/catch-up"}, kQuitAtMs));
    EXPECT_TRUE(SimLaunches().empty());
}
