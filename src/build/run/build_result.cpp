// The result keeping of a build: each stage's exit line, the build's result
// line, the history rows of both, and the summary of the last build.
#include "build/run/build_result.h"

#include <string.h>

#include "base/bounded_format.h"
#include "build/record/build_history.h"
#include "build/record/build_outcome.h"
#include "build/record/stage_table.h"
#include "build/run/batch_launcher.h"
#include "build/run/build_warnings.h"
#include "build/run/stage_output.h"
#include "log/log.h"
#include "state/app_data.h"

// The build being kept: open from its start to its result line.
struct BuildRecord {
    int32_t bOpen;
    PlatLocalTime start;
    uint32_t iStartTickMs;
    int32_t iTrigger;
    char historyName[HISTORY_NAME_SIZE];
    int32_t bHistoryNameFitted;
    int32_t bHistoryWarned;
    int32_t iStagesRun;
    int32_t iFailed;
    char failures[sizeof(LastBuildSummary::failures)];
    // The stage launched last, until its row is written.
    int32_t bStageOpen;
    int32_t iStage;
    PlatLocalTime stageStarted;
    uint32_t iStageStartTickMs;
    int32_t bLastStageFailed;
    uint32_t iFailedStages;          // bit iStage: that stage's last row counted among the failures
    int32_t iPreviousRead;           // builds the history held at the start, -1 when it could not be read
    int32_t bHistoryPreviousFailed;  // its last ended one failed
    int32_t bRunPreviousFailed;      // this run's last build failed
    int32_t bAnyRowWritten;          // a row of this build reached the history
    // A failed try of the open stage that a retry follows, until its row is written.
    int32_t bTryPending;
    int32_t iPendingOutcome;
    int32_t bPendingHaveExitCode;
    uint32_t iPendingExitCode;
    uint32_t iPendingElapsedMs;
    PlatLocalTime pendingEnded;
};

static BuildRecord s_build;
// The rows of the build being kept (or the last one), as the history has
// them, and its result line.
static HistoryBuild s_rows;
static char s_resultLine[BUILD_RESULT_LINE_SIZE];
static char s_batchFullName[BATCH_LINE_SIZE];
static char s_rowLine[HISTORY_ROW_SIZE];

void ResetBuildResult(void) {
    memset(&s_build, 0, sizeof(s_build));
    memset(&s_rows, 0, sizeof(s_rows));
    s_resultLine[0] = '\0';
}

static void WriteHistoryRow(const HistoryRowFields* pFields) {
    int bWritten = s_build.bHistoryNameFitted && FormatHistoryRow(pFields, s_rowLine, sizeof(s_rowLine)) &&
                   AppendHistoryLine(s_build.historyName, s_rowLine);
    if (bWritten) s_build.bAnyRowWritten = 1;
    if (bWritten || s_build.bHistoryWarned) return;
    s_build.bHistoryWarned = 1;
    // By its absolute name, as the log file's warning gives it; a name that
    // did not fit was kept at the start in its shortened form.
    static char s_fullName[HISTORY_NAME_SIZE * 2];
    if (!s_build.bHistoryNameFitted) {
        BoundedCopy(s_fullName, sizeof(s_fullName), s_build.historyName);
    } else if (!PlatGetFullPathName(s_build.historyName, s_fullName, sizeof(s_fullName))) {
        BoundedCopy(s_fullName, sizeof(s_fullName), s_build.historyName);
    }
    LogPrintf("Warning: cannot write history file %s\n", s_fullName);
}

