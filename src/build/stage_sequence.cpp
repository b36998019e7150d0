// The stage machine of a build: which stage runs next, with which batch file
// and parameters, and when the running stage's process has ended.
#include "build/stage_sequence.h"

#include "base/assertion.h"
#include "base/bounded_format.h"
#include "build/batch_launcher.h"
#include "build/build_end.h"
#include "build/build_events.h"
#include "build/build_result.h"
#include "build/build_settings.h"
#include "build/export_lock.h"
#include "build/navmesh_checkin.h"
#include "build/stage_job.h"
#include "build/stage_table.h"
#include "build/wall_clock_schedule.h"
#include "log/log.h"
#include "state/app_data.h"

int ShouldStartBuild(void) {
    if (AppData.bStartBuildNow) {
        AppData.bStartBuildNow = 0;
        AppData.iBuildTrigger = AppData.iRequestedTrigger;
        AppData.iRequestedTrigger = BuildTrigger_Manual;
        return 1;
    }
    if (AppData.bBuildInProgress == 1 || AppData.bScheduledBuildEnabled == 0) return 0;
    if (AppData.bScheduledTimeReached) {
        AppData.bScheduledTimeReached = 0;
        AppData.iBuildTrigger = BuildTrigger_Scheduled;
        return 1;
    }
    return 0;
}

void StartBuild(void) {
    // Restarting would drop the watched process and run its stages twice.
    if (AppData.hBatchFileProcess != nullptr) {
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
    if (AppData.iBuildTrigger == BuildTrigger_Scheduled) OnScheduledStartTaken();
    AppData.iBuildStage = BuildStage_None;
    AppData.bBuildInProgress = 1;
    AppData.iBuildStartUtcSeconds = PlatGetUtcSeconds();
    LogEvent("Started build at ");
    BeginBuildResult();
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
    return hProcess;
}

void IncrementBuildStage(void) {
    LogEvent("Incremented build stage at ");
    // clang-format off
    QASSERT(AppData.hBatchFileProcess==0);
    // clang-format on
    for (;;) {
        ++AppData.iBuildStage;
        if (AppData.iBuildStage >= BuildStage_Finished) {
            AppData.iBuildStage = BuildStage_Finished;
            AppData.hBatchFileProcess = nullptr;
            if (BuildSettings().bCheckNavmeshesIntoPerforce) CheckInNavmeshes();
            AppData.bBuildInProgress = 0;
            FinishBuildResult();
            LogEvent("Finished build at ");
            EndBuild();
            break;
        }
        if (!IsStageOn(AppData.iBuildStage)) continue;
        BeginStageResult(AppData.iBuildStage);
        PlatProcess hProcess = LaunchStage(AppData.iBuildStage);
        if (hProcess == nullptr) {
            // With no process nothing would ever move the build on.
            EndBuildWithStageOutcome(AppData.iLastLaunchOutcome == LaunchOutcome_Refused
                                         ? StageOutcome_Refused
                                         : StageOutcome_LaunchFailed,
                                     "Batch file launch failed.  Build aborted at ");
        } else {
            AppData.hBatchFileProcess = hProcess;
            AttachStageJob(hProcess);
        }
        break;
    }
    OnBuildStageChanged();
}

void PollBuildProcess(void) {
    if (AppData.bBuildInProgress == 0 || AppData.hBatchFileProcess == nullptr) return;
    PlatProcess hProcess = AppData.hBatchFileProcess;
    uint32_t iExitCode = 0;
    // A process that exits with 259 has still ended: only its handle says so.
    // A failed query would otherwise stall the build for good.
    if (!PlatGetExitCode(hProcess, &iExitCode) || PlatProcessHasEnded(hProcess)) {
        WarnOfLeftBehindProcesses();
        ReleaseStageJob();
        OnStageProcessEnded();
        // The first read may predate the end; an ended process's status is final.
        int bHaveExitCode = PlatProcessHasEnded(hProcess) && PlatGetExitCode(hProcess, &iExitCode);
        EndStageWithExitCode(bHaveExitCode, iExitCode);
        PlatCloseProcess(hProcess);
        AppData.hBatchFileProcess = nullptr;
        IncrementBuildStage();
        return;
    }
    if (AppData.iBuildStage != BuildStage_Export) return;
    uint32_t iElapsedMs = PlatTickCountMs() - AppData.iExportStartTime;
    if (iElapsedMs > EXPORT_TIME_LIMIT_MS) {
        EndBuildWithStageOutcome(StageOutcome_Hung, "Export stage has hung.  Build aborted at ");
    }
}
