// Checks made when a build starts: every batch file the night will launch,
// and the settings the parameter lines carry without quotes.
#include "build/run/build_warnings.h"

#include <string.h>

#include "base/bounded_format.h"
#include "build/record/stage_table.h"
#include "build/run/batch_launcher.h"
#include "log/log.h"
#include "state/app_data.h"

const char* GetStageBatchFile(int iStage) {
    const Settings& s = BuildSettings();
    const StageLaunch* pLaunch = FindStageLaunch(iStage, s);
    // The table row holds a pointer to a Settings member, so the name is read from the running
    // build's copy while one is taken; a stage with no row gives "".
    return pLaunch != nullptr ? s.*(pLaunch->pBatchFile) : "";
}

// Nothing is put between folder and name, so the folder setting must end in its own separator:
// "C:\b\" and "x.bat" give "C:\b\x.bat", but "C:\b" gives "C:\bx.bat".
int GetBatchFileFullNameUnder(const Settings& s, const char* pBatchFile, char* pFull, size_t iSize) {
    char joined[BATCH_LINE_SIZE];
    int bFitted = BoundedFormat(joined, sizeof(joined), "%s%s", s.pathForBatchFiles, pBatchFile);
    // A join that was cut short is not resolved, since it would name some other file.
    if (bFitted && PlatGetFullPathName(joined, pFull, iSize)) return 1;
    // The single & keeps the copy unconditional: pFull gets the joined text even when the answer
    // is 0.
    return BoundedCopy(pFull, iSize, joined) & bFitted;
}

int GetBatchFileFullName(const char* pBatchFile, char* pFull, size_t iSize) {
    return GetBatchFileFullNameUnder(BuildSettings(), pBatchFile, pFull, iSize);
}

int IsLaunchedUnder(const StageLaunch* pLaunch, const Settings& s) {
    // Compares addresses, so pLaunch must point into the launch table itself; a copied row would
    // never match.
    return FindStageLaunch(pLaunch->iStage, s) == pLaunch && s.*(pLaunch->pOnFlag) != 0;
}

int GetBlankParamKeys(const Settings& s, const char** pKeys, int iMax) {
    int iLaunchCount = 0;
    const StageLaunch* pLaunches = GetStageLaunches(&iLaunchCount);
    int iFound = 0;
    for (int iLaunch = 0; iLaunch < iLaunchCount; ++iLaunch) {
        if (!IsLaunchedUnder(&pLaunches[iLaunch], s)) continue;
        for (const StageParam& param : pLaunches[iLaunch].params) {
            if (!IsUnquotedParam(&param)) continue;
            if (strpbrk(s.*(param.pSetting), " \t") == nullptr) continue;
            int bSeen = 0;
            for (int j = 0; j < iFound; ++j) bSeen |= strcmp(pKeys[j], param.pKey) == 0;
            // With pKeys full the scan goes on but adds nothing, so the answer never exceeds iMax.
            if (bSeen || iFound >= iMax) continue;
            pKeys[iFound++] = param.pKey;
        }
    }
    return iFound;
}

const char* GetBlankParamValue(const Settings& s, const char* pKey) {
    int iLaunchCount = 0;
    const StageLaunch* pLaunches = GetStageLaunches(&iLaunchCount);
    for (int iLaunch = 0; iLaunch < iLaunchCount; ++iLaunch) {
        for (const StageParam& param : pLaunches[iLaunch].params) {
            // Parameters without a key are passed over before strcmp. The first match wins,
            // whether or not its stage is on.
            if (param.pKey != nullptr && strcmp(param.pKey, pKey) == 0) return s.*(param.pSetting);
        }
    }
    return "";
}

void LogBuildWarnings(void) {
    const Settings& s = BuildSettings();
    static char fullName[BATCH_LINE_SIZE];
    int iLaunchCount = 0;
    const StageLaunch* pLaunches = GetStageLaunches(&iLaunchCount);
    for (int iLaunch = 0; iLaunch < iLaunchCount; ++iLaunch) {
        if (!IsLaunchedUnder(&pLaunches[iLaunch], s)) continue;
        // Resolved against BuildSettings() again, the same record as s, so the flags and the
        // folder agree.
        GetBatchFileFullName(s.*(pLaunches[iLaunch].pBatchFile), fullName, sizeof(fullName));
        if (!PlatIsRegularFile(fullName)) LogPrintf("Warning: batch file not found: %s\n", fullName);
    }
    // Each setting once, however many lines carry it.
    const char* pWarned[STAGE_LAUNCH_ROWS * STAGE_PARAM_MAX];
    // Room for each parameter of each row, so repeated keys cannot crowd out a later one.
    int iWarned = GetBlankParamKeys(s, pWarned, STAGE_LAUNCH_ROWS * STAGE_PARAM_MAX);
    for (int j = 0; j < iWarned; ++j)
        LogPrintf("Warning: %s contains a space, so the batch file gets it as several arguments: %s\n",
                  pWarned[j], GetBlankParamValue(s, pWarned[j]));
}