// Keeps a stage's row (iStage) in s_rows.
static void KeepStageRow(int iStage, const char* pBatchFile, const PlatLocalTime* pStarted,
                         const PlatLocalTime* pEnded, uint32_t iElapsedMs, int bHaveExitCode,
                         uint32_t iExitCode, int iOutcome) {
    if (s_rows.iStageCount >= HISTORY_MAX_ROWS_PER_BUILD) return;
    HistoryStageRow* pRow = &s_rows.stages[s_rows.iStageCount++];
    pRow->iStage = iStage;
    BoundedCopy(pRow->batchFile, sizeof(pRow->batchFile), pBatchFile);
    pRow->started = *pStarted;
    pRow->ended = *pEnded;
    pRow->iSeconds = (int32_t)(iElapsedMs / 1000);
    pRow->iElapsedMs = iElapsedMs;
    pRow->bHaveExitCode = bHaveExitCode;
    pRow->iExitCode = iExitCode;
    pRow->iOutcome = iOutcome;
}

// Writes one of the open build's rows: its start and trigger, then the fields given.
static void WriteBuildRow(const char* pStage, const char* pBatchFile, const PlatLocalTime* pStarted,
                          const PlatLocalTime* pEnded, uint32_t iElapsedMs, int bHaveExitCode,
                          uint32_t iExitCode, const char* pOutcome) {
    HistoryRowFields row;
    row.buildStart = s_build.start;
    row.iTrigger = s_build.iTrigger;
    row.pStage = pStage;
    row.pBatchFile = pBatchFile;
    row.started = *pStarted;
    row.ended = *pEnded;
    row.iSeconds = (int32_t)(iElapsedMs / 1000);
    row.bHaveExitCode = bHaveExitCode;
    row.iExitCode = iExitCode;
    row.pOutcome = pOutcome;
    WriteHistoryRow(&row);
}

static void AddFailure(int iStage, const char* pHow) {
    ++s_build.iFailed;
    s_build.bLastStageFailed = 1;
    size_t iUsed = strlen(s_build.failures);
    BoundedFormat(s_build.failures + iUsed, sizeof(s_build.failures) - iUsed, "%s%s %s",
                  iUsed > 0 ? ", " : "", GetStageName(iStage), pHow);
}

// Writes a row of iStage with iOutcome and keeps it, counting a failure.
static void WriteEndedRow(int iStage, const char* pBatchFile, const PlatLocalTime* pStarted,
                          const PlatLocalTime* pEnded, uint32_t iElapsedMs, int bHaveExitCode,
                          uint32_t iExitCode, int iOutcome) {
    s_build.bLastStageFailed = 0;
    s_build.iFailedStages &= ~(1u << iStage);
    if (IsStageRowFailed(iOutcome, bHaveExitCode, iExitCode)) {
        // A failed exit by its status (in decimal alone, unlike the exit
        // line), any other failure by its page text: "launch failed", "hung".
        char exitText[32];
        if (iOutcome != StageOutcome_Exited)
            BoundedCopy(exitText, sizeof(exitText), GetOutcomeText(iOutcome));
        else if (!bHaveExitCode)
            BoundedCopy(exitText, sizeof(exitText), "exit code unknown");
        else
            BoundedFormat(exitText, sizeof(exitText), "exit code %u", (unsigned)iExitCode);
        AddFailure(iStage, exitText);
    }
    if (s_build.bLastStageFailed) s_build.iFailedStages |= 1u << iStage;
    WriteBuildRow(GetStageName(iStage), pBatchFile, pStarted, pEnded, iElapsedMs, bHaveExitCode, iExitCode,
                  GetOutcomeName(iOutcome));
    KeepStageRow(iStage, pBatchFile, pStarted, pEnded, iElapsedMs, bHaveExitCode, iExitCode, iOutcome);
}

// Writes the open stage's row with iOutcome, ended at *pEnded (null: now),
// and counts a failure.
static void CloseTry(int iOutcome, int bHaveExitCode, uint32_t iExitCode, uint32_t iElapsedMs,
                     const PlatLocalTime* pEnded) {
    GetBatchFileFullName(GetStageBatchFile(s_build.iStage), s_batchFullName, sizeof(s_batchFullName));
    PlatLocalTime ended;
    if (pEnded != nullptr)
        ended = *pEnded;
    else
        PlatGetLocalTime(&ended);
    WriteEndedRow(s_build.iStage, s_batchFullName, &s_build.stageStarted, &ended, iElapsedMs, bHaveExitCode,
                  iExitCode, iOutcome);
}

