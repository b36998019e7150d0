// The log: the stamp, the settings summary, verbatim writes to every sink,
// the log file's name and when it is opened.
#include "build_fixture.h"

namespace {

// Runs each test with an open window and an empty capture, so the text a test compares is its own.
// A build appears in full because StartBuild, with no stage to run, reaches its finish line before
// it returns.
class LogTest : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        OpenWindow();
        // Must come last: it drops whatever the base set-up and the opening of the window wrote,
        // which would otherwise stand before the expected text.
        SimClearOutput();
    }

    // Every stage off, so a build is its three event lines.
    static void StartEmptyBuild(void) {
        Settings& s = AppData.settings;
        s.bGetLatestToolsFirst = s.bGetLatestExeFirst = s.bGetLatestDataFirst = 0;
        s.bDeleteTempFilesBeforeBuild = s.bDoExport = s.bDoCompile = s.bCheckNavmeshesIntoPerforce = 0;
        StartBuild();
    }
};

TEST_F(LogTest, StampIsHourMinuteSecondWithoutLeadingZeros) {
    struct Case {
        int iHour, iMinute, iSecond;
        const char* pStamp;
    };
    const Case cases[] = {
        {9, 5, 3, "[9:5:3]"}, {0, 0, 0, "[0:0:0]"}, {23, 59, 59, "[23:59:59]"}, {10, 0, 40, "[10:0:40]"}};
    for (const Case& c : cases) {
        StartClockAt(c.iHour, c.iMinute, c.iSecond);
        // The captured output adds up across calls, so each row clears it before its one stamp.
        SimClearOutput();
        LogTime();
        EXPECT_EQ(c.pStamp, SimStdout());
        // The stamp goes out as a single write with no line end; the caller adds that.
        EXPECT_EQ(std::vector<std::string>{c.pStamp}, SimDebugPieces());
    }
}

TEST_F(LogTest, SettingsSummaryIsEightMessagesOfTheSevenFields) {
    Settings& s = AppData.settings;
    s.iBuildHour24 = 7;
    s.iBuildMinute = 30;
    s.bGetLatestToolsFirst = 1;
    s.bGetLatestDataFirst = 0;
    s.bCheckNavmeshesIntoPerforce = 1;
    SetText(s.pathForExport, "D:\\exp");
    LogSettings();
    EXPECT_EQ(
        "Settings:\niBuildHour24 : 7\niBuildMinute : 30\nbGetLatestToolsFirst : true\n"
        "bGetLatestDataFirst : false\nbCheckNavmeshesIntoPerforce : true\npathForExport : D:\\exp\n\n",
        SimStdout());
    // The text above has a heading, six field lines and a closing blank line, which makes eight
    // messages.
    EXPECT_EQ(8u, SimDebugPieces().size());

    // The flags are ints that count as set when they are not zero. A test for 1 would miss 2, and
    // a test for above zero would miss -1 and INT32_MIN.
    s.bGetLatestToolsFirst = -1;
    s.bGetLatestDataFirst = 2;
    s.bCheckNavmeshesIntoPerforce = INT32_MIN;
    // The path is data and must never serve as a format: %s and %n would then look for arguments
    // that were not passed.
    SetText(s.pathForExport, "%s%n");
    SimClearOutput();
    LogSettings();
    EXPECT_EQ(3, CountOf(SimStdout(), " : true\n")) << "any non-zero flag is set";
    EXPECT_EQ(1, CountOf(SimStdout(), "pathForExport : %s%n\n"));
}

TEST_F(LogTest, EventLineReachesTheSinksAsThreeSeparateWrites) {
    LogEvent("Started build at ");
    EXPECT_EQ(std::vector<std::string>({"Started build at ", "[2:0:0]", "\n"}), SimDebugPieces());
    EXPECT_EQ("Started build at [2:0:0]\n", SimStdout());
}

