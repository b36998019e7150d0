// The settings file's added keys: a file without them loads and saves back
// byte for byte, and one is written only when the file held it or its value
// is not its default.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "settings/settings.h"
#include "settings/settings_compare.h"
#include "settings/settings_file.h"
#include "test_folder.h"

namespace {

#ifdef _WIN32
// The tests read and write the file in binary mode, so nothing translates line breaks for them,
// and the expected text has to spell out the bytes that end a line on this platform.
const char kLineEnd[] = "\r\n";
#else
const char kLineEnd[] = "\n";
#endif

// Each test works on a single file in a folder of its own. WriteBytes, ReadBytes and the name
// inside each record from NewRecord all point at it, so a save replaces whatever a test wrote
// before.
class SettingsAddedKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimReset();
        m_dir = MakeTestFolder("quillon_added");
        // Without a folder, m_name would become "/night.ini", a file at the root; the assertion
        // ends the test before that name is used.
        ASSERT_FALSE(m_dir.empty());
        m_name = m_dir + "/night.ini";
    }

    void TearDown() override { RemoveTestFolder(m_dir); }

    std::unique_ptr<Settings> NewRecord() const {
        std::unique_ptr<Settings> pSettings(new Settings);
        SetDefaultSettings(pSettings.get());
        // The name goes in after the defaults, so that filling those in cannot replace it.
        snprintf(pSettings->iniFileName, SETTINGS_TEXT_SIZE, "%s", m_name.c_str());
        return pSettings;
    }

    void WriteBytes(const std::string& bytes) const {
        // The old content has to go: when one case is shorter than the one before, a leftover tail
        // would be loaded as further lines.
        std::ofstream out(m_name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), (std::streamsize)bytes.size());
    }

    std::string ReadBytes() const {
        // A file that is not there gives an empty text instead of an error, so a missing save
        // shows up as a failed comparison in the test.
        std::ifstream in(m_name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The file a save of the default record writes: every key of the format
    // before the added ones, then the closing empty line.
    std::string DefaultFileBody() const {
        // This goes through the test's own file and overwrites it, so a test has to call it before
        // it writes a case there.
        std::unique_ptr<Settings> pSettings = NewRecord();
        EXPECT_EQ(1, SaveIniFile(pSettings.get()));
        std::string text = ReadBytes();
        EXPECT_GE(text.size(), strlen(kLineEnd));
        // One line end is cut: a file ending in "x = 1\n\n" gives "x = 1\n", to which a test adds
        // its lines and then the closing empty line. If the text were shorter than a line end, the
        // subtraction would wrap round and substr would return the text whole.
        return text.substr(0, text.size() - strlen(kLineEnd));
    }

    std::string m_dir;
    std::string m_name;
};

TEST_F(SettingsAddedKeysTest, AFileSavesBackByteForByteWhateverAddedKeysItHolds) {
    const std::string body = DefaultFileBody();
    ASSERT_EQ(0u, body.find(std::string("version = 4") + kLineEnd));
    ASSERT_EQ(std::string::npos, body.find("KeepStageOutput")) << "a default record writes no added key";
    const std::string end = kLineEnd;
    struct Case {
        const char* pName;
        std::string addedLines;  // after every older key
        int32_t bKeep;
        int32_t iDays;
        uint32_t iLoaded;
    };
    // iLoaded holds a bit for each added key the file held: bit 0 for the switch and bit 1 for the
    // days, so both give 3. The fourth case has the values of the first, 0 and 30, and differs in
    // this mask alone, which is what makes its save keep the two lines.
    const Case cases[] = {
        {"neither key", "", 0, 30, 0u},
        {"only the switch", "bKeepStageOutput = 1" + end, 1, 30, 1u},
        {"only the days", "iKeepStageOutputDays = 7" + end, 0, 7, 2u},
        {"both, at their defaults", "bKeepStageOutput = 0" + end + "iKeepStageOutputDays = 30" + end, 0, 30,
         3u},
        {"both", "bKeepStageOutput = 1" + end + "iKeepStageOutputDays = 0" + end, 1, 0, 3u},
    };
    for (const Case& c : cases) {
        const std::string file = body + c.addedLines + end;
        WriteBytes(file);
        std::unique_ptr<Settings> pLoaded = NewRecord();
        ASSERT_EQ(1, LoadIniFile(pLoaded.get())) << c.pName;
        EXPECT_EQ(c.bKeep, pLoaded->bKeepStageOutput) << c.pName;
        EXPECT_EQ(c.iDays, pLoaded->iKeepStageOutputDays) << c.pName;
        EXPECT_EQ(c.iLoaded, pLoaded->iExtraKeysLoaded) << c.pName;
        // Every older key loads as it did without the added lines.
        std::unique_ptr<Settings> pDefaults = NewRecord();
        // With the two added values copied over, any difference left must come from an older key.
        // The mask is not copied, because the comparison does not look at it.
        pDefaults->bKeepStageOutput = pLoaded->bKeepStageOutput;
        pDefaults->iKeepStageOutputDays = pLoaded->iKeepStageOutputDays;
        EXPECT_EQ(1, SettingsAreEqual(pDefaults.get(), pLoaded.get())) << c.pName;

        ASSERT_EQ(1, SaveIniFile(pLoaded.get())) << c.pName;
        EXPECT_EQ(file, ReadBytes()) << c.pName;
    }
}

TEST_F(SettingsAddedKeysTest, AKeyLeavingItsDefaultIsWrittenAfterEveryOlderKey) {
    const std::string body = DefaultFileBody();
    const std::string end = kLineEnd;
    struct Case {
        const char* pName;
        int32_t bKeep;
        int32_t iDays;
        std::string addedLines;
    };
    // These records never loaded a file, so a line can appear only because its value differs from
    // the default of 0 or 30. The -2 shows that a save and a load pass a negative number of days
    // through unchanged.
    const Case cases[] = {
        {"switch on", 1, 30, "bKeepStageOutput = 1" + end},
        {"days changed", 0, 5, "iKeepStageOutputDays = 5" + end},
        {"both changed, in the table's order", 1, -2,
         "bKeepStageOutput = 1" + end + "iKeepStageOutputDays = -2" + end},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Settings> pSettings = NewRecord();
        pSettings->bKeepStageOutput = c.bKeep;
        pSettings->iKeepStageOutputDays = c.iDays;
        ASSERT_EQ(1, SaveIniFile(pSettings.get())) << c.pName;
        EXPECT_EQ(body + c.addedLines + end, ReadBytes()) << c.pName;

        std::unique_ptr<Settings> pLoaded = NewRecord();
        ASSERT_EQ(1, LoadIniFile(pLoaded.get())) << c.pName;
        EXPECT_EQ(c.bKeep, pLoaded->bKeepStageOutput) << c.pName;
        EXPECT_EQ(c.iDays, pLoaded->iKeepStageOutputDays) << c.pName;
    }
}

TEST_F(SettingsAddedKeysTest, AKeyTheFileHeldIsWrittenEvenBackAtItsDefault) {
    const std::string end = kLineEnd;
    const std::string body = DefaultFileBody();
    WriteBytes(body + "bKeepStageOutput = 1" + end + end);
    std::unique_ptr<Settings> pSettings = NewRecord();
    ASSERT_EQ(1, LoadIniFile(pSettings.get()));
    // The load has marked the switch as held. Back at 0 it no longer differs from its default, so
    // the mark alone keeps its line, now with the new value.
    pSettings->bKeepStageOutput = 0;
    ASSERT_EQ(1, SaveIniFile(pSettings.get()));
    EXPECT_EQ(body + "bKeepStageOutput = 0" + end + end, ReadBytes());
}

// The text keys follow the same rule: each loads as written (blanks, "=" and
// "dpapi:" values alike), is kept even at its default when the file held it,
// and a changed one is written in the table's order after the number keys.
TEST_F(SettingsAddedKeysTest, TextKeysLoadAsWrittenAndSaveBackByTheSameRule) {
    const std::string end = kLineEnd;
    const std::string body = DefaultFileBody();
    ASSERT_EQ(std::string::npos, body.find("notify")) << "a default record writes no notice key";
    const std::string added = "iKeepStageOutputDays = 30" + end + "notifyOn = never" + end +
                              "notifyWebhookUrl = https://chat.example/hook?a=1&sig=x y" + end +
                              "notifyMailTo = a@example.com, b@example.com" + end +
                              "notifyMailPassword = dpapi:AQAAANCMnd8=" + end;
    WriteBytes(body + added + end);
    std::unique_ptr<Settings> pLoaded = NewRecord();
    ASSERT_EQ(1, LoadIniFile(pLoaded.get()));
    EXPECT_STREQ("never", pLoaded->notifyOn);
    EXPECT_STREQ("https://chat.example/hook?a=1&sig=x y", pLoaded->notifyWebhookUrl);
    EXPECT_STREQ("text", pLoaded->notifyWebhookFormat) << "a key the file lacks keeps its default";
    EXPECT_STREQ("a@example.com, b@example.com", pLoaded->notifyMailTo);
    EXPECT_STREQ("dpapi:AQAAANCMnd8=", pLoaded->notifyMailPassword);
    // Five keys in the file give five bits, the days again being bit 1. A key that merely has its
    // default, such as notifyWebhookFormat, sets none, so the save below does not add a line for
    // it.
    EXPECT_EQ((1u << 1) | (1u << 14) | (1u << 15) | (1u << 19) | (1u << 21), pLoaded->iExtraKeysLoaded);
    ASSERT_EQ(1, SaveIniFile(pLoaded.get()));
    EXPECT_EQ(body + added + end, ReadBytes()) << "saved back byte for byte";

    std::unique_ptr<Settings> pChanged = NewRecord();
    // The server is set before notifyOn and the switch last, yet the save puts the switch first
    // and the server last: the table decides the order, not the order of the assignments.
    snprintf(pChanged->notifyMailServer, SETTINGS_TEXT_SIZE, "%s", "mail.example:25");
    snprintf(pChanged->notifyOn, SETTINGS_TEXT_SIZE, "%s", "failures");
    pChanged->bKeepStageOutput = 1;
    ASSERT_EQ(1, SaveIniFile(pChanged.get()));
    EXPECT_EQ(body + "bKeepStageOutput = 1" + end + "notifyOn = failures" + end +
                  "notifyMailServer = mail.example:25" + end + end,
              ReadBytes());

    // A text that would not read back as written is not saved at all.
    snprintf(pChanged->notifyMailUser, SETTINGS_TEXT_SIZE, "%s", "user\nnotifyOn = always");
    pChanged->notifyMailUser[4] = '\n';
    EXPECT_EQ(0, SaveIniFile(pChanged.get()));
}

TEST_F(SettingsAddedKeysTest, ATextKeyIsWrittenWhenHeldOrNotEmptyAndLoadsWhole) {
    const std::string end = kLineEnd;
    const std::string body = DefaultFileBody();
    ASSERT_EQ(std::string::npos, body.find("metricsFolder")) << "an empty folder writes no line";
    struct Case {
        const char* pName;
        std::string addedLines;
        const char* pFolder;
        uint32_t iLoaded;
    };
    // The first case holds the key with nothing after "= ": bit 22 is set although the text equals
    // its default, and so the empty line survives the save. In the last case, bit 22 joins bit 0
    // of the switch.
    const Case cases[] = {
        {"held empty", "metricsFolder = " + end, "", 1u << 22},
        {"held with blanks", "metricsFolder = C:\\node exporter\\text files" + end,
         "C:\\node exporter\\text files", 1u << 22},
        {"after a number key", "bKeepStageOutput = 1" + end + "metricsFolder = m" + end, "m",
         (1u << 22) | 1u},
    };
    for (const Case& c : cases) {
        const std::string file = body + c.addedLines + end;
        WriteBytes(file);
        std::unique_ptr<Settings> pLoaded = NewRecord();
        ASSERT_EQ(1, LoadIniFile(pLoaded.get())) << c.pName;
        EXPECT_STREQ(c.pFolder, pLoaded->metricsFolder) << c.pName;
        EXPECT_EQ(c.iLoaded, pLoaded->iExtraKeysLoaded) << c.pName;
        ASSERT_EQ(1, SaveIniFile(pLoaded.get())) << c.pName;
        EXPECT_EQ(file, ReadBytes()) << c.pName;
    }
    // Set, not loaded: written after the number keys; cleared again: gone.
    std::unique_ptr<Settings> pSettings = NewRecord();
    snprintf(pSettings->metricsFolder, SETTINGS_TEXT_SIZE, "%s", "metrics");
    pSettings->iKeepStageOutputDays = 3;
    ASSERT_EQ(1, SaveIniFile(pSettings.get()));
    EXPECT_EQ(body + "iKeepStageOutputDays = 3" + end + "metricsFolder = metrics" + end + end, ReadBytes());
    std::unique_ptr<Settings> pOther = NewRecord();
    EXPECT_EQ(0, SettingsAreEqual(pOther.get(), pSettings.get())) << "the folder is a setting";
    // An empty text and 30 days are the defaults again. Both lines vanish because the save above
    // did not mark its keys as held; only a load does that.
    pSettings->metricsFolder[0] = '\0';
    pSettings->iKeepStageOutputDays = 30;
    ASSERT_EQ(1, SaveIniFile(pSettings.get()));
    EXPECT_EQ(body + end, ReadBytes());
}

TEST_F(SettingsAddedKeysTest, WhichKeysALoadFoundIsNoSettingOfItsOwn) {
    std::unique_ptr<Settings> pA = NewRecord();
    std::unique_ptr<Settings> pB = NewRecord();
    // Both bits are set while the values stay at their defaults, so the two records differ in
    // nothing but the mask.
    pB->iExtraKeysLoaded = 3u;
    EXPECT_EQ(1, SettingsAreEqual(pA.get(), pB.get()));
    pB->bKeepStageOutput = 1;
    EXPECT_EQ(0, SettingsAreEqual(pA.get(), pB.get())) << "the keys' values are settings";
    pB->bKeepStageOutput = 0;
    pB->iKeepStageOutputDays = 31;
    EXPECT_EQ(0, SettingsAreEqual(pA.get(), pB.get()));
    pB->iKeepStageOutputDays = 30;
    EXPECT_EQ(1, SettingsAreEqual(pA.get(), pB.get()));
    snprintf(pB->notifyMailPassword, SETTINGS_TEXT_SIZE, "%s", "x");
    EXPECT_EQ(0, SettingsAreEqual(pA.get(), pB.get())) << "the last added text is compared";
    pB->notifyMailPassword[0] = '\0';
    // The text is empty from index 0 on, so the "j" at index 5 is no part of it. Comparing the
    // whole array byte by byte would call these records different.
    pB->notifyMailPassword[5] = 'j';  // behind the terminator
    EXPECT_EQ(1, SettingsAreEqual(pA.get(), pB.get()));
}

}  // namespace
