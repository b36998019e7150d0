// The settings file: its exact bytes, what a load makes of hand-edited and
// broken files, and saves that fail without losing the old file.
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "settings/settings.h"
#include "settings/settings_extra_keys.h"
#include "test_folder.h"

namespace {

#ifdef _WIN32
// Tests compare files in binary, so the expected text must carry the line end of the platform. A
// save writes "\r\n" on Windows and "\n" elsewhere.
const char kLineEnd[] = "\r\n";
#else
const char kLineEnd[] = "\n";
#endif

// One text field as a name for failure messages and a pointer into the record. Writing through the
// pointer changes the record itself, so an entry is good only while that record lives.
struct TextField {
    const char* pName;
    char* pText;
};
// The same for a number field; the pointer reads and writes the record in place.
struct NumberField {
    const char* pName;
    int32_t* pNumber;
};

// The name comes from the spelling of the field, so the two cannot drift apart. Both macros need a
// record called s in scope. A text field is an array and turns into a pointer by itself, while a
// number needs the &.
#define TEXT_FIELD(field) \
    { #field, s.field }
#define NUMBER_FIELD(field) \
    { #field, &s.field }

// Every text field of the record, in declared order, keyless ones included.
std::vector<TextField> AllTexts(Settings& s) {
    // ExpectSameRecord pairs two of these lists by index and MarkedRecord numbers its texts by
    // position. A new text field of the record has to be added here, or the comparisons pass over
    // it.
    return {
        TEXT_FIELD(projectRoot),
        TEXT_FIELD(pathForExport),
        TEXT_FIELD(navmeshesImgPath),
        TEXT_FIELD(levelCommonPath),
        TEXT_FIELD(iniFileName),
        TEXT_FIELD(navmeshesListFile),
        TEXT_FIELD(exporterExeFile),
        TEXT_FIELD(gameExtraParams),
        TEXT_FIELD(DLC_areasXML),
        TEXT_FIELD(DLC_extraContentParams),
        TEXT_FIELD(DLC_finalOutputFolder),
        TEXT_FIELD(pathForBatchFiles),
        TEXT_FIELD(batchFileForDelTempFiles),
        TEXT_FIELD(batchFileForGetLatestTools),
        TEXT_FIELD(batchFileForGetLatestData),
        TEXT_FIELD(batchFileForGetLatestExe),
        TEXT_FIELD(batchFileForExportGeometry),
        TEXT_FIELD(batchFileForExportRegion),
        TEXT_FIELD(batchFileForExportContinueFrom),
        TEXT_FIELD(batchFileForExportDLC),
        TEXT_FIELD(batchFileForJoinDLC),
        TEXT_FIELD(batchFileForScheduledCompile),
        TEXT_FIELD(batchFileForCompileNavmeshes),
        TEXT_FIELD(batchFileForCheckOutNavmeshes),
        TEXT_FIELD(batchFileForCheckInNavmeshes),
        TEXT_FIELD(batchFileForCheckInAudmeshes),
        TEXT_FIELD(batchFileForCheckInNavnodes),
        TEXT_FIELD(batchFileForCheckInMapping),
    };
}

// The number fields that have a line among the older keys. The stage rule fields, such as
// iRetryDelaySeconds, are not listed, so a test about those compares them by other means.
std::vector<NumberField> AllNumbers(Settings& s) {
    return {
        NUMBER_FIELD(bGetLatestToolsFirst),
        NUMBER_FIELD(bGetLatestDataFirst),
        NUMBER_FIELD(bGetLatestExeFirst),
        NUMBER_FIELD(bDeleteTempFilesBeforeBuild),
        NUMBER_FIELD(bCheckNavmeshesIntoPerforce),
        NUMBER_FIELD(bDoExport),
        NUMBER_FIELD(bDoCompile),
        NUMBER_FIELD(iMinNavmeshesImgSizeForSuccessfulBuildKb),
        NUMBER_FIELD(iBuildHour24),
        NUMBER_FIELD(iBuildMinute),
        NUMBER_FIELD(bWholeMapBuild),
        NUMBER_FIELD(bContinueFrom),
        NUMBER_FIELD(bRegion),
        NUMBER_FIELD(bDLC),
        NUMBER_FIELD(bIsMultiplayerDLC),
        NUMBER_FIELD(iRegionMinX),
        NUMBER_FIELD(iRegionMinY),
        NUMBER_FIELD(iRegionMaxX),
        NUMBER_FIELD(iRegionMaxY),
    };
}

// Tells the four text fields that have no line in the file. A load puts them back to their
// defaults, so a round trip that filled them with other text would not compare equal.
bool IsKeyless(const char* pName) {
    static const std::set<std::string> keyless = {"batchFileForExportContinueFrom", "batchFileForExportDLC",
                                                  "batchFileForJoinDLC", "batchFileForScheduledCompile"};
    return keyless.count(pName) != 0;
}

// Lines 2 to 45 of a written file: the key and the field it stores.
struct FileLine {
    // Exactly one of pText and pNumber is set in an entry, and the tests choose between text and
    // number by looking for the null one.
    const char* pKey;
    char* pText;
    int32_t* pNumber;
};

// The order here is the order of the file, not of the record: the geometry and region batch files
// come after the check-in ones. The 24 texts and 20 numbers make 44 entries for 43 fields, because
// bDeleteTempFilesBeforeBuild stands at index 27 and again at 31. Code that fills fields through
// this list therefore sets that one twice, and the later value stays.
std::vector<FileLine> WrittenLines(Settings& s) {
    return {
        {"projectRoot", s.projectRoot, nullptr},
        {"pathForExport", s.pathForExport, nullptr},
        {"navmeshesImgPath", s.navmeshesImgPath, nullptr},
        {"levelCommonPath", s.levelCommonPath, nullptr},
        {"iniFileName", s.iniFileName, nullptr},
        {"navmeshesListFile", s.navmeshesListFile, nullptr},
        {"exporterExeFile", s.exporterExeFile, nullptr},
        {"gameExtraParams", s.gameExtraParams, nullptr},
        {"DLC_areasXML", s.DLC_areasXML, nullptr},
        {"DLC_extraContentParams", s.DLC_extraContentParams, nullptr},
        {"DLC_finalOutputFolder", s.DLC_finalOutputFolder, nullptr},
        {"pathForBatchFiles", s.pathForBatchFiles, nullptr},
        {"batchFileForDelTempFiles", s.batchFileForDelTempFiles, nullptr},
        {"batchFileForGetLatestTools", s.batchFileForGetLatestTools, nullptr},
        {"batchFileForGetLatestData", s.batchFileForGetLatestData, nullptr},
        {"batchFileForGetLatestExe", s.batchFileForGetLatestExe, nullptr},
        {"batchFileForCompileNavmeshes", s.batchFileForCompileNavmeshes, nullptr},
        {"batchFileForCheckOutNavmeshes", s.batchFileForCheckOutNavmeshes, nullptr},
        {"batchFileForCheckInNavmeshes", s.batchFileForCheckInNavmeshes, nullptr},
        {"batchFileForCheckInAudmeshes", s.batchFileForCheckInAudmeshes, nullptr},
        {"batchFileForCheckInNavnodes", s.batchFileForCheckInNavnodes, nullptr},
        {"batchFileForCheckInMapping", s.batchFileForCheckInMapping, nullptr},
        {"batchFileForExportGeometry", s.batchFileForExportGeometry, nullptr},
        {"batchFileForExportRegion", s.batchFileForExportRegion, nullptr},
        {"bGetLatestToolsFirst", nullptr, &s.bGetLatestToolsFirst},
        {"bGetLatestDataFirst", nullptr, &s.bGetLatestDataFirst},
        {"bGetLatestExeFirst", nullptr, &s.bGetLatestExeFirst},
        {"bDeleteTempFilesBeforeBuild", nullptr, &s.bDeleteTempFilesBeforeBuild},
        {"bCheckNavmeshesIntoPerforce", nullptr, &s.bCheckNavmeshesIntoPerforce},
        {"bDoExport", nullptr, &s.bDoExport},
        {"bDoCompile", nullptr, &s.bDoCompile},
        {"bDeleteTempFilesBeforeBuild", nullptr, &s.bDeleteTempFilesBeforeBuild},
        {"iMinNavmeshesImgSizeForSuccessfulBuildKb", nullptr, &s.iMinNavmeshesImgSizeForSuccessfulBuildKb},
        {"iBuildHour24", nullptr, &s.iBuildHour24},
        {"iBuildMinute", nullptr, &s.iBuildMinute},
        {"bWholeMapBuild", nullptr, &s.bWholeMapBuild},
        {"bContinueFrom", nullptr, &s.bContinueFrom},
        {"bRegion", nullptr, &s.bRegion},
        {"bDLC", nullptr, &s.bDLC},
        {"bIsMultiplayerDLC", nullptr, &s.bIsMultiplayerDLC},
        {"iRegionMinX", nullptr, &s.iRegionMinX},
        {"iRegionMinY", nullptr, &s.iRegionMinY},
        {"iRegionMaxX", nullptr, &s.iRegionMaxX},
        {"iRegionMaxY", nullptr, &s.iRegionMaxY},
    };
}

#undef TEXT_FIELD
#undef NUMBER_FIELD

// Compares the fields of AllTexts and AllNumbers one by one and names the one that differs. Texts
// are compared up to their end, so leftover bytes behind it do not matter, unlike in the tests
// that use memcmp on the whole record.
void ExpectSameRecord(Settings& expected, Settings& actual) {
    std::vector<TextField> expectedTexts = AllTexts(expected);
    std::vector<TextField> actualTexts = AllTexts(actual);
    for (size_t i = 0; i < expectedTexts.size(); ++i)
        EXPECT_STREQ(expectedTexts[i].pText, actualTexts[i].pText) << expectedTexts[i].pName;
    std::vector<NumberField> expectedNumbers = AllNumbers(expected);
    std::vector<NumberField> actualNumbers = AllNumbers(actual);
    for (size_t i = 0; i < expectedNumbers.size(); ++i)
        EXPECT_EQ(*expectedNumbers[i].pNumber, *actualNumbers[i].pNumber) << expectedNumbers[i].pName;
}

// Copies a text into a field, clearing the rest of it.
void SetText(char* pField, const std::string& text) {
    // Clearing first leaves no remains of a longer old text and provides the closing zero. The
    // copy stops at SETTINGS_TEXT_SIZE - 1 bytes, so a text that is too long is cut and still ends
    // in a zero.
    memset(pField, 0, SETTINGS_TEXT_SIZE);
    memcpy(pField, text.data(), text.size() < SETTINGS_TEXT_SIZE ? text.size() : SETTINGS_TEXT_SIZE - 1);
}

// Gives each test its own folder, a default record whose file is settings.ini in that folder, and
// file operations with no fault armed. Faults are set through the simulated platform and count for
// whatever file work comes next, so they are cleared both before and after a test.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimReset();
        m_dir = MakeTestFolder("quillon_settings");
        // A fatal failure in SetUp keeps the test body from running. With an empty folder name,
        // Path would give "/settings.ini" at the root of the disk.
        ASSERT_FALSE(m_dir.empty());
        m_pRecord = NewRecord(Path("settings.ini"));
    }

    void TearDown() override {
        SimReset();
        RemoveTestFolder(m_dir);
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // A record with defaults whose file is pName.
    static std::unique_ptr<Settings> NewRecord(const std::string& fileName) {
        // The defaults fill the record first and the file name goes in after them; in the other
        // order the defaults would wipe the name.
        std::unique_ptr<Settings> pSettings(new Settings);
        SetDefaultSettings(pSettings.get());
        SetText(pSettings->iniFileName, fileName);
        return pSettings;
    }

    // A record far from the defaults, keyless fields included, to show what
    // a load changed and what it left.
    static std::unique_ptr<Settings> MarkedRecord(const std::string& fileName) {
        // The marks are "marked 0" to "marked 27" for the texts and, since i runs on, -1028 to
        // -1046 for the numbers. A field that a load skips keeps its mark and shows up in the
        // comparison.
        std::unique_ptr<Settings> pSettings = NewRecord(fileName);
        int i = 0;
        for (TextField& field : AllTexts(*pSettings)) {
            // The file name keeps its real value, because the load under test finds its file
            // through it. The index still moves on, so the marks follow the positions in AllTexts.
            if (strcmp(field.pName, "iniFileName") != 0) SetText(field.pText, "marked " + std::to_string(i));
            ++i;
        }
        for (NumberField& field : AllNumbers(*pSettings)) *field.pNumber = -1000 - i++;
        return pSettings;
    }

    // Binary mode keeps line ends and control bytes as given. The ASSERT leaves only this helper,
    // so the calling test goes on after a failed write, with the failure recorded.
    static void WriteBytes(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), (std::streamsize)bytes.size());
        ASSERT_TRUE(out.good()) << path;
    }

