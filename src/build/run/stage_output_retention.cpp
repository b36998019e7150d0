// The build folders and stage files of the kept stage output: their names,
// and the removal of those older than the days the settings keep.
#include "build/run/stage_output_retention.h"

#include <string.h>

#include "base/bounded_format.h"
#include "base/civil_date.h"
#include "build/record/build_history.h"
#include "build/record/stage_table.h"
#include "build/schedule/wall_clock_schedule.h"
#include "state/app_data.h"

// A launch's file number: the stage's own, the check-ins after the last.
static int GetStageFileNumber(int iStage) {
    if (iStage == HISTORY_STAGE_CHECKIN_NAVMESHES) return 8;
    if (iStage == HISTORY_STAGE_CHECKIN_MAPPING) return 9;
    return iStage;
}

// "<N>-<stage name>.txt" joined to pFolder with pSeparator.
int FormatStageFileName(char* pName, size_t iSize, const char* pFolder, const char* pSeparator, int iStage) {
    const char* pStage = GetStageName(iStage);
    if (pStage[0] == '\0') return 0;
    return BoundedFormat(pName, iSize, "%s%s%d-%s.txt", pFolder, pSeparator, GetStageFileNumber(iStage),
                         pStage);
}

int GetStageOfOutputFileName(const char* pName) {
    char stageFile[64];
    for (int iStage = BuildStage_GetLatestTools; iStage <= HISTORY_STAGE_CHECKIN_MAPPING; ++iStage) {
        if (FormatStageFileName(stageFile, sizeof(stageFile), "", "", iStage) &&
            strcmp(stageFile, pName) == 0)
            return iStage;
    }
    return 0;
}

void FormatBuildFolderName(const PlatLocalTime* pStart, char* pName, size_t iSize) {
    BoundedFormat(pName, iSize, "%04d-%02d-%02d_%02d%02d%02d", pStart->iYear, pStart->iMonth, pStart->iDay,
                  pStart->iHour, pStart->iMinute, pStart->iSecond);
}

// The number of iCount digits at p, or -1 when one is not a digit.
static int ReadDigits(const char* p, int iCount) {
    int iValue = 0;
    for (int i = 0; i < iCount; ++i) {
        if (p[i] < '0' || p[i] > '9') return -1;
        iValue = iValue * 10 + (p[i] - '0');
    }
    return iValue;
}

int ParseBuildFolderName(const char* pName, PlatLocalTime* pStart) {
    if (strlen(pName) != BUILD_FOLDER_NAME_LENGTH || pName[4] != '-' || pName[7] != '-' || pName[10] != '_')
        return 0;
    PlatLocalTime start = {};
    start.iYear = ReadDigits(pName, 4);
    start.iMonth = ReadDigits(pName + 5, 2);
    start.iDay = ReadDigits(pName + 8, 2);
    start.iHour = ReadDigits(pName + 11, 2);
    start.iMinute = ReadDigits(pName + 13, 2);
    start.iSecond = ReadDigits(pName + 15, 2);
    if (start.iYear < 1970 || start.iMonth < 1 || start.iMonth > 12 || start.iDay < 1 || start.iHour < 0 ||
        start.iHour > 23 || start.iMinute < 0 || start.iMinute > 59 || start.iSecond < 0 ||
        start.iSecond > 59)
        return 0;
    // A day the month does not have would be counted as one of the next.
    int iYear = 0, iMonth = 0, iDay = 0;
    CivilFromDays(DaysFromCivil(start.iYear, start.iMonth, start.iDay), &iYear, &iMonth, &iDay);
    if (iMonth != start.iMonth || iDay != start.iDay) return 0;
    *pStart = start;
    return 1;
}

enum { REMOVED_PER_START = 1024, STAGE_FILES_PER_FOLDER = 16, STAGE_FILE_NAME_LENGTH = 63 };

struct OldFolders {
    const PlatLocalTime* pNow;
    int64_t iKeepSeconds;
    const char* pKeep;
    int iCount;
    char names[REMOVED_PER_START][BUILD_FOLDER_NAME_LENGTH + 1];
};

static OldFolders s_old;

static void NoteIfOld(void* pContext, const char* pName, int iKind) {
    OldFolders* pOld = (OldFolders*)pContext;
    PlatLocalTime start;
    if (iKind != PlatEntry_Folder || !ParseBuildFolderName(pName, &start) || strcmp(pName, pOld->pKeep) == 0)
        return;
    if ((LocalTimeToMs(pOld->pNow) - LocalTimeToMs(&start)) / 1000 <= pOld->iKeepSeconds) return;
    // More than a start's share waits for the next build.
    if (pOld->iCount == REMOVED_PER_START) return;
    BoundedCopy(pOld->names[pOld->iCount++], sizeof(pOld->names[0]), pName);
}

// The stage files a build folder holds by name and as the listing shows
// them (whether each is one is the host's check at its removal).
struct StageFiles {
    int iCount;
    char names[STAGE_FILES_PER_FOLDER][STAGE_FILE_NAME_LENGTH + 1];
};

static void NoteStageFile(void* pContext, const char* pName, int iKind) {
    StageFiles* pFiles = (StageFiles*)pContext;
    if (iKind != PlatEntry_File || GetStageOfOutputFileName(pName) == 0 ||
        pFiles->iCount == STAGE_FILES_PER_FOLDER)
        return;
    BoundedCopy(pFiles->names[pFiles->iCount++], sizeof(pFiles->names[0]), pName);
}

// Removes the stage files of build folder pName in pOutputFolder, then the
// folder when that left it empty; 1 when the folder went.
static int RemoveBuildFolder(const char* pOutputFolder, const char* pName) {
    static char s_folder[STAGE_OUTPUT_NAME_SIZE + BUILD_FOLDER_NAME_LENGTH + 2];
    static StageFiles s_files;
    s_files.iCount = 0;
    // Listed whole first, so the folder does not change while it is read.
    if (!BoundedFormat(s_folder, sizeof(s_folder), "%s\\%s", pOutputFolder, pName) ||
        !PlatListFolder(s_folder, NoteStageFile, &s_files))
        return 0;
    char path[BUILD_FOLDER_NAME_LENGTH + STAGE_FILE_NAME_LENGTH + 2];
    for (int i = 0; i < s_files.iCount; ++i) {
        if (BoundedFormat(path, sizeof(path), "%s\\%s", pName, s_files.names[i]))
            PlatRemoveOwnEntry(pOutputFolder, path, 0);
    }
    return PlatRemoveOwnEntry(pOutputFolder, pName, 1);
}

int RemoveOldBuildFolders(const char* pOutputFolder, const PlatLocalTime* pNow, int iDays,
                          const char* pKeep) {
    if (iDays <= 0) return 0;
    int iKind = PlatGetFolderKind(pOutputFolder);
    if (iKind == PlatFolder_Link) return OUTPUT_FOLDER_IS_LINK;
    if (iKind != PlatFolder_Plain) return 0;
    s_old.pNow = pNow;
    s_old.iKeepSeconds = (int64_t)iDays * 86400;
    s_old.pKeep = pKeep;
    s_old.iCount = 0;
    if (!PlatListFolder(pOutputFolder, NoteIfOld, &s_old)) return 0;
    int iRemoved = 0;
    for (int i = 0; i < s_old.iCount; ++i) iRemoved += RemoveBuildFolder(pOutputFolder, s_old.names[i]);
    return iRemoved;
}
