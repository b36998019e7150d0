// The JUnit report: the build's stages as test cases, the result line and
// the failing stages' last output lines as the suite's output.
#include "outlets/junit_report.h"

#include <string.h>

#include "base/bounded_format.h"
#include "base/markup_escape.h"
#include "base/version_info.h"
#include "build/record/build_history.h"
#include "build/record/build_outcome.h"
#include "build/record/stage_table.h"
#include "files/file_replace.h"
#include "log/log.h"
#include "state/app_data.h"

const char kJUnitSuffix[] = ".junit.xml";

enum {
    JUNIT_NAME_SIZE = HISTORY_NAME_SIZE,
    JUNIT_PIECE_SIZE = 2048,
    JUNIT_TEXT_MAX = 8192,                     // the longest text converted at once
    JUNIT_UTF8_SIZE = 3 * JUNIT_TEXT_MAX + 1,  // any of it in UTF-8
};

// How a text is written: escaped for element content and a double-quoted
// attribute, or as CDATA.
enum { JUnitText_Escaped = 0, JUnitText_CData = 1 };

struct JUnitWriter {
    FILE* pFile;
    int32_t bOk;
};

static void PutText(JUnitWriter* pWriter, const char* pText) {
    size_t iLength = strlen(pText);
    if (pWriter->bOk && iLength > 0 && !PlatWriteFile(pWriter->pFile, pText, iLength)) pWriter->bOk = 0;
}

static void PutFormat(JUnitWriter* pWriter, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
static void PutFormat(JUnitWriter* pWriter, const char* pFormat, ...) {
    char piece[JUNIT_PIECE_SIZE];
    va_list args;
    va_start(args, pFormat);
    if (!BoundedFormatV(piece, sizeof(piece), pFormat, args)) pWriter->bOk = 0;
    va_end(args);
    PutText(pWriter, piece);
}

// The length of the UTF-8 sequence at p when it is one character that XML
// 1.0 allows (tab, line ends, U+0020-U+D7FF, U+E000-U+FFFD, U+10000 and
// up), else 0.
static size_t XmlCharLength(const unsigned char* p) {
    unsigned char c = p[0];
    if (c < 0x80) return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
    size_t iLength = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (iLength == 0 || c > 0xF4) return 0;
    uint32_t iCode = c & (0xFF >> (iLength + 1));
    for (size_t i = 1; i < iLength; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        iCode = (iCode << 6) | (p[i] & 0x3F);
    }
    static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (iCode < kLeast[iLength] || iCode > 0x10FFFF) return 0;
    if ((iCode >= 0xD800 && iCode <= 0xDFFF) || iCode == 0xFFFE || iCode == 0xFFFF) return 0;
    return iLength;
}

// pText of the ANSI code page (the OEM one when bOem: a stage's output) as
// UTF-8, each character XML does not allow as "?", escaped or as CDATA.
static void PutConverted(JUnitWriter* pWriter, const char* pText, int bOem, int iHow) {
    static char s_utf8[JUNIT_UTF8_SIZE];
    size_t iLength = strlen(pText);
    if (iLength > JUNIT_TEXT_MAX) iLength = JUNIT_TEXT_MAX;
    PlatToUtf8(pText, iLength, bOem, s_utf8, sizeof(s_utf8));
    const unsigned char* p = (const unsigned char*)s_utf8;
    while (*p != '\0') {
        size_t iChar = XmlCharLength(p);
        if (iChar == 0) {
            PutText(pWriter, "?");
            ++p;
            continue;
        }
        const char* pReplacement = nullptr;
        if (iHow == JUnitText_CData) {
            // Only "]]>" would end the section: it is split there.
            if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
                PutText(pWriter, "]]]]><![CDATA[>");
                p += 3;
                continue;
            }
        } else {
            pReplacement = GetMarkupReference(*p, 0);
        }
        if (pReplacement != nullptr) {
            PutText(pWriter, pReplacement);
        } else {
            char one[5] = {0, 0, 0, 0, 0};
            memcpy(one, p, iChar);
            PutText(pWriter, one);
        }
        p += iChar;
    }
}

