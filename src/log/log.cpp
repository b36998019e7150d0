// Log sinks, time stamps, the settings summary and the log file.
#include "log/log.h"

#include <stdarg.h>
#include <string.h>

#include "base/bounded_format.h"
#include "state/app_data.h"

static char s_logMessage[LOG_MESSAGE_SIZE];
static char s_launchMessage[LOG_LAUNCH_MESSAGE_SIZE];
static char s_openLogFileName[LOG_FILE_NAME_SIZE];
static LogTap s_pTap = nullptr;

void SetLogTap(LogTap pTap) { s_pTap = pTap; }

// Formats one message into pMessage (iSize bytes) and writes it to every sink.
static void WriteMessage(char* pMessage, size_t iSize, const char* pFormat, va_list args) {
    pMessage[0] = '\0';
    pMessage[iSize - 1] = '\0';
    int bFitted = BoundedFormatV(pMessage, iSize, pFormat, args);
    // A cut message still ends its line, so the next event starts on its own.
    size_t iFormatLength = strlen(pFormat);
    if (!bFitted && iFormatLength > 0 && pFormat[iFormatLength - 1] == '\n') pMessage[iSize - 2] = '\n';

    PlatWriteStdout(pMessage);
    PlatDebugOutput(pMessage);
    if (AppData.pLogFile != nullptr) {
        PlatWriteFile(AppData.pLogFile, pMessage, strlen(pMessage));
        fflush(AppData.pLogFile);
    }
    if (s_pTap != nullptr) s_pTap(pMessage);
}

void LogPrintf(const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    WriteMessage(s_logMessage, sizeof(s_logMessage), pFormat, args);
    va_end(args);
}

void LogLaunchPrintf(const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    WriteMessage(s_launchMessage, sizeof(s_launchMessage), pFormat, args);
    va_end(args);
}

void LogTime(void) {
    PlatLocalTime now;
    PlatGetLocalTime(&now);
    LogPrintf("[%i:%i:%i]", now.iHour, now.iMinute, now.iSecond);
}

void LogEvent(const char* pText) {
    LogPrintf("%s", pText);
    LogTime();
    LogPrintf("\n");
}

static const char* TrueFalse(int32_t bFlag) { return bFlag != 0 ? "true" : "false"; }

void LogSettings(void) {
    const Settings& settings = AppData.settings;
    LogPrintf("Settings:\n");
    LogPrintf("iBuildHour24 : %i\n", settings.iBuildHour24);
    LogPrintf("iBuildMinute : %i\n", settings.iBuildMinute);
    LogPrintf("bGetLatestToolsFirst : %s\n", TrueFalse(settings.bGetLatestToolsFirst));
    LogPrintf("bGetLatestDataFirst : %s\n", TrueFalse(settings.bGetLatestDataFirst));
    LogPrintf("bCheckNavmeshesIntoPerforce : %s\n", TrueFalse(settings.bCheckNavmeshesIntoPerforce));
    LogPrintf("pathForExport : %s\n", settings.pathForExport);
    LogPrintf("\n");
}

// The settings file's title: after the last separator, up to the last "."
// that lies after the title's first character; empty when there is none.
void GetSettingsFileTitle(char* pTitle, size_t iSize) {
    const char* pName = BuildSettings().iniFileName;
    const char* pStart = pName;
    for (const char* p = pName; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') pStart = p + 1;
    }
    const char* pDot = nullptr;
    if (*pStart != '\0') {
        for (const char* p = pStart + 1; *p != '\0'; ++p) {
            if (*p == '.') pDot = p;
        }
    }
    size_t iLength = pDot != nullptr ? (size_t)(pDot - pStart) : 0;
    if (iLength == 0) {
        BoundedCopy(pTitle, iSize, "none");
        return;
    }
    if (iLength > iSize - 1) iLength = iSize - 1;
    memcpy(pTitle, pStart, iLength);
    pTitle[iLength] = '\0';
}

