// The history file's name: the log file's, with ".history.csv" for ".log".
#include <string.h>

#include "app/bounded_format.h"
#include "build/build_history.h"
#include "log/log.h"

int GetHistoryFileName(char* pName, size_t iSize) {
    if (iSize == 0) return 0;
    char logName[SETTINGS_TEXT_SIZE + LOG_TITLE_SIZE + 32];
    int bFitted = GetLogFileName(logName, sizeof(logName));
    size_t iLength = strlen(logName);
    if (iLength >= 4 && strcmp(logName + iLength - 4, ".log") == 0) logName[iLength - 4] = '\0';
    return BoundedFormat(pName, iSize, "%s.history.csv", logName) & bFitted;
}
