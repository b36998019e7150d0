// The plain-text settings file: version line 4, then one "key = value" line
// per stored field (a key added later only when the loaded file held it or
// its value is not its default), then an empty line.
#ifndef QUILLON_SETTINGS_FILE_H
#define QUILLON_SETTINGS_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "settings/settings.h"
#include "settings/settings_extra_keys.h"

enum { SETTINGS_NOTE_USED_SIZE = 64 };

// A value of an added key that a load did not take as it stood.
struct SettingsValueNote {
    int32_t iLine;                       // the key's line in the file; the version line is 1
    const char* pKey;                    // the key's name
    char value[SETTINGS_TEXT_SIZE];      // the value, as much of it as a log line may show
    char used[SETTINGS_NOTE_USED_SIZE];  // what is used instead
};

// Every such value of one load, in the order of their lines.
struct SettingsLoadNotes {
    int32_t iCount;
    SettingsValueNote notes[SETTINGS_EXTRA_KEY_LIMIT];
};

// Writes the file named by pSettings->iniFileName through a temporary file
// beside it (the name plus ".tmp", or plus ".1.tmp" and so on while that name
// is taken; always a file the save creates itself) that replaces the old
// file in one step. 1 written; 0 failed, and the old file is then untouched:
// an empty name, a name with no room for the suffix, a file marked
// read-only, a text holding a line feed or a carriage return (it would not
// read back the same), or any file error.
int SaveIniFile(const Settings* pSettings);
// Reads the file named by pSettings->iniFileName. 1 loaded: the record holds
// the defaults overwritten by every key found, and iExtraKeysLoaded which of
// the later keys were found; an added key whose value does not read as its
// kind and range gets the value LoadExtraKeyText uses instead, and pNotes
// (when not null) one note for each such key. 0 refused, and the record is
// then unchanged (pNotes empty): not a readable plain file, larger than
// 1 MiB, holding a NUL byte, or not starting with a version line of 4.
int LoadIniFile(Settings* pSettings, SettingsLoadNotes* pNotes = nullptr);
// The whole text of file pName as a load reads it, NUL-terminated, in a heap
// block the caller frees; null when a load would find it unreadable (not a
// readable plain file, larger than 1 MiB, holding a NUL byte).
char* ReadSettingsFileText(const char* pName);
// True when pText begins with the version line a load takes (version 4).
bool HasSettingsFileVersion(const char* pText);
// Finds "key = " at a line start of pText (its first byte or right after a
// line feed or a carriage return, after any blanks and tabs; the first such
// line counts) and copies the value, up to the next line feed, carriage
// return or the end of the text and cut to iSize-1 bytes, into pValue;
// answers true. Otherwise false, and pValue is untouched.
bool GetIniValue(const char* pKey, const char* pText, char* pValue, size_t iSize);

#endif
