// The rows of the settings keys: they cover the record, field by field, so
// that the defaults, the file and the comparison reach every option; and they
// describe themselves the way the manual's keys table shows them.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "settings/settings_compare.h"
#include "settings/settings_extra_keys.h"
#include "ui/control_binding.h"
#include "ui_fixture.h"

namespace {

struct FieldSpan {
    size_t iOffset;
    size_t iSize;
};

FieldSpan SpanOf(const SettingsKeyRow& row) {
    static const Settings s_record = {};
    const char* pBase = (const char*)&s_record;
    if (row.pText != nullptr)
        return {(size_t)((const char*)&(s_record.*row.pText) - pBase), sizeof(s_record.*row.pText)};
    return {(size_t)((const char*)&(s_record.*row.pNumber) - pBase), sizeof(s_record.*row.pNumber)};
}

bool OwnsField(const SettingsKeyRow& row) { return (row.iUse & SettingsKey_RepeatLine) == 0; }

std::unique_ptr<Settings> DefaultRecord() {
    std::unique_ptr<Settings> pSettings(new Settings);
    SetDefaultSettings(pSettings.get());
    return pSettings;
}

// Makes row's field differ from what it held.
void ChangeField(Settings* pSettings, const SettingsKeyRow& row) {
    if (row.pText != nullptr) {
        char* pText = pSettings->*row.pText;
        pText[0] = pText[0] == 'q' ? 'r' : 'q';
        pText[1] = '\0';
    } else {
        int32_t& iNumber = pSettings->*row.pNumber;
        iNumber = iNumber == 0 ? 1 : 0;
    }
}

}  // namespace

// Every byte of the record belongs to one row's field, but the record of the
// keys a file held, which is no option and has no row. A field added without
// a row shows as bytes no row covers; the record has no padding, and a field
// that brought some would show the same way and wants a place without it.
TEST(SettingsKeyRows, CoverEveryFieldOfTheRecordOnce) {
    std::vector<std::string> owner(sizeof(Settings));
    auto claim = [&](size_t iOffset, size_t iSize, const std::string& name) {
        ASSERT_LE(iOffset + iSize, sizeof(Settings)) << name;
        for (size_t i = iOffset; i < iOffset + iSize; ++i) {
            EXPECT_EQ("", owner[i]) << name << " shares byte " << i << " with " << owner[i];
            owner[i] = name;
        }
    };
    claim(offsetof(Settings, iExtraKeysLoaded), sizeof(uint32_t), "iExtraKeysLoaded");
    for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
        const SettingsKeyRow& row = *GetSettingsKeyRow(i);
        ASSERT_TRUE((row.pText == nullptr) != (row.pNumber == nullptr)) << row.pKey << ": one field";
        if (!OwnsField(row)) continue;
        FieldSpan span = SpanOf(row);
        claim(span.iOffset, span.iSize, row.pKey);
    }
    for (size_t i = 0; i < sizeof(Settings); ++i) {
        if (owner[i].empty()) {
            ADD_FAILURE() << "byte " << i << " of the record has no row (after "
                          << (i > 0 ? owner[i - 1] : "") << ")";
            break;
        }
    }
}