TEST_F(LogTest, PercentInAMessageReachesEverySinkVerbatim) {
    SetText(AppData.settings.pathForExport, m_dir + "/");
    // The log is opened by hand because no build runs here to open it. The slash at the end of the
    // folder keeps the file inside m_dir under the name read back below.
    ASSERT_NE(nullptr, OpenLogFile());
    SetText(AppData.settings.pathForBatchFiles, "X:\\%TEMP%\\");
    // The batch file's name, its folder and its three parameters all hold percent signs. The
    // parameters are joined with single spaces, and %% must stay two characters, as a second pass
    // through a formatter would make it one.
    PlatCloseProcess(RunBatchFile("%s.bat", "%PATH%", "100%d", "%%"));
    LogEvent("50% %s done at ");
    LogPrintf("%s", "%n%x%");
    const std::string expected =
        "[2:0:0] - Running Batch File \"\"X:\\%TEMP%\\%s.bat\"\" with params \"%PATH% 100%d %%\"\n"
        "50% %s done at [2:0:0]\n"
        "%n%x%";
    EXPECT_EQ(expected, SimStdout());
    EXPECT_EQ(expected, SimDebugOutput());
    // The stream is still open at this point, so reading the file back finds only what has been
    // flushed.
    EXPECT_EQ(expected, ReadWholeFile(m_dir + "/Quillon_none.log")) << "flushed after every message";
}

TEST_F(LogTest, WithoutALogFileMessagesStillReachStdoutAndTheDebugger) {
    ASSERT_EQ(nullptr, AppData.pLogFile);
    LogEvent("Finished build at ");
    EXPECT_EQ("Finished build at [2:0:0]\n", SimStdout());
    EXPECT_EQ("Finished build at [2:0:0]\n", SimDebugOutput());
}

TEST_F(LogTest, OverLongMessageIsCutToTheBufferAndTheLogGoesOn) {
    const std::string huge(9000, 'm');
    LogPrintf("%s", huge.c_str());
    // 8191 characters and the terminator fill 8192 bytes; the other 809 of the 9000 are dropped.
    EXPECT_EQ(std::string(8191, 'm'), SimStdout());
    LogPrintf("next\n");
    // The cut message had no line end of its own and gets none, so the next one follows it
    // directly.
    EXPECT_EQ(std::string(8191, 'm') + "next\n", SimDebugOutput());
}

TEST_F(LogTest, ACutLineKeepsItsLineEndSoTheNextEventStartsOnItsOwnLine) {
    const std::string params(9000, 'p');
    LogPrintf(" - Running Batch File \"%s\"\n", params.c_str());
    LogEvent("Incremented build stage at ");
    const std::string& out = SimStdout();
    ASSERT_EQ(8191u + strlen("Incremented build stage at [2:0:0]\n"), out.size());
    // The message is cut to 8191 characters in all, and the last of them, index 8190, is the line
    // end rather than one more 'p'. Without it the event line would run on from the cut line.
    EXPECT_EQ('\n', out[8190]);
    EXPECT_EQ("Incremented build stage at [2:0:0]\n", out.substr(8191));
}

