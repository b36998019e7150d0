// The launch line read as cmd reads it: operators outside quotes and line
// ends anywhere refuse a launch before it happens, in a stage and in the
// check-in, and the build then ends as for a failed launch.
#include "build/run/command_line_check.h"

#include <algorithm>

#include "build_fixture.h"

namespace {

// One launch line in its two pieces, with the answer the check must give. Keeping name and
// parameters apart lets a row put the quote in one piece and the operator in the other.
struct LineCase {
    const char* pWhat;
    // Carries its own surrounding quotes, as the launcher builds it. An extra quote inside flips
    // the state: in "X:\bat\a"&"b.bat" the second quote closes the first, so the & stands outside.
    std::string fullName;
    std::string params;
    int iFault;
    // The operator reported, and 0 for both other answers: a line break is not named by its
    // character.
    char cFound;
};

// Builds the table in two parts: hand-written rows for the ways quotes and faults interact, then
// generated rows that put the same characters in the same positions, so a character dropped from
// the check fails by itself.
std::vector<LineCase> LineCases(void) {
    // The answer depends on the count of quotes before a character, across both pieces.
    // "X:\bat\a"b.bat" holds three, so the line is still inside quotes when the parameters begin
    // and a&b passes. The scan stops at its first fault: a^&b names the ^, not the &.
    std::vector<LineCase> cases = {
        {"plain", "\"X:\\bat\\A.bat\"", "X:\\root\\ X:\\exp", CommandLineFault_None, 0},
        {"no parameters", "\"X:\\bat\\A.bat\"", "", CommandLineFault_None, 0},
        {"a path the user quoted", "\"X:\\bat\\A.bat\"", "\"X:\\my project\\\" X:\\exp",
         CommandLineFault_None, 0},
        {"quoted path holding &", "\"X:\\bat\\A.bat\"", "\"X:\\R&D\\\"", CommandLineFault_None, 0},
        {"unquoted path holding &", "\"X:\\bat\\A.bat\"", "X:\\R&D\\ X:\\exp", CommandLineFault_Unquoted,
         '&'},
        {"batch folder holding &", "\"X:\\R&D\\A.bat\"", "x", CommandLineFault_None, 0},
        {"quote in the batch name opens the rest", "\"X:\\bat\\a\"&\"b.bat\"", "", CommandLineFault_Unquoted,
         '&'},
        {"name's quote state carries into the parameters", "\"X:\\bat\\a\"b.bat\"", "a&b",
         CommandLineFault_None, 0},
        {"game parameter closing its quotes", "\"X:\\bat\\A.bat\"",
         "P:\\ \"a\" & echo HIT>C:\\hit.txt & rem \"\"", CommandLineFault_Unquoted, '&'},
        {"redirection in the list file", "\"X:\\bat\\A.bat\"", "P:\\ X:\\list>out.lst",
         CommandLineFault_Unquoted, '>'},
        {"escaped operator", "\"X:\\bat\\A.bat\"", "a^&b", CommandLineFault_Unquoted, '^'},
        {"doubled quotes toggle twice", "\"X:\\bat\\A.bat\"", "\"a\"\"&\"", CommandLineFault_None, 0},
        {"quote toggling out and in", "\"X:\\bat\\A.bat\"", "\"a\"b\"c&d\"", CommandLineFault_None, 0},
        {"after a closed quote", "\"X:\\bat\\A.bat\"", "\"a\"b&", CommandLineFault_Unquoted, '&'},
        {"unterminated quote covers the rest", "\"X:\\bat\\A.bat\"", "\"a & b", CommandLineFault_None, 0},
        {"backslash escapes no quote", "\"X:\\bat\\A.bat\"", "\"X:\\a\\\"|", CommandLineFault_Unquoted, '|'},
        {"environment variables stay cmd's business", "\"X:\\bat\\A.bat\"", "%ROOT% \"%GAME%\" !x!",
         CommandLineFault_None, 0},
        {"the first fault counts: operator", "\"X:\\bat\\A.bat\"", "a&b\nc", CommandLineFault_Unquoted, '&'},
        {"the first fault counts: line break", "\"X:\\bat\\A.bat\"", "a\nb&c", CommandLineFault_LineBreak, 0},
        {"line feed in the batch folder", "\"X:\\b\nat\\A.bat\"", "", CommandLineFault_LineBreak, 0},
    };
    // Every operator, outside and inside quotes; every line end, outside and
    // inside quotes.
    for (char c : std::string("&|<>^")) {
        cases.push_back({"operator outside quotes", "\"X:\\bat\\A.bat\"", std::string("a") + c + "b",
                         CommandLineFault_Unquoted, c});
        // The operator is the whole parameter text, so it is found with nothing before or after
        // it.
        cases.push_back(
            {"operator alone", "\"X:\\bat\\A.bat\"", std::string(1, c), CommandLineFault_Unquoted, c});
        cases.push_back({"operator inside quotes", "\"X:\\bat\\A.bat\"", std::string("\"a") + c + "b\"",
                         CommandLineFault_None, 0});
        // The std::string around the character matters: adding a plain char to the literal would
        // move the pointer instead of joining text.
        cases.push_back({"operator inside the quoted name", "\"X:\\b" + std::string(1, c) + "t\\A.bat\"", "",
                         CommandLineFault_None, 0});
    }
    // Carriage return and line feed are tried one at a time, since either alone must refuse the
    // line. Unlike the operators above, quotes make no difference to the expected fault.
    for (char c : std::string("\r\n")) {
        cases.push_back({"line end outside quotes", "\"X:\\bat\\A.bat\"", std::string("a") + c + "echo HIT",
                         CommandLineFault_LineBreak, 0});
        cases.push_back({"line end inside quotes", "\"X:\\bat\\A.bat\"", std::string("\"a") + c + "b\"",
                         CommandLineFault_LineBreak, 0});
    }
    return cases;
}

TEST(CommandLineCheck, ReadsTheWholeLineAsCmdDoes) {
    for (const LineCase& c : LineCases()) {
        // Starts at 0 so that the rows expecting no operator compare with a known value and not
        // with what the row before left.
        char cFound = '\0';
        EXPECT_EQ(c.iFault, CheckLaunchLine(c.fullName.c_str(), c.params.c_str(), &cFound))
            << c.pWhat << ": " << c.fullName << " " << c.params;
        EXPECT_EQ(c.cFound, cFound) << c.pWhat << ": only an unquoted operator is named";
    }
}

// Tests the piece-by-piece scan beneath the whole-line check: the caller owns the quote state,
// passes it in and gets it back changed, which is how a quote opened in one piece can cover the
// next.
TEST(CommandLineCheck, NulIsALineBreakAndQuoteStateCarriesBetweenPieces) {
    struct Case {
        // A std::string, because the text may hold a NUL. Those rows give their length (3 and 5),
        // as the constructor from a literal alone would stop at the NUL and lose the fault.
        std::string text;
        int bQuotedBefore;
        int iFault;
        // After a fault this is the state where the scan stopped, not at the end of the text. In
        // "a<NUL>b" with its quotes the closing quote is never reached, so 1 is expected.
        int bQuotedAfter;
    };
    const Case cases[] = {
        {std::string("a\0b", 3), 0, CommandLineFault_LineBreak, 0},
        {std::string("\"a\0b\"", 5), 0, CommandLineFault_LineBreak, 1},
        {"a&b", 1, CommandLineFault_None, 1},  // inside quotes opened before
        {"a\"&", 1, CommandLineFault_Unquoted, 0},
        {"\"x\" \"y", 0, CommandLineFault_None, 1},
        {"", 1, CommandLineFault_None, 1},
    };
    for (const Case& c : cases) {
        int bQuoted = c.bQuotedBefore;
        char cFound = '\0';
        // Data and size are passed, not c_str() alone, so that a NUL is read as part of the text.
        EXPECT_EQ(c.iFault, CheckCommandText(c.text.data(), c.text.size(), &bQuoted, &cFound)) << c.text;
        EXPECT_EQ(c.bQuotedAfter, bQuoted) << c.text;
    }
}

// The quoted name is 14 characters long. Empty parameters add nothing, not even the separating
// blank; "p" adds blank and letter for 16; " p" keeps its own leading blank as well, for 17.
TEST(CommandLineCheck, LineLengthIsNameBlankAndParametersOrTheNameAlone) {
    EXPECT_EQ(14u, GetLaunchLineLength("\"X:\\bat\\A.bat\"", ""));
    EXPECT_EQ(16u, GetLaunchLineLength("\"X:\\bat\\A.bat\"", "p"));
    EXPECT_EQ(17u, GetLaunchLineLength("\"X:\\bat\\A.bat\"", " p"));
}

class LaunchSafetyTest : public BuildTest {
protected:
    // The output is cleared last, so that what opening the window and changing the settings
    // printed cannot enter a test's exact comparison of the output.
    void SetUp() override {
        BuildTest::SetUp();
        OpenWindow();
        UseShortSettings();
        SimClearOutput();
    }
};

// The launcher refuses what the checker finds with one line naming it, and
// launches nothing; a safe line goes on as before.
TEST_F(LaunchSafetyTest, RunBatchFileRefusesAnUnsafeLineWithOneLineAndLaunchesNothing) {
    struct Case {
        const char* pFolder;
        const char* pName;
        const char* p1;
        const char* p2;
        const char* pLine;  // null: launched
    };
    const Case cases[] = {
        {"B:\\bat\\", "A.bat", "X:\\R&D\\", "E:\\exp",
         "[2:0:0] - Batch file command line holds an unquoted \"&\", not launched"},
        {"B:\\bat\\", "A.bat", "E:\\exp", "a|b",
         "[2:0:0] - Batch file command line holds an unquoted \"|\", not launched"},
        {"B:\\bat\\", "A.bat", "<in", nullptr,
         "[2:0:0] - Batch file command line holds an unquoted \"<\", not launched"},
        {"B:\\bat\\", "A.bat", "L:\\a>b.lst", nullptr,
         "[2:0:0] - Batch file command line holds an unquoted \">\", not launched"},
        {"B:\\bat\\", "A.bat", "\"-x\"^", nullptr,
         "[2:0:0] - Batch file command line holds an unquoted \"^\", not launched"},
        {"B:\\bat\\", "A.bat", "a\r\nb", nullptr,
         "[2:0:0] - Batch file command line holds a line break, not launched"},
        {"B:\\bat\\", "A.bat", "\"a\nb\"", nullptr,
         "[2:0:0] - Batch file command line holds a line break, not launched"},
        {"B:\\b\rat\\", "A.bat", nullptr, nullptr,
         "[2:0:0] - Batch file command line holds a line break, not launched"},
        {"B:\\R&D\\", "A.bat", "\"X:\\my project\\\"", "\"%GAME% & more\"", nullptr},
        {"B:\\bat\\", "A.bat", "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pLine != nullptr ? c.pLine : c.pFolder);
        SetText(AppData.settings.pathForBatchFiles, c.pFolder);
        // Set to the opposite of a refusal beforehand, so that the Refused expected below can only
        // come from this call.
        AppData.iLastLaunchOutcome = LaunchOutcome_Started;
        SimClearOutput();
        // Launches are counted against the number before the call, so a row does not depend on how
        // many earlier rows launched.
        size_t iLaunches = SimLaunches().size();
        PlatProcess hProcess = RunBatchFile(c.pName, c.p1, c.p2);
        if (c.pLine == nullptr) {
            EXPECT_NE(nullptr, hProcess);
            EXPECT_EQ(iLaunches + 1, SimLaunches().size());
            EXPECT_EQ(LaunchOutcome_Started, AppData.iLastLaunchOutcome);
            EXPECT_EQ(1, CountOf(SimStdout(), " - Running Batch File "));
            // The caller owns the handle of a started batch file. Without this close the count of
            // open handles at the end of the test would not be 0.
            PlatCloseProcess(hProcess);
        } else {
            EXPECT_EQ(nullptr, hProcess);
            EXPECT_EQ(iLaunches, SimLaunches().size());
            EXPECT_EQ(LaunchOutcome_Refused, AppData.iLastLaunchOutcome);
            EXPECT_EQ(std::string(c.pLine) + "\n", SimStdout()) << "the refusal alone, no launch line";
        }
    }
    EXPECT_EQ(0, SimOpenProcessHandles());
}

// A stage whose line is refused ends the build as a failed launch does:
// nothing after it runs.
TEST_F(LaunchSafetyTest, RefusedStageEndsTheBuildAsAFailedLaunch) {
    // Leaves three stages on: delete, export, compile. The delete stage gets only the export path
    // and runs; the export carries the project root with its bare &, so the refusal comes in
    // mid-build with compile still to follow.
    Settings& s = AppData.settings;
    s.bGetLatestToolsFirst = s.bGetLatestExeFirst = s.bGetLatestDataFirst = 0;
    s.bDeleteTempFilesBeforeBuild = 1;
    s.bDoExport = s.bDoCompile = 1;
    s.bCheckNavmeshesIntoPerforce = 0;
    s.bWholeMapBuild = 1;
    SetText(s.projectRoot, "X:\\R&D\\");
    StartBuild();
    DriveBuild();
    // The missing-file warnings stop nothing: DeleteTempFiles.bat is launched all the same. The
    // refused export counts as a stage run and failed, which gives 2 and 1, and it takes no time:
    // the whole build lasts the 5 seconds of the delete stage.
    const std::vector<std::string> expected = {
        "Started build at [2:0:0]",
        ProgramLine("[2:0:0]"),
        "Warning: batch file not found: B:\\bat\\DeleteTempFiles.bat",
        "Warning: batch file not found: B:\\bat\\ExportGeometry.bat",
        "Warning: batch file not found: B:\\bat\\ScheduledCompile.bat",
        "Incremented build stage at [2:0:0]",
        "[2:0:0] - Running Batch File \"\"B:\\bat\\DeleteTempFiles.bat\"\" with params \"E:\\exp\"",
        "[2:0:5] - Batch file exited with code 0 after 0:00:05",
        "Incremented build stage at [2:0:5]",
        "[2:0:5] - Batch file command line holds an unquoted \"&\", not launched",
        "Build result: FAILED, 2 stages run, 1 failed (Export refused), took 0:00:05",
        "Batch file launch failed.  Build aborted at [2:0:5]",
    };
    EXPECT_EQ(expected, LogLines());
    EXPECT_EQ(std::vector<std::string>{"DeleteTempFiles.bat"}, LaunchedNames());
    EXPECT_EQ(0, AppData.bBuildInProgress);
    EXPECT_EQ(BuildStage_Finished, AppData.iBuildStage);
    EXPECT_EQ(LaunchOutcome_Refused, AppData.iLastLaunchOutcome);
    EXPECT_EQ("Quillon - -night (idle)", SimWindowCaption());
}

// The game parameter reaches the line in quotes of its own: a value that
// closes them is caught, one that stays inside them is not.
TEST_F(LaunchSafetyTest, GameParameterThatClosesItsQuotesIsRefusedInEveryExportMode) {
    struct Mode {
        // A pointer to the flag's member, so that one loop body can switch on a different export
        // mode through s.*mode.pFlag.
        int32_t Settings::*pFlag;
        const char* pBatch;
    };
    const Mode modes[] = {{&Settings::bWholeMapBuild, "ExportGeometry.bat"},
                          {&Settings::bContinueFrom, "ExportContinueFrom.bat"},
                          {&Settings::bDLC, "ExportDLC.bat"},
                          {&Settings::bRegion, "ExportRegion.bat"}};
    for (const Mode& mode : modes) {
        // The second value has balanced quotes and is refused too: within the export's own quotes,
        // the quote before R closes them and leaves the & outside.
        for (const char* pGame : {"a\" & echo HIT>C:\\hit.txt & rem \"", "-level=\"R&D\"", "-level=R&D"}) {
            SCOPED_TRACE(std::string(mode.pBatch) + " / " + pGame);
            // Each combination starts from a fresh host, so the steps of SetUp have to be repeated
            // here, and launches or output of the previous one do not count.
            ResetHost();
            OpenWindow();
            UseShortSettings();
            Settings& s = AppData.settings;
            s.bGetLatestToolsFirst = s.bGetLatestExeFirst = s.bGetLatestDataFirst = 0;
            s.bDeleteTempFilesBeforeBuild = s.bDoCompile = s.bCheckNavmeshesIntoPerforce = 0;
            s.bDoExport = 1;
            // All four modes are cleared before one is set, so the batch file launched is that of
            // the mode under test.
            s.bWholeMapBuild = s.bContinueFrom = s.bDLC = s.bRegion = 0;
            s.*mode.pFlag = 1;
            SetText(s.gameExtraParams, pGame);
            SimClearOutput();
            StartBuild();
            DriveBuild();
            // "-level=R&D" stays inside the quotes the export puts around it.
            bool bRefused = strcmp(pGame, "-level=R&D") != 0;
            std::vector<std::string> launched = LaunchedNames();
            EXPECT_EQ(bRefused ? 0 : 1, (int)std::count(launched.begin(), launched.end(), mode.pBatch));
            EXPECT_EQ(bRefused ? 1 : 0, CountOf(SimStdout(), "holds an unquoted \"&\", not launched\n"));
            EXPECT_EQ(bRefused ? 1 : 0, CountOf(SimStdout(), "Batch file launch failed.  Build aborted at "));
        }
    }
}

// The check-in's two launches pass the same check; a refused one stops
// neither the other nor the abort line.
TEST_F(LaunchSafetyTest, CheckInLaunchWithAnUnsafeLineIsRefusedAndTheOtherStillRuns) {
    SetText(AppData.settings.pathForExport, "exp");
    WriteCheckInFiles();
    // Only the image path gets the operator, so the mapping launch has a line that passes.
    SetText(AppData.settings.navmeshesImgPath, "N:\\img|more");
    AppData.bBuildInProgress = 1;
    // The return value is 1 although one of the two launches was refused.
    EXPECT_EQ(1, CheckInNavmeshes());
    const std::vector<std::string> expected = {
        "[2:0:0] - Batch file command line holds an unquoted \"|\", not launched",
        "[2:0:0] - Running Batch File \"\"B:\\bat\\CheckInMapping.bat\"\" with params "
        "\"V:\\common\\NavmeshIndexMapping.dat exp\\NavmeshIndexMapping.dat\"",
        "Aborting build at [2:0:0]",
    };
    EXPECT_EQ(expected, LogLines());
    EXPECT_EQ(std::vector<std::string>{"CheckInMapping.bat"}, LaunchedNames());
    // This test gets no handle to close, so 0 means the check-in closed that of the batch file it
    // did start.
    EXPECT_EQ(0, SimOpenProcessHandles());
}

// A line break typed into an edit box reaches the settings, and the build
// refuses the stage that would carry it.
TEST_F(LaunchSafetyTest, LineBreakTypedIntoAnEditBoxIsRefusedAtLaunch) {
    Settings& s = AppData.settings;
    s.bGetLatestToolsFirst = s.bGetLatestExeFirst = s.bGetLatestDataFirst = 0;
    s.bDoExport = s.bDoCompile = s.bCheckNavmeshesIntoPerforce = 0;
    // The one stage left on is the one that takes the export path as its parameter.
    s.bDeleteTempFilesBeforeBuild = 1;
    PlatSetDlgItemText(SimMainWindow(), IDC_PATH_FOR_EXPORT, "E:\\exp\r\necho HIT");
    // The text must arrive unchanged, line break included: if the edit box handling cut it, the
    // refusal below would not be tested.
    EXPECT_STREQ("E:\\exp\r\necho HIT", s.pathForExport);
    SimClearOutput();
    // No DriveBuild is needed: the first stage is launched from within StartBuild, so the refusal
    // and the abort have happened when it returns.
    StartBuild();
    EXPECT_EQ(0u, SimLaunches().size());
    EXPECT_EQ(1, CountOf(SimStdout(), "] - Batch file command line holds a line break, not launched\n"));
    EXPECT_EQ(1, CountOf(SimStdout(), "Batch file launch failed.  Build aborted at "));
}

}  // namespace
