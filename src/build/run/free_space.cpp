// The free space a build needs: one look at the export folder's volume and
// its warning.
#include "build/run/free_space.h"

#include <stdint.h>

#include "base/bounded_format.h"
#include "build/run/build_settings.h"
#include "log/log.h"
#include "state/app_data.h"

enum { BYTES_PER_MB = 1024 * 1024, FREE_SPACE_LINE_SIZE = 2 * SETTINGS_TEXT_SIZE + 256 };

// The export folder as the log names it: its absolute name (the current
// folder for an empty one, where the files then go).
static const char* ExportFolderShown(const char* pFolder) {
    static char s_full[2 * SETTINGS_TEXT_SIZE];
    if (!PlatGetFullPathName(pFolder, s_full, sizeof(s_full))) BoundedCopy(s_full, sizeof(s_full), pFolder);
    return s_full;
}

// Looks at the volume and logs what is wrong: too little space, or none
// read. 1 when it has less than the minimum, with the free MB in *piFreeMb.
static int IsFreeSpaceLow(uint64_t* piFreeMb) {
    const Settings& s = BuildSettings();
    *piFreeMb = 0;
    if (s.iMinFreeDiskMB <= 0) return 0;
    const char* pFolder = s.pathForExport[0] != '\0' ? s.pathForExport : ".";
    uint64_t iBytes = 0;
    static char s_line[FREE_SPACE_LINE_SIZE];
    if (!PlatGetFreeDiskBytes(pFolder, &iBytes)) {
        // The night is still built: a check that cannot look must not be
        // the reason a build is lost.
        BoundedFormat(s_line, sizeof(s_line), "Warning: cannot read the free space for %s, building on at ",
                      ExportFolderShown(pFolder));
        LogEvent(s_line);
        return 0;
    }
    *piFreeMb = iBytes / BYTES_PER_MB;
    if (iBytes >= (uint64_t)s.iMinFreeDiskMB * BYTES_PER_MB) return 0;
    BoundedFormat(s_line, sizeof(s_line), "Warning: only %llu MB free for %s, a build needs %d MB at ",
                  (unsigned long long)*piFreeMb, ExportFolderShown(pFolder), (int)s.iMinFreeDiskMB);
    LogEvent(s_line);
    return 1;
}

int CheckFreeSpaceAtBuildStart(char* pWhy, size_t iSize) {
    uint64_t iFreeMb = 0;
    if (!IsFreeSpaceLow(&iFreeMb)) return 1;
    BoundedFormat(pWhy, iSize, "%llu MB free, %d MB needed", (unsigned long long)iFreeMb,
                  (int)BuildSettings().iMinFreeDiskMB);
    return 0;
}

void WarnOfLowFreeSpace(void) {
    uint64_t iFreeMb = 0;
    IsFreeSpaceLow(&iFreeMb);
}
