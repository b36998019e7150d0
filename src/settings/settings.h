// The settings record: every option of the tool, with its defaults.
#ifndef QUILLON_SETTINGS_H
#define QUILLON_SETTINGS_H

#include <stdint.h>

enum { SETTINGS_TEXT_SIZE = 2048 };

struct Settings {
    // Stage flags.
    int32_t bGetLatestToolsFirst;
    int32_t bGetLatestDataFirst;
    int32_t bGetLatestExeFirst;
    int32_t bDeleteTempFilesBeforeBuild;
    int32_t bCheckNavmeshesIntoPerforce;
    int32_t bDoExport;
    int32_t bDoCompile;

    // Texts.
    char projectRoot[SETTINGS_TEXT_SIZE];
    char pathForExport[SETTINGS_TEXT_SIZE];
    char navmeshesImgPath[SETTINGS_TEXT_SIZE];
    char levelCommonPath[SETTINGS_TEXT_SIZE];
    char iniFileName[SETTINGS_TEXT_SIZE];
    char navmeshesListFile[SETTINGS_TEXT_SIZE];
    char exporterExeFile[SETTINGS_TEXT_SIZE];
    char gameExtraParams[SETTINGS_TEXT_SIZE];
    char DLC_areasXML[SETTINGS_TEXT_SIZE];
    char DLC_extraContentParams[SETTINGS_TEXT_SIZE];
    char DLC_finalOutputFolder[SETTINGS_TEXT_SIZE];
    char pathForBatchFiles[SETTINGS_TEXT_SIZE];
    char batchFileForDelTempFiles[SETTINGS_TEXT_SIZE];
    char batchFileForGetLatestTools[SETTINGS_TEXT_SIZE];
    char batchFileForGetLatestData[SETTINGS_TEXT_SIZE];
    char batchFileForGetLatestExe[SETTINGS_TEXT_SIZE];
    char batchFileForExportGeometry[SETTINGS_TEXT_SIZE];
    char batchFileForExportRegion[SETTINGS_TEXT_SIZE];
    char batchFileForExportContinueFrom[SETTINGS_TEXT_SIZE];  // no file key
    char batchFileForExportDLC[SETTINGS_TEXT_SIZE];           // no file key
    char batchFileForJoinDLC[SETTINGS_TEXT_SIZE];             // no file key
    char batchFileForScheduledCompile[SETTINGS_TEXT_SIZE];    // no file key
    char batchFileForCompileNavmeshes[SETTINGS_TEXT_SIZE];
    char batchFileForCheckOutNavmeshes[SETTINGS_TEXT_SIZE];
    char batchFileForCheckInNavmeshes[SETTINGS_TEXT_SIZE];
    char batchFileForCheckInAudmeshes[SETTINGS_TEXT_SIZE];
    char batchFileForCheckInNavnodes[SETTINGS_TEXT_SIZE];
    char batchFileForCheckInMapping[SETTINGS_TEXT_SIZE];

    // Numbers and flags.
    int32_t iMinNavmeshesImgSizeForSuccessfulBuildKb;
    int32_t iBuildHour24;
    int32_t iBuildMinute;
    int32_t bWholeMapBuild;
    int32_t bContinueFrom;
    int32_t bRegion;
    int32_t bDLC;
    int32_t bIsMultiplayerDLC;
    int32_t iRegionMinX;
    int32_t iRegionMinY;
    int32_t iRegionMaxX;
    int32_t iRegionMaxY;

    // Keys added to the file after its first keys, stored only when the
    // loaded file held them or they differ from their defaults
    // (settings_extra_keys.h).
    int32_t bKeepStageOutput;      // each launch's output kept in a file beside the log
    int32_t iKeepStageOutputDays;  // older build folders of that output removed; 0 keeps them all
    // Stage rules.
    int32_t iTimeLimitMinutesGetLatestTools;  // a stage's time limit in minutes; 0 none
    int32_t iTimeLimitMinutesGetLatestExe;
    int32_t iTimeLimitMinutesGetLatestData;
    int32_t iTimeLimitMinutesDeleteTempFiles;
    int32_t iTimeLimitMinutesExport;
    int32_t iTimeLimitMinutesCompile;
    int32_t iTimeLimitMinutesJoinDLC;
    int32_t iRetriesGetLatestTools;  // more tries after a failed one, 0..5
    int32_t iRetriesGetLatestExe;
    int32_t iRetriesGetLatestData;
    int32_t iRetryDelaySeconds;  // the wait before the first retry, doubled for each further one
    int32_t bStopOnFailure;      // a failed stage ends the build: no later stage, no check-in

    // Added texts, after the numbers above: the notices sent off the machine
    // when a build ends, and the folder the metrics file goes into ("" writes
    // none).
    char notifyOn[SETTINGS_TEXT_SIZE];             // "never", "failures" or "always"
    char notifyWebhookUrl[SETTINGS_TEXT_SIZE];     // http:// or https://, or dpapi:<base64>; "" none
    char notifyWebhookFormat[SETTINGS_TEXT_SIZE];  // "text", "teams" or "json"
    char notifyMailServer[SETTINGS_TEXT_SIZE];     // host or host:port; "" no e-mail
    char notifyMailFrom[SETTINGS_TEXT_SIZE];
    char notifyMailTo[SETTINGS_TEXT_SIZE];  // recipients separated by commas
    char notifyMailUser[SETTINGS_TEXT_SIZE];
    char notifyMailPassword[SETTINGS_TEXT_SIZE];  // or dpapi:<base64>
    char metricsFolder[SETTINGS_TEXT_SIZE];
    // The account besides the copy's own user that may send it requests
    // (app/running_copy.h), "DOMAIN\name" or "name"; "" none.
    char sControlAccount[SETTINGS_TEXT_SIZE];

