// The keys of the settings record, one row for each field, and the defaults
// they give.
#include <string.h>

#include "base/bounded_format.h"
#include "settings/settings.h"

// Keeps one constant table that ties a settings key to its field, kind, default and range, and
// answers from it. The row macros build the table at compile time. SetDefaultSettings walks it and
// writes a record through the member pointers, while DescribeSettingsKeyRow turns a single row
// into words with the help of KindWord and FormatRange. Each row sets exactly one of pText and
// pNumber, and testing pText is how the code chooses between a text and a number. Nothing here
// changes shared state, so the calls need no order.
static const char* const kNotifyOnChoices[] = {"never", "failures", "always", nullptr};
static const char* const kWebhookFormatChoices[] = {"text", "teams", "json", nullptr};

// Short names that keep a row on one line. ADDED is no bit at all: IsAddedKeyRow knows an added
// key by the absence of FIRST and NO_LINE.
enum {
    ADDED = 0,
    FIRST = SettingsKey_First,
    WINDOW = SettingsKey_Window,
    NO_LINE = SettingsKey_NoLine,
    REPEAT = SettingsKey_RepeatLine,
    // Numbers of the file's first keys take any value.
    ANY_MIN = INT32_MIN,
    ANY_MAX = INT32_MAX
};

// A row of each shape; a checked text is always an added key (a first key
// reads as it stands).
#define TEXT_ROW(field, iUse, pDefault) \
    { #field, SettingsKey_Text, iUse, nullptr, &Settings::field, 0, 0, 0, pDefault, nullptr }
#define CHECKED_TEXT_ROW(field, iKind, pDefault, pChoices) \
    { #field, iKind, 0, nullptr, &Settings::field, 0, 0, 0, pDefault, pChoices }
// The one field argument gives both the key's spelling and the member pointer, so a key's name
// cannot drift from its field. Renaming a field therefore also renames its key in the file.
#define NUMBER_ROW(field, iUse, iDefault, iMin, iMax) \
    { #field, SettingsKey_Number, iUse, &Settings::field, nullptr, iDefault, iMin, iMax, nullptr, nullptr }
// A flag shares pNumber with the numbers, so code that only copies or compares values treats both
// alike; the kind alone tells them apart.
#define FLAG_ROW(field, iUse, iDefault) \
    { #field, SettingsKey_Flag, iUse, &Settings::field, nullptr, iDefault, 0, 1, nullptr, nullptr }

// In the order of the file's lines: the first keys (lines 2 to 45), the
// fields without a line, then the added keys. A time limit of a week at
// most keeps every limit far inside the tick count's range; a delay of an
// hour, doubled four times, stays below a day.
static constexpr SettingsKeyRow kRows[] = {
    TEXT_ROW(projectRoot, FIRST | WINDOW, ""),
    TEXT_ROW(pathForExport, FIRST | WINDOW, ""),
    TEXT_ROW(navmeshesImgPath, FIRST | WINDOW, ""),
    TEXT_ROW(levelCommonPath, FIRST | WINDOW, ""),
    TEXT_ROW(iniFileName, FIRST | WINDOW, ""),
    TEXT_ROW(navmeshesListFile, FIRST | WINDOW, ""),
    TEXT_ROW(exporterExeFile, FIRST | WINDOW, "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\Dovrane.exe"),
    TEXT_ROW(gameExtraParams, FIRST | WINDOW, ""),
    TEXT_ROW(DLC_areasXML, FIRST | WINDOW, ""),
    TEXT_ROW(DLC_extraContentParams, FIRST | WINDOW, ""),
    TEXT_ROW(DLC_finalOutputFolder, FIRST | WINDOW, ""),
    TEXT_ROW(pathForBatchFiles, FIRST, "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\ScheduledBuild\\"),
    TEXT_ROW(batchFileForDelTempFiles, FIRST, "DeleteTempFiles.bat"),
    TEXT_ROW(batchFileForGetLatestTools, FIRST, "GetLatestAB.bat"),
    TEXT_ROW(batchFileForGetLatestData, FIRST, "GetLatestParskP4.bat"),
    TEXT_ROW(batchFileForGetLatestExe, FIRST, "GetLatestParskExe.bat"),
    TEXT_ROW(batchFileForCompileNavmeshes, FIRST | WINDOW, ""),
    TEXT_ROW(batchFileForCheckOutNavmeshes, FIRST, "CheckOutNavmeshes.bat"),
    TEXT_ROW(batchFileForCheckInNavmeshes, FIRST, "CheckInNavmeshes.bat"),
    TEXT_ROW(batchFileForCheckInAudmeshes, FIRST, "CheckInAudmeshes.bat"),
    TEXT_ROW(batchFileForCheckInNavnodes, FIRST, "CheckInNavnodes.bat"),
    TEXT_ROW(batchFileForCheckInMapping, FIRST, "CheckInMapping.bat"),
    TEXT_ROW(batchFileForExportGeometry, FIRST, "ExportGeometry.bat"),
    TEXT_ROW(batchFileForExportRegion, FIRST, "ExportRegion.bat"),
    FLAG_ROW(bGetLatestToolsFirst, FIRST | WINDOW, 1),
    FLAG_ROW(bGetLatestDataFirst, FIRST | WINDOW, 1),
    FLAG_ROW(bGetLatestExeFirst, FIRST | WINDOW, 1),
    FLAG_ROW(bDeleteTempFilesBeforeBuild, FIRST | WINDOW, 1),
    FLAG_ROW(bCheckNavmeshesIntoPerforce, FIRST | WINDOW, 1),
    FLAG_ROW(bDoExport, FIRST | WINDOW, 1),
    FLAG_ROW(bDoCompile, FIRST | WINDOW, 1),
    FLAG_ROW(bDeleteTempFilesBeforeBuild, FIRST | REPEAT, 1),  // the format repeats this line
    NUMBER_ROW(iMinNavmeshesImgSizeForSuccessfulBuildKb, FIRST, 256, ANY_MIN, ANY_MAX),
    NUMBER_ROW(iBuildHour24, FIRST | WINDOW, 0, ANY_MIN, ANY_MAX),
    NUMBER_ROW(iBuildMinute, FIRST | WINDOW, 0, ANY_MIN, ANY_MAX),
    FLAG_ROW(bWholeMapBuild, FIRST | WINDOW, 1),
    FLAG_ROW(bContinueFrom, FIRST | WINDOW, 0),
    FLAG_ROW(bRegion, FIRST | WINDOW, 0),
    FLAG_ROW(bDLC, FIRST | WINDOW, 0),
    FLAG_ROW(bIsMultiplayerDLC, FIRST | WINDOW, 0),
    NUMBER_ROW(iRegionMinX, FIRST | WINDOW, 0, ANY_MIN, ANY_MAX),
    NUMBER_ROW(iRegionMinY, FIRST | WINDOW, 0, ANY_MIN, ANY_MAX),
    NUMBER_ROW(iRegionMaxX, FIRST | WINDOW, 0, ANY_MIN, ANY_MAX),
    NUMBER_ROW(iRegionMaxY, FIRST | WINDOW, 0, ANY_MIN, ANY_MAX),

    TEXT_ROW(batchFileForExportContinueFrom, NO_LINE, "ExportContinueFrom.bat"),
    TEXT_ROW(batchFileForExportDLC, NO_LINE, "ExportDLC.bat"),
    TEXT_ROW(batchFileForJoinDLC, NO_LINE, "JoinDLC.bat"),
    TEXT_ROW(batchFileForScheduledCompile, NO_LINE, "ScheduledCompile.bat"),

    FLAG_ROW(bKeepStageOutput, ADDED, 0),
    NUMBER_ROW(iKeepStageOutputDays, ADDED, 30, ANY_MIN, ANY_MAX),
    NUMBER_ROW(iTimeLimitMinutesGetLatestTools, ADDED, 0, 0, 10080),
    NUMBER_ROW(iTimeLimitMinutesGetLatestExe, ADDED, 0, 0, 10080),
    NUMBER_ROW(iTimeLimitMinutesGetLatestData, ADDED, 0, 0, 10080),
    NUMBER_ROW(iTimeLimitMinutesDeleteTempFiles, ADDED, 0, 0, 10080),
    NUMBER_ROW(iTimeLimitMinutesExport, ADDED, 0, 0, 10080),
    NUMBER_ROW(iTimeLimitMinutesCompile, ADDED, 0, 0, 10080),
    NUMBER_ROW(iTimeLimitMinutesJoinDLC, ADDED, 0, 0, 10080),
    NUMBER_ROW(iRetriesGetLatestTools, ADDED, 0, 0, 5),
    NUMBER_ROW(iRetriesGetLatestExe, ADDED, 0, 0, 5),
    NUMBER_ROW(iRetriesGetLatestData, ADDED, 0, 0, 5),
    NUMBER_ROW(iRetryDelaySeconds, ADDED, 60, 0, 3600),
    FLAG_ROW(bStopOnFailure, ADDED, 0),
    CHECKED_TEXT_ROW(notifyOn, SettingsKey_Choice, "never", kNotifyOnChoices),
    CHECKED_TEXT_ROW(notifyWebhookUrl, SettingsKey_WebUrl, "", nullptr),
    CHECKED_TEXT_ROW(notifyWebhookFormat, SettingsKey_Choice, "text", kWebhookFormatChoices),
    CHECKED_TEXT_ROW(notifyMailServer, SettingsKey_HostPort, "", nullptr),
    TEXT_ROW(notifyMailFrom, ADDED, ""),
    TEXT_ROW(notifyMailTo, ADDED, ""),
    TEXT_ROW(notifyMailUser, ADDED, ""),
    TEXT_ROW(notifyMailPassword, ADDED, ""),
    TEXT_ROW(metricsFolder, ADDED, ""),
    CHECKED_TEXT_ROW(sBuildDays, SettingsKey_Days, "Mon-Sun", nullptr),
    NUMBER_ROW(iMinFreeDiskMB, ADDED, 0, 0, 16777216),
    // The log's rotation: up to a terabyte, up to 99 old logs.
    NUMBER_ROW(iLogRotateMB, ADDED, 0, 0, 1048576),
    NUMBER_ROW(iLogKeepFiles, ADDED, 5, 1, 99),
    TEXT_ROW(sControlAccount, ADDED, ""),
};

#undef TEXT_ROW
#undef CHECKED_TEXT_ROW
#undef NUMBER_ROW
#undef FLAG_ROW

enum { ROW_COUNT = sizeof(kRows) / sizeof(kRows[0]) };

// Runs at compile time for the assertion below. The repeated line carries FIRST and the fields
// without a line carry NO_LINE, so neither is counted.
static constexpr int CountAddedKeys() {
    int iCount = 0;
    for (const SettingsKeyRow& row : kRows) iCount += IsAddedKeyRow(row) ? 1 : 0;
    return iCount;
}
// The table now has 28 added keys, which leaves 4 bits of iExtraKeysLoaded free. A 33rd added key
// would have no bit to record that the file held it, so the build stops here instead.
static_assert(CountAddedKeys() <= (int)SETTINGS_EXTRA_KEY_LIMIT,
              "iExtraKeysLoaded has a bit for each added key");

int GetSettingsKeyRowCount(void) { return ROW_COUNT; }

// The pointer leads into the constant table and stays valid for the whole run. The null for an
// index outside it is also the range check DescribeSettingsKeyRow relies on.
const SettingsKeyRow* GetSettingsKeyRow(int iRow) {
    return iRow >= 0 && iRow < ROW_COUNT ? &kRows[iRow] : nullptr;
}

void SetDefaultSettings(Settings* pSettings) {
    // Clearing first covers what the rows don't reach: iExtraKeysLoaded, which has no row, and the
    // bytes after each text's terminator.
    memset(pSettings, 0, sizeof(*pSettings));
    for (const SettingsKeyRow& row : kRows) {
        // An earlier row owns this field and has already set it. Skipping the repeat means that a
        // default changed in the owning row alone still takes effect.
        if ((row.iUse & SettingsKey_RepeatLine) != 0) continue;
        if (row.pText != nullptr)
            BoundedCopy(pSettings->*row.pText, SETTINGS_TEXT_SIZE, row.pDefaultText);
        else
            pSettings->*row.pNumber = row.iDefault;
    }
}

// Plain text falls to the default branch, so a kind added without a case here would be described
// as "text".
static const char* KindWord(int32_t iKind) {
    switch (iKind) {
    case SettingsKey_Number: return "number";
    case SettingsKey_Flag: return "flag";
    case SettingsKey_Choice: return "choice";
    case SettingsKey_WebUrl: return "URL";
    case SettingsKey_HostPort: return "host[:port]";
    case SettingsKey_Days: return "days";
    default: return "text";
    }
}

// Writes the range in words and returns 0 when it does not fit. The wording is fixed for most
// kinds; only numbers and choices take theirs from the row.
static int FormatRange(const SettingsKeyRow& row, char* pRange, size_t iSize) {
    switch (row.iKind) {
    case SettingsKey_Flag: return BoundedCopy(pRange, iSize, "0 or 1");
    case SettingsKey_Number:
        // Both ends must be the extremes of 32 bits to count as unlimited. A row with limits shows
        // them instead, as "0..10080" for a time limit.
        if (row.iMin == INT32_MIN && row.iMax == INT32_MAX)
            return BoundedCopy(pRange, iSize, "any whole number");
        return BoundedFormat(pRange, iSize, "%d..%d", (int)row.iMin, (int)row.iMax);
    case SettingsKey_Choice: {
        // The loop appends at the current end of the text, so the buffer has to start as an empty
        // string. For notifyOn, "never" goes in at 0, ", failures" at 5 and ", always" at 15,
        // which gives "never, failures, always". The null entry ends the loop, so a choice row
        // must have a list that closes with one.
        pRange[0] = '\0';
        for (int i = 0; row.pChoices[i] != nullptr; ++i) {
            size_t iLength = strlen(pRange);
            if (!BoundedFormat(pRange + iLength, iSize - iLength, "%s%s", i > 0 ? ", " : "", row.pChoices[i]))
                return 0;
        }
        return 1;
    }
    case SettingsKey_WebUrl: return BoundedCopy(pRange, iSize, "empty, http://..., https://... or dpapi:...");
    case SettingsKey_HostPort: return BoundedCopy(pRange, iSize, "empty, host or host:port");
    case SettingsKey_Days: return BoundedCopy(pRange, iSize, "day names Mon..Sun and ranges, by commas");
    default: return BoundedCopy(pRange, iSize, "any text");
    }
}

int DescribeSettingsKeyRow(int iRow, SettingsKeyWords* pWords) {
    // Cleared before the row is looked up, so an index outside the table also leaves an empty
    // record behind.
    memset(pWords, 0, sizeof(*pWords));
    const SettingsKeyRow* pRow = GetSettingsKeyRow(iRow);
    if (pRow == nullptr) return 0;
    // The two texts come first because only they can fail; the fields after them are plain
    // assignments. A number or flag is printed in decimal, so the default of iRetryDelaySeconds
    // becomes "60".
    int bFitted =
        pRow->pText != nullptr
            ? BoundedCopy(pWords->defaultText, sizeof(pWords->defaultText), pRow->pDefaultText)
            : BoundedFormat(pWords->defaultText, sizeof(pWords->defaultText), "%d", (int)pRow->iDefault);
    if (!bFitted || !FormatRange(*pRow, pWords->rangeText, sizeof(pWords->rangeText))) {
        // One text may already be complete when the other fails to fit, so the record is cleared
        // again rather than handed back half filled.
        memset(pWords, 0, sizeof(*pWords));
        return 0;
    }
    // pKey and pKind point at string literals, so the caller neither frees them nor has to keep
    // the row.
    pWords->pKey = pRow->pKey;
    pWords->pKind = KindWord(pRow->iKind);
    // bDeleteTempFilesBeforeBuild has two rows: its first gives 1 and its repeat gives 0, so a
    // list of the rows with bFileKey set names the key once. The repeat still has bFirst set,
    // because it carries FIRST as well.
    pWords->bFileKey = (pRow->iUse & (SettingsKey_NoLine | SettingsKey_RepeatLine)) == 0;
    pWords->bFirst = (pRow->iUse & SettingsKey_First) != 0;
    pWords->bWindow = (pRow->iUse & SettingsKey_Window) != 0;
    return 1;
}
