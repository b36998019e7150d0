// The plain-text settings file: version line 4, then one "key = value" line
// per stored field.
#ifndef QUILLON_SETTINGS_FILE_H
#define QUILLON_SETTINGS_FILE_H

#include <stddef.h>

#include "settings/settings.h"

// Writes the file named by pSettings->iniFileName; 1 written, 0 failed (the
// old file is then untouched).
int SaveIniFile(const Settings* pSettings);
// Reads the file named by pSettings->iniFileName; 1 loaded, 0 refused (the
// record is then unchanged).
int LoadIniFile(Settings* pSettings);
// Finds "key = " at a line start of pText; copies the value (up to the line
// feed, at most iSize-1 bytes) into pValue and answers true, else false.
bool GetIniValue(const char* pKey, const char* pText, char* pValue, size_t iSize);

#endif
