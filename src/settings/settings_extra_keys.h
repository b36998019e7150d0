// The settings keys added after the file's fourth version: numbers and texts
// kept at the end of the file, written only where they matter, so a file
// without them loads as before and saves back byte-identical.
#ifndef QUILLON_SETTINGS_EXTRA_KEYS_H
#define QUILLON_SETTINGS_EXTRA_KEYS_H

#include <stddef.h>
#include <stdint.h>

#include "settings/settings.h"

// At most this many added keys: the record of the held ones has a bit each.
enum { SETTINGS_EXTRA_KEY_LIMIT = 32 };

// What a key's value must be to be taken as it stands.
enum ExtraKeyKind {
    ExtraKey_Number = 0,   // a whole number in iMin..iMax
    ExtraKey_Flag = 1,     // 0 or 1
    ExtraKey_Text = 2,     // any text
    ExtraKey_Choice = 3,   // one of pChoices, spelled exactly
    ExtraKey_WebUrl = 4,   // empty, an http:// or https:// URL, or a protected value; a secret
    ExtraKey_HostPort = 5  // empty, "host" or "host:port"
};

// One key: its name in the file (the field's own name), its field, its
// default and the range a loaded value must lie in; a text key has its
// text field and default text instead (pField null), and a choice key the
// values it takes (null-terminated, in the order their readers number them).
struct SettingsExtraKey {
    const char* pKey;
    int32_t Settings::*pField;
    int32_t iDefault;
    int32_t iMin;
    int32_t iMax;
    char (Settings::*pText)[SETTINGS_TEXT_SIZE];
    const char* pDefaultText;
    int32_t iKind;  // ExtraKeyKind
    const char* const* pChoices;
};

// The keys in the order the file holds them, after every older key;
// *pCount gets how many.
const SettingsExtraKey* GetSettingsExtraKeys(int* pCount);
// Sets every extra key's field to its default and clears the record of the
// keys the loaded file held.
void SetExtraKeyDefaults(Settings* pSettings);
// The loaded file held key iIndex with the text pValue: the key counts as
// held and its field gets the value the text reads as. 1 when the text reads
// as the key's kind and range. 0 when it does not: the field then holds the
// value used instead (the default for a text that is no number, no flag or
// no choice; the nearest end of the range for a number outside it; the text
// itself for an address, which its notice then refuses) and pUsed (iUsedSize
// bytes) says what is used.
int LoadExtraKeyText(Settings* pSettings, int iIndex, const char* pValue, char* pUsed, size_t iUsedSize);
// The part of key iIndex's value pValue a log line may show: all of it, but
// of a secret only the scheme of a URL ("ftp://...") or "...".
void GetShownExtraKeyValue(int iIndex, const char* pValue, char* pShown, size_t iSize);
// The position of pValue among the choices of the key named pKey, or -1
// (also for a key that has no choices).
int FindExtraKeyChoice(const char* pKey, const char* pValue);
// 1 when a save writes key iIndex: the loaded file held it, or its field
// differs from its default.
int IsExtraKeyWritten(const Settings* pSettings, int iIndex);

#endif
