// The stage machine of a build: which stage runs next, with which batch file
// and parameters, and when the running stage's process has ended.
#include "build/run/stage_sequence.h"

#include "base/assertion.h"
#include "base/version_info.h"
#include "build/record/build_outcome.h"
#include "build/record/stage_table.h"
#include "build/run/batch_launcher.h"
#include "build/run/build_end.h"
#include "build/run/build_events.h"
#include "build/run/build_request.h"
#include "build/run/build_result.h"
#include "build/run/build_settings.h"
#include "build/run/export_lock.h"
#include "build/run/free_space.h"
#include "build/run/navmesh_checkin.h"
#include "build/run/stage_job.h"
#include "build/run/stage_rules.h"
#include "build/schedule/wall_clock_schedule.h"
#include "log/log.h"
#include "log/log_rotation.h"
#include "state/app_data.h"

int ShouldStartBuild(void) {
    if (TakeBuildRequest(&AppData.iBuildTrigger)) return 1;
    if (AppData.bBuildInProgress == 1 || AppData.bScheduledBuildEnabled == 0) return 0;
    if (AppData.bScheduledTimeReached) {
        AppData.bScheduledTimeReached = 0;
        AppData.iBuildTrigger = BuildTrigger_Scheduled;
        return 1;
    }
    return 0;
}

// Right after the start's line: which program build ran this night, and where.
static void LogProgramAndMachine(void) {
    char machine[256];
    PlatGetComputerName(machine, sizeof(machine));
    LogTime();
    LogPrintf(" - Quillon %s on %s\n", QuillonVersionWithBuild(), machine);
}

void StartBuild(void) {
    // Restarting would drop the watched process (or the stage waiting for
    // its retry) and run its stages twice.
    if (AppData.hBatchFileProcess != nullptr || IsWaitingForRetry()) {
        LogEvent("Build already in progress at ");
        return;
    }
    // From here on the build reads only its own copy.
    TakeBuildSettings();
    OpenLogFile();
    if (!TakeExportFolderLock()) {
        ReleaseBuildSettings();
        // Not started, so not late either.
        AppData.bScheduledStartLate = 0;
        return;
    }
    // Only a build that starts rotates, and only while it holds the lock:
    // its own lines all go into the new log.
    RotateLogFile();
    if (AppData.iBuildTrigger == BuildTrigger_Scheduled) OnScheduledStartTaken();
    AppData.iBuildStage = BuildStage_None;
    ResetStageRules();
    AppData.bBuildInProgress = 1;
    AppData.iBuildStartUtcSeconds = PlatGetUtcSeconds();
    LogEvent("Started build at ");
    LogProgramAndMachine();
    BeginBuildResult();
    PlatLocalTime start;
    GetRunningBuildStart(&start);
    OnBuildStarted(&start, AppData.iBuildTrigger);
    char why[128];
    if (!CheckFreeSpaceAtBuildStart(why, sizeof(why))) {
        EndBuildNotStarted(StageOutcome_NoSpace, why);
        return;
    }
    IncrementBuildStage();
}

int IsStageOn(int iStage) {
    const Settings& s = BuildSettings();
    const StageLaunch* pLaunch = FindStageLaunch(iStage, s);
    return pLaunch != nullptr && s.*(pLaunch->pOnFlag) != 0;
}

static PlatProcess LaunchStage(int iStage) {
    const Settings& s = BuildSettings();
    const StageLaunch* pLaunch = FindStageLaunch(iStage, s);
    if (pLaunch == nullptr) return nullptr;
    // With no export mode set the region's row is launched, and reported.
    if (pLaunch->pModeFlag == &Settings::bRegion) QASSERT_AS(s.bRegion, "AppData.settings.bRegion");
    PlatProcess hProcess = RunStageBatchFile(pLaunch, s);
    // The export's time limit counts from right after its launch.
    if (iStage == BuildStage_Export) AppData.iExportStartTime = PlatTickCountMs();
    OnStageTryLaunched();
    return hProcess;
}

// Launches the running stage's next try. A launch that yields no process
// waits for a retry when the stage has one left; otherwise nothing would
// ever move the build on, so it ends.
static void LaunchStageTry(void) {
    PlatProcess hProcess = LaunchStage(AppData.iBuildStage);
    if (hProcess != nullptr) {
        AppData.hBatchFileProcess = hProcess;
        AttachStageJob(hProcess);
        return;
    }
    int iOutcome = AppData.iLastLaunchOutcome == LaunchOutcome_Refused ? StageOutcome_Refused
                                                                       : StageOutcome_LaunchFailed;
    if (ShouldRetryStage(iOutcome, 0, 0)) {
        EndStageLaunchForRetry(iOutcome);
        BeginRetryWait();
        return;
    }
    LogRetryLeftOut();
    EndBuildWithStageOutcome(iOutcome, "Batch file launch failed.  Build aborted at ");
}

