// The batch launcher: quoted full name, joined parameter line, its two log
// forms, the launch request, failed launches and refused over-long lines.
#include "build/run/command_line_check.h"
#include "build_fixture.h"

namespace {

// Each test compares whole log text, so the fixture pins down all that shows in it: the batch
// folder and a clock at 9:05:03, logged without leading zeros as [9:5:3].
class BatchLauncherTest : public BuildTest {
protected:
    void SetUp() override {
        // The base setup has to come first. The window must be open before a launch, since one
        // test compares the launch's owner with AppData.hWnd. The output is cleared last so that
        // nothing logged during setup reaches the exact comparisons.
        BuildTest::SetUp();
        OpenWindow();
        SetText(AppData.settings.pathForBatchFiles, "X:\\bat\\");
        StartClockAt(9, 5, 3);
        SimClearOutput();
    }
};

// A null parameter ends the list, while an empty one still counts and brings its separating blank.
TEST_F(BatchLauncherTest, JoinsTheLeadingRunOfPresentParametersWithSingleBlanks) {
    struct Case {
        const char* p[7];
        const char* pParams;
    };
    // Slots left out of a row are null. In {"a", "", "", "b"} the two empty texts add nothing but
    // their blanks, so three blanks stand between a and b; {"a", nullptr, "c"} stops at a and
    // never reaches c.
    const Case cases[] = {
        {{}, ""},
        {{""}, ""},
        {{"", "x"}, " x"},
        {{"a", nullptr, "c"}, "a"},
        {{"a", "", "", "b"}, "a   b"},
        {{"", "", ""}, "  "},
        {{"a b", "\"q r\""}, "a b \"q r\""},
        {{"1", "2", "3", "4", "5", "6", "7"}, "1 2 3 4 5 6 7"},
        {{"1", "2", "3", "4", "5", "6", nullptr}, "1 2 3 4 5 6"},
    };
    for (const Case& c : cases) {
        SimClearOutput();
        PlatProcess hProcess = RunBatchFile("A.bat", c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], c.p[6]);
        ASSERT_NE(nullptr, hProcess);
        PlatCloseProcess(hProcess);
        EXPECT_EQ(c.pParams, SimLaunches().back().params);
        // The name carries its own quotes and the log adds another pair, hence the doubled ones.
        // The short form depends on the joined line, not on the parameter count: {""} joins to
        // nothing and takes it, while three empty texts join to two blanks and take the long form.
        const std::string expected =
            c.pParams[0] == '\0' ? "[9:5:3] - Running Batch File \"\"X:\\bat\\A.bat\"\"\n"
                                 : "[9:5:3] - Running Batch File \"\"X:\\bat\\A.bat\"\" with params \"" +
                                       std::string(c.pParams) + "\"\n";
        EXPECT_EQ(expected, SimStdout()) << "params \"" << c.pParams << "\"";
    }
}

TEST_F(BatchLauncherTest, FullNameIsTheBatchFolderAndTheNameInOnePairOfQuotes) {
    struct Case {
        const char* pFolder;
        const char* pExpected;
    };
    // The percent sign must come through unchanged in both the launch and the log, which would
    // fail if the folder were ever used as a format string.
    const Case cases[] = {
        {"X:\\bat\\", "\"X:\\bat\\A.bat\""},
        {"X:\\bat", "\"X:\\batA.bat\""},  // nothing is put between them
        {"", "\"A.bat\""},
        {"X:\\100%\\", "\"X:\\100%\\A.bat\""},
    };
    for (const Case& c : cases) {
        SetText(AppData.settings.pathForBatchFiles, c.pFolder);
        SimClearOutput();
        PlatCloseProcess(RunBatchFile("A.bat"));
        EXPECT_EQ(c.pExpected, SimLaunches().back().file);
        EXPECT_EQ("[9:5:3] - Running Batch File \"" + std::string(c.pExpected) + "\"\n", SimStdout());
    }
}

