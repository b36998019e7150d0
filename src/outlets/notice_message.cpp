// A notice's facts gathered from the kept build and its bodies in each
// channel's format, all in UTF-8.
#include "outlets/notice_message.h"

#include <stdarg.h>
#include <string.h>

#include "base/base64.h"
#include "base/bounded_format.h"
#include "base/civil_date.h"
#include "base/version_info.h"
#include "build/record/build_outcome.h"
#include "build/record/stage_table.h"
#include "build/run/build_result.h"
#include "log/log.h"
#include "outlets/stage_view_page.h"
#include "settings/settings_extra_keys.h"
#include "state/app_data.h"

// The settings table lists each key's values in the order of these enums.
int ReadNotifyOn(const char* pValue) {
    int iChoice = FindExtraKeyChoice("notifyOn", pValue);
    // A value the table does not list counts as Never, so a mistyped setting sends no notices.
    return iChoice < 0 ? NotifyOn_Never : iChoice;
}

int ReadNoticeFormat(const char* pValue) {
    int iChoice = FindExtraKeyChoice("notifyWebhookFormat", pValue);
    // Here an unlisted value still sends: the notice goes out in the plain text format.
    return iChoice < 0 ? NoticeFormat_Text : iChoice;
}

// The order of the tests is the rule. Never silences even a test notice, and a failure is reported
// each time, also right after another failure. A good build after a failed one gives
// NoticeKind_Fixed under every setting but Never; a good one after a good one gives NoticeKind_Ok
// only with NotifyOn_Always.
int ChooseNotice(int iNotifyOn, int bTest, int bFailed, int bPreviousFailed) {
    if (iNotifyOn == NotifyOn_Never) return NoticeKind_None;
    if (bTest) return NoticeKind_Test;
    if (bFailed) return NoticeKind_Failed;
    if (bPreviousFailed) return NoticeKind_Fixed;
    return iNotifyOn == NotifyOn_Always ? NoticeKind_Ok : NoticeKind_None;
}

// pText of the ANSI code page (or the OEM one) as UTF-8.
static void ToUtf8(const char* pText, int bOem, char* pOut, size_t iSize) {
    PlatToUtf8(pText, strlen(pText), bOem, pOut, iSize);
}

// A stage counts as failed as the result line counts it.
static int IsFailedRow(const HistoryStageRow* pRow) {
    return IsStageRowFailed(pRow->iOutcome, pRow->bHaveExitCode, pRow->iExitCode);
}

// Adds one output line to tailPool, where lines lie end to end, each closed by its zero byte, and
// counts it for the newest stage. The stage must already be in stages with its iTailStart set, and
// its lines must be finished before the next stage begins, since only the start and the count find
// them again.
static void KeepTailLine(void* pContext, const char* pLine) {
    NoticeFacts* pFacts = (NoticeFacts*)pContext;
    size_t iRoom = sizeof(pFacts->tailPool) - pFacts->iTailUsed;
    char* pTarget = pFacts->tailPool + pFacts->iTailUsed;
    // A stage's output is read as text of the OEM code page, hence the 1; names and the result
    // line go through ToUtf8 with 0.
    PlatToUtf8(pLine, strlen(pLine), 1, pTarget, iRoom);
    // With the pool full the line is not counted either; a count without a stored string would
    // lead NextTailLine past the pool's end.
    if (iRoom == 0) return;
    // The length after conversion counts: a lone "ü" is one byte in the OEM page but two in UTF-8,
    // so with its zero byte it moves iTailUsed by 3.
    pFacts->iTailUsed += strlen(pTarget) + 1;
    ++pFacts->stages[pFacts->iStageCount - 1].iTailLines;
}

// The full names of the log file and the stage-view page of the settings in use.
static void GatherFileNames(NoticeFacts* pFacts) {
    // s_name and s_full serve both files in turn, so the first name has to be converted before the
    // second is fetched.
    static char s_name[STAGE_VIEW_NAME_SIZE];
    static char s_full[STAGE_VIEW_NAME_SIZE * 2];
    // Both start empty, so a name that cannot be formed appears as "" in the notice and not as
    // what the memory held before.
    pFacts->logFile[0] = '\0';
    pFacts->pageFile[0] = '\0';
    if (GetLogFileName(s_name, sizeof(s_name)) && PlatGetFullPathName(s_name, s_full, sizeof(s_full)))
        ToUtf8(s_full, 0, pFacts->logFile, sizeof(pFacts->logFile));
    if (GetStageViewFileName(s_name, sizeof(s_name)) && PlatGetFullPathName(s_name, s_full, sizeof(s_full)))
        ToUtf8(s_full, 0, pFacts->pageFile, sizeof(pFacts->pageFile));
}

