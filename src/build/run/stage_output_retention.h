// The kept stage output's build folders and stage files: their names, and
// the removal of old ones, which touches nothing but the program's own files.
#ifndef QUILLON_STAGE_OUTPUT_RETENTION_H
#define QUILLON_STAGE_OUTPUT_RETENTION_H

#include <stddef.h>

#include "platform/platform.h"

enum {
    STAGE_OUTPUT_NAME_SIZE = 2048 + 256 + 96,  // a settings text, a title and the folders' own names
    BUILD_FOLDER_NAME_LENGTH = 17              // "YYYY-MM-DD_HHMMSS"
};

// "YYYY-MM-DD_HHMMSS" of *pStart; pName has room for BUILD_FOLDER_NAME_LENGTH + 1.
void FormatBuildFolderName(const PlatLocalTime* pStart, char* pName, size_t iSize);
// 1 with *pStart filled when pName is exactly a build folder's name of a
// real date and time; else 0.
int ParseBuildFolderName(const char* pName, PlatLocalTime* pStart);
// "<N>-<stage name>.txt" of launch iStage (BuildStage 1..7 or a check-in's
// history number, the check-ins numbered 8 and 9), joined to pFolder with
// pSeparator; 1 when it fitted.
int FormatStageFileName(char* pName, size_t iSize, const char* pFolder, const char* pSeparator, int iStage);
// The launch whose output file is named exactly pName, 0 for any other name.
int GetStageOfOutputFileName(const char* pName);
enum { OUTPUT_FOLDER_IS_LINK = -1 };
// In the build folders of pOutputFolder whose start is more than iDays days
// before *pNow (plain folders named exactly by the pattern, never pKeep):
// removes the stage files (plain files named by GetStageOfOutputFileName
// right in the folder, each checked by the host as PlatRemoveOwnEntry checks
// it), then the folder when nothing is left in it. Everything else stays.
// Returns how many folders went whole; OUTPUT_FOLDER_IS_LINK, with nothing
// touched, when pOutputFolder is a link, junction or other reparse point.
int RemoveOldBuildFolders(const char* pOutputFolder, const PlatLocalTime* pNow, int iDays, const char* pKeep);

#endif
