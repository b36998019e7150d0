// The check-in at the end of a build: the compile marker and the archive size
// gate the two check-in batch files.
#include "build/run/navmesh_checkin.h"

#include "base/bounded_format.h"
#include "build/record/build_history.h"
#include "build/record/stage_table.h"
#include "build/run/batch_launcher.h"
#include "build/run/build_end.h"
#include "build/run/build_result.h"
#include "build/run/stage_output.h"
#include "log/log.h"
#include "state/app_data.h"

// 1 when the export file pName was last written before the running build
// started: left by an earlier build, or copied keeping its old time.
int IsExportFileOlderThanBuild(const char* pName) {
    char testFile[PARAM_TEXT_SIZE];
    if (!BoundedFormat(testFile, sizeof(testFile), "%s\\%s", BuildSettings().pathForExport, pName)) return 0;
    int64_t iWritten = 0;
    if (!PlatGetFileWriteTime(testFile, &iWritten)) return 0;
    return iWritten < AppData.iBuildStartUtcSeconds ? 1 : 0;
}

int ExportFileExists(const char* pName) {
    char testFile[PARAM_TEXT_SIZE];
    if (!BoundedFormat(testFile, sizeof(testFile), "%s\\%s", BuildSettings().pathForExport, pName)) return 0;
    FILE* pFile = PlatOpenFile(testFile, "rt");
    if (pFile == nullptr) return 0;
    PlatCloseFile(pFile);
    return 1;
}

static FILE* OpenArchive(const char* pFormat) {
    char navmeshesFile[PARAM_TEXT_SIZE];
    if (!BoundedFormat(navmeshesFile, sizeof(navmeshesFile), pFormat, BuildSettings().pathForExport))
        return nullptr;
    return PlatOpenFile(navmeshesFile, "rb");
}

int IsNavmeshesZipBigEnough(void) {
    FILE* pFile = OpenArchive("%s\\navmeshes.zip");
    if (pFile == nullptr) pFile = OpenArchive("%s\\navmeshes0.zip");
    if (pFile == nullptr) return 0;
    int64_t iSize = PlatGetFileSize(pFile);
    PlatCloseFile(pFile);
    // 64 bits, so archives of 2 GiB and more and large thresholds compare right.
    int64_t iThreshold = (int64_t)BuildSettings().iMinNavmeshesImgSizeForSuccessfulBuildKb * 1024;
    return iSize >= 0 && iSize >= iThreshold ? 1 : 0;
}

// Launches one check-in and releases its handle at once: nothing waits for it.
static void LaunchCheckIn(int iHistoryStage, const Settings& s) {
    SetStageOutputLaunch(iHistoryStage);
    const StageLaunch* pLaunch = FindStageLaunch(iHistoryStage, s);
    PlatProcess hProcess = RunStageBatchFile(pLaunch, s);
    RecordCheckInLaunch(iHistoryStage, s.*(pLaunch->pBatchFile));
    PlatCloseProcess(hProcess);
}

int CheckInNavmeshes(void) {
    if (!ExportFileExists("compile_complete.txt")) return 0;
    if (!IsNavmeshesZipBigEnough()) {
        AbortBuild();
        return 1;
    }
    const Settings& s = BuildSettings();
    // The gate stays the marker's presence; a stale one is only reported, so
    // the night's log says the archive may be an earlier build's.
    if (IsExportFileOlderThanBuild("compile_complete.txt")) {
        LogPrintf("Warning: compile_complete.txt is older than this build\n");
    }
    LaunchCheckIn(HISTORY_STAGE_CHECKIN_NAVMESHES, s);
    LaunchCheckIn(HISTORY_STAGE_CHECKIN_MAPPING, s);
    AbortBuild();
    return 1;
}