    // A file that is missing or cannot be opened reads as an empty string, so comparing with
    // non-empty bytes also fails when the file is gone.
    static std::string ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Only the names directly in the folder, not those in subfolders. Comparing the whole set
    // catches a leftover temporary file under whatever name it has.
    std::set<std::string> DirEntries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Loads a file holding exactly bytes into a fresh default record.
    std::unique_ptr<Settings> LoadText(const std::string& bytes, int iExpectedResult = 1) {
        // Replaces the settings.ini of the test, so bytes a test still needs must be read before
        // this call. A wrong result is reported without stopping, and the record comes back either
        // way.
        WriteBytes(Path("settings.ini"), bytes);
        std::unique_ptr<Settings> pSettings = NewRecord(Path("settings.ini"));
        EXPECT_EQ(iExpectedResult, LoadIniFile(pSettings.get())) << bytes.substr(0, 80);
        return pSettings;
    }

    // Has no slash at its end; Path adds it.
    std::string m_dir;
    std::unique_ptr<Settings> m_pRecord;
};

// --- The written file --------------------------------------------------------

TEST_F(SettingsFileTest, WritesTheFortySixLinesByteForByte) {
    Settings& s = *m_pRecord;
    // The entries point into s, so this one list first sets the fields and later reads the values
    // they ended up with.
    std::vector<FileLine> lines = WrittenLines(s);
    int i = 0;
    for (FileLine& line : lines) {
        // The name field is told apart by its address and left alone, as a changed name would send
        // the save to another file.
        if (line.pText != nullptr && line.pText != s.iniFileName)
            SetText(line.pText, std::string(line.pKey) + " value " + std::to_string(i));
        // Even indexes give positive and odd ones negative numbers: bGetLatestToolsFirst gets 24
        // and bGetLatestDataFirst -25. The repeated key gets -27 and then -31, so both of its
        // lines must say -31.
        if (line.pNumber != nullptr) *line.pNumber = (i % 2 == 0) ? i : -i;
        ++i;
    }
    // A keyless field with text in it. The expected bytes have no line for it, so a save that
    // wrote it would fail the comparison.
    SetText(s.batchFileForJoinDLC, "never written");

    // Built only after every field is set, because the second entry of the repeated key changes
    // what its first line must show.
    std::string expected = std::string("version = 4") + kLineEnd;
    for (const FileLine& line : lines) {
        std::string value = line.pText != nullptr ? line.pText : std::to_string(*line.pNumber);
        expected += std::string(line.pKey) + " = " + value + kLineEnd;
    }
    // The closing empty line makes the count 46: one version line, 44 key lines and this one.
    expected += kLineEnd;

    ASSERT_EQ(1, SaveIniFile(&s));
    EXPECT_EQ(expected, ReadBytes(s.iniFileName));
    // The save goes through a temporary file, which must be gone once the save has succeeded.
    EXPECT_EQ((std::set<std::string>{"settings.ini"}), DirEntries());
}

