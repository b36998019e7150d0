// The JUnit report: the build's stages as test cases, the result line and
// the failing stages' last output lines as the suite's output.
#include "build/junit_report.h"

#include <string.h>

#include "base/bounded_format.h"
#include "build/build_history.h"
#include "build/stage_output.h"
#include "build/stage_table.h"
#include "log/log.h"
#include "settings/file_replace.h"
#include "state/app_data.h"

// Turns one build's kept stage rows into an XML report, streamed piece by piece to an open file.
// WriteJUnitReport first reduces the rows to one case per stage and counts failures and errors,
// then writes the suite's header, the cases and one block of output text, in that order. Each
// piece goes through PutText, whose bOk flag remembers the first failed write, so only the final
// result needs checking. When a build ends, the listener runs the same writer on the kept build
// through a temporary file.
const char kJUnitSuffix[] = ".junit.xml";

enum { JUNIT_NAME_SIZE = HISTORY_NAME_SIZE, JUNIT_PIECE_SIZE = 2048 };

struct JUnitWriter {
    FILE* pFile;
    // Starts as 1 only with a file to write to; once 0 it stays 0 and later pieces are skipped.
    int32_t bOk;
};

static void PutText(JUnitWriter* pWriter, const char* pText) {
    size_t iLength = strlen(pText);
    if (pWriter->bOk && iLength > 0 && !PlatWriteFile(pWriter->pFile, pText, iLength)) pWriter->bOk = 0;
}

