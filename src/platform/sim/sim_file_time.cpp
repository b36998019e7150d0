// Simulated host's file times: the real last-write times of the test
// machine's files, and a "now" on the same scale taken from the simulated
// local date and time as if it were UTC, so a test dates a file against the
// simulated clock with utime().
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include "platform/platform.h"

int PlatGetFileWriteTime(const char* pName, int64_t* pSeconds) {
    struct stat info;
    if (stat(pName, &info) != 0) return 0;
    *pSeconds = (int64_t)info.st_mtime;
    return 1;
}

int64_t PlatGetUtcSeconds(void) {
    PlatLocalTime now;
    PlatGetLocalTime(&now);
    struct tm broken = {};
    broken.tm_year = now.iYear - 1900;
    broken.tm_mon = now.iMonth - 1;
    broken.tm_mday = now.iDay;
    broken.tm_hour = now.iHour;
    broken.tm_min = now.iMinute;
    broken.tm_sec = now.iSecond;
    return (int64_t)timegm(&broken);
}

void PlatGetComputerName(char* pName, size_t iSize) {
    if (iSize > 0) snprintf(pName, iSize, "%s", "SIMHOST");
}