static void PutEscaped(JUnitWriter* pWriter, const char* pText) {
    PutConverted(pWriter, pText, 0, JUnitText_Escaped);
}

static void PutCData(JUnitWriter* pWriter, const char* pText) {
    PutConverted(pWriter, pText, 0, JUnitText_CData);
}

static void PutSeconds(JUnitWriter* pWriter, uint32_t iMs) {
    PutFormat(pWriter, "%u.%03u", (unsigned)(iMs / 1000), (unsigned)(iMs % 1000));
}

// The error's type for an outcome that is not an exit: its page text from
// the one outcome table ("launch failed", "hung", "no space"); "" for an
// exit, "unknown" for a try that was launched or retried.
static const char* ErrorType(int iOutcome) {
    if (iOutcome == StageOutcome_Exited) return "";
    if (iOutcome == StageOutcome_Launched || iOutcome == StageOutcome_Retried) return "unknown";
    return GetOutcomeText(iOutcome);
}

// A case passes only on an exit that did not fail. Any other outcome is an
// error: a last try that was retried or a launch only when the rows were cut.
static int IsFailedStage(const HistoryStageRow* pStage) {
    return pStage->iOutcome != StageOutcome_Exited ||
           IsStageRowFailed(pStage->iOutcome, pStage->bHaveExitCode, pStage->iExitCode);
}

enum { JUNIT_CASES_MAX = BuildStage_JoinDLC + 1 };

// The build's stages that ran (not the check-in), each once by its last
// try, in the order they first ran, or the row of a start that did not
// start the build; returns how many.
static int GetStageCases(const HistoryBuild* pBuild, const HistoryStageRow** pCases) {
    int iCount = 0;
    int iRows =
        pBuild->iStageCount < HISTORY_MAX_ROWS_PER_BUILD ? pBuild->iStageCount : HISTORY_MAX_ROWS_PER_BUILD;
    for (int iRow = 0; iRow < iRows; ++iRow) {
        const HistoryStageRow* pRow = &pBuild->stages[iRow];
        int bStage = pRow->iStage >= BuildStage_GetLatestTools && pRow->iStage <= BuildStage_JoinDLC;
        if (!bStage && pRow->iStage != HISTORY_STAGE_START) continue;
        int iCase = 0;
        while (iCase < iCount && pCases[iCase]->iStage != pRow->iStage) ++iCase;
        if (iCase == iCount) {
            if (iCount == JUNIT_CASES_MAX) continue;
            ++iCount;
        }
        pCases[iCase] = pRow;
    }
    return iCount;
}

static void PutTailLine(void* pContext, const char* pLine) {
    JUnitWriter* pWriter = (JUnitWriter*)pContext;
    PutConverted(pWriter, pLine, 1, JUnitText_CData);
    PutText(pWriter, "\n");
}

// A failure or error element whose start tag is still open, taking the
// stage's last lines as its text.
struct JUnitElementText {
    JUnitWriter* pWriter;
    int32_t bStarted;  // its start tag closed and the CDATA section opened
};

static void PutElementTailLine(void* pContext, const char* pLine) {
    JUnitElementText* pText = (JUnitElementText*)pContext;
    if (!pText->bStarted) PutText(pText->pWriter, "><![CDATA[");
    pText->bStarted = 1;
    PutTailLine(pText->pWriter, pLine);
}

// Ends the failure or error element pElement whose start tag is open: with
// the stage's kept output's last lines as its text, in one CDATA section,
// or empty when there are none.
static void EndFailureElement(JUnitWriter* pWriter, const char* pElement, const BuildReportTail* pTail) {
    JUnitElementText text = {pWriter, 0};
    for (int i = 0; pTail != nullptr && i < pTail->iLineCount; ++i)
        PutElementTailLine(&text, pTail->lines[i]);
    if (text.bStarted)
        PutFormat(pWriter, "]]></%s>\n</testcase>\n", pElement);
    else
        PutText(pWriter, "/>\n</testcase>\n");
}

