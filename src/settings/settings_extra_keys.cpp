// The settings keys added after the file's fourth version: the reading of
// their values, and the record of which ones a loaded file held.
#include "settings/settings_extra_keys.h"

#include <string.h>

#include "base/bounded_format.h"
#include "base/net_address.h"
#include "settings/protected_value.h"

// The bit of row iRow in iExtraKeysLoaded: its place among the added keys;
// -1 for a row that is no added key.
static int HeldBit(int iRow) {
    const SettingsKeyRow* pRow = GetSettingsKeyRow(iRow);
    if (pRow == nullptr || !IsAddedKeyRow(*pRow)) return -1;
    int iBit = 0;
    for (int i = 0; i < iRow; ++i) iBit += IsAddedKeyRow(*GetSettingsKeyRow(i)) ? 1 : 0;
    return iBit;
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

static const char* const kDayNames[] = {"monday", "tuesday",  "wednesday", "thursday",
                                        "friday", "saturday", "sunday"};

static char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// One day's name at *pp (its first three letters or all of it, any case),
// then blanks: its number, 0 Monday to 6 Sunday, with *pp past it; -1 when
// there is none.
static int ReadDayName(const char** pp) {
    const char* p = *pp;
    while (IsBlank(*p)) ++p;
    size_t iLength = 0;
    while (LowerCase(p[iLength]) >= 'a' && LowerCase(p[iLength]) <= 'z') ++iLength;
    for (int iDay = 0; iDay < 7; ++iDay) {
        const char* pName = kDayNames[iDay];
        if (iLength != 3 && iLength != strlen(pName)) continue;
        size_t i = 0;
        while (i < iLength && LowerCase(p[i]) == pName[i]) ++i;
        if (i < iLength) continue;
        p += iLength;
        while (IsBlank(*p)) ++p;
        *pp = p;
        return iDay;
    }
    return -1;
}

int ReadBuildDays(const char* pText, uint32_t* piDays) {
    uint32_t iDays = 0;
    const char* p = pText;
    for (;;) {
        int iFirst = ReadDayName(&p);
        if (iFirst < 0) break;
        int iLast = iFirst;
        if (*p == '-') {
            ++p;
            iLast = ReadDayName(&p);
            if (iLast < 0) break;
        }
        for (int iDay = iFirst;; iDay = (iDay + 1) % 7) {
            iDays |= 1u << iDay;
            if (iDay == iLast) break;
        }
        if (*p == '\0') {
            *piDays = iDays;
            return 1;
        }
        if (*p != ',') break;
        ++p;
    }
    *piDays = BUILD_DAYS_ALL;
    return 0;
}

static int IsProtectedValue(const char* pValue) {
    return strncmp(pValue, kProtectedValuePrefix, sizeof(kProtectedValuePrefix) - 1) == 0;
}

// Whether a text key's value is taken as it stands; *ppUsed gets the words
// for the value used instead.
static int IsGoodText(const SettingsKeyRow& key, const char* pValue, const char** ppUsed) {
    char host[256];
    int32_t iPort = 0;
    switch (key.iKind) {
    case SettingsKey_Choice: *ppUsed = key.pDefaultText; return FindChoice(key.pChoices, pValue) >= 0;
    case SettingsKey_Days: {
        uint32_t iDays = 0;
        *ppUsed = key.pDefaultText;
        return ReadBuildDays(pValue, &iDays);
    }
    case SettingsKey_WebUrl:
        // A protected value is opened only when a notice is sent.
        *ppUsed = "no webhook";
        return pValue[0] == '\0' || IsProtectedValue(pValue) || GetUrlHost(pValue, host, sizeof(host));
    case SettingsKey_HostPort:
        // Only the form counts here, not the port a notice would use.
        *ppUsed = "no mail server";
        return pValue[0] == '\0' || ReadHostAndPort(pValue, 0, host, sizeof(host), &iPort);
    default: *ppUsed = ""; return 1;
    }
}

int LoadExtraKeyText(Settings* pSettings, int iRow, const char* pValue, char* pUsed, size_t iUsedSize) {
    if (iUsedSize > 0) pUsed[0] = '\0';
    int iBit = HeldBit(iRow);
    if (iBit < 0) return 1;
    const SettingsKeyRow& key = *GetSettingsKeyRow(iRow);
    pSettings->iExtraKeysLoaded |= 1u << iBit;
    if (key.pText != nullptr) {
        const char* pUsedWords = "";
        int bGood = IsGoodText(key, pValue, &pUsedWords);
        // A choice or days fall back to their default; an address is kept
        // as written, so that a save keeps it and each notice names the key.
        int bFallsBack = key.iKind == SettingsKey_Choice || key.iKind == SettingsKey_Days;
        const char* pStored = bGood || !bFallsBack ? pValue : key.pDefaultText;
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
        if (!bGood && key.iKind == SettingsKey_Flag) iValue = key.iDefault;
    }
    pSettings->*key.pNumber = iValue;
    if (!bGood) BoundedFormat(pUsed, iUsedSize, "%d", (int)iValue);
    return bGood;
}

// A URL's scheme: letters, digits, '+', '-' and '.', before "://".
static size_t SchemeLength(const char* pValue) {
    size_t iLength = strspn(pValue, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    return iLength > 0 && iLength <= 16 && strncmp(pValue + iLength, "://", 3) == 0 ? iLength : 0;
}

void GetShownExtraKeyValue(int iRow, const char* pValue, char* pShown, size_t iSize) {
    const SettingsKeyRow* pRow = GetSettingsKeyRow(iRow);
    if (pRow == nullptr || pRow->iKind != SettingsKey_WebUrl) {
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
    for (int i = 0; i < GetSettingsKeyRowCount(); ++i) {
        const SettingsKeyRow& key = *GetSettingsKeyRow(i);
        if (strcmp(key.pKey, pKey) == 0) return FindChoice(key.pChoices, pValue);
    }
    return -1;
}

int IsExtraKeyWritten(const Settings* pSettings, int iRow) {
    int iBit = HeldBit(iRow);
    if (iBit < 0) return 0;
    const SettingsKeyRow& key = *GetSettingsKeyRow(iRow);
    if ((pSettings->iExtraKeysLoaded & (1u << iBit)) != 0) return 1;
    if (key.pText != nullptr)
        return strncmp(pSettings->*key.pText, key.pDefaultText, SETTINGS_TEXT_SIZE) != 0;
    return pSettings->*key.pNumber != key.iDefault ? 1 : 0;
}
