// The end of a build: the build's own work, then its listeners.
#include "build/run/build_end.h"

#include "build/record/build_outcome.h"
#include "build/run/build_events.h"
#include "build/run/build_result.h"
#include "build/run/build_settings.h"
#include "build/run/export_lock.h"
#include "build/run/stage_job.h"
#include "build/run/stage_output.h"
#include "log/log.h"
#include "outlets/stage_view_page.h"
#include "state/app_data.h"

void EndBuild(void) {
    // Whatever ended the build dropped the stage's handle; its job goes too.
    ReleaseStageJob();
    ReleaseExportFolderLock();
    WriteStageViewPage();
    OnBuildEnded(&AppData.lastBuild);
    // The page and the lock above were the build's own, and so was what the
    // listeners read; what follows reads the live record.
    ReleaseBuildSettings();
}

void LeaveBuildAtExit(void) {
    if (AppData.bBuildInProgress) KeepWaitingTryAtExit();
}

void AbortBuild(void) {
    LogEvent("Aborting build at ");
    AppData.bBuildInProgress = 0;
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
