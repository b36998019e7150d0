// The log's rotation: the old logs shifted one number up, the log renamed to
// the first number, a new log begun; every step through the host's
// rename-without-replacing, so no file is ever lost to a name clash.
#include "log/log_rotation.h"

#include <string.h>

#include "base/bounded_format.h"
#include "log/log.h"
#include "state/app_data.h"

// The name of old log number iNumber, beside the log; 1 when it fitted.
static int GetOldLogName(int iNumber, char* pName, size_t iSize) {
    char suffix[16];
    BoundedFormat(suffix, sizeof(suffix), ".%d.log", iNumber);
    return GetLogSiblingFileName(suffix, pName, iSize);
}

// Where pName's bare name starts: after its last separator.
static const char* BareName(const char* pName) {
    const char* pBare = pName;
    for (const char* p = pName; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') pBare = p + 1;
    }
    return pBare;
}

// Removes the oldest log, only when it is a plain file reached where its
// name says (no link); 1 when it is gone.
static int RemoveOldestLog(int iNumber) {
    char name[LOG_FILE_NAME_SIZE];
    if (!GetOldLogName(iNumber, name, sizeof(name))) return 0;
    const char* pBare = BareName(name);
    char folder[LOG_FILE_NAME_SIZE];
    if (pBare == name) {
        BoundedCopy(folder, sizeof(folder), ".");
    } else {
        BoundedCopy(folder, sizeof(folder), name);
        folder[pBare - name - 1] = '\0';
    }
    return PlatRemoveOwnEntry(folder, pBare, 0);
}

// Frees number 1: the old logs below the first free number move up one,
// the oldest removed first when every number up to iKeep is taken. 1 when
// number 1 is free.
static int ShiftOldLogs(int iKeep) {
    char name[LOG_FILE_NAME_SIZE];
    char higher[LOG_FILE_NAME_SIZE];
    int iFree = 0;
    for (int i = 1; i <= iKeep && iFree == 0; ++i) {
        if (!GetOldLogName(i, name, sizeof(name))) return 0;
        if (!PlatIsRegularFile(name)) iFree = i;
    }
    if (iFree == 0) {
        if (!RemoveOldestLog(iKeep)) return 0;
        iFree = iKeep;
    }
    for (int i = iFree - 1; i >= 1; --i) {
        if (!GetOldLogName(i, name, sizeof(name)) || !GetOldLogName(i + 1, higher, sizeof(higher))) return 0;
        if (!PlatRenameNewFile(name, higher)) return 0;
    }
    return 1;
}

void RotateLogFile(void) {
    const Settings& s = BuildSettings();
    if (s.iLogRotateMB <= 0 || AppData.pLogFile == nullptr) return;
    int64_t iSize = PlatGetFileSize(AppData.pLogFile);
    if (iSize <= (int64_t)s.iLogRotateMB * LOG_ROTATE_UNIT_BYTES) return;
    int iKeep = s.iLogKeepFiles < 1                    ? 1
                : s.iLogKeepFiles > LOG_KEEP_FILES_MAX ? LOG_KEEP_FILES_MAX
                                                       : s.iLogKeepFiles;

    char logName[LOG_FILE_NAME_SIZE];
    char first[LOG_FILE_NAME_SIZE];
    int bNamed = GetLogFileName(logName, sizeof(logName)) && GetOldLogName(1, first, sizeof(first));
    // The log sink holds the file open, and Windows moves no file held so.
    CloseLogFile();
    int bRotated = bNamed && ShiftOldLogs(iKeep) && PlatRenameNewFile(logName, first);
    OpenLogFile();

    static char s_line[LOG_FILE_NAME_SIZE * 2 + 64];
    if (bRotated) {
        BoundedFormat(s_line, sizeof(s_line), "Log continued from %s at ", BareName(first));
    } else {
        char fullName[LOG_FILE_NAME_SIZE * 2];
        GetLogSiblingWarningName(".log", LOG_FILE_NAME_SIZE, fullName, sizeof(fullName));
        BoundedFormat(s_line, sizeof(s_line), "Warning: cannot rotate the log %s, writing on at ", fullName);
    }
    LogEvent(s_line);
}