static void PutFormat(JUnitWriter* pWriter, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
// The formatted piece, terminator included, must fit JUNIT_PIECE_SIZE bytes; one that does not
// clears bOk and so fails the whole report. Text of unknown length, such as the title, goes
// through PutEscaped, which has no such limit.
static void PutFormat(JUnitWriter* pWriter, const char* pFormat, ...) {
    char piece[JUNIT_PIECE_SIZE];
    va_list args;
    va_start(args, pFormat);
    if (!BoundedFormatV(piece, sizeof(piece), pFormat, args)) pWriter->bOk = 0;
    va_end(args);
    PutText(pWriter, piece);
}

// A byte the declared code page has no character for, or that XML does not
// allow, as "?".
static char XmlByte(unsigned char c) {
    // A carriage return is not among the exceptions, so it becomes "?" as well.
    if (c < 0x20 && c != '\t' && c != '\n') return '?';
    if (c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return '?';
    return (char)c;
}

// Text safe in element content and in a double-quoted attribute.
static void PutEscaped(JUnitWriter* pWriter, const char* pText) {
    char one[2] = {0, 0};
    for (const char* p = pText; *p != '\0'; ++p) {
        switch (*p) {
        case '&': PutText(pWriter, "&amp;"); break;
        case '<': PutText(pWriter, "&lt;"); break;
        case '>': PutText(pWriter, "&gt;"); break;
        case '"': PutText(pWriter, "&quot;"); break;
        // A raw line break or tab in an attribute would be read back as a space by an XML parser;
        // the character reference keeps it.
        case '\n': PutText(pWriter, "&#10;"); break;
        case '\t': PutText(pWriter, "&#9;"); break;
        default:
            one[0] = XmlByte((unsigned char)*p);
            PutText(pWriter, one);
            break;
        }
    }
}

// Text inside CDATA: only "]]>" would end it, so it is split there.
static void PutCData(JUnitWriter* pWriter, const char* pText) {
    char one[2] = {0, 0};
    for (const char* p = pText; *p != '\0'; ++p) {
        // For "a]]>b" the first section ends after the two brackets and a new one opens just
        // before the ">", so a reader gets the same text back. Skipping two here plus the loop's
        // own step passes all three characters.
        if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
            PutText(pWriter, "]]]]><![CDATA[>");
            p += 2;
            continue;
        }
        one[0] = XmlByte((unsigned char)*p);
        PutText(pWriter, one);
    }
}

static void PutSeconds(JUnitWriter* pWriter, uint32_t iMs) {
    // The remainder is padded to three digits: 65007 ms gives "65.007", where an unpadded one
    // would read "65.7".
    PutFormat(pWriter, "%u.%03u", (unsigned)(iMs / 1000), (unsigned)(iMs % 1000));
}

// The error's type for an outcome that is not an exit; "" for an exit.
static const char* ErrorType(int iOutcome) {
    switch (iOutcome) {
    case StageOutcome_Exited: return "";
    case StageOutcome_LaunchFailed: return "launch failed";
    case StageOutcome_Refused: return "refused";
    case StageOutcome_Hung: return "hung";
    case StageOutcome_Stopped: return "stopped";
    default: return "unknown";
    }
}

static int IsFailedStage(const HistoryStageRow* pStage) {
    // An exit whose code could not be read counts as failed, so an unknown result is not shown as
    // a pass.
    return pStage->iOutcome != StageOutcome_Exited || !pStage->bHaveExitCode || pStage->iExitCode != 0;
}

enum { JUNIT_CASES_MAX = BuildStage_JoinDLC };

// The build's stages that ran (not the check-in), each once by its last
// try, in the order they first ran; returns how many.
static int GetStageCases(const HistoryBuild* pBuild, const HistoryStageRow** pCases) {
    int iCount = 0;
    int iRows =
        pBuild->iStageCount < HISTORY_MAX_ROWS_PER_BUILD ? pBuild->iStageCount : HISTORY_MAX_ROWS_PER_BUILD;
    for (int iRow = 0; iRow < iRows; ++iRow) {
        const HistoryStageRow* pRow = &pBuild->stages[iRow];
        if (pRow->iStage < BuildStage_GetLatestTools || pRow->iStage > BuildStage_JoinDLC) continue;
        int iCase = 0;
        while (iCase < iCount && pCases[iCase]->iStage != pRow->iStage) ++iCase;
        // A further try replaces its stage's row but keeps its place: rows for stages A, B, B, C
        // give three cases, the second holding B's second try.
        if (iCase == iCount) {
            // Goes on instead of stopping, because later rows may still replace a stage that is
            // already listed.
            if (iCount == JUNIT_CASES_MAX) continue;
            ++iCount;
        }
        pCases[iCase] = pRow;
    }
    return iCount;
}

static void PutTailLine(void* pContext, const char* pLine) {
    JUnitWriter* pWriter = (JUnitWriter*)pContext;
    // Runs inside the CDATA section WriteJUnitReport has open, where entity escapes would show up
    // literally.
    PutCData(pWriter, pLine);
    PutText(pWriter, "\n");
}

int WriteJUnitReport(FILE* pFile, const HistoryBuild* pBuild, const char* pResultLine) {
    JUnitWriter writer = {pFile, pFile != nullptr ? 1 : 0};
    JUnitWriter* pWriter = &writer;
    char title[LOG_TITLE_SIZE];
    GetSettingsFileTitle(title, sizeof(title));
    char host[256];
    PlatGetComputerName(host, sizeof(host));
    const HistoryStageRow* cases[JUNIT_CASES_MAX];
    // The cases are gathered before any writing, since their counts stand in the suite's opening
    // tag and the file is written straight through.
    int iCount = GetStageCases(pBuild, cases);
    int iFailures = 0;
    int iErrors = 0;
    // Stages that exited with 0, exited with 3 and hung give tests 3, failures 1 and errors 1. The
    // split must match the elements written for each case below, or the totals would contradict
    // them.
    for (int i = 0; i < iCount; ++i) {
        const HistoryStageRow* pStage = cases[i];
        if (pStage->iOutcome != StageOutcome_Exited)
            ++iErrors;
        else if (IsFailedStage(pStage))
            ++iFailures;
    }
    const PlatLocalTime* pStart = &pBuild->start;
    PutText(pWriter,
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<testsuites>\n<testsuite name=\"Quillon ");
    PutEscaped(pWriter, title);
    PutText(pWriter, "\" package=\"quillon.");
    PutEscaped(pWriter, title);
    PutFormat(pWriter, "\" id=\"0\" timestamp=\"%04d-%02d-%02dT%02d:%02d:%02d\" hostname=\"", pStart->iYear,
              pStart->iMonth, pStart->iDay, pStart->iHour, pStart->iMinute, pStart->iSecond);
    PutEscaped(pWriter, host[0] != '\0' ? host : "localhost");
    PutFormat(pWriter, "\" tests=\"%d\" failures=\"%d\" errors=\"%d\" time=\"", iCount, iFailures, iErrors);
    PutSeconds(pWriter, pBuild->iElapsedMs);
    PutFormat(pWriter, "\">\n<properties>\n<property name=\"trigger\" value=\"%s\"/>\n</properties>\n",
              GetTriggerName(pBuild->iTrigger));
    for (int i = 0; i < iCount; ++i) {
        const HistoryStageRow* pStage = cases[i];
        PutText(pWriter, "<testcase classname=\"quillon.");
        PutEscaped(pWriter, title);
        PutText(pWriter, "\" name=\"");
        PutEscaped(pWriter, GetStageName(pStage->iStage));
        PutText(pWriter, "\" time=\"");
        PutSeconds(pWriter, pStage->iElapsedMs);
        // The case's opening tag is still unfinished here: a passed stage closes it as an empty
        // element, a failed one goes on to a child element.
        if (!IsFailedStage(pStage)) {
            PutText(pWriter, "\"/>\n");
            continue;
        }
        if (pStage->iOutcome != StageOutcome_Exited) {
            const char* pType = ErrorType(pStage->iOutcome);
            PutFormat(pWriter, "\">\n<error type=\"%s\" message=\"%s\"/>\n</testcase>\n", pType, pType);
        } else if (!pStage->bHaveExitCode) {
            PutText(pWriter,
                    "\">\n<failure type=\"exit code\" message=\"exit code unknown\"/>\n</testcase>\n");
        } else {
            PutFormat(pWriter, "\">\n<failure type=\"exit code\" message=\"exit code %u\"/>\n</testcase>\n",
                      (unsigned)pStage->iExitCode);
        }
    }
    // This section stays open until the closing text at the end, so whatever goes between must
    // pass through PutCData or be fixed text without "]]>".
    PutText(pWriter, "<system-out><![CDATA[");
    PutCData(pWriter, pResultLine);
    PutText(pWriter, "\n");
    static char s_outputName[STAGE_OUTPUT_NAME_SIZE + 64];
    for (int i = 0; i < iCount; ++i) {
        const HistoryStageRow* pStage = cases[i];
        if (!IsFailedStage(pStage) ||
            !GetStageOutputFileName(pStage->iStage, s_outputName, sizeof(s_outputName)))
            continue;
        PutText(pWriter, "\n");
        PutCData(pWriter, GetStageName(pStage->iStage));
        PutText(pWriter, ", last lines of its output:\n");
        ReadStageOutputTail(s_outputName, PutTailLine, pWriter);
    }
    PutText(pWriter, "]]></system-out>\n<system-err></system-err>\n</testsuite>\n</testsuites>\n");
    return writer.bOk;
}

static int WriteKeptBuildReport(FILE* pFile, void* /*pContext*/) {
    return WriteJUnitReport(pFile, GetKeptBuildRows(), GetKeptBuildResultLine());
}

void WriteJUnitReportFile(void) {
    static char s_name[JUNIT_NAME_SIZE];
    if (!GetLogSiblingFileName(kJUnitSuffix, s_name, sizeof(s_name))) return;
    // The two zeros give a refused rename no waiting time, unlike the wait and retry interval
    // WriteMetricsFile passes.
    WriteThroughTemporaryFile(s_name, WriteKeptBuildReport, nullptr, 0, 0);
}

static void WriteJUnitReportAtBuildEnd(const LastBuildSummary* /*pResult*/) { WriteJUnitReportFile(); }

const BuildListener kJUnitReportListener = {nullptr, nullptr, WriteJUnitReportAtBuildEnd, nullptr};
