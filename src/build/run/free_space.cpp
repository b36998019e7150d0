// The free space a build needs: one look at the export folder's volume and
// its warning.
#include "build/run/free_space.h"

#include <stdint.h>

#include "base/bounded_format.h"
#include "build/record/build_outcome.h"
#include "build/run/build_end.h"
#include "build/run/build_settings.h"
#include "log/log.h"
#include "state/app_data.h"

enum { BYTES_PER_MB = 1024 * 1024, FREE_SPACE_LINE_SIZE = 2 * SETTINGS_TEXT_SIZE + 256 };

// What one look found: the check off, room enough, too little, or no answer.
enum FreeSpaceLook { FreeSpace_Off, FreeSpace_Enough, FreeSpace_Low, FreeSpace_Unknown };

struct FreeSpaceFacts {
    int32_t iLook;  // FreeSpaceLook
    uint64_t iFreeMb;
    int32_t iNeededMb;
};

// The export folder as the log names it: its absolute name (the current
// folder for an empty one, where the files then go).
static const char* ExportFolderShown(const char* pFolder) {
    static char s_full[2 * SETTINGS_TEXT_SIZE];
    if (!PlatGetFullPathName(pFolder, s_full, sizeof(s_full))) BoundedCopy(s_full, sizeof(s_full), pFolder);
    return s_full;
}

// Looks at the volume and logs what is wrong: too little space, or none read.
static void LookAtFreeSpace(FreeSpaceFacts* pFacts) {
    const Settings& s = BuildSettings();
    pFacts->iLook = FreeSpace_Off;
    pFacts->iFreeMb = 0;
    pFacts->iNeededMb = s.iMinFreeDiskMB;
    if (s.iMinFreeDiskMB <= 0) return;
    const char* pFolder = s.pathForExport[0] != '\0' ? s.pathForExport : ".";
    uint64_t iBytes = 0;
    static char s_line[FREE_SPACE_LINE_SIZE];
    if (!PlatGetFreeDiskBytes(pFolder, &iBytes)) {
        pFacts->iLook = FreeSpace_Unknown;
        // The night is still built: a check that cannot look must not be
        // the reason a build is lost.
        BoundedFormat(s_line, sizeof(s_line), "Warning: cannot read the free space for %s, building on at ",
                      ExportFolderShown(pFolder));
        LogEvent(s_line);
        return;
    }
    pFacts->iFreeMb = iBytes / BYTES_PER_MB;
    if (iBytes >= (uint64_t)s.iMinFreeDiskMB * BYTES_PER_MB) {
        pFacts->iLook = FreeSpace_Enough;
        return;
    }
    pFacts->iLook = FreeSpace_Low;
    BoundedFormat(s_line, sizeof(s_line), "Warning: only %llu MB free for %s, a build needs %d MB at ",
                  (unsigned long long)pFacts->iFreeMb, ExportFolderShown(pFolder), (int)s.iMinFreeDiskMB);
    LogEvent(s_line);
}

int CheckFreeSpaceAtBuildStart(void) {
    FreeSpaceFacts facts;
    LookAtFreeSpace(&facts);
    if (facts.iLook != FreeSpace_Low) return 1;
    char why[128];
    BoundedFormat(why, sizeof(why), "%llu MB free, %d MB needed", (unsigned long long)facts.iFreeMb,
                  (int)facts.iNeededMb);
    EndBuildNotStarted(StageOutcome_NoSpace, why);
    return 0;
}

void WarnOfLowFreeSpace(void) {
    FreeSpaceFacts facts;
    LookAtFreeSpace(&facts);
}
