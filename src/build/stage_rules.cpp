// The stage rules of a running build: the running try's time limit, the
// wait between two tries of a fetch stage, and stop on failure.
#include "build/stage_rules.h"

#include "build/build_result.h"
#include "build/build_settings.h"
#include "build/stage_job.h"
#include "build/stage_sequence.h"
#include "build/stage_table.h"
#include "log/log.h"
#include "state/app_data.h"

void OnStageTryLaunched(void) {
    AppData.iStageTryStartTime = PlatTickCountMs();
    AppData.bStageOverTimeLimit = 0;
}

int CheckStageTimeLimit(void) {
    if (AppData.hBatchFileProcess == nullptr || AppData.bStageOverTimeLimit) return TimeLimit_NotPassed;
    int iMinutes = GetStageTimeLimitMinutes(AppData.iBuildStage, BuildSettings());
    if (iMinutes == 0) return TimeLimit_NotPassed;
    uint32_t iLimitMs = (uint32_t)iMinutes * 60000u;
    // The export's own limit, when not longer, keeps its own line and end.
    if (AppData.iBuildStage == BuildStage_Export && iLimitMs >= EXPORT_TIME_LIMIT_MS)
        return TimeLimit_NotPassed;
    if (PlatTickCountMs() - AppData.iStageTryStartTime <= iLimitMs) return TimeLimit_NotPassed;
    AppData.bStageOverTimeLimit = 1;
    int bEnded = EndStageProcessTree();
    if (!bEnded) {
        LogTime();
        LogPrintf(" - Warning: the stage's processes could not be ended and run on\n");
    }
    LogTime();
    LogPrintf(" - Batch file ran past its time limit of %d minutes, stopped\n", iMinutes);
    return bEnded ? TimeLimit_TreeEnded : TimeLimit_TreeRunsOn;
}

int IsTryOverTimeLimit(void) { return AppData.bStageOverTimeLimit; }

int ShouldRetryStage(int iOutcome, int bHaveExitCode, uint32_t iExitCode) {
    if (AppData.iStageTry > GetStageRetries(AppData.iBuildStage, BuildSettings())) return 0;
    if (iOutcome == StageOutcome_LaunchFailed) return 1;
    return iOutcome == StageOutcome_Exited && !(bHaveExitCode && iExitCode == 0);
}

void BeginRetryWait(void) {
    int iTries = 1 + GetStageRetries(AppData.iBuildStage, BuildSettings());
    int32_t iDelaySeconds = BuildSettings().iRetryDelaySeconds;
    if (iDelaySeconds < 0) iDelaySeconds = 0;
    // Doubled for each retry after the first: try 2 waits the delay, try 3 twice it.
    uint32_t iDelayMs = (uint32_t)iDelaySeconds * 1000u;
    for (int i = 1; i < AppData.iStageTry; ++i) iDelayMs *= 2;
    LogTime();
    LogPrintf(" - Retrying %s in %u seconds (try %d of %d)\n", GetStageName(AppData.iBuildStage),
              (unsigned)(iDelayMs / 1000u), (int)AppData.iStageTry + 1, iTries);
    AppData.bRetryWaiting = 1;
    AppData.iRetryDueTime = PlatTickCountMs() + iDelayMs;
    // The wake-up timer would be up to its period late.
    PlatSetTimer(AppData.hWnd, TIMER_STAGE_RETRY, iDelayMs > 0 ? iDelayMs : 1);
}

int IsWaitingForRetry(void) { return AppData.bBuildInProgress && AppData.bRetryWaiting; }

int IsRetryDue(void) { return (int32_t)(PlatTickCountMs() - AppData.iRetryDueTime) >= 0; }

void EndRetryWait(void) {
    if (AppData.bRetryWaiting) PlatKillTimer(AppData.hWnd, TIMER_STAGE_RETRY);
    AppData.bRetryWaiting = 0;
}

void ResetStageRules(void) {
    if (AppData.bRetryWaiting) PlatKillTimer(AppData.hWnd, TIMER_STAGE_RETRY);
    AppData.bRetryWaiting = 0;
    AppData.iStageTry = 1;
    AppData.bStageOverTimeLimit = 0;
}

int ShouldStopAfterFailedStage(void) { return BuildSettings().bStopOnFailure != 0 && DidLastStageFail(); }