static void CloseStage(int iOutcome, int bHaveExitCode, uint32_t iExitCode, uint32_t iElapsedMs) {
    s_build.bStageOpen = 0;
    CloseTry(iOutcome, bHaveExitCode, iExitCode, iElapsedMs, nullptr);
}

// The open stage's row at a build's end: a waiting try keeps its own
// outcome, as the last try that ran; a running one gets iOutcome.
static void CloseOpenStage(int iOutcome) {
    if (!s_build.bOpen || !s_build.bStageOpen) return;
    if (s_build.bTryPending) {
        s_build.bTryPending = 0;
        s_build.bStageOpen = 0;
        CloseTry(s_build.iPendingOutcome, s_build.bPendingHaveExitCode, s_build.iPendingExitCode,
                 s_build.iPendingElapsedMs, &s_build.pendingEnded);
        return;
    }
    CloseStage(iOutcome, 0, 0, PlatTickCountMs() - s_build.iStageStartTickMs);
}

static void KeepPendingTry(int iOutcome, int bHaveExitCode, uint32_t iExitCode, uint32_t iElapsedMs) {
    s_build.bTryPending = 1;
    s_build.iPendingOutcome = iOutcome;
    s_build.bPendingHaveExitCode = bHaveExitCode;
    s_build.iPendingExitCode = iExitCode;
    s_build.iPendingElapsedMs = iElapsedMs;
    PlatGetLocalTime(&s_build.pendingEnded);
}

// The builds before this one that the history is asked for: as many as a
// read at this build's end would see beside this one.
enum { PREVIOUS_BUILDS_READ = 7 };
static HistoryBuild s_previous[PREVIOUS_BUILDS_READ];

// What the history held before the build starting now wrote a row of its
// own: how many builds, and whether the last ended one failed.
static void FindPreviousResult(void) {
    const LastBuildSummary& last = AppData.lastBuild;
    s_build.bRunPreviousFailed = last.bHave && last.bFailed;
    s_build.iPreviousRead = s_build.bHistoryNameFitted
                                ? ReadBuildHistory(s_build.historyName, s_previous, PREVIOUS_BUILDS_READ)
                                : -1;
    for (int i = s_build.iPreviousRead - 1; i >= 0; --i) {
        if (!s_previous[i].bEnded) continue;
        s_build.bHistoryPreviousFailed = !s_previous[i].bOk;
        return;
    }
}

void BeginBuildResult(void) {
    memset(&s_build, 0, sizeof(s_build));
    memset(&s_rows, 0, sizeof(s_rows));
    s_resultLine[0] = '\0';
    s_build.bOpen = 1;
    PlatGetLocalTime(&s_build.start);
    s_rows.start = s_build.start;
    s_rows.iTrigger = AppData.iBuildTrigger;
    s_build.iStartTickMs = PlatTickCountMs();
    s_build.iTrigger = AppData.iBuildTrigger;
    // Fixed for the whole build, as the log file is.
    s_build.bHistoryNameFitted = GetHistoryFileName(s_build.historyName, sizeof(s_build.historyName));
    if (!s_build.bHistoryNameFitted)
        GetLogSiblingWarningName(kHistorySuffix, sizeof(s_build.historyName), s_build.historyName,
                                 sizeof(s_build.historyName));
    FindPreviousResult();
    LogBuildWarnings();
    BeginStageOutput(&s_build.start);
}

int GetRunningBuildStart(PlatLocalTime* pStart) {
    if (!s_build.bOpen) return 0;
    *pStart = s_build.start;
    return 1;
}

void BeginStageResult(int iStage) {
    SetStageOutputLaunch(iStage);
    if (!s_build.bOpen) return;
    ++s_build.iStagesRun;
    s_build.bStageOpen = 1;
    s_build.iStage = iStage;
    PlatGetLocalTime(&s_build.stageStarted);
    s_build.iStageStartTickMs = PlatTickCountMs();
}