// A repeated line names the field of an earlier row of the same name; the
// file holds each key once otherwise, its first keys before every added one.
TEST(SettingsKeyRows, EachKeyOfTheFileHasOneRowAndTheFirstKeysComeFirst) {
    std::set<std::string> names;
    bool bAddedSeen = false;
    for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
        const SettingsKeyRow& row = *GetSettingsKeyRow(i);
        SCOPED_TRACE(row.pKey);
        if ((row.iUse & SettingsKey_RepeatLine) != 0) {
            EXPECT_EQ(1u, names.count(row.pKey)) << "repeats an earlier row";
            bool bSameField = false;
            for (int j = 0; j < i; ++j) {
                const SettingsKeyRow& earlier = *GetSettingsKeyRow(j);
                if (strcmp(earlier.pKey, row.pKey) == 0)
                    bSameField = SpanOf(earlier).iOffset == SpanOf(row).iOffset && OwnsField(earlier) &&
                                 earlier.iDefault == row.iDefault;
            }
            EXPECT_TRUE(bSameField);
            EXPECT_NE(0, row.iUse & SettingsKey_First) << "written like the line it repeats";
            continue;
        }
        EXPECT_TRUE(names.insert(row.pKey).second) << "one row per key";
        if (IsAddedKeyRow(row)) {
            bAddedSeen = true;
            EXPECT_EQ(0, row.iUse & SettingsKey_Window) << "the window sets none of the added keys";
        } else if ((row.iUse & SettingsKey_First) != 0) {
            EXPECT_FALSE(bAddedSeen) << "a first key after an added one";
        }
        if (row.iKind == SettingsKey_Choice) {
            ASSERT_NE(nullptr, row.pChoices);
            bool bDefaultIsChoice = false;
            for (int j = 0; row.pChoices[j] != nullptr; ++j)
                bDefaultIsChoice |= strcmp(row.pChoices[j], row.pDefaultText) == 0;
            EXPECT_TRUE(bDefaultIsChoice) << "the default is one of the choices";
        }
        if (row.pNumber != nullptr && (row.iUse & SettingsKey_First) == 0) {
            EXPECT_LE(row.iMin, row.iDefault) << "the default lies in the range";
            EXPECT_LE(row.iDefault, row.iMax) << "the default lies in the range";
        }
    }
}

// The rows are the defaults, and the comparison sees each field a row owns,
// one at a time, while the record of the held keys never counts.
TEST(SettingsKeyRows, DefaultsAndTheComparisonGoOverEveryRow) {
    std::unique_ptr<Settings> pJunk(new Settings);
    memset(pJunk.get(), 0x5A, sizeof(Settings));
    SetDefaultSettings(pJunk.get());
    std::unique_ptr<Settings> pDefaults = DefaultRecord();
    EXPECT_EQ(0, memcmp(pJunk.get(), pDefaults.get(), sizeof(Settings)));
    EXPECT_EQ(0u, pDefaults->iExtraKeysLoaded);

    for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
        const SettingsKeyRow& row = *GetSettingsKeyRow(i);
        SCOPED_TRACE(row.pKey);
        if (row.pText != nullptr) {
            EXPECT_STREQ(row.pDefaultText, pDefaults.get()->*row.pText);
        } else if (OwnsField(row)) {
            EXPECT_EQ(row.iDefault, pDefaults.get()->*row.pNumber);
        }
        std::unique_ptr<Settings> pChanged = DefaultRecord();
        ChangeField(pChanged.get(), row);
        EXPECT_EQ(0, SettingsAreEqual(pDefaults.get(), pChanged.get()));
        EXPECT_EQ(0, SettingsAreEqual(pChanged.get(), pDefaults.get()));
    }
    std::unique_ptr<Settings> pHeld = DefaultRecord();
    pHeld->iExtraKeysLoaded = ~0u;
    EXPECT_EQ(1, SettingsAreEqual(pDefaults.get(), pHeld.get()));
}