TEST_F(LogTest, LogFileIsNamedFromTheSettingsFileTitleAndTheExportFolder) {
    struct Case {
        const char* pIni;
        const char* pExport;
        const char* pName;
    };
    // The title runs from after the last separator, of either kind, to the last dot after it. So
    // a.b.ini gives "a.b", while the dot in cfg.old belongs to a folder and does not count. No
    // dot, or nothing before it, gives "none". A backslash joins folder and name unless the folder
    // is empty or already ends in a separator.
    const Case cases[] = {
        {"D:\\cfg\\night.ini", "D:\\exp", "D:\\exp\\Quillon_night.log"},
        {"night.ini", "", "Quillon_night.log"},
        {"D:\\cfg\\night", "D:\\exp", "D:\\exp\\Quillon_none.log"},
        {"D:\\cfg.old\\night", "D:\\exp", "D:\\exp\\Quillon_none.log"},
        {"D:\\cfg\\a.b.ini", "D:\\exp", "D:\\exp\\Quillon_a.b.log"},
        {"D:\\cfg\\.ini", "D:\\exp", "D:\\exp\\Quillon_none.log"},
        {"", "D:\\exp", "D:\\exp\\Quillon_none.log"},
        {"D:\\cfg\\", "D:\\exp", "D:\\exp\\Quillon_none.log"},
        {"D:\\cfg/", "D:\\exp", "D:\\exp\\Quillon_none.log"},
        {"D:/cfg/night.ini", "D:\\exp", "D:\\exp\\Quillon_night.log"},
        {"D:\\a/b\\c.d.e", "D:\\exp", "D:\\exp\\Quillon_c.d.log"},
        {"D:\\cfg\\night.", "D:\\exp", "D:\\exp\\Quillon_night.log"},
        // One separator between folder and name, whatever the folder ends with.
        {"night.ini", "D:\\exp\\", "D:\\exp\\Quillon_night.log"},
        {"night.ini", "/tmp/", "/tmp/Quillon_night.log"},
        {"night.ini", "\\\\?\\D:\\exp", "\\\\?\\D:\\exp\\Quillon_night.log"},
        {"night.ini", "\\\\?\\D:\\exp\\", "\\\\?\\D:\\exp\\Quillon_night.log"},
        {"night.ini", "\\\\?\\UNC\\srv\\share", "\\\\?\\UNC\\srv\\share\\Quillon_night.log"},
    };
    for (const Case& c : cases) {
        SetText(AppData.settings.iniFileName, c.pIni);
        SetText(AppData.settings.pathForExport, c.pExport);
        char name[LOG_FILE_NAME_SIZE];
        EXPECT_EQ(1, GetLogFileName(name, sizeof(name)));
        EXPECT_STREQ(c.pName, name) << c.pIni << " in " << c.pExport;
    }
}

// A build opens the log before its first line, by the name the settings give
// at that moment; a file is appended to, and another name closes it first.
TEST_F(LogTest, BuildStartOpensTheNamedLogFileForAppending) {
    const std::string night = m_dir + "/Quillon_night.log";
    const std::string other = m_dir + "/Quillon_other.log";
    // The slash matters: without it the name would be joined with a backslash, and the files read
    // back below would not be the ones written.
    SetText(AppData.settings.pathForExport, m_dir + "/");
    SetText(AppData.settings.iniFileName, "D:\\cfg\\night.ini");
    const std::string oneBuild = "Started build at [2:0:0]\n" + ProgramLine("[2:0:0]") +
                                 "\nIncremented build stage at [2:0:0]\n"
                                 "Build result: ok, 0 stages run, took 0:00:00\nFinished build at [2:0:0]\n";

    StartEmptyBuild();
    ASSERT_NE(nullptr, AppData.pLogFile);
    EXPECT_EQ(oneBuild, ReadWholeFile(night));
    FILE* pNight = AppData.pLogFile;
    EXPECT_EQ(pNight, OpenLogFile()) << "the same name keeps its stream";

    SetText(AppData.settings.iniFileName, "other.ini");
    StartEmptyBuild();
    EXPECT_EQ(oneBuild, ReadWholeFile(other));
    // The first log has not grown, so the second build's lines went to the newly named file alone.
    EXPECT_EQ(oneBuild, ReadWholeFile(night));

    // The settings file's folder is gone but its title is the same, so this names the first log
    // again; its earlier build must survive the reopening.
    SetText(AppData.settings.iniFileName, "night.ini");
    StartEmptyBuild();
    EXPECT_EQ(oneBuild + oneBuild, ReadWholeFile(night));
    EXPECT_EQ(oneBuild, ReadWholeFile(other));
}

TEST_F(LogTest, LogFileThatCannotBeOpenedLeavesTheOtherSinksWorking) {
    SetText(AppData.settings.pathForExport, m_dir);
    SimFailFileOp(SimFileOp_Open, 1);
    StartEmptyBuild();
    EXPECT_EQ(nullptr, AppData.pLogFile);
    // The started, incremented and finished lines end in a stamp; the result line has none, so it
    // is not counted.
    EXPECT_EQ(3, CountOf(SimStdout(), "[2:0:0]\n"));
    EXPECT_EQ(3, CountOf(SimDebugOutput(), "[2:0:0]\n"));
}