TEST_F(SettingsFileTest, SaveThenLoadGivesBackTheSameRecord) {
    // Values that a careless reader would trim, split at "=" or take for a key line. The row of
    // 'L' is the longest text a field can hold.
    const std::string awkward[] = {
        "  leading and trailing  ",
        "a = b = c",
        "x DLC_areasXML = shadow.xml",
        "bDoExport = 0",
        "",
        " ",
        "tab\there,\tand a tab at the end\t",
        "\t\tlead tabs",
        std::string(SETTINGS_TEXT_SIZE - 1, 'L'),
        "C:\\path with spaces\\file.bat",
        "=",
    };
    // The smallest number is written as a subtraction because 2147483648 does not fit an int
    // before the minus is applied. Values such as -500 also go into the flags: the older keys load
    // them as they are, with no range.
    const int32_t numbers[] = {0, 1, 2, -1, -2147483647 - 1, 2147483647, -500, 99};
    const size_t iAwkward = sizeof(awkward) / sizeof(awkward[0]);
    const size_t iNumbers = sizeof(numbers) / sizeof(numbers[0]);

    // The starting index moves by one per round. Over the 11 rounds every written text field meets
    // all 11 values, and every number field all 8 numbers.
    for (size_t iRound = 0; iRound < iAwkward; ++iRound) {
        std::unique_ptr<Settings> pSaved = NewRecord(Path("settings.ini"));
        size_t i = iRound;
        for (TextField& field : AllTexts(*pSaved))
            if (strcmp(field.pName, "iniFileName") != 0 && !IsKeyless(field.pName))
                SetText(field.pText, awkward[i++ % iAwkward]);
        // The index runs on from the 23 texts filled above. In round 0 the first number is
        // numbers[23 % 8], which is numbers[7] or 99.
        for (NumberField& field : AllNumbers(*pSaved)) *field.pNumber = numbers[i++ % iNumbers];
        ASSERT_EQ(1, SaveIniFile(pSaved.get())) << iRound;

        // Loading over marks instead of defaults shows a field that the load did not set, even
        // where the saved value equals its default.
        std::unique_ptr<Settings> pLoaded = MarkedRecord(Path("settings.ini"));
        ASSERT_EQ(1, LoadIniFile(pLoaded.get())) << iRound;
        ExpectSameRecord(*pSaved, *pLoaded);
    }
}

TEST_F(SettingsFileTest, ValueHoldingAnotherKeysTokenDoesNotShadowThatKey) {
    // gameExtraParams is written before DLC_areasXML; a search that ignored
    // line starts would find the token inside the earlier value.
    SetText(m_pRecord->gameExtraParams, "-x DLC_areasXML = a.xml");
    SetText(m_pRecord->DLC_areasXML, "real.xml");
    // This gives the line "projectRoot = iBuildHour24 = 7", far above the real "iBuildHour24 = 0".
    // Finding the token inside the value would load 7.
    SetText(m_pRecord->projectRoot, "iBuildHour24 = 7");
    ASSERT_EQ(1, SaveIniFile(m_pRecord.get()));

    std::unique_ptr<Settings> pLoaded = NewRecord(Path("settings.ini"));
    ASSERT_EQ(1, LoadIniFile(pLoaded.get()));
    EXPECT_STREQ("real.xml", pLoaded->DLC_areasXML);
    EXPECT_STREQ("-x DLC_areasXML = a.xml", pLoaded->gameExtraParams);
    EXPECT_EQ(0, pLoaded->iBuildHour24);
}

TEST_F(SettingsFileTest, RefusesTextsThatWouldNotReadBackTheSame) {
    const std::string oldBytes = "version = 4\nprojectRoot = old\n";
    // A line feed or a carriage return ends a line when the file is read, so "two\nlines" would
    // come back as "two". The save has to refuse the whole record before it touches the old file,
    // even though only one field is bad.
    const std::string refused[] = {"two\nlines", "ends in cr\r", "\n", "cr\rinside", "\r"};
    for (const std::string& text : refused) {
        WriteBytes(Path("settings.ini"), oldBytes);
        std::unique_ptr<Settings> pSettings = NewRecord(Path("settings.ini"));
        SetText(pSettings->navmeshesListFile, text);
        EXPECT_EQ(0, SaveIniFile(pSettings.get()));
        EXPECT_EQ(oldBytes, ReadBytes(Path("settings.ini")));
        EXPECT_EQ((std::set<std::string>{"settings.ini"}), DirEntries());
    }
}

// --- Version line --------------------------------------------------------------

TEST_F(SettingsFileTest, VersionLineIsReadLikeScanfPercentI) {
    // As with %i, the base follows the prefix, so 04 is octal and 0x4 hexadecimal. Blanks, tabs
    // and even line feeds may stand around the "=", and reading stops at the first character that
    // is no digit, so "4abc" gives 4.
    const char* accepted[] = {
        "version = 4",   "version=4",     "version =\t+4",  "version = 04",    "version = 0x4",
        "version = 0X4", "version\n=\n4", "version = 4abc", "version = 00004",
    };
    for (const char* pVersion : accepted) {
        std::unique_ptr<Settings> pLoaded = LoadText(std::string(pVersion) + "\nprojectRoot = loaded\n");
        EXPECT_STREQ("loaded", pLoaded->projectRoot) << pVersion;
    }
}

TEST_F(SettingsFileTest, RefusedFileLeavesTheRecordUnchanged) {
    const std::string body = "\nprojectRoot = changed\nbDoExport = 5\n";
    // The body starts with a line feed, so "body + version" puts the version on a later line,
    // which does not count. "08" reads as octal 0 and stops at the 8. 4294967300 is 2^32 + 4 and
    // would pass for 4 if it wrapped to 32 bits. The strings given with a length keep their NUL
    // bytes, at which a plain literal would end.
    const std::string refused[] = {
        "version = 3" + body,
        "",
        body + "version = 4" + body,
        "Version = 4" + body,
        " version = 4" + body,
        "\xEF\xBB\xBFversion = 4" + body,
        "version 4" + body,
        "version = " + body,
        "version = x4" + body,
        "version = -4" + body,
        "version = 0x" + body,
        "version = 08" + body,
        "version = 4294967300" + body,
        "version = 99999999999999999999999999" + body,
        std::string("version = \0", 11) + "4" + body,
        "versio",
        // A NUL byte anywhere makes the file binary data, refused whole.
        std::string("version = 4\nprojectRoot = a\0b", 30) + body,
        "version = 4" + body + std::string(1, '\0'),
        std::string("version = 4\0", 12) + body,
    };
    for (const std::string& bytes : refused) {
        WriteBytes(Path("settings.ini"), bytes);
        std::unique_ptr<Settings> pSettings = MarkedRecord(Path("settings.ini"));
        // A full copy of the bytes, so the comparison covers the entire record and not just the
        // fields listed in AllTexts and AllNumbers. A load must decide to refuse before it writes
        // anything to the record.
        std::unique_ptr<Settings> pBefore(new Settings(*pSettings));
        EXPECT_EQ(0, LoadIniFile(pSettings.get())) << bytes.substr(0, 40);
        EXPECT_EQ(0, memcmp(pBefore.get(), pSettings.get(), sizeof(Settings))) << bytes.substr(0, 40);
    }
}

