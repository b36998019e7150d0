// "quillon.exe FILE /check": every row of the check on the simulated host,
// with its exact line, starting from the complete example file on a host
// that holds everything the example names; the exit statuses; nothing
// written; and the window's load, which writes the check's rows for the
// file's own lines after the load's lines.
#include "build/run/settings_check.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "night_host.h"
#include "settings/protected_value.h"
#include "ui_fixture.h"

namespace {

const std::string kSourceDir = QUILLON_SOURCE_DIR;

// Cuts at each "\n" and keeps what follows the last one, even if it is empty: "a\nb\n" gives "a",
// "b" and "". JoinLines can therefore restore the text exactly, and index i is line i + 1 of the
// file.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t iStart = 0;
    for (;;) {
        size_t iEnd = text.find('\n', iStart);
        if (iEnd == std::string::npos) {
            lines.push_back(text.substr(iStart));
            return lines;
        }
        lines.push_back(text.substr(iStart, iEnd - iStart));
        iStart = iEnd + 1;
    }
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    // The break goes before each line but the first, so the text ends without one unless the last
    // line is empty.
    for (size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
    return text;
}

// Folders are listed as well as files, and each name starts with the folder as it was passed:
// under "." the settings file is "./night.ini". Comparing two such sets shows both what was added
// and what was taken away.
std::set<std::string> FilesUnder(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(entry.path().string());
    return names;
}

// What the window's load writes for a case: the check's lines, or nothing
// (the metrics file's own write warns about its folder), or the load
// refuses the file.
enum AtLoad { AtLoad_Same, AtLoad_Nothing, AtLoad_Refused };

// One row serves two tests, the one for "/check" and the one for the window's load. The edits pair
// a line number, counted from 1, with the new text of that line. The expected lines leave out the
// file name, since the two tests put different text in front of the number.
struct RowCase {
    const char* pWhat;
    std::vector<std::pair<int, std::string>> edits;
    const char* pRemoved;  // a file or folder of the host taken away; null none
    std::vector<std::string> lines;
    AtLoad iAtLoad = AtLoad_Same;
};

// Tests replace lines of the example by number and expect problems at fixed numbers, so a line
// inserted into or removed from examples/quillon-complete.ini shifts the numbers in the rows below
// it as well.
class SettingsCheckTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        MakeExampleHost();
        m_example = SplitLines(ReadText(kSourceDir + "/examples/quillon-complete.ini"));
        ASSERT_LT(100u, m_example.size());
    }

    // The example with line iLine (1 = the version line) set to text.
    std::vector<std::string> Edited(const std::vector<std::pair<int, std::string>>& edits) {
        std::vector<std::string> lines = m_example;
        for (const auto& edit : edits) {
            // An edit may replace the version line, a comment or a "key = value" line. An edit
            // that lands on a blank line fails here, which tells that the example has moved under
            // the row's number.
            EXPECT_TRUE(edit.first == 1 || lines[edit.first - 1][0] == ';' ||
                        lines[edit.first - 1].find(" = ") != std::string::npos);
            // The line is replaced, not inserted, so the lines after it keep their numbers.
            lines[edit.first - 1] = edit.second;
        }
        return lines;
    }

    // Runs the program as "quillon.exe night.ini /check" on file text;
    // its exit status and standard output.
    int Check(const std::string& text, std::string* pOutput) {
        WriteText("night.ini", text);
        FreshHost();
        SimSetArguments({"night.ini", "/check"});
        SimQuitAt(0);
        int iStatus = QuillonMain(nullptr);
        *pOutput = SimStdout();
        return iStatus;
    }

    // Runs run on the example edited as case c says, on the host without
    // the file or folder it takes away, which is put back afterwards.
    void OnHostOf(const RowCase& c, const std::function<void(const std::string&)>& run) {
        // remove takes away a file or an empty folder. It returns false when nothing was there,
        // and the assertion then leaves without calling run, so a row with a misspelt path cannot
        // pass as one that removed something.
        if (c.pRemoved != nullptr) {
            ASSERT_TRUE(std::filesystem::remove(c.pRemoved));
        }
        run(JoinLines(Edited(c.edits)));
        if (c.pRemoved != nullptr) {
            // The spelling of pRemoved tells the two kinds apart: a "/" after the drive, as in
            // "D:/nav/export", means a folder, and a "\" means a file. A file comes back holding
            // "@echo off", a list or XML file too, so later rows may count on its being there but
            // not on its content.
            if (c.pRemoved[1] == ':' && c.pRemoved[2] == '/')
                std::filesystem::create_directories(c.pRemoved);
            else
                WriteText(c.pRemoved, "@echo off\n");
        }
    }

    // A protected webhook address that is not http(s).
    static std::string SealedFtp(void) {
        std::string sealed(SETTINGS_TEXT_SIZE, '\0');
        EXPECT_EQ(1, ProtectValue("ftp://chat.example/x", &sealed[0], sealed.size()));
        // The buffer has the full size of a setting and is filled with zeros behind the value.
        // Cutting it at the first zero keeps those out of the line that the row builds from it.
        sealed.resize(strlen(sealed.c_str()));
        return sealed;
    }

    std::vector<std::string> m_example;
};

