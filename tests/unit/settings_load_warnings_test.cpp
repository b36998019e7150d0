// A loaded settings file says what it did with every added key's value that
// does not read as its kind and range: one warning line each, naming the
// file, the line, the key, the value (a secret's kept out) and the value
// used; a file without such values loads and saves as before, silently.
#include <memory>
#include <string>
#include <vector>

#include "base/bounded_format.h"
#include "night_host.h"
#include "settings/protected_value.h"
#include "settings/settings_extra_keys.h"
#include "settings/settings_file.h"
#include "ui_fixture.h"

namespace {

// A field of the record by its key's name, as text.
std::string FieldText(const Settings& s, const std::string& key) {
    for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
        const SettingsKeyRow& row = *GetSettingsKeyRow(i);
        if (!IsAddedKeyRow(row) || key != row.pKey) continue;
        if (row.pText != nullptr) return s.*row.pText;
        return std::to_string(s.*row.pNumber);
    }
    ADD_FAILURE() << "no added key " << key;
    return "";
}

// The warning lines of a log, in order.
std::string WarningLines(const std::string& log) {
    std::string lines;
    for (size_t iStart = 0; iStart < log.size();) {
        size_t iEnd = log.find('\n', iStart);
        iEnd = iEnd == std::string::npos ? log.size() : iEnd + 1;
        if (log.compare(iStart, 9, "Warning: ") == 0) lines += log.substr(iStart, iEnd - iStart);
        iStart = iEnd;
    }
    return lines;
}

class SettingsLoadWarningsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // What the short settings' lines name, so a file holding them has
        // nothing missing for its night.
        MakeShortNightHost();
        StartUp();
    }

    // Loads a file holding text through "Load .ini File"; the warnings it
    // logged.
    std::string Load(const std::string& text, const std::string& name = "night.ini") {
        WriteText(Path(name), text);
        SimTypeText(IDC_INI_FILE_NAME, Path(name).c_str());
        SimClearOutput();
        SimClick(IDC_LOAD_INI);
        EXPECT_EQ(Path(name), AppData.settings.iniFileName) << "the file loaded";
        EXPECT_EQ(SimStdout(), SimDebugOutput()) << "the same lines in the debugger output";
        return WarningLines(SimStdout());
    }

    std::string Warning(const std::string& name, int iLine, const std::string& rest) {
        return "Warning: " + Path(name) + " line " + std::to_string(iLine) + ": " + rest + "\n";
    }
};

