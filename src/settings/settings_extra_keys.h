// The settings keys added after the file's fourth version: the rows without
// SettingsKey_First (settings.h), kept at the end of the file, written only
// where they matter, so a file without them loads as before and saves back
// byte-identical; the reading of their values and the record of which ones
// a loaded file held.
#ifndef QUILLON_SETTINGS_EXTRA_KEYS_H
#define QUILLON_SETTINGS_EXTRA_KEYS_H

#include <stddef.h>
#include <stdint.h>

#include "settings/settings.h"

// The loaded file held the added key of row iRow with the text pValue: the
// key counts as held and its field gets the value the text reads as. 1 when
// the text reads as the key's kind and range (and for a row that is no
// added key, which is left alone). 0 when it does not: the field then holds
// the value used instead (the default for a text that is no number, no
// flag, no choice or no days; the nearest end of the range for a number
// outside it; the text itself for an address, which its notice then refuses) and pUsed
// (iUsedSize bytes) says what is used.
int LoadExtraKeyText(Settings* pSettings, int iRow, const char* pValue, char* pUsed, size_t iUsedSize);
// The part of row iRow's value pValue a log line may show: all of it, but
// of a secret only the scheme of a URL ("ftp://...") or "...".
void GetShownExtraKeyValue(int iRow, const char* pValue, char* pShown, size_t iSize);
// The position of pValue among the choices of the key named pKey, or -1
// (also for a key that has no choices).
int FindExtraKeyChoice(const char* pKey, const char* pValue);
// The days of pText, a build-days value: English day names ("Mon" ... "Sun",
// or written out, "Monday"; any case) and ranges of two of them ("Mon-Fri";
// one that passes Sunday, "Fri-Mon", goes on round the week), separated by
// commas, blanks around each allowed. *piDays gets one bit a day, bit 0
// Monday up to bit 6 Sunday. 1 when the whole text reads so; 0 for anything
// else (an empty text too), and *piDays is then BUILD_DAYS_ALL.
enum { BUILD_DAYS_ALL = 0x7F };
int ReadBuildDays(const char* pText, uint32_t* piDays);

// 1 when a save writes the added key of row iRow: the loaded file held it,
// or its field differs from its default; 0 for any other row.
int IsExtraKeyWritten(const Settings* pSettings, int iRow);

#endif
