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
    return pLaunch != nullptr ? s.*(pLaunch->pBatchFile) : "";
}

int GetBatchFileFullName(const char* pBatchFile, char* pFull, size_t iSize) {
    char joined[BATCH_LINE_SIZE];
    int bFitted =
        BoundedFormat(joined, sizeof(joined), "%s%s", BuildSettings().pathForBatchFiles, pBatchFile);
    if (bFitted && PlatGetFullPathName(joined, pFull, iSize)) return 1;
    return BoundedCopy(pFull, iSize, joined) & bFitted;
}

// 1 when a build under s launches pLaunch: its stage is on and picks it.
static int IsWarnedLaunch(const StageLaunch* pLaunch, const Settings& s) {
    return FindStageLaunch(pLaunch->iStage, s) == pLaunch && s.*(pLaunch->pOnFlag) != 0;
}

void LogBuildWarnings(void) {
    const Settings& s = BuildSettings();
    static char fullName[BATCH_LINE_SIZE];
    int iLaunchCount = 0;
    const StageLaunch* pLaunches = GetStageLaunches(&iLaunchCount);
    for (int iLaunch = 0; iLaunch < iLaunchCount; ++iLaunch) {
        if (!IsWarnedLaunch(&pLaunches[iLaunch], s)) continue;
        GetBatchFileFullName(s.*(pLaunches[iLaunch].pBatchFile), fullName, sizeof(fullName));
        if (!PlatIsRegularFile(fullName)) LogPrintf("Warning: batch file not found: %s\n", fullName);
    }
    // Each setting once, however many lines carry it.
    const char* pWarned[STAGE_LAUNCH_ROWS * STAGE_PARAM_MAX];
    int iWarned = 0;
    for (int iLaunch = 0; iLaunch < iLaunchCount; ++iLaunch) {
        if (!IsWarnedLaunch(&pLaunches[iLaunch], s)) continue;
        for (const StageParam& param : pLaunches[iLaunch].params) {
            if (!IsUnquotedParam(&param)) continue;
            const char* pValue = s.*(param.pSetting);
            if (strpbrk(pValue, " \t") == nullptr) continue;
            int bSeen = 0;
            for (int j = 0; j < iWarned; ++j) bSeen |= strcmp(pWarned[j], param.pKey) == 0;
            if (bSeen) continue;
            pWarned[iWarned++] = param.pKey;
            LogPrintf("Warning: %s contains a space, so the batch file gets it as several arguments: %s\n",
                      param.pKey, pValue);
        }
    }
}