TEST_F(SettingsFileTest, UnreadableFilesAreRefusedWithTheRecordUnchanged) {
    ASSERT_TRUE(std::filesystem::create_directory(Path("folder.ini")));
    ASSERT_EQ(0, mkfifo(Path("pipe.ini").c_str(), 0600)) << "opening it for reading would wait for a writer";
    WriteBytes(Path("good.ini"), "version = 4\nprojectRoot = changed\n");
    // bFailOpen marks the case whose file is good, where the refusal must come from the armed
    // fault alone.
    struct Case {
        const char* pWhat;
        std::string name;
        bool bFailOpen;
    };
    const Case cases[] = {
        {"missing file", Path("missing.ini"), false}, {"folder", Path("folder.ini"), false},
        {"named pipe", Path("pipe.ini"), false},      {"empty name", "", false},
        {"open fails", Path("good.ini"), true},
    };
    for (const Case& c : cases) {
        // Clears a fault from an earlier round, so a case fails for its own reason.
        SimReset();
        // The number says which call of that kind fails, counted from the arming; 1 is the next
        // open.
        if (c.bFailOpen) SimFailFileOp(SimFileOp_Open, 1);
        std::unique_ptr<Settings> pSettings = MarkedRecord(c.name);
        std::unique_ptr<Settings> pBefore(new Settings(*pSettings));
        EXPECT_EQ(0, LoadIniFile(pSettings.get())) << c.pWhat;
        EXPECT_EQ(0, memcmp(pBefore.get(), pSettings.get(), sizeof(Settings))) << c.pWhat;
    }
    SimReset();
    std::unique_ptr<Settings> pSettings = MarkedRecord(Path("good.ini"));
    EXPECT_EQ(1, LoadIniFile(pSettings.get())) << "the same file loads without the fault";
}

TEST_F(SettingsFileTest, FileSizeIsCappedAtOneMebibyte) {
    const size_t iLimit = 1024 * 1024;
    std::string head = "version = 4\nprojectRoot = big\n";
    // The filler is one long line that names no key, so it adds size and nothing else. The 30
    // bytes of head, 1048545 bytes of 'j' and the line feed make exactly 1048576.
    std::string atLimit = head + std::string(iLimit - head.size() - 1, 'j') + "\n";
    ASSERT_EQ(iLimit, atLimit.size());
    EXPECT_STREQ("big", LoadText(atLimit)->projectRoot);

    // One byte over the limit and about ten times the limit. Both start with a valid head, so only
    // their size can be the reason for the refusal.
    const std::string tooLarge[] = {atLimit + "x", head + std::string(10 * iLimit, 'j')};
    for (const std::string& bytes : tooLarge) {
        WriteBytes(Path("settings.ini"), bytes);
        std::unique_ptr<Settings> pSettings = MarkedRecord(Path("settings.ini"));
        std::unique_ptr<Settings> pBefore(new Settings(*pSettings));
        EXPECT_EQ(0, LoadIniFile(pSettings.get())) << bytes.size();
        EXPECT_EQ(0, memcmp(pBefore.get(), pSettings.get(), sizeof(Settings)));
    }
}

// --- Reading values --------------------------------------------------------------

TEST_F(SettingsFileTest, LoadReplacesTheWholeRecord) {
    // Keys the file does not name go back to their defaults, keyless fields
    // always do, and a line naming a keyless field is ignored.
    WriteBytes(Path("settings.ini"),
               "version = 4\niBuildHour24 = 5\nbatchFileForJoinDLC = Other.bat\nbWholeMapBuild = 0\n");
    std::unique_ptr<Settings> pSettings = MarkedRecord(Path("settings.ini"));
    ASSERT_EQ(1, LoadIniFile(pSettings.get()));

    // The file name is empty here because the file has no iniFileName line, and a load does not
    // keep the name it was called with.
    std::unique_ptr<Settings> pExpected = NewRecord("");
    pExpected->iBuildHour24 = 5;
    pExpected->bWholeMapBuild = 0;
    ExpectSameRecord(*pExpected, *pSettings);
}

TEST_F(SettingsFileTest, KeyCountsOnlyAsItsExactTokenAtALineStart) {
    // The token is the key, one blank, "=" and one blank. "bDoExport=0" and "bDoCompile =0" lack
    // one of the blanks and are not keys. A second blank after the "=" already belongs to the
    // value. Where a key occurs twice, the first line counts.
    std::unique_ptr<Settings> pLoaded = LoadText(
        "version = 4\n"
        "bDoExport=0\n"
        "bDoCompile =0\n"
        "x projectRoot = middle of a line\n"
        " pathForExport = indented\n"
        "\vlevelCommonPath = after a vertical tab\n"
        "projectroot = wrong case\n"
        "navmeshesImgPath =  two spaces\n"
        "levelCommonPath = first\n"
        "levelCommonPath = second\n"
        "bRegion = 3\n"
        "bRegion = 0\n");
    // 1 is the default of both flags, so it shows that the lines with 0 were not read.
    EXPECT_EQ(1, pLoaded->bDoExport);
    EXPECT_EQ(1, pLoaded->bDoCompile);
    EXPECT_STREQ("", pLoaded->projectRoot);
    EXPECT_STREQ("indented", pLoaded->pathForExport) << "blanks before a key are allowed";
    EXPECT_STREQ("first", pLoaded->levelCommonPath) << "only blanks and tabs may stand before a key";
    EXPECT_STREQ(" two spaces", pLoaded->navmeshesImgPath);
    EXPECT_STREQ("first", pLoaded->levelCommonPath);
    EXPECT_EQ(3, pLoaded->bRegion);
}

TEST_F(SettingsFileTest, EditingTheSecondCopyOfTheRepeatedKeyHasNoEffect) {
    // A known value makes both copies of the line the same text, so one search string finds the
    // two of them.
    m_pRecord->bDeleteTempFilesBeforeBuild = 0;
    ASSERT_EQ(1, SaveIniFile(m_pRecord.get()));
    std::string bytes = ReadBytes(Path("settings.ini"));
    const std::string line = std::string("bDeleteTempFilesBeforeBuild = 0") + kLineEnd;
    size_t iFirst = bytes.find(line);
    ASSERT_NE(std::string::npos, iFirst);
    // The search starts one byte after the first hit, or it would return the same position again.
    size_t iSecond = bytes.find(line, iFirst + 1);
    ASSERT_NE(std::string::npos, iSecond) << "the key is written twice";
    // Only the later copy changes to 1. A load that let the last line win would give 1 instead of
    // the expected 0.
    bytes.replace(iSecond, line.size(), std::string("bDeleteTempFilesBeforeBuild = 1") + kLineEnd);

    EXPECT_EQ(0, LoadText(bytes)->bDeleteTempFilesBeforeBuild);
}