    // The week and the disk: the days the schedule builds on (day names and
    // ranges, settings_extra_keys.h), and the free space a build needs on
    // the export folder's volume to start (0: no check).
    char sBuildDays[SETTINGS_TEXT_SIZE];  // "Mon-Sun", "Mon-Fri", "Sat,Sun"
    int32_t iMinFreeDiskMB;
    // The log's rotation at a build's start: a log larger than this many MB
    // becomes Quillon_<name>.1.log (0: it grows), and so many of them are kept.
    int32_t iLogRotateMB;
    int32_t iLogKeepFiles;

    // Which of the added keys above the loaded file held, one bit each in
    // the order of their rows; not an option, so it has no row and is never
    // compared.
    uint32_t iExtraKeysLoaded;
};

// Clears the record, then fills it with the defaults; depends on nothing the
// record held before.
void SetDefaultSettings(Settings* pSettings);

// The keys: one row for each field of the record but iExtraKeysLoaded, and
// one for the line the file repeats, in the order of the file's lines (the
// fields without a line between the first keys and the added ones). The
// file's load and save, the defaults, the comparison of two records and the
// warnings of a load all go over these rows, so a new option is one field
// and one row; a unit test checks that the rows cover the whole record.

// What a key's value is, and for an added key what it must be to be taken
// as it stands.
enum SettingsKeyKind {
    SettingsKey_Number = 0,    // a whole number in iMin..iMax
    SettingsKey_Flag = 1,      // 0 or 1
    SettingsKey_Text = 2,      // any text
    SettingsKey_Choice = 3,    // one of pChoices, spelled exactly
    SettingsKey_WebUrl = 4,    // empty, an http:// or https:// URL, or a protected value; a secret
    SettingsKey_HostPort = 5,  // empty, "host" or "host:port"
    SettingsKey_Days = 6       // day names and ranges of them, separated by commas
};

// How a row takes part in the file and the window; bits.
enum SettingsKeyUse {
    // One of the file's first keys: always written, read as it stands
    // (a number the way atoi reads it, clamped to 32 bits) and never warned
    // about; its range is what the tool makes of the value, unchecked. A row
    // without this bit or NoLine is an added key: written only when the file
    // held it or it is not its default, checked against its kind and range
    // on a load, with a warning for a value not taken as it stands
    // (settings_extra_keys.h). A NoLine row is neither.
    SettingsKey_First = 1,
    SettingsKey_Window = 2,      // the main window shows it and sets it
    SettingsKey_NoLine = 4,      // a field with a default but no line in the file
    SettingsKey_RepeatLine = 8,  // a second line for a field an earlier row owns: only written
};

// One row: the key's name in the file (the field's own name), its kind and
// use, its field (pNumber for a number or a flag, pText for a text; the
// other null), its default (iDefault or pDefaultText), the range a number
// lies in, and a choice key's values (null-terminated, in the order their
// readers number them).
struct SettingsKeyRow {
    const char* pKey;
    int32_t iKind;  // SettingsKeyKind
    int32_t iUse;   // SettingsKeyUse bits
    int32_t Settings::*pNumber;
    char (Settings::*pText)[SETTINGS_TEXT_SIZE];
    int32_t iDefault;
    int32_t iMin;
    int32_t iMax;
    const char* pDefaultText;
    const char* const* pChoices;
};

// At most this many added keys: the record of the held ones has a bit each.
enum { SETTINGS_EXTRA_KEY_LIMIT = 32 };

// True for the row of an added key: a line of the file's own that is not
// one of its first keys.
inline constexpr bool IsAddedKeyRow(const SettingsKeyRow& row) {
    return (row.iUse & (SettingsKey_First | SettingsKey_NoLine)) == 0;
}

// How many rows there are, and row iRow (0 up to that count), or null.
int GetSettingsKeyRowCount(void);
const SettingsKeyRow* GetSettingsKeyRow(int iRow);

enum { SETTINGS_KEY_WORDS_SIZE = 256 };

// A row in words, as a keys table of the manual shows it.
struct SettingsKeyWords {
    const char* pKey;   // the key's name
    const char* pKind;  // "number", "flag", "text", "choice", "URL", "host[:port]" or "days"
    // The default as the file spells it: a number in decimal, a text as it
    // stands ("" for an empty one).
    char defaultText[SETTINGS_KEY_WORDS_SIZE];
    // What the value may be: "0 or 1", "0..10080" (or "any whole number"),
    // "any text", the choices as "never, failures, always", and for an
    // address "empty, http://..., https://... or dpapi:..." or
    // "empty, host or host:port"; for days "day names Mon..Sun and ranges,
    // by commas".
    char rangeText[SETTINGS_KEY_WORDS_SIZE];
    int32_t bFileKey;  // a key of the file, each once: 0 for a NoLine or RepeatLine row
    int32_t bFirst;    // one of the file's first keys (SettingsKey_First)
    int32_t bWindow;   // the main window sets it (SettingsKey_Window)
};

// Fills *pWords for row iRow. 1 done; 0 for a row outside the table or a
// text that does not fit, and *pWords is then cleared.
int DescribeSettingsKeyRow(int iRow, SettingsKeyWords* pWords);

#endif