TEST_F(BatchLauncherTest, OpensThroughTheShellShownOwnedByTheWindowAndNeitherWaitsNorCloses) {
    uint64_t iBefore = SimNowMs();
    // The batch file is set to run for ten minutes, so a launcher that waited for it would move
    // the simulated clock.
    SimSetProcessRule("A.bat", 10 * kMinuteMs, 0);
    PlatProcess hProcess = RunBatchFile("A.bat", "p");
    ASSERT_NE(nullptr, hProcess);
    ASSERT_EQ(1u, SimLaunches().size());
    const SimLaunch& launch = SimLaunches()[0];
    EXPECT_EQ("open", launch.verb);
    EXPECT_EQ(PLAT_SW_SHOW, launch.iShow);
    EXPECT_EQ(AppData.hWnd, launch.hOwner);
    EXPECT_TRUE(launch.bSucceeded);
    EXPECT_EQ(iBefore, SimNowMs());
    EXPECT_EQ(1, SimRunningProcesses());
    EXPECT_EQ(1, SimOpenProcessHandles()) << "the caller owns the handle";
    uint32_t iCode = 0;
    // Asking for the exit code succeeds while the process still runs, and the code then reads as
    // still active.
    ASSERT_EQ(1, PlatGetExitCode(hProcess, &iCode));
    EXPECT_EQ((uint32_t)PLAT_STILL_ACTIVE, iCode);
    PlatCloseProcess(hProcess);
}

TEST_F(BatchLauncherTest, FailedLaunchLogsTheHostErrorAfterTheLaunchLineAndReturnsNull) {
    // The last error is above 2147483647, so printing it as a signed 32-bit number would give
    // -1294967296.
    const uint32_t errors[] = {2, 5, 3000000000u};
    for (uint32_t iError : errors) {
        SimFailLaunches("Missing", iError);
        SimClearOutput();
        EXPECT_EQ(nullptr, RunBatchFile("Missing.bat", "a"));
        // A failed launch is still recorded, unlike a refused one, which never gets as far as the
        // host.
        EXPECT_FALSE(SimLaunches().back().bSucceeded);
        EXPECT_EQ(
            "[9:5:3] - Running Batch File \"\"X:\\bat\\Missing.bat\"\" with params \"a\"\n"
            "[9:5:3] - Launch failed (error " +
                std::to_string(iError) + ")\n",
            SimStdout());
    }
    // The failure rule for "Missing" is still in force here, so this launch shows that it goes by
    // file name.
    SimClearOutput();
    PlatProcess hOther = RunBatchFile("Other.bat");
    EXPECT_NE(nullptr, hOther) << "only the named file fails";
    PlatCloseProcess(hOther);
    EXPECT_EQ(0, CountOf(SimStdout(), "failed"));
    EXPECT_EQ(0, SimOpenProcessHandles());
}