// The log's name without ".log": "<export folder>\Quillon_<title>", or
// "Quillon_<title>" in the current folder without an export folder. The
// folder is joined with "\", which every Windows spelling of a folder takes
// ("\\?\" names take no "/"), and with nothing when it ends in a separator
// (nor an empty component). 1 when it fitted, the title in its
// LOG_TITLE_SIZE bytes too; pName holds the whole title all the same.
static int GetLogBaseName(char* pName, size_t iSize) {
    char title[SETTINGS_TEXT_SIZE];
    GetSettingsFileTitle(title, sizeof(title));
    int bTitleFitted = strlen(title) < LOG_TITLE_SIZE;
    const char* pExport = BuildSettings().pathForExport;
    size_t iExportLength = strlen(pExport);
    if (iExportLength == 0) return BoundedFormat(pName, iSize, "Quillon_%s", title) && bTitleFitted;
    char cLast = pExport[iExportLength - 1];
    const char* pJoint = (cLast == '\\' || cLast == '/') ? "" : "\\";
    return BoundedFormat(pName, iSize, "%s%sQuillon_%s", pExport, pJoint, title) && bTitleFitted;
}

// Room for any name the settings can give, uncut, with any suffix.
enum { LOG_SIBLING_FULL_SIZE = 2 * SETTINGS_TEXT_SIZE + 64 };

int GetLogSiblingFileName(const char* pSuffix, char* pName, size_t iSize) {
    if (iSize == 0) return 0;
    char baseName[LOG_SIBLING_FULL_SIZE];
    if (GetLogBaseName(baseName, sizeof(baseName)) && BoundedFormat(pName, iSize, "%s%s", baseName, pSuffix))
        return 1;
    // A cut name would be another file (the export folder's own name cut
    // short is a file beside it): it is never used.
    pName[0] = '\0';
    return 0;
}

int GetLogFileName(char* pName, size_t iSize) { return GetLogSiblingFileName(".log", pName, iSize); }

void GetLogSiblingWarningName(const char* pSuffix, size_t iNameSize, char* pText, size_t iTextSize) {
    if (iTextSize == 0) return;
    static char s_intended[LOG_SIBLING_FULL_SIZE];
    static char s_full[LOG_SIBLING_FULL_SIZE * 2];
    char baseName[LOG_SIBLING_FULL_SIZE];
    int bFitted = GetLogBaseName(baseName, sizeof(baseName));
    BoundedFormat(s_intended, sizeof(s_intended), "%s%s", baseName, pSuffix);
    if (!PlatGetFullPathName(s_intended, s_full, sizeof(s_full)))
        BoundedCopy(s_full, sizeof(s_full), s_intended);
    if (bFitted && strlen(s_intended) < iNameSize) {
        BoundedCopy(pText, iTextSize, s_full);
        return;
    }
    // Its start and its end, so that the message shows both the folder and
    // the file, and the "..." that it is not a name any file has.
    size_t iLength = strlen(s_full);
    size_t iKeep = iNameSize > 4 ? iNameSize - 4 : 0;
    size_t iHead = iKeep / 2;
    size_t iTail = iKeep - iHead;
    if (iLength <= iKeep + 3) {
        BoundedCopy(pText, iTextSize, s_full);
        return;
    }
    BoundedFormat(pText, iTextSize, "%.*s...%s", (int)iHead, s_full, s_full + iLength - iTail);
}

// Says on the other sinks that the build's lines will be missing from the
// file, with its absolute name; no file is open to take the line.
static void WarnLogFileNotOpen(void) {
    char fullName[LOG_FILE_NAME_SIZE * 2];
    GetLogSiblingWarningName(".log", LOG_FILE_NAME_SIZE, fullName, sizeof(fullName));
    LogPrintf("Warning: cannot open log file %s\n", fullName);
}

FILE* OpenLogFile(void) {
    // A name too long for its buffer is not opened at all.
    char name[LOG_FILE_NAME_SIZE];
    int bFitted = GetLogFileName(name, sizeof(name));
    if (AppData.pLogFile != nullptr) {
        if (bFitted && strcmp(name, s_openLogFileName) == 0) return AppData.pLogFile;
        CloseLogFile();
    }
    if (bFitted) AppData.pLogFile = PlatOpenLogFile(name);
    if (AppData.pLogFile != nullptr) {
        BoundedCopy(s_openLogFileName, sizeof(s_openLogFileName), name);
    } else {
        WarnLogFileNotOpen();
    }
    return AppData.pLogFile;
}

void CloseLogFile(void) {
    if (AppData.pLogFile == nullptr) return;
    PlatCloseFile(AppData.pLogFile);
    AppData.pLogFile = nullptr;
    s_openLogFileName[0] = '\0';
}