void EndStageWithExitCode(int bHaveExitCode, uint32_t iExitCode) {
    EndStageTry(StageOutcome_Exited, bHaveExitCode, iExitCode, 0);
}

void EndStageTry(int iOutcome, int bHaveExitCode, uint32_t iExitCode, int bRetryFollows) {
    uint32_t iElapsedMs = PlatTickCountMs() - s_build.iStageStartTickMs;
    // The row first, so the line stays right before the next event.
    if (s_build.bOpen && s_build.bStageOpen) {
        if (bRetryFollows)
            KeepPendingTry(iOutcome, bHaveExitCode, iExitCode, iElapsedMs);
        else
            CloseStage(iOutcome, bHaveExitCode, iExitCode, iElapsedMs);
    }
    char duration[DURATION_TEXT_SIZE];
    FormatDuration(duration, sizeof(duration), iElapsedMs / 1000);
    LogTime();
    if (!bHaveExitCode)
        LogPrintf(" - Batch file ended, exit code unknown, after %s\n", duration);
    else {
        char code[EXIT_CODE_TEXT_SIZE];
        FormatExitCode(code, sizeof(code), iExitCode);
        LogPrintf(" - Batch file exited with code %s after %s\n", code, duration);
    }
    if (!bHaveExitCode || iExitCode != 0) LogStageOutputTail();
}

void EndStageLaunchForRetry(int iOutcome) {
    if (s_build.bOpen && s_build.bStageOpen) KeepPendingTry(iOutcome, 0, 0, 0);
}

void EndStageLeftRunning(int iOutcome) {
    if (s_build.bOpen && s_build.bStageOpen)
        CloseStage(iOutcome, 0, 0, PlatTickCountMs() - s_build.iStageStartTickMs);
}

void BeginStageRetry(void) {
    if (!s_build.bOpen || !s_build.bStageOpen) return;
    if (s_build.bTryPending) {
        s_build.bTryPending = 0;
        CloseTry(StageOutcome_Retried, s_build.bPendingHaveExitCode, s_build.iPendingExitCode,
                 s_build.iPendingElapsedMs, &s_build.pendingEnded);
    }
    PlatGetLocalTime(&s_build.stageStarted);
    s_build.iStageStartTickMs = PlatTickCountMs();
    SetStageOutputLaunch(s_build.iStage);
}

void KeepWaitingTryAtExit(void) {
    if (!s_build.bOpen || !s_build.bStageOpen || !s_build.bTryPending) return;
    s_build.bTryPending = 0;
    s_build.bStageOpen = 0;
    CloseTry(s_build.iPendingOutcome, s_build.bPendingHaveExitCode, s_build.iPendingExitCode,
             s_build.iPendingElapsedMs, &s_build.pendingEnded);
}

int DidLastStageFail(void) { return s_build.bLastStageFailed; }

int DidKeptStageFail(int iStage) {
    return iStage >= 0 && iStage < 32 && (s_build.iFailedStages & (1u << iStage)) != 0;
}

int DidKeptRowsReachHistory(void) { return s_build.bHistoryNameFitted && !s_build.bHistoryWarned; }

void GetPreviousBuildResult(int* pbPreviousFailed, int* pbRunPreviousFailed) {
    // A history that holds no build, not even this one's rows, cannot say.
    int bHistorySays = s_build.iPreviousRead > 0 || s_build.bAnyRowWritten;
    *pbPreviousFailed = bHistorySays ? s_build.bHistoryPreviousFailed : s_build.bRunPreviousFailed;
    *pbRunPreviousFailed = s_build.bRunPreviousFailed;
}