TEST_F(SettingsFileTest, NumbersAreConvertedLikeAtoi) {
    struct Case {
        const char* pValue;
        int32_t iExpected;
    };
    // Blanks, tabs and one sign may come first, then decimal digits up to the first other
    // character: "12abc" gives 12, "0x1F" stops at the x and gives 0, and "- 5" has no digit right
    // after its sign. Numbers beyond 32 bits stop at the nearest end, where atoi itself promises
    // nothing. The minute field has no range, so 99 stays 99.
    const Case cases[] = {
        {"2", 2},
        {"99", 99},
        {"12abc", 12},
        {"", 0},
        {"0x1F", 0},
        {"  -17", -17},
        {"\t+5", 5},
        {"- 5", 0},
        {"-0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 2147483647},
        {"99999999999999999999999", 2147483647},
        {"-99999999999999999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Settings> pLoaded =
            LoadText(std::string("version = 4\niBuildMinute = ") + c.pValue + "\n");
        EXPECT_EQ(c.iExpected, pLoaded->iBuildMinute) << '"' << c.pValue << '"';
    }
}

TEST_F(SettingsFileTest, LineEndsAndTextEndsAreReadSafely) {
    // In "two crs\r\r\n" the first carriage return ends the value. The 3000 'v' are cut to the
    // field, while the 'x' fill it exactly. The 'y' text puts the carriage return on the last byte
    // that would still fit, so a reader that cut first and looked for the line end afterwards
    // would keep it. The last line ends with the file and must still be read.
    std::string bytes =
        "version = 4\r\n"
        "projectRoot = crlf\r\n"
        "pathForExport = lf\n"
        "navmeshesImgPath = two crs\r\r\n"
        "levelCommonPath = cr\rinside = x\r\n"
        "navmeshesListFile = " +
        std::string(3000, 'v') +
        "\n"
        "DLC_areasXML = " +
        std::string(SETTINGS_TEXT_SIZE - 1, 'x') + "\r\n" +
        "DLC_finalOutputFolder = " + std::string(SETTINGS_TEXT_SIZE - 2, 'y') + "\rz\n" +
        "gameExtraParams = no line end";
    std::unique_ptr<Settings> pLoaded = LoadText(bytes);
    EXPECT_STREQ("crlf", pLoaded->projectRoot);
    EXPECT_STREQ("lf", pLoaded->pathForExport);
    EXPECT_STREQ("two crs", pLoaded->navmeshesImgPath);
    EXPECT_STREQ("cr", pLoaded->levelCommonPath) << "a carriage return ends the line";
    EXPECT_EQ(std::string(SETTINGS_TEXT_SIZE - 1, 'v'), pLoaded->navmeshesListFile) << "cut to fit";
    EXPECT_EQ(std::string(SETTINGS_TEXT_SIZE - 1, 'x'), pLoaded->DLC_areasXML);
    EXPECT_EQ(std::string(SETTINGS_TEXT_SIZE - 2, 'y'), pLoaded->DLC_finalOutputFolder)
        << "the value ends at the carriage return";
    EXPECT_STREQ("no line end", pLoaded->gameExtraParams);
}

// Files whose keys stand after blanks or tabs, or whose lines end in a lone
// carriage return, hold their keys as plainly as a written file does.
TEST_F(SettingsFileTest, IndentedKeysAndEveryLineEndLoadTheWholeRecord) {
    Settings& s = *m_pRecord;
    int i = 0;
    for (FileLine& line : WrittenLines(s)) {
        // The leading blank and the tab inside belong to the value. Changing the line ends and the
        // indent before the key must not eat them.
        if (line.pText != nullptr && line.pText != s.iniFileName)
            SetText(line.pText, std::string(" ") + line.pKey + " value\t" + std::to_string(i));
        // Negative numbers also tell a loaded value from the defaults of the flags.
        if (line.pNumber != nullptr) *line.pNumber = -i;
        ++i;
    }
    s.bDeleteTempFilesBeforeBuild = -29;  // the key written twice
    ASSERT_EQ(1, SaveIniFile(&s));
    const std::string written = ReadBytes(Path("settings.ini"));

    // Each line of the written file, with its line end and indent replaced.
    auto reshaped = [&](const std::string& lineEnd, const std::string& indent) {
        std::string text;
        size_t iStart = 0;
        while (iStart < written.size()) {
            // A match is found for each line, because the written file ends with a line end, so
            // iEnd is a real position at every pass.
            size_t iEnd = written.find(kLineEnd, iStart);
            // Takes the line without its line end. The closing empty line gives an empty text and
            // gets no indent.
            std::string line = written.substr(iStart, iEnd - iStart);
            // The version line must stay first on its line.
            text += (iStart == 0 || line.empty() ? "" : indent) + line + lineEnd;
            iStart = iEnd + strlen(kLineEnd);
        }
        return text;
    };
    // With "\n\r" the line feed ends the line and the carriage return then ends an empty one, so
    // the next key still stands at a line start.
    const struct {
        const char* pWhat;
        std::string bytes;
    } cases[] = {
        {"carriage returns alone", reshaped("\r", "")},
        {"line feeds", reshaped("\n", "")},
        {"carriage return and line feed", reshaped("\r\n", "")},
        {"blanks before the keys", reshaped("\n", "   ")},
        {"tabs and blanks before the keys", reshaped("\r\n", "\t \t")},
        {"tabs with carriage returns alone", reshaped("\r", "\t")},
        {"line feed then carriage return", reshaped("\n\r", "")},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Settings> pLoaded = LoadText(c.bytes);
        // The comparison reports only field names, so this adds which of the shapes failed.
        SCOPED_TRACE(c.pWhat);
        ExpectSameRecord(s, *pLoaded);
    }

    // The first key at a line start still wins, indented or not, and a
    // token inside a value still counts for nothing.
    std::unique_ptr<Settings> pFirst = LoadText(
        "version = 4\r"
        "gameExtraParams = -x bDoCompile = 7\r"
        "\t bDoExport = 3\r"
        "bDoExport = 4\r"
        "  projectRoot = first\r\n"
        "projectRoot = second\n");
    // The indented line comes first and wins with 3 over 4. The 7 inside gameExtraParams leaves
    // bDoCompile at its default of 1.
    EXPECT_EQ(3, pFirst->bDoExport);
    EXPECT_EQ(1, pFirst->bDoCompile);
    EXPECT_STREQ("first", pFirst->projectRoot);
    EXPECT_STREQ("-x bDoCompile = 7", pFirst->gameExtraParams);
}

TEST_F(SettingsFileTest, BinaryJunkLoadsToARecordThatSavesAndReadsBackTheSame) {
    // A fixed seed, so a failing round comes back in the next run with the same standard library.
    std::mt19937 random(20240611);
    for (int iRound = 0; iRound < 20; ++iRound) {
        std::string bytes = "version = 4\n";
        std::uniform_int_distribution<int> byteValue(0, 255);
        for (int i = 0; i < 4096; ++i) {
            int iByte = byteValue(random);
            // One byte value in 16 becomes a new line with a key, about 256 of them in a file. The
            // bytes 0 to 15 are used up by this, so no NUL makes the file binary and no stray line
            // feed or carriage return gets into a value. That is why the loaded texts can be saved
            // again.
            if (iByte < 16) {
                const char* pKeys[] = {"projectRoot = ", "bDoExport = ", "iRegionMinX = ", "iniFileName = "};
                bytes += std::string("\n") + pKeys[iByte % 4];
            } else {
                bytes += (char)iByte;
            }
        }
        std::unique_ptr<Settings> pLoaded = LoadText(bytes);
        // The junk also holds iniFileName lines, so the loaded name may be anything. It is
        // replaced before the save, which would otherwise write to that name.
        SetText(pLoaded->iniFileName, Path("again.ini"));
        ASSERT_EQ(1, SaveIniFile(pLoaded.get())) << iRound;
        std::unique_ptr<Settings> pAgain = NewRecord(Path("again.ini"));
        ASSERT_EQ(1, LoadIniFile(pAgain.get()));
        ExpectSameRecord(*pLoaded, *pAgain);
    }

    // Here all 256 byte values occur and there is no version line at the start, so the load must
    // refuse it. The 0 is the expected result.
    std::string junk(65536, '\0');
    for (char& c : junk) c = (char)std::uniform_int_distribution<int>(0, 255)(random);
    LoadText(junk, 0);
}

TEST_F(SettingsFileTest, LoadTakesTheFileNameStoredInTheFile) {
    ASSERT_EQ(1, SaveIniFile(m_pRecord.get()));
    std::filesystem::copy_file(Path("settings.ini"), Path("copy.ini"));
    // The record is opened under the name copy.ini but comes back with the name written in the
    // file. A save after this load would go to settings.ini, not to the copy.
    std::unique_ptr<Settings> pCopy = NewRecord(Path("copy.ini"));
    ASSERT_EQ(1, LoadIniFile(pCopy.get()));
    EXPECT_EQ(Path("settings.ini"), pCopy->iniFileName);

    // Without the name line the next save has nowhere to go.
    std::unique_ptr<Settings> pNameless = LoadText("version = 4\nprojectRoot = x\n");
    EXPECT_STREQ("", pNameless->iniFileName);
    // Both settings.ini and copy.ini are in the folder by now. The refused save must add nothing
    // to them.
    std::set<std::string> before = DirEntries();
    EXPECT_EQ(0, SaveIniFile(pNameless.get()));
    EXPECT_EQ(before, DirEntries());
}

TEST(SettingsGetIniValue, CutsToTheBufferAndLeavesItUntouchedWhenMissing) {
    const char* pText = "version = 4\nkey = abcdef\r\nother = x";
    char value[8];
    // A size of 4 leaves room for three characters and the closing zero, so "abcdef" becomes
    // "abc". The call still counts as a success.
    EXPECT_TRUE(GetIniValue("key", pText, value, 4));
    EXPECT_STREQ("abc", value);
    EXPECT_TRUE(GetIniValue("other", pText, value, sizeof(value)));
    EXPECT_STREQ("x", value);

    // Filling with 'Z' shows whether a failed call wrote even a closing zero. A size of 0 has no
    // room for that zero, so it fails although the key exists.
    memset(value, 'Z', sizeof(value));
    EXPECT_FALSE(GetIniValue("missing", pText, value, sizeof(value)));
    EXPECT_FALSE(GetIniValue("key", pText, value, 0));
    EXPECT_FALSE(GetIniValue(std::string(300, 'k').c_str(), pText, value, sizeof(value))) << "token too long";
    // The length is given because the buffer has no closing zero after the fill.
    EXPECT_EQ(std::string(sizeof(value), 'Z'), std::string(value, sizeof(value)));
}

// --- Saving safely ---------------------------------------------------------------

TEST_F(SettingsFileTest, FailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const std::string oldBytes = "version = 4\nprojectRoot = old\n";
    SetText(m_pRecord->projectRoot, "new");
    struct Case {
        const char* pWhat;
        SimFileOp op;
    };
    // The steps of a save other than its writes. A failure at any of them, up to the final
    // replace, must leave the old file whole and clear the temporary one away.
    const Case cases[] = {
        {"open", SimFileOp_Open},
        {"flush to disk", SimFileOp_FlushToDisk},
        {"close", SimFileOp_Close},
        {"replace", SimFileOp_Replace},
    };
    for (const Case& c : cases) {
        WriteBytes(Path("settings.ini"), oldBytes);
        // The old file is laid down before the fault is armed, and the counter starts afresh, so 1
        // means the first such operation of this save.
        SimReset();
        SimFailFileOp(c.op, 1);
        EXPECT_EQ(0, SaveIniFile(m_pRecord.get())) << c.pWhat;
        EXPECT_EQ(oldBytes, ReadBytes(Path("settings.ini"))) << c.pWhat;
        EXPECT_EQ((std::set<std::string>{"settings.ini"}), DirEntries()) << c.pWhat;
    }

    // Every write the save makes, whichever fails.
    int iNth = 1;
    for (;; ++iNth) {
        // A bound for the open loop: without it, a save that kept failing would hang the test.
        ASSERT_LT(iNth, 200) << "a save that never stops writing";
        WriteBytes(Path("settings.ini"), oldBytes);
        SimReset();
        SimFailFileOp(SimFileOp_Write, iNth);
        // The test does not know how many writes a save makes. If there are three, rounds 1 to 3
        // fail and in round 4 the fault is not reached, so the save succeeds and ends the loop.
        if (SaveIniFile(m_pRecord.get()) == 1) break;
        EXPECT_EQ(oldBytes, ReadBytes(Path("settings.ini"))) << "write " << iNth;
        EXPECT_EQ((std::set<std::string>{"settings.ini"}), DirEntries()) << "write " << iNth;
    }
    // Success in the first round would mean that the fault on write 1 was not met, and the loop
    // would have tested nothing.
    EXPECT_GT(iNth, 1) << "no write was ever made";

    // Once the faults are gone the same save goes through.
    SimReset();
    ASSERT_EQ(1, SaveIniFile(m_pRecord.get()));
    std::unique_ptr<Settings> pLoaded = NewRecord(Path("settings.ini"));
    ASSERT_EQ(1, LoadIniFile(pLoaded.get()));
    EXPECT_STREQ("new", pLoaded->projectRoot);
    EXPECT_EQ((std::set<std::string>{"settings.ini"}), DirEntries());
}

TEST_F(SettingsFileTest, SaveFailsCleanlyWhereTheFileCannotGo) {
    ASSERT_TRUE(std::filesystem::create_directory(Path("folder.ini")));
    // Something inside the folder shows that the save neither empties nor removes a folder that
    // has the name of the file.
    ASSERT_TRUE(std::filesystem::create_directory(Path("folder.ini/kept")));
    // The first name is taken by a folder; the second lies in a folder that does not exist and
    // that the save must not create.
    const char* names[] = {"folder.ini", "no such folder/settings.ini"};
    for (const char* pName : names) {
        std::unique_ptr<Settings> pSettings = NewRecord(Path(pName));
        EXPECT_EQ(0, SaveIniFile(pSettings.get())) << pName;
        EXPECT_EQ((std::set<std::string>{"folder.ini"}), DirEntries()) << pName;
        EXPECT_TRUE(std::filesystem::is_directory(Path("folder.ini/kept")));
    }
    // An empty name is refused too, with no file made under some other name.
    std::unique_ptr<Settings> pUnnamed = NewRecord("");
    EXPECT_EQ(0, SaveIniFile(pUnnamed.get()));
    EXPECT_EQ((std::set<std::string>{"folder.ini"}), DirEntries());
}

// The read-only mark is the missing write bits, as Wine shows it to Windows
// programs; it binds root too, which the tests run as.
TEST_F(SettingsFileTest, ReadOnlyFileIsNeverReplaced) {
    const std::string oldBytes = "version = 4\nprojectRoot = old\n";
    WriteBytes(Path("settings.ini"), oldBytes);
    SetText(m_pRecord->projectRoot, "new");
    // None of these modes has a write bit for owner, group or others. A save that replaces the
    // file by renaming would not be stopped by the mode on its own, so it has to look at the bits
    // itself.
    for (mode_t iMode : {0444, 0400, 0555}) {
        ASSERT_EQ(0, chmod(Path("settings.ini").c_str(), iMode));
        EXPECT_EQ(0, SaveIniFile(m_pRecord.get())) << std::oct << iMode;
        EXPECT_EQ(oldBytes, ReadBytes(Path("settings.ini"))) << std::oct << iMode;
        struct stat info;
        ASSERT_EQ(0, stat(Path("settings.ini").c_str(), &info));
        // A replaced file could come back with a new mode, so the bits are compared as well as the
        // contents.
        EXPECT_EQ(iMode, info.st_mode & 0777) << "the mark stays";
        EXPECT_EQ((std::set<std::string>{"settings.ini"}), DirEntries()) << std::oct << iMode;
    }
    // Any one write bit lifts the mark.
    ASSERT_EQ(0, chmod(Path("settings.ini").c_str(), 0464));
    // 0464 gives write access to the group only, and that is enough: the save looks for any of the
    // three write bits, not for the right of the owner.
    ASSERT_EQ(1, SaveIniFile(m_pRecord.get()));
    EXPECT_NE(std::string::npos, ReadBytes(Path("settings.ini")).find("projectRoot = new"));
}

TEST_F(SettingsFileTest, TemporaryFileNeverTakesTheNameOfAnExistingFile) {
    // The user's own "<name>.tmp", a folder and a link with the next names:
    // none is opened, followed or removed, and the save still goes through.
    const std::string victim = Path("victim.txt");
    WriteBytes(victim, "keep me");
    WriteBytes(Path("settings.ini.tmp"), "the user's own");
    ASSERT_TRUE(std::filesystem::create_directory(Path("settings.ini.1.tmp")));
    std::filesystem::create_symlink(victim, Path("settings.ini.2.tmp"));
    // A link to nothing looks free to a check that follows links, and writing through it would
    // create "nowhere".
    std::filesystem::create_symlink(Path("nowhere"), Path("settings.ini.3.tmp"));
    const std::set<std::string> before = DirEntries();
    SetText(m_pRecord->projectRoot, "saved");

    ASSERT_EQ(1, SaveIniFile(m_pRecord.get()));
    // The plain name and the numbers 1 to 3 are taken, so the save has to move on to a later name.
    // That file becomes settings.ini, which is why just one name is added.
    std::set<std::string> expected = before;
    expected.insert("settings.ini");
    EXPECT_EQ(expected, DirEntries());
    EXPECT_EQ("the user's own", ReadBytes(Path("settings.ini.tmp")));
    EXPECT_EQ("keep me", ReadBytes(victim));
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
    EXPECT_NE(std::string::npos, ReadBytes(Path("settings.ini")).find("projectRoot = saved"));

    // With every name it may try taken, the save fails and changes nothing.
    for (int i = 4; i < 100; ++i) WriteBytes(Path("settings.ini." + std::to_string(i) + ".tmp"), "taken");
    const std::string savedBytes = ReadBytes(Path("settings.ini"));
    const std::set<std::string> full = DirEntries();
    SetText(m_pRecord->projectRoot, "not saved");
    // The save has to give up at this point. Reusing one of the taken names would overwrite a file
    // that is not its own.
    EXPECT_EQ(0, SaveIniFile(m_pRecord.get()));
    EXPECT_EQ(full, DirEntries());
    EXPECT_EQ(savedBytes, ReadBytes(Path("settings.ini")));
    EXPECT_EQ("taken", ReadBytes(Path("settings.ini.99.tmp")));
}

TEST_F(SettingsFileTest, FileNameMustLeaveRoomForTheTemporarySuffix) {
    // Built from "./" steps so that no single name part is too long for the
    // file system; the temporary name adds ".tmp".
    struct Case {
        size_t iLength;
        int iExpected;
    };
    // The name, ".tmp" and the closing zero must fit in SETTINGS_TEXT_SIZE bytes. At five below
    // the size the sum is exactly that size and the save works; at four below it is one byte too
    // long.
    const Case cases[] = {
        {SETTINGS_TEXT_SIZE - 5, 1}, {SETTINGS_TEXT_SIZE - 4, 0}, {SETTINGS_TEXT_SIZE - 1, 0}};
    for (const Case& c : cases) {
        std::string name = m_dir + "/";
        while (name.size() + 2 + 16 < c.iLength) name += "./";
        // The loop above leaves 17 or 18 characters to fill. Less the four of ".ini", that makes
        // 13 or 14 'n', so the length comes out exact whether the folder name is even or odd.
        name += std::string(c.iLength - name.size() - 4, 'n') + ".ini";
        ASSERT_EQ(c.iLength, name.size());

        std::unique_ptr<Settings> pSettings = NewRecord(name);
        EXPECT_EQ(c.iExpected, SaveIniFile(pSettings.get())) << c.iLength;
        std::set<std::string> expected;
        // The "./" steps stay in the same folder, so the entry to expect is just the part after
        // the last slash.
        if (c.iExpected == 1) expected.insert(name.substr(name.rfind('/') + 1));
        EXPECT_EQ(expected, DirEntries()) << c.iLength;
        if (c.iExpected == 1) {
            std::unique_ptr<Settings> pLoaded = NewRecord(name);
            EXPECT_EQ(1, LoadIniFile(pLoaded.get()));
            EXPECT_EQ(name, pLoaded->iniFileName);
            // The next case expects an empty folder.
            std::filesystem::remove(name);
        }
    }
}

// --- The stage rules' keys, after every older key --------------------------

// The file as a record at its defaults writes it: the version line, the
// older keys and the closing empty line.
std::string DefaultFileBody(const std::string& fileName, const std::string& extraLines) {
    std::unique_ptr<Settings> pSettings(new Settings);
    SetDefaultSettings(pSettings.get());
    SetText(pSettings->iniFileName, fileName);
    std::string text = std::string("version = 4") + kLineEnd;
    // Uses the same list as the first byte test, so a change to the older keys or their order has
    // to be made only in WrittenLines.
    for (const FileLine& line : WrittenLines(*pSettings)) {
        std::string value = line.pText != nullptr ? line.pText : std::to_string(*line.pNumber);
        text += std::string(line.pKey) + " = " + value + kLineEnd;
    }
    // The extra lines go between the last older key and the empty line that closes the file. They
    // must bring their own line ends.
    return text + extraLines + kLineEnd;
}

TEST_F(SettingsFileTest, FileWithoutTheStageRuleKeysLoadsAsBeforeAndSavesBackByteIdentical) {
    const std::string name = Path("settings.ini");
    const std::string older = DefaultFileBody(name, "");
    std::unique_ptr<Settings> pLoaded = LoadText(older);
    std::unique_ptr<Settings> pDefaults = NewRecord(name);
    // Compares the whole record, including what it remembers about keys held by the file, which
    // ExpectSameRecord does not look at.
    EXPECT_EQ(0, memcmp(pDefaults.get(), pLoaded.get(), sizeof(Settings))) << "defaults, nothing held";
    EXPECT_EQ(60, pLoaded->iRetryDelaySeconds);
    ASSERT_EQ(1, SaveIniFile(pLoaded.get()));
    // A file from before these keys must not gain lines just by being loaded and saved.
    EXPECT_EQ(older, ReadBytes(name));
}

// A key is written when the loaded file held it (even at its default) or
// its field differs from its default; always in the table's order, after
// every older key, as "key = value".
TEST_F(SettingsFileTest, StageRuleKeysAreWrittenWhenHeldOrChangedAfterEveryOlderKey) {
    const std::string name = Path("settings.ini");
    // A std::string, so the table below can join it to literals with +, which two plain literals
    // do not allow.
    const std::string le = kLineEnd;
    struct Case {
        const char* pWhat;
        std::string fileExtra;  // what the loaded file holds after the older keys
        std::function<void(Settings&)> edit;
        // The lines expected after the older keys once the loaded record has been edited and
        // saved.
        std::string savedExtra;
    };
    // In the last case the file lists the stop flag, the export limit and the tools retries, and
    // the edit adds a join limit. The save writes the export limit, the join limit, the tools
    // retries and then the stop flag.
    const Case cases[] = {
        {"a field changed in the record", "", [](Settings& s) { s.bStopOnFailure = 1; },
         "bStopOnFailure = 1" + le},
        {"a key held at its default", "iRetryDelaySeconds = 60" + le, [](Settings&) {},
         "iRetryDelaySeconds = 60" + le},
        {"a held key changed back to its default stays", "iRetriesGetLatestData = 2" + le,
         [](Settings& s) { s.iRetriesGetLatestData = 0; }, "iRetriesGetLatestData = 0" + le},
        {"the table's order, whatever the file's",
         "bStopOnFailure = 1" + le + "iTimeLimitMinutesExport = 90" + le + "iRetriesGetLatestTools = 3" + le,
         [](Settings& s) { s.iTimeLimitMinutesJoinDLC = 5; },
         "iTimeLimitMinutesExport = 90" + le + "iTimeLimitMinutesJoinDLC = 5" + le +
             "iRetriesGetLatestTools = 3" + le + "bStopOnFailure = 1" + le},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pWhat);
        std::unique_ptr<Settings> pSettings = LoadText(DefaultFileBody(name, c.fileExtra));
        c.edit(*pSettings);
        ASSERT_EQ(1, SaveIniFile(pSettings.get()));
        const std::string saved = ReadBytes(name);
        EXPECT_EQ(DefaultFileBody(name, c.savedExtra), saved);
        EXPECT_EQ(0u, saved.find("version = 4" + le));
        // Read back, the record is the same, and so is the next save.
        std::unique_ptr<Settings> pAgain = NewRecord(name);
        ASSERT_EQ(1, LoadIniFile(pAgain.get()));
        // Goes through the key table itself, so a key added there is compared without a change
        // here. The rows of older keys are skipped.
        for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
            const SettingsKeyRow& row = *GetSettingsKeyRow(i);
            if (!IsAddedKeyRow(row)) continue;
            // A row points to either a text or a number member, and a null pText means a number.
            // The member pointers are applied to both records to reach the same field.
            if (row.pText != nullptr)
                EXPECT_STREQ(pSettings.get()->*row.pText, pAgain.get()->*row.pText) << row.pKey;
            else
                EXPECT_EQ(pSettings.get()->*row.pNumber, pAgain.get()->*row.pNumber) << row.pKey;
        }
        // The keys now come from the file, so this save must write them as held keys and give the
        // same bytes again.
        ASSERT_EQ(1, SaveIniFile(pAgain.get()));
        EXPECT_EQ(saved, ReadBytes(name));
    }
}