// A line longer than cmd takes is refused whole, counted as cmd counts it:
// the quoted full name, the blank and the parameter line. So is a name or
// line that does not fit its 8192-byte buffer: a cut one would launch
// something else than the settings say.
TEST_F(BatchLauncherTest, RefusesALineLongerThanCmdTakesAndNeverCutsOne) {
    const size_t iFolder = strlen(AppData.settings.pathForBatchFiles);
    const size_t iName = strlen("\"X:\\bat\\A.bat\"");
    // The quoted name is 7 + 5 + 2 = 14 characters and the blank is one more, so the parameter
    // line may take the limit less 15.
    const size_t iLongest = CMD_LINE_LIMIT - iName - 1;  // parameter line of the longest line
    struct Case {
        const char* pWhat;
        std::string name;
        std::string p1;
        std::string p2;
        bool bFits;
    };
    // A name of 8191 is 7 for the folder, 2 quotes and 8182 n's, and fills an 8192-byte buffer
    // with its terminator. Adding a blank and "p" makes 8193, too long as a whole although each
    // part fits. In the joined rows "a" and its blank use two characters, hence iLongest - 2.
    const Case cases[] = {
        {"full name of 8191 alone", std::string(8191 - 2 - iFolder, 'n'), "", "", true},
        {"full name of 8192", std::string(8192 - 2 - iFolder, 'n'), "", "", false},
        {"full name of 8191 with a parameter", std::string(8191 - 2 - iFolder, 'n'), "p", "", false},
        {"whole line at cmd's limit", "A.bat", std::string(iLongest, 'p'), "", true},
        {"whole line one over cmd's limit", "A.bat", std::string(iLongest + 1, 'p'), "", false},
        {"joined line at cmd's limit", "A.bat", "a", std::string(iLongest - 2, 'p'), true},
        {"joined line one over cmd's limit", "A.bat", "a", std::string(iLongest - 1, 'p'), false},
        {"parameter line of 8191", "A.bat", std::string(8191, 'p'), "", false},
        {"parameter line of 8192", "A.bat", std::string(8192, 'p'), "", false},
    };
    for (const Case& c : cases) {
        SimClearOutput();
        // Set back for each row, so that a refusal left by an earlier row cannot satisfy the
        // outcome check below.
        AppData.iLastLaunchOutcome = LaunchOutcome_Started;
        size_t iLaunches = SimLaunches().size();
        // An empty second parameter is passed as null, because an empty text would add a trailing
        // blank and make the line one character longer than the row intends.
        const char* p2 = c.p2.empty() ? nullptr : c.p2.c_str();
        PlatProcess hProcess = RunBatchFile(c.name.c_str(), c.p1.c_str(), p2);
        const std::string fullName = "\"X:\\bat\\" + c.name + "\"";
        const std::string params = p2 != nullptr ? c.p1 + " " + c.p2 : c.p1;
        if (c.bFits) {
            ASSERT_NE(nullptr, hProcess) << c.pWhat;
            PlatCloseProcess(hProcess);
            ASSERT_EQ(iLaunches + 1, SimLaunches().size()) << c.pWhat;
            EXPECT_EQ(fullName, SimLaunches().back().file) << c.pWhat;
            EXPECT_EQ(params, SimLaunches().back().params) << c.pWhat;
            // The launch line is written whole, longer as it is than any
            // other log message.
            const std::string expected =
                params.empty()
                    ? "[9:5:3] - Running Batch File \"" + fullName + "\"\n"
                    : "[9:5:3] - Running Batch File \"" + fullName + "\" with params \"" + params + "\"\n";
            EXPECT_EQ(expected, SimStdout()) << c.pWhat;
            EXPECT_EQ(expected, SimDebugOutput()) << c.pWhat;
        } else {
            EXPECT_EQ(nullptr, hProcess) << c.pWhat;
            EXPECT_EQ(iLaunches, SimLaunches().size()) << c.pWhat;
            EXPECT_EQ(LaunchOutcome_Refused, AppData.iLastLaunchOutcome) << c.pWhat;
            // The refusal is the only line logged: no launch line may come before it, as nothing
            // was launched.
            EXPECT_EQ("[9:5:3] - Batch file command line too long, not launched\n", SimStdout()) << c.pWhat;
        }
    }
    EXPECT_EQ(0, SimOpenProcessHandles());
}

// The longest launch line reaches the log file whole too, and the next
// event starts a line of its own.
TEST_F(BatchLauncherTest, LongestLaunchLineReachesTheLogFileWhole) {
    SetText(AppData.settings.pathForExport, "");
    ASSERT_NE(nullptr, OpenLogFile());
    // Name, blank and parameters together come to exactly CMD_LINE_LIMIT, the longest line that is
    // still launched.
    const std::string params(CMD_LINE_LIMIT - strlen("\"X:\\bat\\A.bat\"") - 1, 'p');
    PlatCloseProcess(RunBatchFile("A.bat", params.c_str()));
    // LogEvent adds the time and the line feed itself. Had the long message been cut, its own line
    // feed would be lost and this event would run on behind it.
    LogEvent("Incremented build stage at ");
    // The log is closed before it is read back, so that no text is still waiting in a buffer.
    CloseLogFile();
    EXPECT_EQ("[9:5:3] - Running Batch File \"\"X:\\bat\\A.bat\"\" with params \"" + params +
                  "\"\nIncremented build stage at [9:5:3]\n",
              ReadWholeFile("Quillon_none.log"));
}

}  // namespace