TEST_F(SettingsCheckTest, TheCompleteExampleChecksCleanAndWritesNothing) {
    std::set<std::string> before = FilesUnder(".");
    std::string output;
    EXPECT_EQ(0, Check(JoinLines(m_example), &output));
    EXPECT_EQ("night.ini: 0 errors, 0 warnings\n", output);
    // Check writes its input itself, so that file is the one addition to expect.
    before.insert("./night.ini");
    EXPECT_EQ(before, FilesUnder(".")) << "no log, history, page, metrics or probe file is left";
    EXPECT_EQ(nullptr, SimMainWindow()) << "no window";
}

// One case per row of the check: the example edited (or the host without
// one of its files), and every line "/check" prints for it.
std::vector<RowCase> RowCases(const std::string& sealedFtp) {
    return {
        {"a key one edit from a known one",
         {{88, "notifyon = never"}},
         nullptr,
         {"88: error: notifyon is not a settings key, did you mean notifyOn?"}},
        {"a key two edits from one",
         {{2, "bDoEpxort = 1"}},
         nullptr,
         {"2: error: bDoEpxort is not a settings key, did you mean bDoExport?"}},
        {"a key far from every one",
         {{2, "colour = blue"}},
         nullptr,
         {"2: error: colour is not a settings key"}},
        {"a key given again with another value",
         {{43, "bDeleteTempFilesBeforeBuild = 0"}},
         nullptr,
         {"43: warning: bDeleteTempFilesBeforeBuild is given again with another value; line 39 counts"}},
        {"a line that is not key = value",
         {{2, "notifyOn=always"}},
         nullptr,
         {"2: error: the line is not \"key = value\" (nor a comment beginning with ;), so it is not read"}},
        {"another version",
         {{1, "version = 3"}},
         nullptr,
         {"1: error: the first line is not \"version = 4\", so the file does not load"},
         AtLoad_Refused},
        {"a value that is not a flag",
         {{84, "bStopOnFailure = 2"}},
         nullptr,
         {"84: error: bStopOnFailure = 2 is not valid, using 0"}},
        {"the batch folder missing",
         {},
         "D:/nav/batch",
         {"23: error: batch folder not found: D:\\nav\\batch\\"}},
        {"a batch file missing",
         {},
         "D:\\nav\\batch\\GetLatestAB.bat",
         {"25: error: batch file not found: D:\\nav\\batch\\GetLatestAB.bat"}},
        {"the compile's own batch file missing",
         {},
         "D:\\nav\\batch\\ScheduledCompile.bat",
         {"0: error: batch file not found: D:\\nav\\batch\\ScheduledCompile.bat"}},
        {"the compile batch file missing",
         {},
         "D:\\nav\\project\\CompileNavmeshes.bat",
         {"28: error: file not found for batchFileForCompileNavmeshes: "
          "D:\\nav\\project\\CompileNavmeshes.bat"}},
        {"the list file missing",
         {},
         "D:\\nav\\project\\navmeshes.lst",
         {"17: error: file not found for navmeshesListFile: D:\\nav\\project\\navmeshes.lst"}},
        {"the areas file missing for the DLC export",
         {{47, "bWholeMapBuild = 0"}, {50, "bDLC = 1"}},
         "D:\\nav\\project\\dlc\\harbour_areas.xml",
         {"20: error: file not found for DLC_areasXML: D:\\nav\\project\\dlc\\harbour_areas.xml"}},
        {"the areas file not needed by the whole map", {}, "D:\\nav\\project\\dlc\\harbour_areas.xml", {}},
        {"the final output folder missing for the DLC join",
         {{47, "bWholeMapBuild = 0"}, {50, "bDLC = 1"}},
         "D:/nav/dlc_output",
         {"22: error: folder not found for DLC_finalOutputFolder: D:\\nav\\dlc_output"}},
        {"the export folder missing",
         {},
         "D:/nav/export",
         {"13: error: folder not found for pathForExport: D:\\nav\\export"}},
        {"the zips folder missing for the check-in",
         {},
         "D:/nav/navmeshes",
         {"14: error: folder not found for navmeshesImgPath: D:\\nav\\navmeshes"}},
        {"the level-common folder not needed without the check-in",
         {{40, "bCheckNavmeshesIntoPerforce = 0"}},
         "D:/nav/levelcommon",
         {}},
        {"the metrics folder missing",
         {{106, "metricsFolder = D:\\nav\\metrics"}},
         nullptr,
         {"106: error: folder not found for metricsFolder: D:\\nav\\metrics"},
         AtLoad_Nothing},
        {"the metrics folder there", {{106, "metricsFolder = D:\\nav\\export"}}, nullptr, {}},
        {"a webhook address that is not http(s)",
         {{91, "notifyWebhookUrl = chat.example/x"}},
         nullptr,
         {"88: warning: notifyOn = never, so no notice goes to notifyWebhookUrl",
          "91: error: notifyWebhookUrl = ... is not valid, using no webhook"}},
        {"a protected webhook address that is not http(s)",
         {{91, "notifyWebhookUrl = " + sealedFtp}},
         nullptr,
         {"88: warning: notifyOn = never, so no notice goes to notifyWebhookUrl",
          "91: error: notifyWebhookUrl: the protected value is not an http:// or https:// URL"}},
        {"a dpapi: value this user cannot open",
         {{91, "notifyWebhookUrl = dpapi:AQAAAA=="}},
         nullptr,
         {"88: warning: notifyOn = never, so no notice goes to notifyWebhookUrl",
          "91: error: notifyWebhookUrl: the dpapi: value cannot be opened by this user"}},
        {"a mail server that is not host[:port]",
         {{96, "notifyMailServer = mail.example:smtp"}},
         nullptr,
         {"88: warning: notifyOn = never, so no notice goes to notifyMailServer",
          "96: error: notifyMailServer = mail.example:smtp is not valid, using no mail server"}},
        {"a login user without a password",
         {{102, "notifyMailUser = bot"}},
         nullptr,
         {"102: error: notifyMailUser is set but notifyMailPassword is empty"}},
        {"a password without a user",
         {{103, "notifyMailPassword = secret"}},
         nullptr,
         {"103: error: notifyMailPassword is set but notifyMailUser is empty"}},
        {"a protected password this user cannot open",
         {{102, "notifyMailUser = bot"}, {103, "notifyMailPassword = dpapi:AQAAAA=="}},
         nullptr,
         {"103: error: notifyMailPassword: the dpapi: value cannot be opened by this user"}},
        {"notices on without a channel",
         {{88, "notifyOn = failures"}, {91, "notifyWebhookUrl = "}, {96, "notifyMailServer = "}},
         nullptr,
         {"88: warning: notifyOn = failures but no channel is set (notifyWebhookUrl, notifyMailServer)"}},
        {"a webhook set under notices never",
         {{91, "notifyWebhookUrl = https://chat.example/x"}},
         nullptr,
         {"88: warning: notifyOn = never, so no notice goes to notifyWebhookUrl"}},
        {"both channels set under notices never, given by no line",
         {{88, "; notifyOn left out"},
          {91, "notifyWebhookUrl = https://chat.example/x"},
          {96, "notifyMailServer = mail.example"}},
         nullptr,
         {"0: warning: notifyOn = never, so no notice goes to notifyWebhookUrl and notifyMailServer"}},
        {"both channels set under notices on",
         {{88, "notifyOn = always"},
          {91, "notifyWebhookUrl = https://chat.example/x"},
          {96, "notifyMailServer = mail.example"}},
         nullptr,
         {}},
        {"a launch line with an unquoted &",
         {{19, "gameExtraParams = -level=\"a&b\""}},
         nullptr,
         {"34: error: the Export command line holds an unquoted \"&\", so it would not be launched"}},
        {"a setting with a blank on a line unquoted",
         {{14, "navmeshesImgPath = D:\\nav\\nav meshes"}},
         nullptr,
         {"14: error: folder not found for navmeshesImgPath: D:\\nav\\nav meshes",
          "14: warning: navmeshesImgPath contains a space, so the batch file gets it as several arguments: "
          "D:\\nav\\nav meshes"}},
        {"stage rules longer than a day",
         {{72, "iTimeLimitMinutesExport = 1000"}},
         nullptr,
         {"68: warning: the stages' time limits and retry waits add up to 28 h 21 min, more than a day "
          "between "
          "two nights"}},
    };
}

