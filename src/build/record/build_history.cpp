// Writing the build history file: the names it uses (and the stage-view
// page's texts beside them), its rows as CSV lines, and the append that
// reaches the disk before it returns.
#include "build/record/build_history.h"

#include <string.h>

#include "base/bounded_format.h"
#include "build/record/build_outcome.h"
#include "state/app_data.h"

static const char kHistoryHeader[] =
    "build_start,trigger,stage,batch_file,started,ended,seconds,exit_code,outcome\n";

// A trigger or an outcome: its number, the history file's name and the stage-view page's text.
struct NamedValue {
    int iValue;
    const char* pHistoryName;
    const char* pPageText;
};

static const NamedValue kTriggers[] = {
    {BuildTrigger_Manual, "manual", "manual"},
    {BuildTrigger_Scheduled, "scheduled", "scheduled"},
    {BuildTrigger_CommandLine, "command-line", "command-line"},
    {BuildTrigger_CatchUp, "catch-up", "catch-up"},
    {BuildTrigger_Requested, "requested", "requested"},
};
static const NamedValue kOtherTrigger = {-1, "manual", "unknown"};

static const NamedValue kOutcomes[] = {
    {StageOutcome_Exited, "exited", "exited"},
    {StageOutcome_LaunchFailed, "launch-failed", "launch failed"},
    {StageOutcome_Refused, "refused", "refused"},
    {StageOutcome_Hung, "hung", "hung"},
    {StageOutcome_Stopped, "stopped", "stopped"},
    {StageOutcome_Launched, "launched", "launched"},
    {StageOutcome_Retried, "retried", "retried"},
    {StageOutcome_NoSpace, "no-space", "no space"},
};
static const NamedValue kOtherOutcome = {-1, "", "unknown"};

enum {
    TRIGGER_COUNT = sizeof(kTriggers) / sizeof(kTriggers[0]),
    OUTCOME_COUNT = sizeof(kOutcomes) / sizeof(kOutcomes[0])
};

static const NamedValue* FindValue(const NamedValue* pTable, int iCount, int iValue,
                                   const NamedValue* pOther) {
    for (int i = 0; i < iCount; ++i) {
        if (pTable[i].iValue == iValue) return &pTable[i];
    }
    return pOther;
}

static int FindHistoryName(const NamedValue* pTable, int iCount, const char* pName, int32_t* pValue) {
    for (int i = 0; i < iCount; ++i) {
        if (strcmp(pTable[i].pHistoryName, pName) == 0) {
            *pValue = pTable[i].iValue;
            return 1;
        }
    }
    return 0;
}

const char* GetTriggerName(int iTrigger) {
    return FindValue(kTriggers, TRIGGER_COUNT, iTrigger, &kOtherTrigger)->pHistoryName;
}

const char* GetOutcomeName(int iOutcome) {
    return FindValue(kOutcomes, OUTCOME_COUNT, iOutcome, &kOtherOutcome)->pHistoryName;
}

const char* GetTriggerText(int iTrigger) {
    return FindValue(kTriggers, TRIGGER_COUNT, iTrigger, &kOtherTrigger)->pPageText;
}

const char* GetOutcomeText(int iOutcome) {
    return FindValue(kOutcomes, OUTCOME_COUNT, iOutcome, &kOtherOutcome)->pPageText;
}

int FindTriggerByName(const char* pName, int32_t* pTrigger) {
    return FindHistoryName(kTriggers, TRIGGER_COUNT, pName, pTrigger);
}

int FindOutcomeByName(const char* pName, int32_t* pOutcome) {
    return FindHistoryName(kOutcomes, OUTCOME_COUNT, pName, pOutcome);
}

