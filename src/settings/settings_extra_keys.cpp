// The table of the settings keys added after the file's fourth version, with
// their defaults and ranges, the reading of their values, and the record of
// which ones a loaded file held.
#include "settings/settings_extra_keys.h"

#include <string.h>

#include "base/bounded_format.h"
#include "base/net_address.h"
#include "settings/protected_value.h"

static const char* const kNotifyOnChoices[] = {"never", "failures", "always", nullptr};
static const char* const kWebhookFormatChoices[] = {"text", "teams", "json", nullptr};

#define EXTRA_KEY(field, iDefault, iMin, iMax) \
    { #field, &Settings::field, iDefault, iMin, iMax, nullptr, nullptr, ExtraKey_Number, nullptr }
#define EXTRA_FLAG_KEY(field, iDefault) \
    { #field, &Settings::field, iDefault, 0, 1, nullptr, nullptr, ExtraKey_Flag, nullptr }
#define EXTRA_TEXT_KEY(field, pDefault) \
    { #field, nullptr, 0, 0, 0, &Settings::field, pDefault, ExtraKey_Text, nullptr }
#define EXTRA_CHECKED_TEXT_KEY(field, pDefault, iKind, pChoices) \
    { #field, nullptr, 0, 0, 0, &Settings::field, pDefault, iKind, pChoices }

// A time limit of a week at most keeps every limit far inside the tick
// count's range; a delay of an hour, doubled four times, stays below a day.
static const SettingsExtraKey kExtraKeys[] = {
    EXTRA_FLAG_KEY(bKeepStageOutput, 0),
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
    EXTRA_FLAG_KEY(bStopOnFailure, 0),
    EXTRA_CHECKED_TEXT_KEY(notifyOn, "never", ExtraKey_Choice, kNotifyOnChoices),
    EXTRA_CHECKED_TEXT_KEY(notifyWebhookUrl, "", ExtraKey_WebUrl, nullptr),
    EXTRA_CHECKED_TEXT_KEY(notifyWebhookFormat, "text", ExtraKey_Choice, kWebhookFormatChoices),
    EXTRA_CHECKED_TEXT_KEY(notifyMailServer, "", ExtraKey_HostPort, nullptr),
    EXTRA_TEXT_KEY(notifyMailFrom, ""),
    EXTRA_TEXT_KEY(notifyMailTo, ""),
    EXTRA_TEXT_KEY(notifyMailUser, ""),
    EXTRA_TEXT_KEY(notifyMailPassword, ""),
    EXTRA_TEXT_KEY(metricsFolder, ""),
};

#undef EXTRA_KEY
#undef EXTRA_FLAG_KEY
#undef EXTRA_TEXT_KEY
#undef EXTRA_CHECKED_TEXT_KEY

enum { EXTRA_KEY_COUNT = sizeof(kExtraKeys) / sizeof(kExtraKeys[0]) };
static_assert((int)EXTRA_KEY_COUNT <= (int)SETTINGS_EXTRA_KEY_LIMIT,
              "iExtraKeysLoaded has a bit for each key");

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
    pSettings->iExtraKeysLoaded = 0;
}

static int IsBlank(char c) { return c == ' ' || c == '\t'; }

// A whole number: blanks, an optional sign, decimal digits, blanks, and
// nothing else. The magnitude saturates just above the 32-bit range, so an
// over-long number reads as out of every range instead of wrapping.
static int ReadWholeNumber(const char* p, int64_t* piValue) {
    while (IsBlank(*p)) ++p;
    int bNegative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return 0;
    const int64_t iCeiling = (int64_t)INT32_MAX + 2;
    int64_t iValue = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        iValue = iValue * 10 + (*p - '0');
        if (iValue > iCeiling) iValue = iCeiling;
    }
    while (IsBlank(*p)) ++p;
    if (*p != '\0') return 0;
    *piValue = bNegative ? -iValue : iValue;
    return 1;
}

static int FindChoice(const char* const* pChoices, const char* pValue) {
    if (pChoices == nullptr) return -1;
    for (int i = 0; pChoices[i] != nullptr; ++i) {
        if (strcmp(pChoices[i], pValue) == 0) return i;
    }
    return -1;
}

static int IsProtectedValue(const char* pValue) {
    return strncmp(pValue, kProtectedValuePrefix, sizeof(kProtectedValuePrefix) - 1) == 0;
}

// Whether a text key's value is taken as it stands; *ppUsed gets the words
// for the value used instead.
static int IsGoodText(const SettingsExtraKey& key, const char* pValue, const char** ppUsed) {
    char host[256];
    int32_t iPort = 0;
    switch (key.iKind) {
    case ExtraKey_Choice: *ppUsed = key.pDefaultText; return FindChoice(key.pChoices, pValue) >= 0;
    case ExtraKey_WebUrl:
        // A protected value is opened only when a notice is sent.
        *ppUsed = "no webhook";
        return pValue[0] == '\0' || IsProtectedValue(pValue) || GetUrlHost(pValue, host, sizeof(host));
    case ExtraKey_HostPort:
        // Only the form counts here, not the port a notice would use.
        *ppUsed = "no mail server";
        return pValue[0] == '\0' || ReadHostAndPort(pValue, 0, host, sizeof(host), &iPort);
    default: *ppUsed = ""; return 1;
    }
}

int LoadExtraKeyText(Settings* pSettings, int iIndex, const char* pValue, char* pUsed, size_t iUsedSize) {
    if (iUsedSize > 0) pUsed[0] = '\0';
    if (iIndex < 0 || iIndex >= EXTRA_KEY_COUNT) return 1;
    const SettingsExtraKey& key = kExtraKeys[iIndex];
    pSettings->iExtraKeysLoaded |= 1u << iIndex;
    if (key.pText != nullptr) {
        const char* pUsedWords = "";
        int bGood = IsGoodText(key, pValue, &pUsedWords);
        // A choice falls back to its default; an address is kept as written,
        // so that a save keeps it and each notice names the key.
        const char* pStored = bGood || key.iKind != ExtraKey_Choice ? pValue : key.pDefaultText;
        BoundedCopy(pSettings->*key.pText, SETTINGS_TEXT_SIZE, pStored);
        if (!bGood) BoundedCopy(pUsed, iUsedSize, pUsedWords);
        return bGood;
    }
    int64_t iRead = 0;
    int32_t iValue = key.iDefault;
    int bGood = ReadWholeNumber(pValue, &iRead);
    if (bGood) {
        if (iRead < key.iMin) {
            iValue = key.iMin;
            bGood = 0;
        } else if (iRead > key.iMax) {
            iValue = key.iMax;
            bGood = 0;
        } else {
            iValue = (int32_t)iRead;
        }
        // A flag other than 0 or 1 is no flag at all.
        if (!bGood && key.iKind == ExtraKey_Flag) iValue = key.iDefault;
    }
    pSettings->*key.pField = iValue;
    if (!bGood) BoundedFormat(pUsed, iUsedSize, "%d", (int)iValue);
    return bGood;
}

// A URL's scheme: letters, digits, '+', '-' and '.', before "://".
static size_t SchemeLength(const char* pValue) {
    size_t iLength = strspn(pValue, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    return iLength > 0 && iLength <= 16 && strncmp(pValue + iLength, "://", 3) == 0 ? iLength : 0;
}

void GetShownExtraKeyValue(int iIndex, const char* pValue, char* pShown, size_t iSize) {
    if (iIndex < 0 || iIndex >= EXTRA_KEY_COUNT || kExtraKeys[iIndex].iKind != ExtraKey_WebUrl) {
        BoundedCopy(pShown, iSize, pValue);
        return;
    }
    // A webhook's URL is itself a password: none of it past the scheme.
    size_t iScheme = SchemeLength(pValue);
    if (iScheme == 0 || IsProtectedValue(pValue))
        BoundedCopy(pShown, iSize, "...");
    else
        BoundedFormat(pShown, iSize, "%.*s://...", (int)iScheme, pValue);
}

int FindExtraKeyChoice(const char* pKey, const char* pValue) {
    for (const SettingsExtraKey& key : kExtraKeys) {
        if (strcmp(key.pKey, pKey) == 0) return FindChoice(key.pChoices, pValue);
    }
    return -1;
}

int IsExtraKeyWritten(const Settings* pSettings, int iIndex) {
    if (iIndex < 0 || iIndex >= EXTRA_KEY_COUNT) return 0;
    const SettingsExtraKey& key = kExtraKeys[iIndex];
    if ((pSettings->iExtraKeysLoaded & (1u << iIndex)) != 0) return 1;
    if (key.pText != nullptr)
        return strncmp(pSettings->*key.pText, key.pDefaultText, SETTINGS_TEXT_SIZE) != 0;
    return pSettings->*key.pField != key.iDefault ? 1 : 0;
}