TEST_F(SettingsCheckTest, EachRowGivesItsLinesWithTheirLineNumbers) {
    for (const RowCase& c : RowCases(SealedFtp())) {
        SCOPED_TRACE(c.pWhat);
        std::string output;
        int iStatus = 0;
        // The check has to run inside the callback, because OnHostOf puts the removed file or
        // folder back as soon as run returns.
        OnHostOf(c, [&](const std::string& text) { iStatus = Check(text, &output); });
        // The closing line is worked out from the row: a text with ": error: " counts as an error,
        // any other as a warning. One error and no warning give "night.ini: 1 error, 0 warnings".
        int iErrors = 0, iWarnings = 0;
        std::string expected;
        for (const std::string& line : c.lines) {
            expected += "night.ini:" + line + "\n";
            (line.find(": error: ") != std::string::npos ? iErrors : iWarnings) += 1;
        }
        expected += "night.ini: " + std::to_string(iErrors) + (iErrors == 1 ? " error, " : " errors, ") +
                    std::to_string(iWarnings) + (iWarnings == 1 ? " warning\n" : " warnings\n");
        EXPECT_EQ(expected, output);
        // A warning is enough for status 1: the row with the key given again has no error and
        // still expects it. Status 2 is left for a file that cannot be read.
        EXPECT_EQ(c.lines.empty() ? 0 : 1, iStatus);
    }
}