// Appends pText to the line at *pUsed, quoted when it holds a comma, a quote
// or a line break (quotes doubled); 1 when it fitted.
static int AppendField(char* pLine, size_t iSize, size_t* pUsed, const char* pText, int bFirst) {
    size_t iUsed = *pUsed;
    int bQuote = strpbrk(pText, ",\"\r\n") != nullptr;
    if (!bFirst) {
        if (iUsed + 1 >= iSize) return 0;
        pLine[iUsed++] = ',';
    }
    if (bQuote) {
        if (iUsed + 1 >= iSize) return 0;
        pLine[iUsed++] = '"';
    }
    for (const char* p = pText; *p != '\0'; ++p) {
        size_t iNeeded = *p == '"' ? 2 : 1;
        if (iUsed + iNeeded >= iSize) return 0;
        if (*p == '"') pLine[iUsed++] = '"';
        pLine[iUsed++] = *p;
    }
    if (bQuote) {
        if (iUsed + 1 >= iSize) return 0;
        pLine[iUsed++] = '"';
    }
    pLine[iUsed] = '\0';
    *pUsed = iUsed;
    return 1;
}

void FormatIsoTime(char* pText, size_t iSize, const PlatLocalTime* pTime) {
    BoundedFormat(pText, iSize, "%04d-%02d-%02dT%02d:%02d:%02d", pTime->iYear, pTime->iMonth, pTime->iDay,
                  pTime->iHour, pTime->iMinute, pTime->iSecond);
}

int FormatHistoryRow(const HistoryRowFields* pFields, char* pLine, size_t iSize) {
    if (iSize == 0) return 0;
    pLine[0] = '\0';
    char buildStart[32];
    char started[32];
    char ended[32];
    char seconds[16];
    char exitCode[16];
    FormatIsoTime(buildStart, sizeof(buildStart), &pFields->buildStart);
    FormatIsoTime(started, sizeof(started), &pFields->started);
    FormatIsoTime(ended, sizeof(ended), &pFields->ended);
    BoundedFormat(seconds, sizeof(seconds), "%d", (int)pFields->iSeconds);
    exitCode[0] = '\0';
    if (pFields->bHaveExitCode) BoundedFormat(exitCode, sizeof(exitCode), "%u", (unsigned)pFields->iExitCode);
    const char* pTexts[] = {buildStart,       GetTriggerName(pFields->iTrigger),
                            pFields->pStage,  pFields->pBatchFile,
                            started,          ended,
                            seconds,          exitCode,
                            pFields->pOutcome};
    size_t iUsed = 0;
    for (size_t i = 0; i < sizeof(pTexts) / sizeof(pTexts[0]); ++i) {
        if (!AppendField(pLine, iSize, &iUsed, pTexts[i], i == 0)) {
            pLine[0] = '\0';
            return 0;
        }
    }
    if (iUsed + 1 >= iSize) {
        pLine[0] = '\0';
        return 0;
    }
    pLine[iUsed++] = '\n';
    pLine[iUsed] = '\0';
    return 1;
}

// 1 when the file's last byte is a line feed or the file is empty: a row cut
// short by a crash must not swallow the next one.
static int EndsWithLineFeed(FILE* pFile, int64_t iSize) {
    if (iSize <= 0) return 1;
    if (fseek(pFile, -1, SEEK_END) != 0) return 1;
    char cLast = '\0';
    if (PlatReadFile(pFile, &cLast, 1) != 1) return 1;
    return cLast == '\n';
}

int AppendHistoryLine(const char* pName, const char* pLine) {
    // Read and append: every write lands at the end whatever was read.
    FILE* pFile = PlatOpenFile(pName, "a+b");
    if (pFile == nullptr) return 0;
    int64_t iSize = PlatGetFileSize(pFile);
    int bOk = iSize >= 0;
    int bNeedsLineFeed = bOk && !EndsWithLineFeed(pFile, iSize);
    // Between a read and a write the stream must be positioned.
    if (bOk) bOk = fseek(pFile, 0, SEEK_END) == 0;
    if (bOk && bNeedsLineFeed) bOk = PlatWriteFile(pFile, "\n", 1);
    if (bOk && iSize == 0) bOk = PlatWriteFile(pFile, kHistoryHeader, sizeof(kHistoryHeader) - 1);
    if (bOk) bOk = PlatWriteFile(pFile, pLine, strlen(pLine));
    if (bOk) bOk = PlatFlushFileToDisk(pFile);
    bOk &= PlatCloseFile(pFile);
    return bOk;
}
