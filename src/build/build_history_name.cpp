// The history file's name: the log file's, with ".history.csv" for ".log".
#include "build/build_history.h"
#include "log/log.h"

int GetHistoryFileName(char* pName, size_t iSize) {
    return GetLogSiblingFileName(".history.csv", pName, iSize);
}
