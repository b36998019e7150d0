// The history file's name: the log file's, with ".history.csv" for ".log".
#include "build/record/build_history.h"
#include "log/log.h"

const char kHistorySuffix[] = ".history.csv";

int GetHistoryFileName(char* pName, size_t iSize) {
    return GetLogSiblingFileName(kHistorySuffix, pName, iSize);
}