// A number outside its key's range is the nearest end of it; a flag other
// than 0 or 1 and a number with text after it are no values at all and give
// the default. Each is noted, in the order of the file's lines.
TEST_F(SettingsFileTest, StageRuleKeysOutsideTheirRangesLoadClampedAndNoted) {
    const std::string name = Path("settings.ini");
    const std::string le = kLineEnd;
    const std::string extra = "iTimeLimitMinutesGetLatestTools = 99999" + le +
                              "iTimeLimitMinutesCompile = -4" + le + "iRetriesGetLatestTools = 9" + le +
                              "iRetriesGetLatestExe = -1" + le + "iRetriesGetLatestData = 5" + le +
                              "iRetryDelaySeconds = 7200" + le + "bStopOnFailure = 7" + le +
                              "iTimeLimitMinutesExport = 30 minutes" + le;
    WriteBytes(name, DefaultFileBody(name, extra));
    std::unique_ptr<Settings> pSettings = NewRecord(name);
    // Starts with all counts at zero. The notes are an optional second argument, and the other
    // tests load without them.
    auto pNotes = std::make_unique<SettingsLoadNotes>();
    ASSERT_EQ(1, LoadIniFile(pSettings.get(), pNotes.get()));
    EXPECT_EQ(10080, pSettings->iTimeLimitMinutesGetLatestTools);
    EXPECT_EQ(0, pSettings->iTimeLimitMinutesCompile);
    EXPECT_EQ(5, pSettings->iRetriesGetLatestTools);
    EXPECT_EQ(0, pSettings->iRetriesGetLatestExe);
    EXPECT_EQ(5, pSettings->iRetriesGetLatestData);
    EXPECT_EQ(3600, pSettings->iRetryDelaySeconds);
    EXPECT_EQ(0, pSettings->bStopOnFailure) << "no flag: the default";
    EXPECT_EQ(0, pSettings->iTimeLimitMinutesExport) << "no number: the default";
    // A key that is absent gets its default without a note.
    EXPECT_EQ(0, pSettings->iTimeLimitMinutesJoinDLC) << "not in the file";
    // A note keeps the value as the file spells it and, also as text, the value used in its place.
    // For "30 minutes" that is the default 0, not the 30 at its start.
    const struct {
        int iLine;
        const char* pKey;
        const char* pValue;
        const char* pUsed;
    } notes[] = {
        {46, "iTimeLimitMinutesGetLatestTools", "99999", "10080"},
        {47, "iTimeLimitMinutesCompile", "-4", "0"},
        {48, "iRetriesGetLatestTools", "9", "5"},
        {49, "iRetriesGetLatestExe", "-1", "0"},
        {51, "iRetryDelaySeconds", "7200", "3600"},
        {52, "bStopOnFailure", "7", "0"},
        {53, "iTimeLimitMinutesExport", "30 minutes", "0"},
    };
    // Stops the test on a wrong count, because the loop below uses iCount to index the seven
    // expected notes.
    ASSERT_EQ((int)(sizeof(notes) / sizeof(notes[0])), pNotes->iCount);
    for (int i = 0; i < pNotes->iCount; ++i) {
        SCOPED_TRACE(notes[i].pKey);
        EXPECT_EQ(notes[i].iLine, pNotes->notes[i].iLine);
        EXPECT_STREQ(notes[i].pKey, pNotes->notes[i].pKey);
        EXPECT_STREQ(notes[i].pValue, pNotes->notes[i].value);
        EXPECT_STREQ(notes[i].pUsed, pNotes->notes[i].used);
    }
}

}  // namespace
