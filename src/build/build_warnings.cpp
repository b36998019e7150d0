// Checks made when a build starts: every batch file the night will launch,
// and the settings the parameter lines carry without quotes.
#include "build/build_warnings.h"

#include <string.h>

#include "base/bounded_format.h"
#include "build/batch_launcher.h"
#include "build/build_history.h"
#include "build/stage_sequence.h"
#include "log/log.h"
#include "state/app_data.h"

// Finds the batch file of each stage and check-in, and logs a warning for each one that is not on
// disk and for each unquoted setting that holds a space or a tab. LogBuildWarnings drives the rest
// in two passes over kWarnedStages, both leaving out what is switched off. Values come straight
// from AppData.settings, and the only result is log lines: nothing is returned that could hold a
// build back.
const char* GetStageBatchFile(int iStage) {
    const Settings& s = AppData.settings;
    switch (iStage) {
    case BuildStage_GetLatestTools: return s.batchFileForGetLatestTools;
    case BuildStage_GetLatestExe: return s.batchFileForGetLatestExe;
    case BuildStage_GetLatestData: return s.batchFileForGetLatestData;
    case BuildStage_DeleteTempFiles: return s.batchFileForDelTempFiles;
    case BuildStage_Export:
        // The same choice of export as the launch makes.
        if (s.bWholeMapBuild) return s.batchFileForExportGeometry;
        // The order of these tests matters when several switches are set: a whole-map build wins
        // over continue-from, which wins over DLC. GetUnquotedSettings follows the same order for
        // DLC_areasXML.
        if (s.bContinueFrom) return s.batchFileForExportContinueFrom;
        if (s.bDLC) return s.batchFileForExportDLC;
        return s.batchFileForExportRegion;
    case BuildStage_Compile: return s.batchFileForScheduledCompile;
    case BuildStage_JoinDLC: return s.batchFileForJoinDLC;
    case HISTORY_STAGE_CHECKIN_NAVMESHES: return s.batchFileForCheckInNavmeshes;
    case HISTORY_STAGE_CHECKIN_MAPPING: return s.batchFileForCheckInMapping;
    default: return "";
    }
}

int GetBatchFileFullName(const char* pBatchFile, char* pFull, size_t iSize) {
    char joined[BATCH_LINE_SIZE];
    // No separator is put between folder and file, so pathForBatchFiles has to end in its own.
    int bFitted =
        BoundedFormat(joined, sizeof(joined), "%s%s", AppData.settings.pathForBatchFiles, pBatchFile);
    if (bFitted && PlatGetFullPathName(joined, pFull, iSize)) return 1;
    // The joined text is handed back even when it could not be made a full name, so the caller
    // still has something to test and log. The result is 1 only when both the join and this copy
    // fitted.
    return BoundedCopy(pFull, iSize, joined) & bFitted;
}

// The check-in counts as on with its switch; the stages as the build runs them.
static int IsStageOnForWarnings(int iStage) {
    if (iStage == HISTORY_STAGE_CHECKIN_NAVMESHES || iStage == HISTORY_STAGE_CHECKIN_MAPPING)
        return AppData.settings.bCheckNavmeshesIntoPerforce != 0;
    return IsStageOn(iStage);
}

// The settings each launch puts into its parameter line without quotes, in
// the order the line has them.
struct UnquotedSetting {
    // A string literal made from the field's name, so LogBuildWarnings may keep this pointer after
    // the array that held it is gone.
    const char* pKey;
    const char* pValue;
};
// The export with DLC_areasXML fills all five. GetUnquotedSettings does not check the room in
// pOut, so a stage that gains a sixth setting needs this raised first.
enum { MAX_UNQUOTED_PER_STAGE = 5 };