static void GatherVersion(NoticeFacts* pFacts) {
    BoundedCopy(pFacts->version, sizeof(pFacts->version), QuillonVersion());
    BoundedCopy(pFacts->buildId, sizeof(pFacts->buildId), QuillonBuildId());
}

// Fills the facts of a build's notice. Unlike GatherTestNoticeFacts it does not clear pFacts, so
// whatever a body reads for a build must be set here. machine and settingsFile stay untouched,
// because the formatters read them for NoticeKind_Test only.
void GatherNoticeFacts(int iKind, const BuildReport* pReport, NoticeFacts* pFacts) {
    const HistoryBuild* pRows = pReport->pRows;
    pFacts->iKind = iKind;
    static char s_title[SETTINGS_TEXT_SIZE];
    GetSettingsFileTitle(s_title, sizeof(s_title));
    ToUtf8(s_title, 0, pFacts->name, sizeof(pFacts->name));
    ToUtf8(pReport->pResultLine, 0, pFacts->resultLine, sizeof(pFacts->resultLine));
    // One byte of an ANSI code page can need three in UTF-8, as the euro sign does, hence three
    // times the source's size.
    static char s_failures[sizeof(LastBuildSummary::failures) * 3];
    ToUtf8(pReport->pSummary->failures, 0, s_failures, sizeof(s_failures));
    // The subjects are put together from texts already in UTF-8, so the name and the failures must
    // be converted before this point and the subject must not be converted again.
    switch (iKind) {
    case NoticeKind_Failed:
        BoundedFormat(pFacts->subject, sizeof(pFacts->subject), "Quillon %s: build FAILED (%s)", pFacts->name,
                      s_failures);
        break;
    case NoticeKind_Fixed:
        BoundedFormat(pFacts->subject, sizeof(pFacts->subject), "Quillon %s: build fixed", pFacts->name);
        break;
    default: BoundedFormat(pFacts->subject, sizeof(pFacts->subject), "Quillon %s: build ok", pFacts->name);
    }
    pFacts->start = pRows->start;
    pFacts->ended = pRows->ended;
    PlatGetZonedTime(&pFacts->made);
    pFacts->iProcessId = PlatGetProcessId();
    pFacts->iStageCount = 0;
    pFacts->iTailUsed = 0;
    // The stage number also indexes s_tailSkipped, which has HISTORY_MAX_ROWS_PER_BUILD entries,
    // so the limit must hold whatever the build's own count says.
    for (int i = 0; i < pRows->iStageCount && i < HISTORY_MAX_ROWS_PER_BUILD; ++i) {
        const HistoryStageRow* pRow = &pRows->stages[i];
        NoticeStage* pStage = &pFacts->stages[pFacts->iStageCount++];
        BoundedCopy(pStage->name, sizeof(pStage->name), GetStageName(pRow->iStage));
        pStage->bHaveExitCode = pRow->bHaveExitCode;
        pStage->iExitCode = pRow->iExitCode;
        pStage->iOutcome = pRow->iOutcome;
        pStage->iSeconds = pRow->iSeconds;
        pStage->bFailed = IsFailedRow(pRow);
        // Taken before any line is kept, since KeepTailLine moves iTailUsed on.
        pStage->iTailStart = (int32_t)pFacts->iTailUsed;
        pStage->iTailLines = 0;
        // A stage's tries share its one file: its lines go with its last row.
        int bLastRow = 1;
        // With rows of stages 3, 3 and 5, the first row finds a later one of its stage and gets no
        // lines, so the same output does not appear twice.
        for (int j = i + 1; j < pRows->iStageCount && j < HISTORY_MAX_ROWS_PER_BUILD; ++j) {
            if (pRows->stages[j].iStage == pRow->iStage) bLastRow = 0;
        }
        const BuildReportTail* pTail = FindBuildReportTail(pReport, pRow->iStage);
        // A stage whose last row did not fail gets no lines, even when an earlier try of it
        // failed.
        if (pStage->bFailed && bLastRow && BuildSettings().bKeepStageOutput && pTail != nullptr) {
            for (int iLine = 0; iLine < pTail->iLineCount; ++iLine) KeepTailLine(pFacts, pTail->lines[iLine]);
        }
    }
    GatherVersion(pFacts);
    GatherFileNames(pFacts);
}