// The longest parameter a line may carry is what the night's launch takes:
// a longer export line is refused by the check as by the launch.
TEST_F(SettingsCheckTest, ALaunchLinePastCmdsLimitIsTheNightsOwnRefusal) {
    std::string output;
    // Four long settings on the whole map's export line pass cmd's 8192.
    std::vector<std::string> lines = Edited({{19, "gameExtraParams = " + std::string(2040, 'x')},
                                             {12, "projectRoot = " + std::string(2040, 'p')},
                                             {18, "exporterExeFile = " + std::string(2040, 'e')},
                                             {17, "navmeshesListFile = " + std::string(2040, 'l')},
                                             {23, "pathForBatchFiles = D:\\nav\\batch\\"}});
    // The four values alone take 4 x 2040 = 8160 characters, and the rest of the command line
    // carries it over the limit. The output is searched, not compared whole, because the made-up
    // list file does not exist and so has a line of its own.
    EXPECT_EQ(1, Check(JoinLines(lines), &output));
    EXPECT_NE(
        std::string::npos,
        output.find("night.ini:34: error: the Export command line is too long for cmd, so it would not be "
                    "launched\n"))
        << output;
}

TEST_F(SettingsCheckTest, ProblemsComeInTheOrderOfTheirLinesWithTheCountsLast) {
    std::string output;
    // The edits are given as 106, 2, 43 and the output must come as 2, 43, 106, with the warning
    // between the two errors. The window's load orders its lines differently: there the errors
    // come before the warnings.
    EXPECT_EQ(1, Check(JoinLines(Edited({{106, "metricsFolder = M:\\none"},
                                         {2, "colour = blue"},
                                         {43, "bDeleteTempFilesBeforeBuild = 0"}})),
                       &output));
    EXPECT_EQ(
        "night.ini:2: error: colour is not a settings key\n"
        "night.ini:43: warning: bDeleteTempFilesBeforeBuild is given again with another value; line 39 "
        "counts\n"
        "night.ini:106: error: folder not found for metricsFolder: M:\\none\n"
        "night.ini: 2 errors, 1 warning\n",
        output);
}

TEST_F(SettingsCheckTest, AnExportFolderThatCannotBeWrittenToIsAnError) {
    WriteText("night.ini", JoinLines(m_example));
    static SettingsProblems s_problems;
    // Taken after night.ini was written, so the set can be compared at the end without adding a
    // name.
    std::set<std::string> before = FilesUnder(".");
    // The file's read, its load, then the probe in the export folder.
    SimFailFileOp(SimFileOp_Open, 3);
    EXPECT_EQ(SettingsCheck_Problems, CheckSettingsFile("night.ini", &s_problems));
    // Zero switches the failure off again, so it cannot reach a later open.
    SimFailFileOp(SimFileOp_Open, 0);
    ASSERT_EQ(1, s_problems.iCount);
    EXPECT_EQ(13, s_problems.problems[0].iLine);
    EXPECT_STREQ("folder not writable for pathForExport: D:\\nav\\export", s_problems.problems[0].text);
    // A probe that could not be opened must leave nothing behind either.
    EXPECT_EQ(before, FilesUnder("."));
}

