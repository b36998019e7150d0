// The manual and the example settings file against the program: the
// manual's keys table lists exactly the keys the settings hold, each with its
// default, and the complete example loads without a warning and holds every
// value it states.
#include <map>
#include <string>
#include <vector>

#include "base/bounded_format.h"
#include "night_host.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "ui_fixture.h"

namespace {

const std::string kSourceDir = QUILLON_SOURCE_DIR;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t iStart = 0;
    while (iStart < text.size()) {
        size_t iEnd = text.find('\n', iStart);
        if (iEnd == std::string::npos) iEnd = text.size();
        lines.push_back(text.substr(iStart, iEnd - iStart));
        iStart = iEnd + 1;
    }
    return lines;
}

std::string Trimmed(const std::string& text) {
    size_t iStart = text.find_first_not_of(' ');
    if (iStart == std::string::npos) return "";
    return text.substr(iStart, text.find_last_not_of(' ') - iStart + 1);
}

// A cell written as `text`: the text; anything else is returned as it stands
// with a mark, so that it matches no key and no default.
std::string CodeCell(const std::string& cell) {
    std::string text = Trimmed(cell);
    if (text.size() >= 2 && text.front() == '`' && text.back() == '`') return text.substr(1, text.size() - 2);
    return "<not code: " + text + ">";
}

// The manual's "Settings keys" table as key -> default ("empty" read as the
// empty text); a key listed twice is added to pRepeated.
std::map<std::string, std::string> ManualKeys(const std::string& manual, std::string* pRepeated) {
    std::map<std::string, std::string> keys;
    std::vector<std::string> lines = Lines(manual);
    size_t i = 0;
    while (i < lines.size() && lines[i] != "## Settings keys") ++i;
    EXPECT_LT(i, lines.size()) << "the manual has a \"## Settings keys\" section";
    while (i < lines.size() && lines[i].compare(0, 7, "| Key |") != 0) ++i;
    EXPECT_LT(i, lines.size()) << "the section has a table whose first column is Key";
    for (i += 2; i < lines.size() && lines[i].compare(0, 1, "|") == 0; ++i) {
        // | key | what it does | default | range | window |; no cell of the
        // first three holds a bar.
        std::vector<std::string> cells;
        size_t iAt = 1;
        for (size_t iBar; (iBar = lines[i].find('|', iAt)) != std::string::npos; iAt = iBar + 1)
            cells.push_back(lines[i].substr(iAt, iBar - iAt));
        EXPECT_EQ(5u, cells.size()) << lines[i];
        if (cells.size() < 3) continue;
        std::string key = CodeCell(cells[0]);
        std::string value = Trimmed(cells[2]) == "empty" ? "" : CodeCell(cells[2]);
        if (keys.count(key) != 0) *pRepeated += key + "\n";
        keys[key] = value;
    }
    return keys;
}

// "key = value" lines of a settings file as key -> value, the first line of
// a key counting; the version line and every other line left out.
std::map<std::string, std::string> FileKeys(const std::string& text) {
    std::map<std::string, std::string> keys;
    for (const std::string& line : Lines(text)) {
        size_t iSep = line.find(" = ");
        if (iSep == std::string::npos || line.compare(0, 8, "version ") == 0) continue;
        keys.emplace(line.substr(0, iSep), line.substr(iSep + 3));
    }
    return keys;
}

// What tells the two lists apart, one line each; empty when they agree.
std::string Differences(const std::map<std::string, std::string>& manual,
                        const std::map<std::string, std::string>& program) {
    std::string text;
    for (const auto& key : program) {
        auto found = manual.find(key.first);
        if (found == manual.end())
            text += "not in the manual: " + key.first + " (default \"" + key.second + "\")\n";
        else if (found->second != key.second)
            text += key.first + ": the manual says \"" + found->second + "\", the program \"" + key.second +
                    "\"\n";
    }
    for (const auto& key : manual) {
        if (program.count(key.first) == 0) text += "not a key of the program: " + key.first + "\n";
    }
    return text;
}

class ManualTest : public UiTest {};

// The keys and their defaults come from the settings' rows, the one table
// the file's load and save go over.
TEST_F(ManualTest, KeysTableListsExactlyTheSettingsKeysWithTheirDefaults) {
    std::map<std::string, std::string> program;
    for (int iRow = 0; iRow < GetSettingsKeyRowCount(); ++iRow) {
        SettingsKeyWords words;
        ASSERT_EQ(1, DescribeSettingsKeyRow(iRow, &words)) << "row " << iRow;
        if (!words.bFileKey) continue;
        EXPECT_EQ(0u, program.count(words.pKey)) << words.pKey << " has two rows";
        program[words.pKey] = words.defaultText;
    }
    // A save of the default settings writes the same keys with the same
    // values (the name the save needs aside).
    Settings saved;
    SetDefaultSettings(&saved);
    ASSERT_TRUE(BoundedCopy(saved.iniFileName, sizeof(saved.iniFileName), Path("defaults.ini").c_str()));
    ASSERT_EQ(1, SaveIniFile(&saved));
    std::map<std::string, std::string> written = FileKeys(ReadText(Path("defaults.ini")));
    written["iniFileName"] = program["iniFileName"];
    std::map<std::string, std::string> firstKeys;
    for (const auto& key : program) {
        if (written.count(key.first) != 0) firstKeys[key.first] = key.second;
    }
    EXPECT_EQ(written, firstKeys) << "the save of the defaults and the rows disagree";

    std::string repeated;
    std::map<std::string, std::string> manual =
        ManualKeys(ReadText(kSourceDir + "/docs/manual.md"), &repeated);
    EXPECT_EQ("", repeated) << "keys the table lists twice";
    EXPECT_EQ("", Differences(manual, program));
}