// A build whose log file cannot be opened says so first, once, on the other
// sinks, with the file's absolute name; a build whose file opens does not.
TEST_F(LogTest, BuildWhoseLogFileCannotBeOpenedWarnsOnceOnTheOtherSinks) {
    const std::string warning = "Warning: cannot open log file ";
    const std::string head =
        "Started build at [2:0:0]\n" + ProgramLine("[2:0:0]") + "\nIncremented build stage at [2:0:0]\n";
    const std::string tail = "Build result: ok, 0 stages run, took 0:00:00\nFinished build at [2:0:0]\n";
    const std::string oneBuild = head + tail;
    // Where the log cannot go, neither can the history and the report beside it.
    const struct {
        const char* pWhat;
        const char* pExport;  // relative to the working folder
        bool bFailOpen;
        bool bOpens;
        bool bHistoryFails;
        const char* pFolder;  // the absolute names' folder, after the working folder
    } cases[] = {
        {"open fails", "./", true, false, false, "/"},
        {"missing folder", "no such folder/", false, false, true, "/no such folder/"},
        {"folder is a file", "plain/", false, false, true, "/plain/"},
        {"opens", "./", false, true, false, "/"},
        {"opens again: the same file stays open", "./", false, true, false, "/"},
    };
    // An ordinary file, so that the export folder "plain/" names something that cannot hold files.
    WriteSizedFile("plain", 0);
    for (const auto& c : cases) {
        SimClearOutput();
        if (c.bFailOpen) SimFailFileOp(SimFileOp_Open, 1);
        SetText(AppData.settings.pathForExport, c.pExport);
        StartEmptyBuild();
        // Takes the failure back, so that it cannot reach the next row.
        SimFailFileOp(SimFileOp_Open, 0);
        const std::string folder = m_dir + c.pFolder;
        // The order is part of the check: the log's warning stands before the first event line,
        // the history's before the result line and the report's after the finish line.
        const std::string expected =
            (c.bOpens ? "" : warning + folder + "Quillon_none.log\n") + head +
            (c.bHistoryFails ? "Warning: cannot write history file " + folder + "Quillon_none.history.csv\n"
                             : "") +
            tail +
            (c.bHistoryFails ? "Warning: cannot write JUnit report " + folder + "Quillon_none.junit.xml\n"
                             : "");
        EXPECT_EQ(expected, SimStdout()) << c.pWhat;
        EXPECT_EQ(expected, SimDebugOutput()) << c.pWhat;
        EXPECT_EQ(c.bOpens, AppData.pLogFile != nullptr) << c.pWhat;
        // After a row that opens the log the stream stays open on purpose, because the last row
        // needs it to show that the same file is kept.
        if (!c.bOpens) CloseLogFile();
    }
    // Two rows open the log, so it holds two builds.
    EXPECT_EQ(oneBuild + oneBuild, ReadWholeFile("Quillon_none.log")) << "no warning went into the file";
}

// A name too long for its buffer is never cut and used: cut, the name of a
// 515-character export folder ending in "export" is a file "ex" beside it.
TEST_F(LogTest, LogFileNameThatDoesNotFitIsRefusedAndWarnedWithItsMiddleShortened) {
    SetText(AppData.settings.pathForExport, m_dir + "/");
    // An open log is needed first, to show that a refused name closes it and does not let the
    // build write on in it.
    ASSERT_NE(nullptr, OpenLogFile());
    std::string folder = m_dir;
    // Adds levels of 101 characters while there is still room for a parent of at least one letter
    // and "/export". Each level is made in turn, as mkdir creates only one.
    while (folder.size() + 1 + 100 + 1 + 1 + 6 < 515) {
        folder += "/" + std::string(100, 'd');
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    }
    // The 8 are this level's slash and the seven characters of "/export", so the folder comes to
    // exactly 515.
    const std::string parent = folder + "/" + std::string(515 - folder.size() - 8, 'p');
    ASSERT_EQ(0, mkdir(parent.c_str(), 0700));
    folder = parent + "/export";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    ASSERT_EQ(515u, folder.size());
    SetText(AppData.settings.pathForExport, folder);

    char name[LOG_FILE_NAME_SIZE];
    EXPECT_EQ(0, GetLogFileName(name, sizeof(name)));
    EXPECT_STREQ("", name);
    SimClearOutput();
    StartEmptyBuild();
    EXPECT_EQ(nullptr, AppData.pLogFile) << "the log open before is closed, none is opened";
    // Cut to 511 characters, the name would lose the file part and the last four letters of
    // "export", leaving "/ex".
    EXPECT_FALSE(PlatIsRegularFile((parent + "/ex").c_str()));
    EXPECT_FALSE(PlatIsRegularFile((folder + "\\Quillon_none.log").c_str()));
    // The intended name's start and end, 511 characters in all.
    const std::string intended = folder + "\\Quillon_none.log";
    // The whole name has 515 + 17 = 532 characters; 254 + 3 + 254 = 511 are shown.
    const std::string shown = intended.substr(0, 254) + "..." + intended.substr(intended.size() - 254);
    EXPECT_EQ(0u, SimStdout().find("Warning: cannot open log file " + shown + "\nStarted build at [2:0:0]\n"))
        << SimStdout();
    EXPECT_EQ("", ReadWholeFile(m_dir + "/Quillon_none.log"))
        << "the log open before got nothing of this build";
    EXPECT_EQ(1, CountOf(SimStdout(), "Warning: cannot open log file ")) << "once for the build";
}