TEST_F(SettingsCheckTest, AFileThatCannotBeReadEndsWithTwo) {
    std::string output;
    FreshHost();
    SimSetArguments({"missing.ini", "/check"});
    SimQuitAt(0);
    // An unreadable file has a status of its own, so a caller can tell it from a file with
    // problems, which gives 1.
    EXPECT_EQ(2, QuillonMain(nullptr));
    // The start-up's own line, with the file's full name.
    EXPECT_TRUE(
        std::regex_match(SimStdout(), std::regex("Could not load settings file \"[^\"]*missing\\.ini\", "
                                                 "quitting at \\[\\d+:\\d+:\\d+\\]\n")))
        << SimStdout();
    // A check of a name that does not exist must not create the file.
    EXPECT_FALSE(std::filesystem::exists("missing.ini"));
}

// Runs the same rows through the window. Load gives the log of one click on the load button, and
// LoadLine turns a line of "/check" into the warning expected in that log.
class SettingsCheckAtLoadTest : public SettingsCheckTest {
protected:
    // Loads text through "Load .ini File" on a fresh host; the log it wrote.
    std::string Load(const std::string& text) {
        FreshHost();
        StartUp();
        WriteText(Path("night.ini"), text);
        SimTypeText(IDC_INI_FILE_NAME, Path("night.ini").c_str());
        // Clearing just before the click leaves the start-up's lines out of the log, so what Load
        // returns was written by the load itself.
        SimClearOutput();
        SimClick(IDC_LOAD_INI);
        return SimStdout();
    }

    // The warning line of the load for a line of "/check" ("N: level: what").
    std::string LoadLine(const std::string& checkLine, bool* pbError) {
        size_t iColon = checkLine.find(": ");
        std::string rest = checkLine.substr(iColon + 2);
        *pbError = rest.compare(0, 7, "error: ") == 0;
        // 7 and 9 are the lengths of "error: " and "warning: ". The log starts each of these lines
        // with "Warning: ", so the level is lost from the text and handed back through pbError for
        // the caller to sort by.
        return "Warning: " + Path("night.ini") + " line " + checkLine.substr(0, iColon) + ": " +
               rest.substr(*pbError ? 7 : 9) + "\n";
    }
};

// The warning lines of a log, in order.
std::string WarningLines(const std::string& log) {
    std::string lines;
    for (const std::string& line : SplitLines(log)) {
        // 9 is the length of "Warning: ". The empty piece that SplitLines gives after the last
        // line break does not match and drops out.
        if (line.compare(0, 9, "Warning: ") == 0) lines += line + "\n";
    }
    return lines;
}

// Each row's case loaded through the window: what "/check" says, as the
// load's warnings: the load's own line for a value that does not read,
// then the errors, then the warnings, each kind in the order of lines.
// The metrics folder is left to the metrics file's own write; a file of
// another version the load refuses with its own line.
TEST_F(SettingsCheckAtLoadTest, EachRowAtLoadSaysWhatTheCheckSaysWithItsLine) {
    for (const RowCase& c : RowCases(SealedFtp())) {
        SCOPED_TRACE(c.pWhat);
        std::string log;
        OnHostOf(c, [&](const std::string& text) { log = Load(text); });
        // A refused file leads to no check at all: the log holds the one refusal and no warning,
        // whatever the row lists for "/check".
        if (c.iAtLoad == AtLoad_Refused) {
            EXPECT_EQ("", WarningLines(log));
            EXPECT_EQ(1, CountOf(log, "Could not load settings file \"" + Path("night.ini") + "\" at "))
                << log;
            continue;
        }
        std::string notes, errors, warnings;
        // For a row marked AtLoad_Nothing the loop runs over an empty list, so the expected text
        // stays empty and any warning in the log fails the row.
        for (const std::string& line : c.iAtLoad == AtLoad_Same ? c.lines : std::vector<std::string>{}) {
            bool bError = false;
            std::string shown = LoadLine(line, &bError);
            (shown.find(" is not valid, using ") != std::string::npos ? notes
             : bError                                                 ? errors
                                                                      : warnings) += shown;
        }
        EXPECT_EQ(notes + errors + warnings, WarningLines(log));
    }
}