// The wait for a retry is over: the stage's next try.
static void RetryStage(void) {
    EndRetryWait();
    ++AppData.iStageTry;
    BeginStageRetry();
    LaunchStageTry();
    OnBuildStageChanged();
}

void IncrementBuildStage(void) {
    LogEvent("Incremented build stage at ");
    // clang-format off
    QASSERT(AppData.hBatchFileProcess==0);
    // clang-format on
    // A failed stage under stop on failure ends the build here, with no
    // later stage and no check-in.
    int bStopAfterFailure = ShouldStopAfterFailedStage();
    if (bStopAfterFailure) LogEvent("Stopping the build after a failed stage at ");
    for (;;) {
        ++AppData.iBuildStage;
        if (AppData.iBuildStage >= BuildStage_Finished || bStopAfterFailure) {
            AppData.iBuildStage = BuildStage_Finished;
            AppData.hBatchFileProcess = nullptr;
            if (BuildSettings().bCheckNavmeshesIntoPerforce && !bStopAfterFailure) CheckInNavmeshes();
            AppData.bBuildInProgress = 0;
            FinishBuildResult();
            LogEvent("Finished build at ");
            EndBuild();
            break;
        }
        if (!IsStageOn(AppData.iBuildStage)) continue;
        // The two stages that fill the disk are warned of when it is short.
        if (AppData.iBuildStage == BuildStage_Export || AppData.iBuildStage == BuildStage_Compile)
            WarnOfLowFreeSpace();
        BeginStageResult(AppData.iBuildStage);
        AppData.iStageTry = 1;
        LaunchStageTry();
        break;
    }
    OnBuildStageChanged();
}

// A process that exits with 259 has still ended: only its handle says so.
// A failed query would otherwise stall the build for good.
static int HasStageProcessEnded(PlatProcess hProcess) {
    uint32_t iExitCode = 0;
    return !PlatGetExitCode(hProcess, &iExitCode) || PlatProcessHasEnded(hProcess);
}

// The running try's process has ended: its exit line and row, then its
// retry's wait or the next stage.
static void EndStageProcess(PlatProcess hProcess) {
    WarnOfLeftBehindProcesses();
    ReleaseStageJob();
    // The first read may predate the end; an ended process's status is final.
    uint32_t iExitCode = 0;
    int bHaveExitCode = PlatProcessHasEnded(hProcess) && PlatGetExitCode(hProcess, &iExitCode);
    int iOutcome = IsTryOverTimeLimit() ? StageOutcome_Hung : StageOutcome_Exited;
    int bRetry = ShouldRetryStage(iOutcome, bHaveExitCode, iExitCode);
    EndStageTry(iOutcome, bHaveExitCode, iExitCode, bRetry);
    PlatCloseProcess(hProcess);
    AppData.hBatchFileProcess = nullptr;
    if (bRetry) {
        BeginRetryWait();
    } else {
        LogRetryLeftOut();
        IncrementBuildStage();
    }
}

void PollBuildProcess(void) {
    if (IsWaitingForRetry()) {
        if (IsRetryDue()) RetryStage();
        return;
    }
    if (AppData.bBuildInProgress == 0 || AppData.hBatchFileProcess == nullptr) return;
    PlatProcess hProcess = AppData.hBatchFileProcess;
    if (HasStageProcessEnded(hProcess)) {
        EndStageProcess(hProcess);
        return;
    }
    int iLimit = CheckStageTimeLimit();
    if (iLimit == TimeLimit_TreeRunsOn) {
        // A tree that could not be ended may never end: the stage is left
        // running, as the export's own limit leaves it, and the build goes on.
        EndStageLeftRunning(StageOutcome_Hung);
        PlatCloseProcess(hProcess);
        AppData.hBatchFileProcess = nullptr;
        ReleaseStageJob();
        IncrementBuildStage();
        return;
    }
    if (iLimit == TimeLimit_TreeEnded) {
        // An ended tree is usually over at once, and its exit line follows
        // right here; else the loop wakes when its process ends.
        if (HasStageProcessEnded(hProcess)) EndStageProcess(hProcess);
        return;
    }
    if (AppData.iBuildStage != BuildStage_Export) return;
    uint32_t iElapsedMs = PlatTickCountMs() - AppData.iExportStartTime;
    if (iElapsedMs > EXPORT_TIME_LIMIT_MS) {
        EndBuildWithStageOutcome(StageOutcome_Hung, "Export stage has hung.  Build aborted at ");
    }
}
