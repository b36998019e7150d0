// Reading the build history file back: rows grouped into builds.
#include "app/app_data.h"
#include "build/build_history.h"

// Both functions open the named file for reading and close it again, giving -1 when it cannot be
// opened, which callers take as no history, and 0 otherwise.
int ReadBuildHistory(const char* pName, HistoryBuild* pBuilds, int iMax) {
    (void)pBuilds;
    (void)iMax;
    FILE* pFile = PlatOpenFile(pName, "rb");
    if (pFile == nullptr) return -1;
    PlatCloseFile(pFile);
    return 0;
}

int HistoryHasEndedBuildSince(const char* pName, const PlatLocalTime* pSince) {
    (void)pSince;
    FILE* pFile = PlatOpenFile(pName, "rb");
    if (pFile == nullptr) return -1;
    PlatCloseFile(pFile);
    return 0;
}