// After the load's own warning about a value, the check's lines, errors
// first: a warning of an earlier line comes after an error of a later one.
TEST_F(SettingsCheckAtLoadTest, TheLoadWarnsAfterItsOwnLinesErrorsFirst) {
    std::filesystem::remove("D:/nav/export");
    std::string log = Load(JoinLines(Edited({{76, "iRetriesGetLatestTools = 9"},
                                             {2, "colour = blue"},
                                             {5, "notifyOn=always"},
                                             {19, "gameExtraParams = -level=\"a&b\""},
                                             {43, "bDeleteTempFilesBeforeBuild = 0"},
                                             {102, "notifyMailUser = bot"}})));
    const std::string file = Path("night.ini");
    std::string expected =
        "Warning: " + file + " line 76: iRetriesGetLatestTools = 9 is not valid, using 5\n" +
        "Warning: " + file + " line 2: colour is not a settings key\n" + "Warning: " + file +
        " line 5: the line is not \"key = value\" (nor a comment beginning with ;), so it is "
        "not read\n" +
        "Warning: " + file + " line 13: folder not found for pathForExport: D:\\nav\\export\n" +
        "Warning: " + file +
        " line 34: the Export command line holds an unquoted \"&\", so it would not be "
        "launched\n" +
        "Warning: " + file + " line 102: notifyMailUser is set but notifyMailPassword is empty\n" +
        "Warning: " + file +
        " line 43: bDeleteTempFilesBeforeBuild is given again with another value; line 39 counts\n" +
        "Warning: " + file +
        " line 68: the stages' time limits and retry waits add up to 24 h 7 min, more than a day between two "
        "nights\n";
    EXPECT_EQ(expected, WarningLines(log));
    // The comparison above has dropped the other lines of the log. Finding the whole block in the
    // full log proves that none of them stands between two warnings.
    EXPECT_NE(std::string::npos, log.find(expected)) << "one after another: " << log;
}

// A load creates no file: the folders "/check" probes for writing are not
// probed, though both are there.
TEST_F(SettingsCheckAtLoadTest, TheLoadProbesNoFolderForWriting) {
    // The metrics folder is set to one the host has, so "/check" has two folders to probe, this
    // one and the export folder.
    const std::string text = JoinLines(Edited({{106, "metricsFolder = D:\\nav\\levelcommon"}}));
    FreshHost();
    StartUp();
    WriteText(Path("night.ini"), text);
    SimTypeText(IDC_INI_FILE_NAME, Path("night.ini").c_str());
    SimClearOutput();
    // The list is taken after the file is written and the name typed, so a difference after the
    // click can come from the load alone.
    const std::vector<std::string> before = SimNewFiles();
    SimClick(IDC_LOAD_INI);
    EXPECT_EQ("", WarningLines(SimStdout()));
    EXPECT_EQ(before, SimNewFiles());

    std::string output;
    EXPECT_EQ(0, Check(text, &output)) << output;
    // The same text through "/check" shows that the probes would have been seen. SimNewFiles still
    // names them, although the check deletes its probe files again.
    ASSERT_EQ(2u, SimNewFiles().size()) << "the check's two probes";
    // A find that returns 0 means the name starts with this text; what follows the prefix is left
    // open.
    EXPECT_EQ(0u, SimNewFiles()[0].find("D:\\nav\\export\\Quillon-check-")) << SimNewFiles()[0];
    EXPECT_EQ(0u, SimNewFiles()[1].find("D:\\nav\\levelcommon\\Quillon-check-")) << SimNewFiles()[1];
}

TEST_F(SettingsCheckAtLoadTest, AtMostTwentyLinesThenHowManyMoreTheCheckLists) {
    std::vector<std::string> lines = m_example;
    // The example itself brings no warning, so these 25 lines are the whole list: numbers 0 to 19
    // are shown and the remaining 5 are counted in one closing line. That makes 21 warnings. The
    // last key has no line break after it and is counted all the same.
    for (int i = 0; i < 25; ++i) lines.push_back("unknownKey" + std::to_string(i) + "xyz = 1");
    std::string log = Load(JoinLines(lines));
    const std::string file = Path("night.ini");
    EXPECT_EQ(21, CountOf(log, "Warning: ")) << log;
    EXPECT_NE(std::string::npos, log.find("unknownKey19xyz is not a settings key")) << log;
    EXPECT_EQ(std::string::npos, log.find("unknownKey20xyz")) << log;
    EXPECT_NE(std::string::npos, log.find("Warning: 5 more problems, run quillon.exe " + file + " /check\n"))
        << log;
}

}  // namespace