void GatherTestNoticeFacts(NoticeFacts* pFacts) {
    // Clearing everything leaves iStageCount at 0, so the loops over stages in the bodies do
    // nothing for a test.
    memset(pFacts, 0, sizeof(*pFacts));
    pFacts->iKind = NoticeKind_Test;
    static char s_title[SETTINGS_TEXT_SIZE];
    GetSettingsFileTitle(s_title, sizeof(s_title));
    ToUtf8(s_title, 0, pFacts->name, sizeof(pFacts->name));
    BoundedFormat(pFacts->subject, sizeof(pFacts->subject), "Quillon %s: test notice", pFacts->name);
    static char s_machine[SETTINGS_TEXT_SIZE];
    PlatGetComputerName(s_machine, sizeof(s_machine));
    ToUtf8(s_machine, 0, pFacts->machine, sizeof(pFacts->machine));
    static char s_full[SETTINGS_TEXT_SIZE * 2];
    const char* pSettingsFile = BuildSettings().iniFileName;
    // When no full name can be had, the name as it is set is shown instead.
    if (!PlatGetFullPathName(pSettingsFile, s_full, sizeof(s_full)))
        BoundedCopy(s_full, sizeof(s_full), pSettingsFile);
    ToUtf8(s_full, 0, pFacts->settingsFile, sizeof(pFacts->settingsFile));
    // Uses machine and settingsFile in their UTF-8 form, so both have to be filled first.
    BoundedFormat(pFacts->resultLine, sizeof(pFacts->resultLine),
                  "Test notice from %s, settings file %s; no build ran", pFacts->machine,
                  pFacts->settingsFile);
    PlatGetZonedTime(&pFacts->made);
    pFacts->iProcessId = PlatGetProcessId();
    // There is no build to take times from, so both are the moment the notice was made; the bodies
    // show it as "Sent".
    pFacts->start = pFacts->made.local;
    pFacts->ended = pFacts->made.local;
    GatherVersion(pFacts);
    GatherFileNames(pFacts);
}