static void PutSuiteHead(JUnitWriter* pWriter, const char* pTitle, const PlatLocalTime* pStart, int iTests,
                         int iFailures, int iErrors, uint32_t iElapsedMs, int iTrigger) {
    char host[256];
    PlatGetComputerName(host, sizeof(host));
    PutText(pWriter, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n<testsuite name=\"Quillon ");
    PutEscaped(pWriter, pTitle);
    PutText(pWriter, "\" package=\"quillon.");
    PutEscaped(pWriter, pTitle);
    PutFormat(pWriter, "\" id=\"0\" timestamp=\"%04d-%02d-%02dT%02d:%02d:%02d\" hostname=\"", pStart->iYear,
              pStart->iMonth, pStart->iDay, pStart->iHour, pStart->iMinute, pStart->iSecond);
    PutEscaped(pWriter, host[0] != '\0' ? host : "localhost");
    PutFormat(pWriter, "\" tests=\"%d\" failures=\"%d\" errors=\"%d\" time=\"", iTests, iFailures, iErrors);
    PutSeconds(pWriter, iElapsedMs);
    PutFormat(pWriter, "\">\n<properties>\n<property name=\"trigger\" value=\"%s\"/>\n",
              GetTriggerName(iTrigger));
    // The program that wrote the report: its release and the commit it was built from.
    PutText(pWriter, "<property name=\"quillon.version\" value=\"");
    PutEscaped(pWriter, QuillonVersion());
    PutText(pWriter, "\"/>\n<property name=\"quillon.build\" value=\"");
    PutEscaped(pWriter, QuillonBuildId());
    PutText(pWriter, "\"/>\n</properties>\n");
}

static void PutCaseHead(JUnitWriter* pWriter, const char* pTitle, const char* pName, uint32_t iElapsedMs) {
    PutText(pWriter, "<testcase classname=\"quillon.");
    PutEscaped(pWriter, pTitle);
    PutText(pWriter, "\" name=\"");
    PutEscaped(pWriter, pName);
    PutText(pWriter, "\" time=\"");
    PutSeconds(pWriter, iElapsedMs);
}

int WriteJUnitReport(FILE* pFile, const BuildReport* pReport) {
    const HistoryBuild* pBuild = pReport->pRows;
    JUnitWriter writer = {pFile, pFile != nullptr ? 1 : 0};
    JUnitWriter* pWriter = &writer;
    static char s_title[SETTINGS_TEXT_SIZE];
    GetSettingsFileTitle(s_title, sizeof(s_title));
    const HistoryStageRow* cases[JUNIT_CASES_MAX];
    int iCount = GetStageCases(pBuild, cases);
    int iFailures = 0;
    int iErrors = 0;
    for (int i = 0; i < iCount; ++i) {
        const HistoryStageRow* pStage = cases[i];
        if (pStage->iOutcome != StageOutcome_Exited)
            ++iErrors;
        else if (IsFailedStage(pStage))
            ++iFailures;
    }
    PutSuiteHead(pWriter, s_title, &pBuild->start, iCount, iFailures, iErrors, pBuild->iElapsedMs,
                 pBuild->iTrigger);
    for (int i = 0; i < iCount; ++i) {
        const HistoryStageRow* pStage = cases[i];
        PutCaseHead(pWriter, s_title, GetStageName(pStage->iStage), pStage->iElapsedMs);
        if (!IsFailedStage(pStage)) {
            PutText(pWriter, "\"/>\n");
            continue;
        }
        const char* pElement = "failure";
        if (pStage->iOutcome != StageOutcome_Exited) {
            const char* pType = ErrorType(pStage->iOutcome);
            pElement = "error";
            PutFormat(pWriter, "\">\n<error type=\"%s\" message=\"%s\"", pType, pType);
        } else if (!pStage->bHaveExitCode) {
            PutText(pWriter, "\">\n<failure type=\"exit code\" message=\"exit code unknown\"");
        } else {
            PutFormat(pWriter, "\">\n<failure type=\"exit code\" message=\"exit code %u\"",
                      (unsigned)pStage->iExitCode);
        }
        // Where a CI server's view of the case shows them.
        EndFailureElement(pWriter, pElement, FindBuildReportTail(pReport, pStage->iStage));
    }
    PutText(pWriter, "<system-out><![CDATA[");
    PutCData(pWriter, pReport->pResultLine);
    PutText(pWriter, "\n");
    for (int i = 0; i < iCount; ++i) {
        const HistoryStageRow* pStage = cases[i];
        const BuildReportTail* pTail = FindBuildReportTail(pReport, pStage->iStage);
        if (!IsFailedStage(pStage) || pTail == nullptr) continue;
        PutText(pWriter, "\n");
        PutCData(pWriter, GetStageName(pStage->iStage));
        PutText(pWriter, ", last lines of its output:\n");
        for (int j = 0; j < pTail->iLineCount; ++j) PutTailLine(pWriter, pTail->lines[j]);
    }
    PutText(pWriter, "]]></system-out>\n<system-err></system-err>\n</testsuite>\n</testsuites>\n");
    return writer.bOk;
}

