// Simulated host's file times: the real last-write times of the test
// machine's files, and a "now" on the same scale: the simulated universal
// time (the local date and time itself while no zone is in force), so a test
// dates a file against the simulated clock with utime().
#include <stdio.h>
#include <sys/stat.h>

#include "base/civil_date.h"
#include "platform/platform.h"
#include "platform/sim/sim_internal.h"

int PlatGetFileWriteTime(const char* pName, int64_t* pSeconds) {
    struct stat info;
    if (stat(pName, &info) != 0) return 0;
    *pSeconds = (int64_t)info.st_mtime;
    return 1;
}

int64_t PlatGetUtcSeconds(void) { return FloorDiv(SimUtcNowMs(), 1000); }

void PlatGetComputerName(char* pName, size_t iSize) {
    if (iSize > 0) snprintf(pName, iSize, "%s", "SIMHOST");
}
