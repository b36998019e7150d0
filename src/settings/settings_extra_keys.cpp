// The table of the settings keys added after the file's fourth version, with
// their defaults and ranges, and the record of which ones a loaded file held.
#include "settings/settings_extra_keys.h"

#include <string.h>

#include "base/bounded_format.h"

// Describes each later settings key as a table row holding a pointer to its Settings member, so
// loading, saving and resetting are loops over indexes with no code per key. A row's index is also
// its bit in iExtraKeysLoaded: the two store functions set that bit, IsExtraKeyWritten tests it
// and SetExtraKeyDefaults clears them all. Defaults therefore have to be set before a file's
// values are stored.
#define EXTRA_KEY(field, iDefault, iMin, iMax) \
    { #field, &Settings::field, iDefault, iMin, iMax, nullptr, nullptr }
#define EXTRA_TEXT_KEY(field, pDefault) \
    { #field, nullptr, 0, 0, 0, &Settings::field, pDefault }

// A time limit of a week at most keeps every limit far inside the tick
// count's range; a delay of an hour, doubled four times, stays below a day.
static const SettingsExtraKey kExtraKeys[] = {
    EXTRA_KEY(bKeepStageOutput, 0, INT32_MIN, INT32_MAX),
    EXTRA_KEY(iKeepStageOutputDays, 30, INT32_MIN, INT32_MAX),
    EXTRA_KEY(iTimeLimitMinutesGetLatestTools, 0, 0, 10080),
    EXTRA_KEY(iTimeLimitMinutesGetLatestExe, 0, 0, 10080),
    EXTRA_KEY(iTimeLimitMinutesGetLatestData, 0, 0, 10080),
    EXTRA_KEY(iTimeLimitMinutesDeleteTempFiles, 0, 0, 10080),
    EXTRA_KEY(iTimeLimitMinutesExport, 0, 0, 10080),
    EXTRA_KEY(iTimeLimitMinutesCompile, 0, 0, 10080),
    EXTRA_KEY(iTimeLimitMinutesJoinDLC, 0, 0, 10080),
    EXTRA_KEY(iRetriesGetLatestTools, 0, 0, 5),
    EXTRA_KEY(iRetriesGetLatestExe, 0, 0, 5),
    EXTRA_KEY(iRetriesGetLatestData, 0, 0, 5),
    EXTRA_KEY(iRetryDelaySeconds, 60, 0, 3600),
    EXTRA_KEY(bStopOnFailure, 0, 0, 1),
    EXTRA_TEXT_KEY(notifyOn, "never"),
    EXTRA_TEXT_KEY(notifyWebhookUrl, ""),
    EXTRA_TEXT_KEY(notifyWebhookFormat, "text"),
    EXTRA_TEXT_KEY(notifyMailServer, ""),
    EXTRA_TEXT_KEY(notifyMailFrom, ""),
    EXTRA_TEXT_KEY(notifyMailTo, ""),
    EXTRA_TEXT_KEY(notifyMailUser, ""),
    EXTRA_TEXT_KEY(notifyMailPassword, ""),
    EXTRA_TEXT_KEY(metricsFolder, ""),
};

#undef EXTRA_KEY
#undef EXTRA_TEXT_KEY

enum { EXTRA_KEY_COUNT = sizeof(kExtraKeys) / sizeof(kExtraKeys[0]) };
static_assert(EXTRA_KEY_COUNT <= 32, "iExtraKeysLoaded has a bit for each key");

const SettingsExtraKey* GetSettingsExtraKeys(int* pCount) {
    *pCount = EXTRA_KEY_COUNT;
    return kExtraKeys;
}

void SetExtraKeyDefaults(Settings* pSettings) {
    for (const SettingsExtraKey& key : kExtraKeys) {
        if (key.pText != nullptr)
            BoundedCopy(pSettings->*key.pText, SETTINGS_TEXT_SIZE, key.pDefaultText);
        else
            pSettings->*key.pField = key.iDefault;
    }
    // A bit left from an earlier load would make a save write a key that the current file did not
    // hold.
    pSettings->iExtraKeysLoaded = 0;
}

void StoreExtraKeyValue(Settings* pSettings, int iIndex, int32_t iValue) {
    // An index outside the table, or that of a text key, changes neither a field nor a bit.
    if (iIndex < 0 || iIndex >= EXTRA_KEY_COUNT || kExtraKeys[iIndex].pText != nullptr) return;
    const SettingsExtraKey& key = kExtraKeys[iIndex];
    if (key.pField == nullptr) return;
    // A value out of range is pulled in, not rejected: iRetryDelaySeconds = 9999 is stored as 3600
    // and bit 12 is set, so the next save writes 3600.
    if (iValue < key.iMin) iValue = key.iMin;
    if (iValue > key.iMax) iValue = key.iMax;
    pSettings->*key.pField = iValue;
    pSettings->iExtraKeysLoaded |= 1u << iIndex;
}

void StoreExtraKeyText(Settings* pSettings, int iIndex, const char* pValue) {
    if (iIndex < 0 || iIndex >= EXTRA_KEY_COUNT || kExtraKeys[iIndex].pText == nullptr) return;
    BoundedCopy(pSettings->*kExtraKeys[iIndex].pText, SETTINGS_TEXT_SIZE, pValue);
    pSettings->iExtraKeysLoaded |= 1u << iIndex;
}

int IsExtraKeyWritten(const Settings* pSettings, int iIndex) {
    if (iIndex < 0 || iIndex >= EXTRA_KEY_COUNT) return 0;
    const SettingsExtraKey& key = kExtraKeys[iIndex];
    // Tested before the value, so a key the file held at its default, such as iRetriesGetLatestExe
    // = 0, keeps its line.
    if ((pSettings->iExtraKeysLoaded & (1u << iIndex)) != 0) return 1;
    // The size bound ends the comparison at the field's end even when the text has no terminator.
    if (key.pText != nullptr)
        return strncmp(pSettings->*key.pText, key.pDefaultText, SETTINGS_TEXT_SIZE) != 0;
    return pSettings->*key.pField != key.iDefault ? 1 : 0;
}