// Each kind of value against each kind of key: the exact line (none for a
// good value) and the value the record holds afterwards.
TEST_F(SettingsLoadWarningsTest, EachBadValueOfAnAddedKeyGivesItsLineAndTheValueUsed) {
    const struct {
        const char* pKey;
        const char* pValue;
        const char* pLine;    // after "line 3: "; null: no warning
        const char* pStored;  // the record's value afterwards
        // The check's lines after it ("N: what"): the notices' channels
        // and the night's length as the value used makes them.
        std::vector<std::string> check = {};
    } cases[] = {
        // Numbers: no number at all is the default, one out of range the
        // nearest end of the range.
        {"iKeepStageOutputDays", "abc", "iKeepStageOutputDays = abc is not valid, using 30", "30"},
        {"iKeepStageOutputDays", "1e3", "iKeepStageOutputDays = 1e3 is not valid, using 30", "30"},
        {"iKeepStageOutputDays", "0x10", "iKeepStageOutputDays = 0x10 is not valid, using 30", "30"},
        {"iRetryDelaySeconds", "12 x", "iRetryDelaySeconds = 12 x is not valid, using 60", "60"},
        {"iRetryDelaySeconds", "", "iRetryDelaySeconds =  is not valid, using 60", "60"},
        {"iRetryDelaySeconds", "- 5", "iRetryDelaySeconds = - 5 is not valid, using 60", "60"},
        {"iRetryDelaySeconds", "7200", "iRetryDelaySeconds = 7200 is not valid, using 3600", "3600"},
        {"iTimeLimitMinutesExport", "-4", "iTimeLimitMinutesExport = -4 is not valid, using 0", "0"},
        {"iTimeLimitMinutesCompile",
         "99999999999",
         "iTimeLimitMinutesCompile = 99999999999 is not valid, using 10080",
         "10080",
         {"3: the stages' time limits and retry waits add up to 168 h 0 min, more than a day between two "
          "nights"}},
        {"iKeepStageOutputDays", "99999999999",
         "iKeepStageOutputDays = 99999999999 is not valid, using 2147483647", "2147483647"},
        {"iRetriesGetLatestTools", "6", "iRetriesGetLatestTools = 6 is not valid, using 5", "5"},
        {"iRetriesGetLatestTools", "5", nullptr, "5"},
        {"iRetryDelaySeconds", "+45 ", nullptr, "45"},
        {"iRetryDelaySeconds", "\t0", nullptr, "0"},
        {"iKeepStageOutputDays", "-3", nullptr, "-3"},
        // Flags: 0 or 1, else the default.
        {"bKeepStageOutput", "2", "bKeepStageOutput = 2 is not valid, using 0", "0"},
        {"bKeepStageOutput", "yes", "bKeepStageOutput = yes is not valid, using 0", "0"},
        {"bStopOnFailure", "-1", "bStopOnFailure = -1 is not valid, using 0", "0"},
        {"bKeepStageOutput", "1", nullptr, "1"},
        // Choices, spelled exactly, else the default.
        {"notifyOn", "failure", "notifyOn = failure is not valid, using never", "never"},
        {"notifyOn", "Always", "notifyOn = Always is not valid, using never", "never"},
        {"notifyOn", "failures ", "notifyOn = failures  is not valid, using never", "never"},
        {"notifyOn", "", "notifyOn =  is not valid, using never", "never"},
        {"notifyOn",
         "always",
         nullptr,
         "always",
         {"3: notifyOn = always but no channel is set (notifyWebhookUrl, notifyMailServer)"}},
        {"notifyWebhookFormat", "slack", "notifyWebhookFormat = slack is not valid, using text", "text"},
        {"notifyWebhookFormat", "teams", nullptr, "teams"},
        // A control character shows as '?'.
        {"notifyOn", "fail\x1b[2J", "notifyOn = fail?[2J is not valid, using never", "never"},
        // Addresses are kept as written (their notices then fail and name
        // the key); a webhook's URL is a secret: none of it past its scheme.
        {"notifyWebhookUrl",
         "ftp://chat.example/hooks/SECRET",
         "notifyWebhookUrl = ftp://... is not valid, using no webhook",
         "ftp://chat.example/hooks/SECRET",
         {"0: notifyOn = never, so no notice goes to notifyWebhookUrl"}},
        {"notifyWebhookUrl",
         "chat.example/hooks/SECRET",
         "notifyWebhookUrl = ... is not valid, using no webhook",
         "chat.example/hooks/SECRET",
         {"0: notifyOn = never, so no notice goes to notifyWebhookUrl"}},
        {"notifyWebhookUrl",
         "https:///SECRET",
         "notifyWebhookUrl = https://... is not valid, using no webhook",
         "https:///SECRET",
         {"0: notifyOn = never, so no notice goes to notifyWebhookUrl"}},
        {"notifyWebhookUrl",
         "https://chat.example/hooks/T0",
         nullptr,
         "https://chat.example/hooks/T0",
         {"0: notifyOn = never, so no notice goes to notifyWebhookUrl"}},
        {"notifyWebhookUrl",
         "dpapi:AQAAAA==",
         nullptr,
         "dpapi:AQAAAA==",
         {"3: notifyWebhookUrl: the dpapi: value cannot be opened by this user",
          "0: notifyOn = never, so no notice goes to notifyWebhookUrl"}},
        {"notifyMailServer",
         "mail.example:smtp",
         "notifyMailServer = mail.example:smtp is not valid, using no mail server",
         "mail.example:smtp",
         {"0: notifyOn = never, so no notice goes to notifyMailServer"}},
        {"notifyMailServer",
         "mail.example:70000",
         "notifyMailServer = mail.example:70000 is not valid, using no mail server",
         "mail.example:70000",
         {"0: notifyOn = never, so no notice goes to notifyMailServer"}},
        {"notifyMailServer",
         "mail.example:",
         "notifyMailServer = mail.example: is not valid, using no mail server",
         "mail.example:",
         {"0: notifyOn = never, so no notice goes to notifyMailServer"}},
        {"notifyMailServer",
         ":25",
         "notifyMailServer = :25 is not valid, using no mail server",
         ":25",
         {"0: notifyOn = never, so no notice goes to notifyMailServer"}},
        {"notifyMailServer",
         "mail example",
         "notifyMailServer = mail example is not valid, using no mail server",
         "mail example",
         {"0: notifyOn = never, so no notice goes to notifyMailServer"}},
        {"notifyMailServer",
         "mail.example:2525",
         nullptr,
         "mail.example:2525",
         {"0: notifyOn = never, so no notice goes to notifyMailServer"}},
        {"notifyMailServer",
         "mail.example",
         nullptr,
         "mail.example",
         {"0: notifyOn = never, so no notice goes to notifyMailServer"}},
        // Build days: day names and ranges, else every day.
        {"sBuildDays", "Weekdays", "sBuildDays = Weekdays is not valid, using Mon-Sun", "Mon-Sun"},
        {"sBuildDays", "Mon-Fri;Sat", "sBuildDays = Mon-Fri;Sat is not valid, using Mon-Sun", "Mon-Sun"},
        {"sBuildDays", "", "sBuildDays =  is not valid, using Mon-Sun", "Mon-Sun"},
        {"sBuildDays", "mon - FRI, Sun", nullptr, "mon - FRI, Sun"},
        {"iMinFreeDiskMB", "-1", "iMinFreeDiskMB = -1 is not valid, using 0", "0"},
        {"iMinFreeDiskMB", "20 GB", "iMinFreeDiskMB = 20 GB is not valid, using 0", "0"},
        {"iMinFreeDiskMB", "20480", nullptr, "20480"},
        // Free texts take anything.
        {"notifyMailTo", "not an address", nullptr, "not an address"},
        {"metricsFolder", "", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pKey) + " = " + c.pValue);
        const std::string text = "version = 4\r\ngameExtraParams = -level=x\n" + std::string(c.pKey) + " = " +
                                 c.pValue + "\r\n" + kShortNightLines;
        const std::string log = Load(text);
        std::string expected = c.pLine == nullptr ? "" : Warning("night.ini", 3, c.pLine);
        for (const std::string& line : c.check)
            expected += Warning("night.ini", std::stoi(line), line.substr(line.find(": ") + 2));
        EXPECT_EQ(expected, log);
        EXPECT_EQ(std::string::npos, SimStdout().find("SECRET")) << "a webhook's URL is never shown";
        EXPECT_EQ(c.pStored, FieldText(AppData.settings, c.pKey));
    }
}