void RecordCheckInLaunch(int iHistoryStage, const char* pBatchFile) {
    if (!s_build.bOpen) return;
    int iOutcome = StageOutcome_Launched;
    if (AppData.iLastLaunchOutcome == LaunchOutcome_Failed) iOutcome = StageOutcome_LaunchFailed;
    if (AppData.iLastLaunchOutcome == LaunchOutcome_Refused) iOutcome = StageOutcome_Refused;
    GetBatchFileFullName(pBatchFile, s_batchFullName, sizeof(s_batchFullName));
    // A launch takes no time of its own: it starts and ends at once.
    PlatLocalTime launched;
    PlatGetLocalTime(&launched);
    WriteBuildRow(GetStageName(iHistoryStage), s_batchFullName, &launched, &launched, 0, 0, 0,
                  GetOutcomeName(iOutcome));
    KeepStageRow(iHistoryStage, s_batchFullName, &launched, &launched, 0, 0, 0, iOutcome);
}

// The end of a build whose rows are written, at *pEnded after iElapsedMs:
// the result line the caller formatted into s_resultLine, the kept rows'
// end and the summary.
static void CloseBuild(uint32_t iElapsedMs, const PlatLocalTime* pEnded) {
    int bFailed = s_build.iFailed > 0;
    LogPrintf("%s\n", s_resultLine);
    s_rows.bEnded = 1;
    s_rows.bOk = !bFailed;
    s_rows.ended = *pEnded;
    s_rows.iSeconds = (int32_t)(iElapsedMs / 1000);
    s_rows.iElapsedMs = iElapsedMs;

    AppData.lastBuild.bHave = 1;
    AppData.lastBuild.bFailed = bFailed;
    AppData.lastBuild.ended = *pEnded;
    BoundedCopy(AppData.lastBuild.failures, sizeof(AppData.lastBuild.failures), s_build.failures);
    s_build.bOpen = 0;
}

// The build's row: written first, so the result line stays right before
// the closing one.
static void WriteBuildEndRow(uint32_t iElapsedMs, PlatLocalTime* pEnded) {
    PlatGetLocalTime(pEnded);
    WriteBuildRow("build", "", &s_build.start, pEnded, iElapsedMs, 0, 0,
                  s_build.iFailed > 0 ? "failed" : "ok");
}

void FinishBuildResult(void) {
    if (!s_build.bOpen) return;
    // A stage still open here has no outcome of its own; it was stopped.
    CloseOpenStage(StageOutcome_Stopped);
    uint32_t iElapsedMs = PlatTickCountMs() - s_build.iStartTickMs;
    PlatLocalTime ended;
    WriteBuildEndRow(iElapsedMs, &ended);
    char duration[DURATION_TEXT_SIZE];
    FormatDuration(duration, sizeof(duration), iElapsedMs / 1000);
    if (s_build.iFailed > 0)
        BoundedFormat(s_resultLine, sizeof(s_resultLine),
                      "Build result: FAILED, %d stages run, %d failed (%s), took %s", (int)s_build.iStagesRun,
                      (int)s_build.iFailed, s_build.failures, duration);
    else
        BoundedFormat(s_resultLine, sizeof(s_resultLine), "Build result: ok, %d stages run, took %s",
                      (int)s_build.iStagesRun, duration);
    CloseBuild(iElapsedMs, &ended);
}

void FinishBuildNotStarted(int iOutcome, const char* pWhy) {
    if (!s_build.bOpen) return;
    uint32_t iElapsedMs = PlatTickCountMs() - s_build.iStartTickMs;
    PlatLocalTime now;
    PlatGetLocalTime(&now);
    WriteEndedRow(HISTORY_STAGE_START, "", &s_build.start, &now, iElapsedMs, 0, 0, iOutcome);
    PlatLocalTime ended;
    WriteBuildEndRow(iElapsedMs, &ended);
    BoundedFormat(s_resultLine, sizeof(s_resultLine), "Build result: FAILED, not started (%s)", pWhy);
    CloseBuild(iElapsedMs, &ended);
}

void EndStageWithOutcome(int iOutcome) { CloseOpenStage(iOutcome); }

const HistoryBuild* GetKeptBuildRows(void) { return &s_rows; }

const char* GetKeptBuildResultLine(void) { return s_resultLine; }
