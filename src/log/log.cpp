// Log sinks, time stamps, the settings summary and the log file.
#include "log/log.h"

#include <stdarg.h>
#include <string.h>

#include "base/bounded_format.h"
#include "state/app_data.h"

static char s_logMessage[LOG_MESSAGE_SIZE];
static char s_launchMessage[LOG_LAUNCH_MESSAGE_SIZE];
static char s_openLogFileName[LOG_FILE_NAME_SIZE];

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
static void GetSettingsFileTitle(char* pTitle, size_t iSize) {
    const char* pName = AppData.settings.iniFileName;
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

int GetLogFileName(char* pName, size_t iSize) {
    char title[LOG_TITLE_SIZE];
    GetSettingsFileTitle(title, sizeof(title));
    const char* pExport = AppData.settings.pathForExport;
    if (pExport[0] != '\0') return BoundedFormat(pName, iSize, "%s/Quillon_%s.log", pExport, title);
    return BoundedFormat(pName, iSize, "Quillon_%s.log", title);
}

// Says on the other sinks that the build's lines will be missing from the
// file, with its absolute name; no file is open to take the line.
static void WarnLogFileNotOpen(const char* pName) {
    char fullName[LOG_FILE_NAME_SIZE * 2];
    if (!PlatGetFullPathName(pName, fullName, sizeof(fullName)))
        BoundedCopy(fullName, sizeof(fullName), pName);
    LogPrintf("Warning: cannot open log file %s\n", fullName);
}

int GetLogSiblingFileName(const char* pSuffix, char* pName, size_t iSize) {
    if (iSize == 0) return 0;
    // Room for any name the settings can give, uncut.
    char logName[SETTINGS_TEXT_SIZE + LOG_TITLE_SIZE + 32];
    int bFitted = GetLogFileName(logName, sizeof(logName));
    static const char kLogSuffix[] = ".log";
    size_t iLength = strlen(logName);
    size_t iSuffix = sizeof(kLogSuffix) - 1;
    if (iLength >= iSuffix && strcmp(logName + iLength - iSuffix, kLogSuffix) == 0)
        logName[iLength - iSuffix] = '\0';
    return BoundedFormat(pName, iSize, "%s%s", logName, pSuffix) & bFitted;
}

FILE* OpenLogFile(void) {
    // A name too long for its buffer is cut to fit; it never overruns.
    char name[LOG_FILE_NAME_SIZE];
    GetLogFileName(name, sizeof(name));
    if (AppData.pLogFile != nullptr) {
        if (strcmp(name, s_openLogFileName) == 0) return AppData.pLogFile;
        CloseLogFile();
    }
    AppData.pLogFile = PlatOpenLogFile(name);
    if (AppData.pLogFile != nullptr) {
        BoundedCopy(s_openLogFileName, sizeof(s_openLogFileName), name);
    } else {
        WarnLogFileNotOpen(name);
    }
    return AppData.pLogFile;
}

void CloseLogFile(void) {
    if (AppData.pLogFile == nullptr) return;
    PlatCloseFile(AppData.pLogFile);
    AppData.pLogFile = nullptr;
    s_openLogFileName[0] = '\0';
}