// Several bad values in one file: one line each, in the order of the
// file's lines whatever the keys' order, after the warning about the stored
// name; lines counted across every kind of line end. A save then writes
// the values used.
TEST_F(SettingsLoadWarningsTest, SeveralBadValuesAreWarnedInTheOrderOfTheirLines) {
    const std::string text =
        "version = 4\r\n"
        "iniFileName = C:\\elsewhere\\other.ini\r\n"
        "notifyOn = failure\n"
        "\r"
        "bKeepStageOutput = 1\r\n"
        "  iKeepStageOutputDays = 1e3\r"
        "notifyOn = always\n"
        "iRetryDelaySeconds = 99999\n"
        "bKeepStageOutput = 2\n" +
        std::string(kShortNightLines);
    const std::string log = Load(text, "two.ini");
    EXPECT_EQ("Warning: " + Path("two.ini") +
                  " names another settings file, C:\\elsewhere\\other.ini; using " + Path("two.ini") + "\n" +
                  Warning("two.ini", 3, "notifyOn = failure is not valid, using never") +
                  Warning("two.ini", 6, "iKeepStageOutputDays = 1e3 is not valid, using 30") +
                  Warning("two.ini", 8, "iRetryDelaySeconds = 99999 is not valid, using 3600") +
                  Warning("two.ini", 7, "notifyOn is given again with another value; line 3 counts") +
                  Warning("two.ini", 9, "bKeepStageOutput is given again with another value; line 5 counts"),
              log)
        << "only a key's first line counts, and the check says so";
    EXPECT_EQ(1, AppData.settings.bKeepStageOutput);

    SimClick(IDC_SAVE_INI);
    const std::string saved = ReadText(Path("two.ini"));
    for (const char* pLine : {"\nbKeepStageOutput = 1\n", "\niKeepStageOutputDays = 30\n",
                              "\niRetryDelaySeconds = 3600\n", "\nnotifyOn = never\n"})
        EXPECT_NE(std::string::npos, saved.find(pLine)) << pLine << saved;
}