static int GetUnquotedSettings(int iStage, UnquotedSetting* pOut) {
    const Settings& s = AppData.settings;
    int iCount = 0;
// One field gives both halves: UNQUOTED(projectRoot) stores the text "projectRoot" and a pointer
// to s.projectRoot, which is not copied.
#define UNQUOTED(field) \
    pOut[iCount++] = UnquotedSetting { #field, s.field }
    switch (iStage) {
    case BuildStage_DeleteTempFiles: UNQUOTED(pathForExport); break;
    case BuildStage_Export:
        UNQUOTED(projectRoot);
        UNQUOTED(exporterExeFile);
        UNQUOTED(pathForExport);
        UNQUOTED(navmeshesListFile);
        if (!s.bWholeMapBuild && !s.bContinueFrom && s.bDLC) UNQUOTED(DLC_areasXML);
        break;
    case BuildStage_Compile:
        UNQUOTED(pathForExport);
        UNQUOTED(batchFileForCompileNavmeshes);
        UNQUOTED(navmeshesListFile);
        break;
    case BuildStage_JoinDLC:
        UNQUOTED(projectRoot);
        UNQUOTED(exporterExeFile);
        UNQUOTED(pathForExport);
        UNQUOTED(DLC_finalOutputFolder);
        break;
    case HISTORY_STAGE_CHECKIN_NAVMESHES:
        UNQUOTED(navmeshesImgPath);
        UNQUOTED(pathForExport);
        break;
    case HISTORY_STAGE_CHECKIN_MAPPING:
        UNQUOTED(levelCommonPath);
        UNQUOTED(pathForExport);
        break;
    default: break;
    }
#undef UNQUOTED
    return iCount;
}

// The stages and check-ins in the order a build reaches them.
static const int kWarnedStages[] = {BuildStage_GetLatestTools,
                                    BuildStage_GetLatestExe,
                                    BuildStage_GetLatestData,
                                    BuildStage_DeleteTempFiles,
                                    BuildStage_Export,
                                    BuildStage_Compile,
                                    BuildStage_JoinDLC,
                                    HISTORY_STAGE_CHECKIN_NAVMESHES,
                                    HISTORY_STAGE_CHECKIN_MAPPING};
// Nine entries, so pWarned below has room for 9 * 5 = 45 keys; even with no key skipped as seen,
// it cannot overflow.
enum { WARNED_STAGE_COUNT = sizeof(kWarnedStages) / sizeof(kWarnedStages[0]) };

void LogBuildWarnings(void) {
    static char fullName[BATCH_LINE_SIZE];
    for (int iStage : kWarnedStages) {
        if (!IsStageOnForWarnings(iStage)) continue;
        GetBatchFileFullName(GetStageBatchFile(iStage), fullName, sizeof(fullName));
        if (!PlatIsRegularFile(fullName)) LogPrintf("Warning: batch file not found: %s\n", fullName);
    }
    // Each setting once, however many lines carry it.
    const char* pWarned[WARNED_STAGE_COUNT * MAX_UNQUOTED_PER_STAGE];
    int iWarned = 0;
    for (int iStage : kWarnedStages) {
        if (!IsStageOnForWarnings(iStage)) continue;
        UnquotedSetting settings[MAX_UNQUOTED_PER_STAGE];
        int iCount = GetUnquotedSettings(iStage, settings);
        for (int i = 0; i < iCount; ++i) {
            if (strpbrk(settings[i].pValue, " \t") == nullptr) continue;
            int bSeen = 0;
            // Compared by key, not by value: pathForExport is listed by six of the stages and
            // check-ins but is warned of once, while two settings with the same text each get
            // their own line.
            for (int j = 0; j < iWarned; ++j) bSeen |= strcmp(pWarned[j], settings[i].pKey) == 0;
            if (bSeen) continue;
            pWarned[iWarned++] = settings[i].pKey;
            LogPrintf("Warning: %s contains a space, so the batch file gets it as several arguments: %s\n",
                      settings[i].pKey, settings[i].pValue);
        }
    }
}