int WriteJUnitNotStartedReport(FILE* pFile, const char* pReason) {
    JUnitWriter writer = {pFile, pFile != nullptr ? 1 : 0};
    JUnitWriter* pWriter = &writer;
    static char s_title[SETTINGS_TEXT_SIZE];
    GetSettingsFileTitle(s_title, sizeof(s_title));
    PlatLocalTime now;
    PlatGetLocalTime(&now);
    PutSuiteHead(pWriter, s_title, &now, 1, 0, 1, 0, AppData.iBuildTrigger);
    PutCaseHead(pWriter, s_title, "Start", 0);
    PutText(pWriter, "\">\n<error type=\"not started\" message=\"build not started: ");
    PutEscaped(pWriter, pReason);
    PutText(pWriter, "\"/>\n</testcase>\n<system-out><![CDATA[Build not started: ");
    PutCData(pWriter, pReason);
    PutText(pWriter, "\n]]></system-out>\n<system-err></system-err>\n</testsuite>\n</testsuites>\n");
    return writer.bOk;
}

static int WriteBuildReport(FILE* pFile, void* pContext) {
    return WriteJUnitReport(pFile, (const BuildReport*)pContext);
}

static int WriteNotStartedReport(FILE* pFile, void* pContext) {
    return WriteJUnitNotStartedReport(pFile, (const char*)pContext);
}

// The report written anew; one that cannot be is not left to be read as
// this one: the old one is removed, and the log says so.
static void ReplaceReport(int (*pWrite)(FILE* pFile, void* pContext), void* pContext) {
    static char s_name[JUNIT_NAME_SIZE];
    if (!GetLogSiblingFileName(kJUnitSuffix, s_name, sizeof(s_name))) return;
    if (WriteThroughTemporaryFile(s_name, pWrite, pContext, 0, 0)) return;
    PlatRemoveFile(s_name);
    static char s_full[2 * JUNIT_NAME_SIZE];
    if (!PlatGetFullPathName(s_name, s_full, sizeof(s_full))) BoundedCopy(s_full, sizeof(s_full), s_name);
    LogPrintf("Warning: cannot write JUnit report %s\n", s_full);
}

void WriteJUnitReportFile(const BuildReport* pReport) { ReplaceReport(WriteBuildReport, (void*)pReport); }

void WriteJUnitNotStartedReportFile(const char* pReason) {
    ReplaceReport(WriteNotStartedReport, (void*)pReason);
}

static void WriteJUnitReportAtBuildEnd(const BuildReport* pReport) { WriteJUnitReportFile(pReport); }

static void WriteJUnitReportAtRefusedStart(void) { WriteJUnitNotStartedReportFile(kNotStartedElsewhere); }

const char kNotStartedElsewhere[] = "another copy of Quillon is building into this export folder";

const BuildListener kJUnitReportListener = {nullptr, nullptr, WriteJUnitReportAtBuildEnd,
                                            WriteJUnitReportAtRefusedStart};