// The attribute makes the compiler check each call's values against its format: parameter 2 is the
// format and the values begin at 3.
static void AppendFormat(GrowingText* pText, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
static void AppendFormat(GrowingText* pText, const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    AppendGrowingFormatV(pText, pFormat, args);
    va_end(args);
}

static void AppendDateTime(GrowingText* pText, const PlatLocalTime* pTime) {
    AppendFormat(pText, "%04d-%02d-%02d %02d:%02d:%02d", pTime->iYear, pTime->iMonth, pTime->iDay,
                 pTime->iHour, pTime->iMinute, pTime->iSecond);
}

// "exit code 1, 0:00:03", "exit code 1, retried, 0:01:00", "launch failed,
// 0:00:00", "launched".
static void AppendStageStatus(GrowingText* pText, const NoticeStage* pStage) {
    char duration[DURATION_TEXT_SIZE];
    // A negative time is shown as 0; cast directly, -1 would become 4294967295 seconds.
    FormatDuration(duration, sizeof(duration), pStage->iSeconds < 0 ? 0u : (uint32_t)pStage->iSeconds);
    // Comes first because it is the one outcome shown without a duration.
    if (pStage->iOutcome == StageOutcome_Launched) {
        AppendGrowingText(pText, "launched");
        return;
    }
    // A retried row without an exit code matches neither this branch nor the two for
    // StageOutcome_Exited and ends in the last one, with the text of its outcome.
    if (pStage->iOutcome == StageOutcome_Retried && pStage->bHaveExitCode) {
        char code[EXIT_CODE_TEXT_SIZE];
        FormatExitCode(code, sizeof(code), pStage->iExitCode);
        AppendFormat(pText, "exit code %s, retried, %s", code, duration);
    } else if (pStage->iOutcome == StageOutcome_Exited && pStage->bHaveExitCode) {
        char code[EXIT_CODE_TEXT_SIZE];
        FormatExitCode(code, sizeof(code), pStage->iExitCode);
        AppendFormat(pText, "exit code %s, %s", code, duration);
    } else if (pStage->iOutcome == StageOutcome_Exited) {
        AppendFormat(pText, "exit code unknown, %s", duration);
    } else {
        AppendFormat(pText, "%s, %s", GetOutcomeText(pStage->iOutcome), duration);
    }
}

// With iTailLines 0 the result must not be read: it can be where the next stage's lines begin, or
// the end of what the pool holds.
static const char* FirstTailLine(const NoticeFacts* pFacts, const NoticeStage* pStage) {
    return pFacts->tailPool + pStage->iTailStart;
}

// Steps over the text and its zero byte: from "ab" at offset 10 to offset 13. It cannot tell that
// a line was the last, so each loop using it is bounded by a count.
static const char* NextTailLine(const char* pLine) { return pLine + strlen(pLine) + 1; }

// While a body is made to fit: how many of each stage's first last lines
// are left out; none at any other time.
static int32_t s_tailSkipped[HISTORY_MAX_ROWS_PER_BUILD];

// The first of the stage's last lines that goes into a body, and how many
// go (*piCount); the count of those left out is s_tailSkipped[iStage].
static const char* FirstKeptTailLine(const NoticeFacts* pFacts, int iStage, int* piCount) {
    const NoticeStage* pStage = &pFacts->stages[iStage];
    // Held to the lines there are, so *piCount cannot fall below 0. With 5 lines and 2 left out,
    // two are stepped over and *piCount is 3.
    int iSkipped = s_tailSkipped[iStage] < pStage->iTailLines ? s_tailSkipped[iStage] : pStage->iTailLines;
    const char* pLine = FirstTailLine(pFacts, pStage);
    for (int j = 0; j < iSkipped; ++j) pLine = NextTailLine(pLine);
    *piCount = pStage->iTailLines - iSkipped;
    return pLine;
}

// "... N earlier lines left out" for a stage with lines left out, into pOut; 0 when none are.
static int FormatLeftOut(int iStage, char* pOut, size_t iSize) {
    // pOut is not written in this case, so callers test the result before they use the text.
    if (s_tailSkipped[iStage] <= 0) return 0;
    BoundedFormat(pOut, iSize, "... %d earlier lines left out", (int)s_tailSkipped[iStage]);
    return 1;
}

// Leaves out one more line: the first kept one of the stage whose kept
// lines are the longest. 0 when no line is left to leave out.
static int LeaveOutOneTailLine(const NoticeFacts* pFacts) {
    int iBest = -1;
    size_t iBestBytes = 0;
    for (int i = 0; i < pFacts->iStageCount; ++i) {
        int iCount = 0;
        const char* pLine = FirstKeptTailLine(pFacts, i, &iCount);
        size_t iBytes = 0;
        for (int j = 0; j < iCount; ++j, pLine = NextTailLine(pLine)) iBytes += strlen(pLine) + 1;
        // Stages with nothing left to give do not compete, and on a tie the earlier stage loses
        // its line. Of two stages with 40 and 25 kept bytes the first gives one up, and the next
        // call measures both anew.
        if (iCount > 0 && (iBest < 0 || iBytes > iBestBytes)) {
            iBest = i;
            iBestBytes = iBytes;
        }
    }
    if (iBest < 0) return 0;
    // Each call takes away one line that FirstKeptTailLine would have given, so repeated calls run
    // out of lines and the loop in FormatToFit ends.
    ++s_tailSkipped[iBest];
    return 1;
}

// FormatToFit may call such a function many times for one body, so it must only append to pText
// and must take its tail lines through FirstKeptTailLine.
typedef void (*NoticeBodyFormat)(const NoticeFacts* pFacts, GrowingText* pText);

// pFormat's text appended to pText; while it does not fit, whole last lines
// are left out from the top of the stages' lists, the longest list first,
// so that the result, the stages and the file names are always there.
static void FormatToFit(const NoticeFacts* pFacts, NoticeBodyFormat pFormat, GrowingText* pText) {
    // What pText already holds, such as a mail's headers, is kept: every attempt goes back to this
    // length, not to 0.
    size_t iStart = pText->iLength;
    // An overflow from before this call cannot be cured by leaving lines out, so it is set aside
    // here and joined to the result at the end.
    int bFittedBefore = pText->bFitted;
    memset(s_tailSkipped, 0, sizeof(s_tailSkipped));
    for (;;) {
        pText->iLength = iStart;
        if (iStart < pText->iCapacity) pText->pData[iStart] = '\0';
        pText->bFitted = 1;
        pFormat(pFacts, pText);
        // A formatter also clears bFitted when its lines overflow s_piece, so lines are dropped
        // for that limit too and not only for pText's capacity.
        if (pText->bFitted || !LeaveOutOneTailLine(pFacts)) break;
    }
    // Cleared again because FormatNoticeLines can also be called directly and must then show every
    // line.
    memset(s_tailSkipped, 0, sizeof(s_tailSkipped));
    pText->bFitted = bFittedBefore && pText->bFitted;
}

// Lays out the notice as plain lines for the text webhook and the mail; pEnd closes each line,
// "\n" for the one and "\r\n" for the other. Lack of room shows only in pText->bFitted.
void FormatNoticeLines(const NoticeFacts* pFacts, const char* pEnd, GrowingText* pText) {
    AppendGrowingText(pText, pFacts->subject);
    AppendGrowingText(pText, pEnd);
    AppendGrowingText(pText, pFacts->resultLine);
    AppendGrowingText(pText, pEnd);
    if (pFacts->iKind == NoticeKind_Test) {
        AppendGrowingText(pText, "Sent: ");
        AppendDateTime(pText, &pFacts->start);
        AppendGrowingText(pText, pEnd);
    } else {
        AppendGrowingText(pText, "Start: ");
        AppendDateTime(pText, &pFacts->start);
        AppendGrowingText(pText, pEnd);
        AppendGrowingText(pText, "End: ");
        AppendDateTime(pText, &pFacts->ended);
        AppendGrowingText(pText, pEnd);
    }
    AppendFormat(pText, "Version: %s (%s)", pFacts->version, pFacts->buildId);
    AppendGrowingText(pText, pEnd);
    for (int i = 0; i < pFacts->iStageCount; ++i) {
        const NoticeStage* pStage = &pFacts->stages[i];
        AppendGrowingText(pText, pStage->name);
        AppendGrowingText(pText, ": ");
        AppendStageStatus(pText, pStage);
        AppendGrowingText(pText, pEnd);
    }
    // A second pass over the stages, so that the status lines stay together ahead of the longer
    // output.
    for (int i = 0; i < pFacts->iStageCount; ++i) {
        const NoticeStage* pStage = &pFacts->stages[i];
        if (pStage->iTailLines == 0) continue;
        AppendFormat(pText, "Last lines of %s:", pStage->name);
        AppendGrowingText(pText, pEnd);
        char leftOut[64];
        // The note stands where the missing lines stood, ahead of the kept ones, as it is the
        // oldest lines that are dropped.
        if (FormatLeftOut(i, leftOut, sizeof(leftOut))) {
            AppendGrowingText(pText, "| ");
            AppendGrowingText(pText, leftOut);
            AppendGrowingText(pText, pEnd);
        }
        int iCount = 0;
        const char* pLine = FirstKeptTailLine(pFacts, i, &iCount);
        for (int j = 0; j < iCount; ++j, pLine = NextTailLine(pLine)) {
            AppendGrowingText(pText, "| ");
            AppendGrowingText(pText, pLine);
            AppendGrowingText(pText, pEnd);
        }
    }
    AppendGrowingText(pText, "Log file: ");
    AppendGrowingText(pText, pFacts->logFile);
    AppendGrowingText(pText, pEnd);
    AppendGrowingText(pText, "Stage view: ");
    AppendGrowingText(pText, pFacts->pageFile);
    AppendGrowingText(pText, pEnd);
}

// These words go out as the "notice" member of the JSON body, so changing one changes what a
// receiver has to look for.
static const char* KindName(int iKind) {
    switch (iKind) {
    case NoticeKind_Failed: return "failed";
    case NoticeKind_Fixed: return "fixed";
    case NoticeKind_Test: return "test";
    default: return "ok";
    }
}

// A TextBlock of an Adaptive Card.
static void AppendCardText(GrowingText* pText, const char* pValue, const char* pStyle) {
    AppendGrowingText(pText, "{\"type\":\"TextBlock\",\"wrap\":true,\"text\":");
    AppendJsonString(pText, pValue);
    // pStyle goes in as it is, so it must be "" or finished JSON members with a leading comma;
    // only pValue is escaped.
    AppendGrowingText(pText, pStyle);
    AppendGrowingText(pText, "}");
}

// The first fact of a set passes bFirst 1 and all later ones 0, or the commas between the objects
// come out wrong.
static void AppendCardFact(GrowingText* pText, const char* pTitle, const char* pValue, int bFirst) {
    AppendGrowingText(pText, bFirst ? "{\"title\":" : ",{\"title\":");
    AppendJsonString(pText, pTitle);
    AppendGrowingText(pText, ",\"value\":");
    AppendJsonString(pText, pValue);
    AppendGrowingText(pText, "}");
}

// The card's texts are made in a buffer of their own, then escaped.
static char s_piece[NOTICE_TAIL_POOL_SIZE / 4];

static void FormatTeamsBody(const NoticeFacts* pFacts, GrowingText* pText) {
    AppendGrowingText(pText,
                      "{\"type\":\"message\",\"attachments\":[{\"contentType\":"
                      "\"application/vnd.microsoft.card.adaptive\",\"contentUrl\":null,\"content\":{"
                      "\"$schema\":\"http://adaptivecards.io/schemas/adaptive-card.json\","
                      "\"type\":\"AdaptiveCard\",\"version\":\"1.4\",\"body\":[");
    AppendCardText(pText, pFacts->subject,
                   pFacts->iKind == NoticeKind_Failed
                       ? ",\"weight\":\"Bolder\",\"size\":\"Medium\",\"color\":\"Attention\""
                   : pFacts->iKind == NoticeKind_Test
                       ? ",\"weight\":\"Bolder\",\"size\":\"Medium\",\"color\":\"Accent\""
                       : ",\"weight\":\"Bolder\",\"size\":\"Medium\",\"color\":\"Good\"");
    AppendGrowingText(pText, ",");
    AppendCardText(pText, pFacts->resultLine, "");
    AppendGrowingText(pText, ",{\"type\":\"FactSet\",\"facts\":[");
    GrowingText piece;
    StartGrowingText(&piece, s_piece, sizeof(s_piece));
    AppendDateTime(&piece, &pFacts->start);
    if (pFacts->iKind == NoticeKind_Test) {
        AppendCardFact(pText, "Machine", pFacts->machine, 1);
        AppendCardFact(pText, "Settings file", pFacts->settingsFile, 0);
        AppendCardFact(pText, "Sent", s_piece, 0);
    } else {
        AppendCardFact(pText, "Start", s_piece, 1);
        // Going back to length 0 makes the next text overwrite s_piece. That is possible because
        // AppendCardFact has already put the start time into pText.
        piece.iLength = 0;
        AppendDateTime(&piece, &pFacts->ended);
        AppendCardFact(pText, "End", s_piece, 0);
    }
    piece.iLength = 0;
    AppendFormat(&piece, "%s (%s)", pFacts->version, pFacts->buildId);
    AppendCardFact(pText, "Version", s_piece, 0);
    for (int i = 0; i < pFacts->iStageCount; ++i) {
        piece.iLength = 0;
        AppendStageStatus(&piece, &pFacts->stages[i]);
        AppendCardFact(pText, pFacts->stages[i].name, s_piece, 0);
    }
    AppendCardFact(pText, "Log file", pFacts->logFile, 0);
    AppendCardFact(pText, "Stage view", pFacts->pageFile, 0);
    // Closes the list of facts and the FactSet; the blocks with last lines follow as further
    // members of the card's body.
    AppendGrowingText(pText, "]}");
    for (int i = 0; i < pFacts->iStageCount; ++i) {
        const NoticeStage* pStage = &pFacts->stages[i];
        if (pStage->iTailLines == 0) continue;
        piece.iLength = 0;
        s_piece[0] = '\0';
        AppendFormat(&piece, "Last lines of %s:", pStage->name);
        AppendGrowingText(pText, ",");
        AppendCardText(pText, s_piece, ",\"weight\":\"Bolder\"");
        piece.iLength = 0;
        s_piece[0] = '\0';
        char leftOut[64];
        int bLeftOut = FormatLeftOut(i, leftOut, sizeof(leftOut));
        if (bLeftOut) AppendGrowingText(&piece, leftOut);
        int iCount = 0;
        const char* pLine = FirstKeptTailLine(pFacts, i, &iCount);
        for (int j = 0; j < iCount; ++j, pLine = NextTailLine(pLine)) {
            // The line break goes before a line, not after it, so the block does not end with an
            // empty line. The note on left-out lines counts as the first text.
            if (j > 0 || bLeftOut) AppendGrowingText(&piece, "\n");
            AppendGrowingText(&piece, pLine);
        }
        // The block passes through s_piece, a quarter of NOTICE_TAIL_POOL_SIZE. When it does not
        // fit there, the whole body is marked as not fitting, so that FormatToFit drops lines and
        // tries again.
        if (!piece.bFitted) pText->bFitted = 0;
        AppendGrowingText(pText, ",");
        AppendCardText(pText, s_piece, ",\"fontType\":\"Monospace\"");
    }
    // Closes from the inside out: the body, the card, its attachment, the list of attachments and
    // the message.
    AppendGrowingText(pText, "]}}]}");
}

// Always ends with a comma, so it cannot write the last member of an object.
static void AppendJsonMember(GrowingText* pText, const char* pName, const char* pValue) {
    AppendJsonString(pText, pName);
    AppendGrowingText(pText, ":");
    AppendJsonString(pText, pValue);
    AppendGrowingText(pText, ",");
}

static void FormatJsonBody(const NoticeFacts* pFacts, GrowingText* pText) {
    GrowingText piece;
    StartGrowingText(&piece, s_piece, sizeof(s_piece));
    AppendGrowingText(pText, "{");
    AppendJsonMember(pText, "name", pFacts->name);
    AppendJsonMember(pText, "notice", KindName(pFacts->iKind));
    AppendJsonMember(pText, "subject", pFacts->subject);
    AppendJsonMember(pText, "result", pFacts->resultLine);
    AppendFormat(pText, "\"failed\":%s,", pFacts->iKind == NoticeKind_Failed ? "true" : "false");
    s_piece[0] = '\0';
    AppendDateTime(&piece, &pFacts->start);
    AppendJsonMember(pText, "start", s_piece);
    piece.iLength = 0;
    AppendDateTime(&piece, &pFacts->ended);
    AppendJsonMember(pText, "end", s_piece);
    AppendJsonMember(pText, "version", pFacts->version);
    AppendJsonMember(pText, "build", pFacts->buildId);
    AppendGrowingText(pText, "\"stages\":[");
    for (int i = 0; i < pFacts->iStageCount; ++i) {
        const NoticeStage* pStage = &pFacts->stages[i];
        AppendGrowingText(pText, i > 0 ? ",{" : "{");
        AppendJsonMember(pText, "name", pStage->name);
        AppendJsonMember(pText, "outcome", GetOutcomeText(pStage->iOutcome));
        // The code is sent unsigned, so -1 goes out as 4294967295. An unknown one is null and not
        // 0, which would read as success.
        if (pStage->bHaveExitCode)
            AppendFormat(pText, "\"exitCode\":%u,", (unsigned)pStage->iExitCode);
        else
            AppendGrowingText(pText, "\"exitCode\":null,");
        // The seconds go out as stored, whereas AppendStageStatus shows a value below 0 as no time
        // at all.
        AppendFormat(pText, "\"seconds\":%d,\"failed\":%s,\"lastLines\":[", (int)pStage->iSeconds,
                     pStage->bFailed ? "true" : "false");
        char leftOut[64];
        int bLeftOut = FormatLeftOut(i, leftOut, sizeof(leftOut));
        // The note becomes the first element of lastLines, so a reader of the array meets it as
        // one more string.
        if (bLeftOut) AppendJsonString(pText, leftOut);
        int iCount = 0;
        const char* pLine = FirstKeptTailLine(pFacts, i, &iCount);
        for (int j = 0; j < iCount; ++j, pLine = NextTailLine(pLine)) {
            if (j > 0 || bLeftOut) AppendGrowingText(pText, ",");
            AppendJsonString(pText, pLine);
        }
        AppendGrowingText(pText, "]}");
    }
    AppendGrowingText(pText, "],");
    AppendJsonMember(pText, "logFile", pFacts->logFile);
    // Written out by hand because AppendJsonMember would leave a comma before the closing brace.
    AppendJsonString(pText, "stageView");
    AppendGrowingText(pText, ":");
    AppendJsonString(pText, pFacts->pageFile);
    AppendGrowingText(pText, "}");
}

static void FormatTextBody(const NoticeFacts* pFacts, GrowingText* pText) {
    GrowingText lines;
    StartGrowingText(&lines, s_piece, sizeof(s_piece));
    FormatNoticeLines(pFacts, "\n", &lines);
    // Checked before the text is escaped: lines cut in s_piece must fail the attempt even when the
    // JSON made from them would fit pText.
    if (!lines.bFitted) pText->bFitted = 0;
    AppendGrowingText(pText, "{\"text\":");
    AppendJsonString(pText, s_piece);
    AppendGrowingText(pText, "}");
}

void FormatWebhookBody(const NoticeFacts* pFacts, int iFormat, GrowingText* pText) {
    // Any value other than Teams or Json gives the text body, in line with the fallback of
    // ReadNoticeFormat.
    NoticeBodyFormat pFormat = iFormat == NoticeFormat_Teams  ? FormatTeamsBody
                               : iFormat == NoticeFormat_Json ? FormatJsonBody
                                                              : FormatTextBody;
    FormatToFit(pFacts, pFormat, pText);
}

// A header's text: as it is when it is plain ASCII, else as one UTF-8
// encoded word of base64.
static void AppendHeaderText(GrowingText* pText, const char* pValue) {
    int bPlain = 1;
    for (const char* p = pValue; *p != '\0'; ++p) {
        unsigned char c = (unsigned char)*p;
        // Control characters count as not plain too: a CR or LF in a value would end the header
        // and begin another, so such a value travels inside the base64 word.
        if (c < 0x20 || c >= 0x7F) bPlain = 0;
    }
    if (bPlain) {
        AppendGrowingText(pText, pValue);
        return;
    }
    static char s_encoded[NOTICE_TEXT_SIZE * 2];
    if (!EncodeBase64((const uint8_t*)pValue, strlen(pValue), s_encoded, sizeof(s_encoded))) {
        // The headers are written before FormatToFit runs, which keeps this 0 in its result, so
        // the caller learns that the message is not complete.
        pText->bFitted = 0;
        return;
    }
    AppendGrowingText(pText, "=?UTF-8?B?");
    AppendGrowingText(pText, s_encoded);
    AppendGrowingText(pText, "?=");
}

// "Tue, 22 Dec 2026 02:00:00 +0100".
static void AppendMailDate(GrowingText* pText, const PlatZonedTime* pTime) {
    // The names are fixed in English, as a mail's Date header demands, whatever language the
    // system uses.
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const PlatLocalTime* pLocal = &pTime->local;
    int64_t iDays = DaysFromCivil(pLocal->iYear, pLocal->iMonth, pLocal->iDay);
    int iOffset = pTime->iZoneOffsetMinutes;
    // The sign is written apart from the digits: an offset of -210 minutes gives "-", 210 / 60 = 3
    // and 210 % 60 = 30, so "-0330".
    int iAbsolute = iOffset < 0 ? -iOffset : iOffset;
    // Another month would index outside kMonths, so it is shown as Jan.
    int iMonth = pLocal->iMonth >= 1 && pLocal->iMonth <= 12 ? pLocal->iMonth : 1;
    AppendFormat(pText, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kWeekdayNames[WeekdayOfDays(iDays)],
                 pLocal->iDay, kMonths[iMonth - 1], pLocal->iYear, pLocal->iHour, pLocal->iMinute,
                 pLocal->iSecond, iOffset < 0 ? '-' : '+', iAbsolute / 60, iAbsolute % 60);
}

// The domain of the sender's address for the Message-ID, or localhost.
static void GetSenderDomain(const char* pFrom, char* pDomain, size_t iSize) {
    const char* pAt = strrchr(pFrom, '@');
    const char* pStart = pAt != nullptr ? pAt + 1 : "";
    size_t iLength = strcspn(pStart, ">");
    // An empty domain, one that does not fit with its zero byte, or one with a dot at either end
    // is given up for "localhost".
    int bFits = iLength > 0 && iLength < iSize && pStart[0] != '.' && pStart[iLength - 1] != '.';
    for (size_t i = 0; i < iLength && bFits; ++i) {
        char c = pStart[i];
        // Reading i + 1 stays within the text, because ">" or the zero byte follows the last
        // character of the domain.
        bFits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                (c == '.' && pStart[i + 1] != '.');
    }
    if (!bFits) {
        BoundedCopy(pDomain, iSize, "localhost");
        return;
    }
    memcpy(pDomain, pStart, iLength);
    pDomain[iLength] = '\0';
}

// The e-mail's body: its lines in base64.
static void FormatMailBody(const NoticeFacts* pFacts, GrowingText* pText) {
    GrowingText lines;
    StartGrowingText(&lines, s_piece, sizeof(s_piece));
    FormatNoticeLines(pFacts, "\r\n", &lines);
    if (!lines.bFitted) pText->bFitted = 0;
    // 57 bytes make one line of 76 characters.
    char line[80];
    // 57 is a multiple of 3, so only the last line can carry "=" padding and all lines together
    // form one base64 text. 130 bytes make pieces of 57, 57 and 16.
    for (size_t i = 0; i < lines.iLength; i += 57) {
        size_t iTake = lines.iLength - i < 57 ? lines.iLength - i : 57;
        EncodeBase64((const uint8_t*)s_piece + i, iTake, line, sizeof(line));
        AppendGrowingText(pText, line);
        AppendGrowingText(pText, "\r\n");
    }
}

void FormatMailMessage(const NoticeFacts* pFacts, const char* pFrom, const char* pTo, GrowingText* pText) {
    AppendGrowingText(pText, "From: ");
    AppendHeaderText(pText, pFrom);
    AppendGrowingText(pText, "\r\nTo: ");
    AppendHeaderText(pText, pTo);
    AppendGrowingText(pText, "\r\nSubject: ");
    AppendHeaderText(pText, pFacts->subject);
    AppendGrowingText(pText, "\r\nDate: ");
    // The time the notice was made, not the build's end, so the date and the Message-ID below name
    // the same moment.
    AppendMailDate(pText, &pFacts->made);
    char domain[256];  // a name of the domain system has at most 253 characters
    GetSenderDomain(pFrom, domain, sizeof(domain));
    // The millisecond and the process number together keep the identifiers of two notices apart,
    // also when two processes send from the same domain at once.
    AppendFormat(pText, "\r\nMessage-ID: <quillon.%lld.%u@", (long long)pFacts->made.iUnixMs,
                 (unsigned)pFacts->iProcessId);
    AppendGrowingText(pText, domain);
    AppendGrowingText(pText, ">");
    // The empty line at the end closes the headers, so a new header has to go before this text.
    AppendGrowingText(pText,
                      "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n");
    // Only the body is made to fit. The headers above stay as they are, and FormatMailBody encodes
    // its lines anew for every attempt.
    FormatToFit(pFacts, FormatMailBody, pText);
}