// A file as a save writes it, every added key at a value of its own, on a
// host holding what it names: no warning, and a save gives back the same
// bytes.
TEST_F(SettingsLoadWarningsTest, AFileWithoutBadValuesLoadsSilentlyAndSavesBackByteForByte) {
    auto pSettings = std::make_unique<Settings>();
    SetDefaultSettings(pSettings.get());
    Settings& s = *pSettings;
    BoundedCopy(s.iniFileName, SETTINGS_TEXT_SIZE, Path("clean.ini").c_str());
    UseShortNightPaths(&s);
    s.bKeepStageOutput = 1;
    s.iKeepStageOutputDays = -1;
    // A day, the longest one stage's tries may take for the night to fit.
    s.iTimeLimitMinutesExport = 1440;
    s.iRetriesGetLatestData = 5;
    s.iRetryDelaySeconds = 0;
    s.bStopOnFailure = 1;
    BoundedCopy(s.notifyOn, SETTINGS_TEXT_SIZE, "failures");
    BoundedCopy(s.notifyWebhookUrl, SETTINGS_TEXT_SIZE, "http://127.0.0.1:8080/x?y=1");
    BoundedCopy(s.notifyWebhookFormat, SETTINGS_TEXT_SIZE, "json");
    BoundedCopy(s.notifyMailServer, SETTINGS_TEXT_SIZE, "mail.example:25");
    BoundedCopy(s.notifyMailTo, SETTINGS_TEXT_SIZE, "a@example.com, b@example.com");
    BoundedCopy(s.notifyMailUser, SETTINGS_TEXT_SIZE, "night");
    ASSERT_EQ(1, ProtectValue("secret", s.notifyMailPassword, SETTINGS_TEXT_SIZE));
    BoundedCopy(s.metricsFolder, SETTINGS_TEXT_SIZE, "C:\\metrics");
    ASSERT_EQ(1, SaveIniFile(pSettings.get()));
    const std::string written = ReadText(Path("clean.ini"));

    EXPECT_EQ("", Load(written, "clean.ini"));
    SimClick(IDC_SAVE_INI);
    EXPECT_EQ(written, ReadText(Path("clean.ini")));

    // And a file without any added key.
    SetDefaultSettings(pSettings.get());
    BoundedCopy(s.iniFileName, SETTINGS_TEXT_SIZE, Path("old.ini").c_str());
    UseShortNightPaths(&s);
    ASSERT_EQ(1, SaveIniFile(pSettings.get()));
    const std::string old = ReadText(Path("old.ini"));
    EXPECT_EQ("", Load(old, "old.ini"));
    SimClick(IDC_SAVE_INI);
    EXPECT_EQ(old, ReadText(Path("old.ini")));
}

// The command line's settings file goes through the same load.
TEST_F(SettingsLoadWarningsTest, TheCommandLinesFileIsWarnedAboutAlike) {
    WriteText(Path("cli.ini"), "version = 4\nnotifyWebhookFormat = slack\n" + std::string(kShortNightLines));
    FreshHost();
    SimSetArguments({"cli.ini"});
    SimQuitAt(0);
    QuillonMain(nullptr);
    EXPECT_EQ(Warning("cli.ini", 2, "notifyWebhookFormat = slack is not valid, using text"),
              WarningLines(SimStdout()))
        << SimStdout();
}

}  // namespace