// Every file beside the log follows one rule: its name whole, or not at
// all; its warning gives the absolute name, shortened to the buffer with
// "..." when it did not fit.
TEST_F(LogTest, NamesBesideTheLogAreWholeOrRefusedAndTheirWarningNameFitsTheBuffer) {
    SetText(AppData.settings.pathForExport, "exp");
    SetText(AppData.settings.iniFileName, "D:\\cfg\\night.ini");
    const std::string full = m_dir + "/exp\\Quillon_night";
    const struct {
        const char* pSuffix;
        const char* pName;
    } cases[] = {
        {".log", "exp\\Quillon_night.log"},
        {".history.csv", "exp\\Quillon_night.history.csv"},
        {".html", "exp\\Quillon_night.html"},
    };
    for (const auto& c : cases) {
        // The name's length and its terminator: the smallest buffer that takes it, so one byte
        // less must be refused.
        const size_t iExact = strlen(c.pName) + 1;
        char name[128];
        char shown[256];
        EXPECT_EQ(1, GetLogSiblingFileName(c.pSuffix, name, iExact)) << c.pSuffix;
        EXPECT_STREQ(c.pName, name);
        GetLogSiblingWarningName(c.pSuffix, iExact, shown, sizeof(shown));
        // Whether it fits is judged by the name as the settings give it, not by the longer
        // absolute name, which is therefore shown whole.
        EXPECT_EQ(full + c.pSuffix, shown) << "fits: the absolute name whole";

        EXPECT_EQ(0, GetLogSiblingFileName(c.pSuffix, name, iExact - 1)) << c.pSuffix;
        EXPECT_STREQ("", name) << "never a cut name";
        // One byte too small even for the shortest name, the 21 characters of the .log one. Of the
        // 20 characters it holds, the dots take 3, and the odd 17 left are split 8 at the start
        // and 9 at the end.
        const size_t iSmall = 21;
        GetLogSiblingWarningName(c.pSuffix, iSmall, shown, sizeof(shown));
        const std::string intended = full + c.pSuffix;
        EXPECT_EQ(intended.substr(0, 8) + "..." + intended.substr(intended.size() - 9), shown) << c.pSuffix;
    }
    // A title longer than its 255 characters is not cut either; the warning
    // then gives the whole name.
    const std::string title(LOG_TITLE_SIZE, 't');
    SetText(AppData.settings.iniFileName, title + ".ini");
    char name[LOG_FILE_NAME_SIZE];
    // The whole name would have only 12 + 256 + 4 = 272 characters, so it is the title's own limit
    // that refuses it.
    EXPECT_EQ(0, GetLogFileName(name, sizeof(name)));
    EXPECT_STREQ("", name);
    char shown[LOG_FILE_NAME_SIZE * 2];
    GetLogSiblingWarningName(".log", sizeof(name), shown, sizeof(shown));
    EXPECT_EQ(m_dir + "/exp\\Quillon_" + title + ".log", shown);
}

}  // namespace
