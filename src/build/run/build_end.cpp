// The end of a build: the build's own work, then its listeners.
#include "build/run/build_end.h"

#include <string.h>

#include "base/bounded_format.h"
#include "build/record/build_outcome.h"
#include "build/run/build_events.h"
#include "build/run/build_result.h"
#include "build/run/build_settings.h"
#include "build/run/export_lock.h"
#include "build/run/stage_job.h"
#include "build/run/stage_output.h"
#include "log/log.h"
#include "state/app_data.h"

// The night's report: filled once at each build's end, kept until the next.
static BuildReport s_report;

static void KeepReportLine(void* pContext, const char* pLine) {
    BuildReportTail* pTail = (BuildReportTail*)pContext;
    // The reader gives at most STAGE_OUTPUT_TAIL_LINES lines.
    if (pTail->iLineCount >= STAGE_OUTPUT_TAIL_LINES) return;
    BoundedCopy(pTail->lines[pTail->iLineCount++], sizeof(pTail->lines[0]), pLine);
}

// The last lines of each stage whose last row failed, its file read once.
static void ReadFailedStagesTails(BuildReport* pReport) {
    const HistoryBuild* pRows = pReport->pRows;
    int iRows =
        pRows->iStageCount < HISTORY_MAX_ROWS_PER_BUILD ? pRows->iStageCount : HISTORY_MAX_ROWS_PER_BUILD;
    for (int i = 0; i < iRows && pReport->iTailCount < BUILD_REPORT_TAILS_MAX; ++i) {
        int iStage = pRows->stages[i].iStage;
        // A stage's tries share its one file: its lines go with its last row.
        int bLastRow = 1;
        for (int j = i + 1; j < iRows; ++j) {
            if (pRows->stages[j].iStage == iStage) bLastRow = 0;
        }
        if (!bLastRow || !DidKeptStageFail(iStage)) continue;
        BuildReportTail* pTail = &pReport->tails[pReport->iTailCount];
        pTail->iStage = iStage;
        pTail->iLineCount = 0;
        if (ReadStageOutputTailOf(iStage, KeepReportLine, pTail)) ++pReport->iTailCount;
    }
}

static void FillBuildReport(BuildReport* pReport) {
    pReport->pSummary = &AppData.lastBuild;
    pReport->pRows = GetKeptBuildRows();
    pReport->pResultLine = GetKeptBuildResultLine();
    pReport->bRowsInHistory = DidKeptRowsReachHistory();
    int bPreviousFailed = 0;
    int bRunPreviousFailed = 0;
    GetPreviousBuildResult(&bPreviousFailed, &bRunPreviousFailed);
    pReport->bPreviousFailed = bPreviousFailed;
    pReport->bRunPreviousFailed = bRunPreviousFailed;
    pReport->start = pReport->pRows->start;
    pReport->iTrigger = pReport->pRows->iTrigger;
    pReport->iTailCount = 0;
    ReadFailedStagesTails(pReport);
}

const BuildReport* GetLastBuildReport(void) { return &s_report; }

void ResetBuildEnd(void) {
    memset(&s_report, 0, sizeof(s_report));
    s_report.pSummary = &AppData.lastBuild;
    s_report.pRows = GetKeptBuildRows();
    s_report.pResultLine = GetKeptBuildResultLine();
}

void EndBuild(void) {
    // Whatever ended the build dropped the stage's handle; its job goes too.
    ReleaseStageJob();
    ReleaseExportFolderLock();
    FillBuildReport(&s_report);
    OnBuildEnded(&s_report);
    // The lock above was the build's own, and so was what the listeners
    // read; what follows reads the live record.
    ReleaseBuildSettings();
}

void LeaveBuildAtExit(void) {
    if (AppData.bBuildInProgress) KeepWaitingTryAtExit();
}

void AbortBuild(void) {
    LogEvent("Aborting build at ");
    AppData.bBuildInProgress = 0;
}

void EndBuildNotStarted(int iOutcome, const char* pWhy) {
    AppData.iBuildStage = BuildStage_Finished;
    AppData.hBatchFileProcess = nullptr;
    AppData.bBuildInProgress = 0;
    FinishBuildNotStarted(iOutcome, pWhy);
    LogEvent("Finished build at ");
    EndBuild();
    OnBuildStageChanged();
}

void EndBuildWithStageOutcome(int iOutcome, const char* pClosingEvent) {
    EndStageWithOutcome(iOutcome);
    // The process, if any, is left running.
    PlatCloseProcess(AppData.hBatchFileProcess);
    FinishBuildResult();
    AppData.iBuildStage = BuildStage_Finished;
    AppData.hBatchFileProcess = nullptr;
    AppData.bBuildInProgress = 0;
    LogEvent(pClosingEvent);
    // A stopped or hung stage has no exit line: its last lines follow this one.
    if (iOutcome == StageOutcome_Hung || iOutcome == StageOutcome_Stopped) LogStageOutputTail();
    EndBuild();
}