// The words a keys table shows, for a row of each kind and use.
TEST(SettingsKeyRows, DescribeEachKindAndUse) {
    const struct {
        const char* pKey;
        bool bRepeat;  // the row of the repeated line, not the key's own
        const char* pKind;
        const char* pDefault;
        const char* pRange;
        int32_t bFileKey, bFirst, bWindow;
    } cases[] = {
        {"exporterExeFile", false, "text", "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\Dovrane.exe", "any text",
         1, 1, 1},
        {"pathForBatchFiles", false, "text", "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\ScheduledBuild\\",
         "any text", 1, 1, 0},
        {"projectRoot", false, "text", "", "any text", 1, 1, 1},
        {"bDoExport", false, "flag", "1", "0 or 1", 1, 1, 1},
        {"bDeleteTempFilesBeforeBuild", true, "flag", "1", "0 or 1", 0, 1, 0},
        {"iMinNavmeshesImgSizeForSuccessfulBuildKb", false, "number", "256", "any whole number", 1, 1, 0},
        {"iBuildHour24", false, "number", "0", "any whole number", 1, 1, 1},
        {"batchFileForJoinDLC", false, "text", "JoinDLC.bat", "any text", 0, 0, 0},
        {"bKeepStageOutput", false, "flag", "0", "0 or 1", 1, 0, 0},
        {"iKeepStageOutputDays", false, "number", "30", "any whole number", 1, 0, 0},
        {"iRetryDelaySeconds", false, "number", "60", "0..3600", 1, 0, 0},
        {"iTimeLimitMinutesExport", false, "number", "0", "0..10080", 1, 0, 0},
        {"notifyOn", false, "choice", "never", "never, failures, always", 1, 0, 0},
        {"notifyWebhookFormat", false, "choice", "text", "text, teams, json", 1, 0, 0},
        {"notifyWebhookUrl", false, "URL", "", "empty, http://..., https://... or dpapi:...", 1, 0, 0},
        {"notifyMailServer", false, "host[:port]", "", "empty, host or host:port", 1, 0, 0},
        {"metricsFolder", false, "text", "", "any text", 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pKey);
        int iRow = -1;
        for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
            const SettingsKeyRow& row = *GetSettingsKeyRow(i);
            if (strcmp(row.pKey, c.pKey) == 0 && ((row.iUse & SettingsKey_RepeatLine) != 0) == c.bRepeat)
                iRow = i;
        }
        ASSERT_GE(iRow, 0);
        SettingsKeyWords words;
        ASSERT_EQ(1, DescribeSettingsKeyRow(iRow, &words));
        EXPECT_STREQ(c.pKey, words.pKey);
        EXPECT_STREQ(c.pKind, words.pKind);
        EXPECT_STREQ(c.pDefault, words.defaultText);
        EXPECT_STREQ(c.pRange, words.rangeText);
        EXPECT_EQ(c.bFileKey, words.bFileKey);
        EXPECT_EQ(c.bFirst, words.bFirst);
        EXPECT_EQ(c.bWindow, words.bWindow);
    }

    // Every row has its words; past the table there are none.
    for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
        SettingsKeyWords words;
        EXPECT_EQ(1, DescribeSettingsKeyRow(i, &words)) << GetSettingsKeyRow(i)->pKey;
    }
    SettingsKeyWords outside;
    memset(&outside, 0x5A, sizeof(outside));
    EXPECT_EQ(0, DescribeSettingsKeyRow(GetSettingsKeyRowCount(), &outside));
    EXPECT_EQ(nullptr, outside.pKey);
    EXPECT_STREQ("", outside.defaultText);
    EXPECT_EQ(0, DescribeSettingsKeyRow(-1, &outside));
    EXPECT_EQ(nullptr, GetSettingsKeyRow(-1));
    EXPECT_EQ(nullptr, GetSettingsKeyRow(GetSettingsKeyRowCount()));
}

namespace {

class SettingsKeyRowsWindowTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        StartUp();
    }

    // What every control shows: its text and its mark.
    static std::vector<std::string> Shown() {
        std::vector<std::string> shown;
        for (int i = 0; i < SimControlCount(); ++i) {
            const SimControl& control = SimControlAt(i);
            shown.push_back(control.text + (control.bChecked ? "|x" : "|-"));
        }
        return shown;
    }
};

}  // namespace

// A row marked for the window is exactly one whose field the window shows:
// changing that field alone changes a control.
TEST_F(SettingsKeyRowsWindowTest, TheWindowShowsExactlyTheRowsMarkedForIt) {
    const Settings loaded = AppData.settings;
    for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
        const SettingsKeyRow& row = *GetSettingsKeyRow(i);
        if (!OwnsField(row)) continue;
        SCOPED_TRACE(row.pKey);
        AppData.settings = loaded;
        SettingsToControls();
        const std::vector<std::string> before = Shown();
        ChangeField(&AppData.settings, row);
        SettingsToControls();
        EXPECT_EQ((row.iUse & SettingsKey_Window) != 0, Shown() != before);
    }
    AppData.settings = loaded;
    SettingsToControls();
}