// The comparison itself catches a key missing, a key too many and a default
// changed.
TEST_F(ManualTest, TheComparisonNamesEveryDifference) {
    std::map<std::string, std::string> program = {
        {"bDoExport", "1"}, {"notifyOn", "never"}, {"projectRoot", ""}};
    EXPECT_EQ("", Differences(program, program));
    std::map<std::string, std::string> manual = {
        {"bDoExport", "0"}, {"notifyOn", "never"}, {"metricsFile", ""}};
    EXPECT_EQ(
        "bDoExport: the manual says \"0\", the program \"1\"\n"
        "not in the manual: projectRoot (default \"\")\n"
        "not a key of the program: metricsFile\n",
        Differences(manual, program));

    std::string repeated;
    std::map<std::string, std::string> table = ManualKeys(
        "## Settings keys\n\n| Key | What | Default | Range | Window |\n|---|---|---|---|---|\n"
        "| `bDoExport` | Runs it. | `1` | `0` or `1` | \"Do Export\" |\n"
        "| `projectRoot` | A folder. | empty | a folder | \"Project root\" |\n"
        "| `bDoExport` | Again. | `1` | `0` or `1` | none |\n\nAfter the table.\n| `x` | y | `z` | r | w |\n",
        &repeated);
    EXPECT_EQ((std::map<std::string, std::string>{{"bDoExport", "1"}, {"projectRoot", ""}}), table);
    EXPECT_EQ("bDoExport\n", repeated);
}

class ExampleSettingsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The example's folders and files, as on the machine it describes.
        MakeExampleHost();
        StartUp();
    }
};

// Loaded through "Load .ini File" on a host holding what it names, the
// example gives no warning (nor the check's), and a save of what it loaded
// writes back exactly its key lines: its comments are not read, every value
// it holds is taken as written, and it holds every added key in the order a
// save writes them.
TEST_F(ExampleSettingsTest, CompleteExampleLoadsWithoutWarningsAndHoldsEveryValueItStates) {
    const std::string example = kSourceDir + "/examples/quillon-complete.ini";
    const std::string text = ReadText(example);
    ASSERT_NE("", text);
    SimTypeText(IDC_INI_FILE_NAME, example.c_str());
    SimClearOutput();
    SimClick(IDC_LOAD_INI);
    std::string log = SimStdout();
    EXPECT_EQ(0, CountOf(log, "Warning")) << log;
    EXPECT_EQ(0, CountOf(log, "Could not load")) << log;
    EXPECT_EQ(example, AppData.settings.iniFileName);

    int iCount = 0;
    for (int iRow = 0; iRow < GetSettingsKeyRowCount(); ++iRow) {
        SettingsKeyWords words;
        if (DescribeSettingsKeyRow(iRow, &words) && words.bFileKey && !words.bFirst) ++iCount;
    }
    EXPECT_EQ((1u << iCount) - 1, AppData.settings.iExtraKeysLoaded) << "every added key is in the example";
    int iCommented = 0;
    std::vector<std::string> lines = Lines(text);
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].compare(0, 1, ";") == 0 && lines[i - 1].compare(0, 1, ";") != 0) ++iCommented;
    }
    EXPECT_LE(13, iCommented) << "the added keys' groups each have a comment above them";

    Settings loaded = AppData.settings;
    ASSERT_TRUE(BoundedCopy(loaded.iniFileName, sizeof(loaded.iniFileName), Path("saved.ini").c_str()));
    ASSERT_EQ(1, SaveIniFile(&loaded));
    std::string expected;
    for (const std::string& line : lines) {
        if (line.compare(0, 1, ";") == 0) continue;
        expected += line.compare(0, 14, "iniFileName = ") == 0 ? "iniFileName = " + Path("saved.ini") : line;
        expected += "\n";
    }
    expected += "\n";
    EXPECT_EQ(expected, ReadText(Path("saved.ini")));

    // A few values by their fields, so the comparison above cannot pass on
    // a save that writes what it read without taking it.
    EXPECT_EQ(1, AppData.settings.bKeepStageOutput);
    EXPECT_EQ(600, AppData.settings.iTimeLimitMinutesExport);
    EXPECT_EQ(3, AppData.settings.iRetriesGetLatestData);
    EXPECT_STREQ("navmesh-team@example.com, build-admin@example.com", AppData.settings.notifyMailTo);
    EXPECT_STREQ("nightly@example.com", AppData.settings.notifyMailFrom);
    EXPECT_EQ(2, AppData.settings.iBuildHour24);
    EXPECT_EQ(30, AppData.settings.iBuildMinute);
    EXPECT_STREQ("D:\\nav\\batch\\", AppData.settings.pathForBatchFiles);
}

}  // namespace
