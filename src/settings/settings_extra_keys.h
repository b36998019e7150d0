// The settings keys added after the file's fourth version: numbers kept at
// the end of the file, written only where they matter, so a file without
// them loads as before and saves back byte-identical.
#ifndef QUILLON_SETTINGS_EXTRA_KEYS_H
#define QUILLON_SETTINGS_EXTRA_KEYS_H

#include <stdint.h>

#include "settings/settings.h"

// One key: its name in the file (the field's own name), its field, its
// default and the range a loaded value is clamped to. A text key has
// pText in place of pField (null), and "" as its default.
struct SettingsExtraKey {
    const char* pKey;
    int32_t Settings::*pField;
    int32_t iDefault;
    int32_t iMin;
    int32_t iMax;
    char (Settings::*pText)[SETTINGS_TEXT_SIZE];
};

// The keys in the order the file holds them, after every older key;
// *pCount gets how many.
const SettingsExtraKey* GetSettingsExtraKeys(int* pCount);
// Sets every extra key's field to its default and clears the record of the
// keys the loaded file held.
void SetExtraKeyDefaults(Settings* pSettings);
// The loaded file held key iIndex with iValue: the field gets it, clamped to
// the key's range, and the key counts as held.
void StoreExtraKeyValue(Settings* pSettings, int iIndex, int32_t iValue);
// The same for a text key: the field gets pValue (bounded).
void StoreExtraKeyText(Settings* pSettings, int iIndex, const char* pValue);
// 1 when a save writes key iIndex: the loaded file held it, or its field
// differs from its default.
int IsExtraKeyWritten(const Settings* pSettings, int iIndex);

#endif
