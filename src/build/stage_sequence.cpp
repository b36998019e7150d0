// The stage machine of a build: which stage runs next, with which batch file
// and parameters, and when the running stage's process has ended.
#include "build/stage_sequence.h"

#include "base/assertion.h"
#include "base/bounded_format.h"
#include "build/batch_launcher.h"
#include "build/build_end.h"
#include "build/build_events.h"
#include "build/build_result.h"
#include "build/export_lock.h"
#include "build/navmesh_checkin.h"
#include "build/stage_job.h"
#include "build/wall_clock_schedule.h"
#include "log/log.h"
#include "state/app_data.h"
#include "ui/resource.h"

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
    OpenLogFile();
    if (!TakeExportFolderLock()) {
        // Not started, so not late either.
        AppData.bScheduledStartLate = 0;
        return;
    }
    if (AppData.iBuildTrigger == BuildTrigger_Scheduled) OnScheduledStartTaken();
    AppData.iBuildStage = BuildStage_None;
    AppData.bBuildInProgress = 1;
    AppData.iBuildStartUtcSeconds = PlatGetUtcSeconds();
    AppData.bCompileMarkerStale = 0;
    LogEvent("Started build at ");
    BeginBuildResult();
    IncrementBuildStage();
}

int IsStageOn(int iStage) {
    const Settings& s = AppData.settings;
    switch (iStage) {
    case BuildStage_GetLatestTools: return s.bGetLatestToolsFirst != 0;
    case BuildStage_GetLatestExe: return s.bGetLatestExeFirst != 0;
    case BuildStage_GetLatestData: return s.bGetLatestDataFirst != 0;
    case BuildStage_DeleteTempFiles: return s.bDeleteTempFilesBeforeBuild != 0;
    case BuildStage_Export: return s.bDoExport != 0;
    case BuildStage_Compile: return s.bDoCompile != 0;
    case BuildStage_JoinDLC: return s.bDLC != 0;
    default: return 0;
    }
}

static PlatProcess LaunchExport(void) {
    Settings& s = AppData.settings;
    char gameParam[PARAM_TEXT_SIZE];
    char extraContent[PARAM_TEXT_SIZE];
    char point[PARAM_SMALL_SIZE];
    int bFitted = 1;
    PlatProcess hProcess = nullptr;

    if (s.bWholeMapBuild) {
        bFitted = BoundedFormat(gameParam, sizeof(gameParam), "\"%s\"", s.gameExtraParams);
        hProcess = bFitted ? RunBatchFile(s.batchFileForExportGeometry, s.projectRoot, s.exporterExeFile,
                                          s.pathForExport, s.navmeshesListFile, gameParam)
                           : RefuseBatchFile();
    } else if (s.bContinueFrom) {
        bFitted = BoundedFormat(gameParam, sizeof(gameParam), "\"%s\"", s.gameExtraParams) &
                  BoundedFormat(point, sizeof(point), "\"%i,%i\"", s.iRegionMinX, s.iRegionMinY);
        hProcess = bFitted ? RunBatchFile(s.batchFileForExportContinueFrom, s.projectRoot, s.exporterExeFile,
                                          s.pathForExport, s.navmeshesListFile, gameParam, point)
                           : RefuseBatchFile();
    } else if (s.bDLC) {
        int bMultiplayer = PlatIsDlgButtonChecked(AppData.hWnd, IDC_IS_MULTIPLAYER_DLC) == 1;
        bFitted = BoundedFormat(gameParam, sizeof(gameParam), bMultiplayer ? "\"%s -MP_DLC\"" : "\"%s\"",
                                s.gameExtraParams) &
                  BoundedFormat(extraContent, sizeof(extraContent), "\"-extracontent=%s\"",
                                s.DLC_extraContentParams);
        hProcess =
            bFitted ? RunBatchFile(s.batchFileForExportDLC, s.projectRoot, s.exporterExeFile, s.pathForExport,
                                   s.navmeshesListFile, gameParam, s.DLC_areasXML, extraContent)
                    : RefuseBatchFile();
    } else {
        QASSERT(AppData.settings.bRegion);
        bFitted = BoundedFormat(gameParam, sizeof(gameParam), "\"%s\"", s.gameExtraParams) &
                  BoundedFormat(point, sizeof(point), "\"%i,%i,%i,%i\"", s.iRegionMinX, s.iRegionMinY,
                                s.iRegionMaxX, s.iRegionMaxY);
        hProcess = bFitted ? RunBatchFile(s.batchFileForExportRegion, s.projectRoot, s.exporterExeFile,
                                          s.pathForExport, s.navmeshesListFile, gameParam, point)
                           : RefuseBatchFile();
    }
    AppData.iExportStartTime = PlatTickCountMs();
    return hProcess;
}

static PlatProcess LaunchStage(int iStage) {
    Settings& s = AppData.settings;
    switch (iStage) {
    case BuildStage_GetLatestTools: return RunBatchFile(s.batchFileForGetLatestTools);
    case BuildStage_GetLatestExe: return RunBatchFile(s.batchFileForGetLatestExe);
    case BuildStage_GetLatestData: return RunBatchFile(s.batchFileForGetLatestData);
    case BuildStage_DeleteTempFiles: return RunBatchFile(s.batchFileForDelTempFiles, s.pathForExport);
    case BuildStage_Export: return LaunchExport();
    case BuildStage_Compile:
        return RunBatchFile(s.batchFileForScheduledCompile, s.pathForExport, s.batchFileForCompileNavmeshes,
                            s.navmeshesListFile);
    case BuildStage_JoinDLC:
        return RunBatchFile(s.batchFileForJoinDLC, s.projectRoot, s.exporterExeFile, s.pathForExport,
                            s.DLC_finalOutputFolder);
    default: return nullptr;
    }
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
            if (AppData.settings.bCheckNavmeshesIntoPerforce) CheckInNavmeshes();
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
