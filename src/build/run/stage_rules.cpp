// The stage rules of a running build: the running try's time limit, the
// wait between two tries of a fetch stage, and stop on failure.
#include "build/run/stage_rules.h"

#include "build/record/build_outcome.h"
#include "build/record/stage_table.h"
#include "build/run/build_result.h"
#include "build/run/stage_job.h"
#include "build/schedule/wall_clock_schedule.h"
#include "log/log.h"
#include "state/app_data.h"
#include "state/window_timers.h"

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

// The wait the key gives the try after try iTry: the delay, doubled for
// each retry after the first, at most an hour.
static uint32_t WantedWaitSeconds(int iTry) {
    int32_t iDelay = BuildSettings().iRetryDelaySeconds;
    uint32_t iWait = iDelay > 0 ? (uint32_t)iDelay : 0u;
    for (int i = 1; i < iTry && iWait < RETRY_WAIT_CAP_SECONDS; ++i) iWait *= 2;
    return iWait < RETRY_WAIT_CAP_SECONDS ? iWait : (uint32_t)RETRY_WAIT_CAP_SECONDS;
}

// The running stage's next wait by the bounds, into iRetryWaitSeconds; 0
// with iRetryLeftOut set when no wait fits.
static int PlanRetryWait(void) {
    // A stage's first failed try starts its waits.
    if (AppData.iStageTry <= 1) AppData.iStageWaitedSeconds = 0;
    uint32_t iWait = WantedWaitSeconds(AppData.iStageTry);
    int32_t iLeft = RETRY_WAITS_IN_ALL_SECONDS - AppData.iStageWaitedSeconds;
    if (iLeft <= 0) {
        AppData.iRetryLeftOut = RetryLeftOut_WaitsSpent;
        return 0;
    }
    if (iWait > (uint32_t)iLeft) iWait = (uint32_t)iLeft;
    if (AppData.bScheduledBuildEnabled) {
        // The schedule's own next build time, as its timer aims at it.
        PlatLocalTime now;
        PlatGetLocalTime(&now);
        int64_t iNow = LocalTimeToMs(&now);
        int64_t iNext = NextBuildTimeAfter(iNow);
        int64_t iRoomMs = iNext - iNow - (int64_t)RETRY_ROOM_BEFORE_NEXT_BUILD_SECONDS * 1000;
        if (iRoomMs < 0) {
            PlatLocalTime next;
            LocalTimeFromMs(iNext, &next);
            AppData.iRetryLeftOut = RetryLeftOut_NextBuild;
            AppData.iRetryNextBuildHour = next.iHour;
            AppData.iRetryNextBuildMinute = next.iMinute;
            return 0;
        }
        // Whole seconds, so the line says the wait exactly.
        if ((int64_t)iWait > iRoomMs / 1000) iWait = (uint32_t)(iRoomMs / 1000);
    }
    AppData.iRetryWaitSeconds = (int32_t)iWait;
    return 1;
}

int ShouldRetryStage(int iOutcome, int bHaveExitCode, uint32_t iExitCode) {
    AppData.iRetryLeftOut = RetryLeftOut_None;
    if (AppData.iStageTry > GetStageRetries(AppData.iBuildStage, BuildSettings())) return 0;
    // Of the failures, only an exit and a failed launch are tried again; a
    // refused launch, a hang or a stop is not.
    int bRetried = iOutcome == StageOutcome_Exited || iOutcome == StageOutcome_LaunchFailed;
    return bRetried && IsStageRowFailed(iOutcome, bHaveExitCode, iExitCode) && PlanRetryWait();
}

void LogRetryLeftOut(void) {
    int iLeftOut = AppData.iRetryLeftOut;
    AppData.iRetryLeftOut = RetryLeftOut_None;
    if (iLeftOut == RetryLeftOut_None) return;
    LogTime();
    if (iLeftOut == RetryLeftOut_NextBuild)
        LogPrintf(" - No retry of %s, the next build is due at %02d:%02d\n",
                  GetStageName(AppData.iBuildStage), (int)AppData.iRetryNextBuildHour,
                  (int)AppData.iRetryNextBuildMinute);
    else
        LogPrintf(" - No retry of %s, its waits have reached 2 hours\n", GetStageName(AppData.iBuildStage));
}

void BeginRetryWait(void) {
    int iTries = 1 + GetStageRetries(AppData.iBuildStage, BuildSettings());
    uint32_t iWaitSeconds = (uint32_t)AppData.iRetryWaitSeconds;
    AppData.iStageWaitedSeconds += (int32_t)iWaitSeconds;
    LogTime();
    LogPrintf(" - Retrying %s in %u seconds (try %d of %d)\n", GetStageName(AppData.iBuildStage),
              (unsigned)iWaitSeconds, (int)AppData.iStageTry + 1, iTries);
    uint32_t iDelayMs = iWaitSeconds * 1000u;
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
    AppData.iStageWaitedSeconds = 0;
    AppData.iRetryLeftOut = RetryLeftOut_None;
}

int ShouldStopAfterFailedStage(void) { return BuildSettings().bStopOnFailure != 0 && DidLastStageFail(); }
