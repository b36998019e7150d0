// The one table of the stages and check-ins a build launches, and the
// parameter lines it describes.
#include "build/record/stage_table.h"

#include "base/bounded_format.h"
#include "build/record/build_history.h"
#include "state/app_data.h"

// Each macro takes the field once and makes both the member pointer and its name as text, so the
// two cannot drift apart.
#define SETTING(field) \
    StageParam { StageParam_Setting, &Settings::field, #field }
// The field names a folder here; FormatStageParam appends the file name to it.
#define MAPPING_FILE(field) \
    StageParam { StageParam_MappingFile, &Settings::field, #field }
// The kind picks the format string in FormatStageParam, which is why the same gameExtraParams can
// be written differently for the DLC export.
#define QUOTED(kind, field) \
    StageParam { kind, &Settings::field, #field }
// No field to point at: these kinds take their numbers straight from the region settings.
#define POINT(kind) \
    StageParam { kind, nullptr, nullptr }
// The export's first four parameters, in every mode.
#define EXPORT_HEAD \
    SETTING(projectRoot), SETTING(exporterExeFile), SETTING(pathForExport), SETTING(navmeshesListFile)

// One row a line: stage, name, switch, export mode, batch file, then the
// parameter line. The export's rows stand in the order the modes are
// chosen: the first one set wins, and the region is what is left.
// clang-format off
static const StageLaunch kStageLaunches[] = {
    {BuildStage_GetLatestTools, "GetLatestTools", &Settings::bGetLatestToolsFirst, nullptr,
     &Settings::batchFileForGetLatestTools, {}},
    {BuildStage_GetLatestExe, "GetLatestExe", &Settings::bGetLatestExeFirst, nullptr,
     &Settings::batchFileForGetLatestExe, {}},
    {BuildStage_GetLatestData, "GetLatestData", &Settings::bGetLatestDataFirst, nullptr,
     &Settings::batchFileForGetLatestData, {}},
    {BuildStage_DeleteTempFiles, "DeleteTempFiles", &Settings::bDeleteTempFilesBeforeBuild, nullptr,
     &Settings::batchFileForDelTempFiles, {SETTING(pathForExport)}},
    {BuildStage_Export, "Export", &Settings::bDoExport, &Settings::bWholeMapBuild,
     &Settings::batchFileForExportGeometry,
     {EXPORT_HEAD, QUOTED(StageParam_GameParams, gameExtraParams)}},
    {BuildStage_Export, "Export", &Settings::bDoExport, &Settings::bContinueFrom,
     &Settings::batchFileForExportContinueFrom,
     {EXPORT_HEAD, QUOTED(StageParam_GameParams, gameExtraParams), POINT(StageParam_StartPoint)}},
    {BuildStage_Export, "Export", &Settings::bDoExport, &Settings::bDLC,
     &Settings::batchFileForExportDLC,
     {EXPORT_HEAD, QUOTED(StageParam_DLCGameParams, gameExtraParams), SETTING(DLC_areasXML),
      QUOTED(StageParam_ExtraContent, DLC_extraContentParams)}},
    {BuildStage_Export, "Export", &Settings::bDoExport, &Settings::bRegion,
     &Settings::batchFileForExportRegion,
     {EXPORT_HEAD, QUOTED(StageParam_GameParams, gameExtraParams), POINT(StageParam_Region)}},
    {BuildStage_Compile, "Compile", &Settings::bDoCompile, nullptr,
     &Settings::batchFileForScheduledCompile,
     {SETTING(pathForExport), SETTING(batchFileForCompileNavmeshes), SETTING(navmeshesListFile)}},
    {BuildStage_JoinDLC, "JoinDLC", &Settings::bDLC, nullptr,
     &Settings::batchFileForJoinDLC,
     {SETTING(projectRoot), SETTING(exporterExeFile), SETTING(pathForExport), SETTING(DLC_finalOutputFolder)}},
    {HISTORY_STAGE_CHECKIN_NAVMESHES, "CheckInNavmeshes", &Settings::bCheckNavmeshesIntoPerforce, nullptr,
     &Settings::batchFileForCheckInNavmeshes,
     {SETTING(navmeshesImgPath), SETTING(pathForExport)}},
    {HISTORY_STAGE_CHECKIN_MAPPING, "CheckInMapping", &Settings::bCheckNavmeshesIntoPerforce, nullptr,
     &Settings::batchFileForCheckInMapping,
     {MAPPING_FILE(levelCommonPath), MAPPING_FILE(pathForExport)}},
};
// clang-format on
static_assert(sizeof(kStageLaunches) / sizeof(kStageLaunches[0]) == STAGE_LAUNCH_ROWS,
              "STAGE_LAUNCH_ROWS counts the table");

#undef SETTING
#undef MAPPING_FILE
#undef QUOTED
#undef POINT
#undef EXPORT_HEAD

// A null retries member means the stage is never retried, and the check-ins have no row at all.
// HISTORY_MAX_ROWS_PER_BUILD counts on only the three fetch stages having retries: giving them to
// another stage means raising it too, or CollectRow drops the rows past the limit.
static const StageRules kStageRules[] = {
    {BuildStage_GetLatestTools, &Settings::iTimeLimitMinutesGetLatestTools,
     &Settings::iRetriesGetLatestTools},
    {BuildStage_GetLatestExe, &Settings::iTimeLimitMinutesGetLatestExe, &Settings::iRetriesGetLatestExe},
    {BuildStage_GetLatestData, &Settings::iTimeLimitMinutesGetLatestData, &Settings::iRetriesGetLatestData},
    {BuildStage_DeleteTempFiles, &Settings::iTimeLimitMinutesDeleteTempFiles, nullptr},
    {BuildStage_Export, &Settings::iTimeLimitMinutesExport, nullptr},
    {BuildStage_Compile, &Settings::iTimeLimitMinutesCompile, nullptr},
    {BuildStage_JoinDLC, &Settings::iTimeLimitMinutesJoinDLC, nullptr},
};

static const StageRules* FindStageRules(int iStage) {
    for (const StageRules& rules : kStageRules) {
        if (rules.iStage == iStage) return &rules;
    }
    return nullptr;
}

// Both ends are held when the setting is used, so a negative value acts as 0 and one above iMax
// acts as iMax.
static int ClampRule(int32_t iValue, int iMax) { return iValue < 0 ? 0 : (iValue > iMax ? iMax : iValue); }

// Gives 0 both for a stage without a rules row, such as a check-in, and for a setting of 0 or
// less; a caller cannot tell these apart.
int GetStageTimeLimitMinutes(int iStage, const Settings& s) {
    const StageRules* pRules = FindStageRules(iStage);
    return pRules != nullptr ? ClampRule(s.*(pRules->pTimeLimitMinutes), STAGE_TIME_LIMIT_MAX_MINUTES) : 0;
}

int GetStageRetries(int iStage, const Settings& s) {
    const StageRules* pRules = FindStageRules(iStage);
    // The second test matters as much as the first: Export has a rules row but a null pRetries,
    // and reading a setting through a null member pointer is undefined.
    if (pRules == nullptr || pRules->pRetries == nullptr) return 0;
    return ClampRule(s.*(pRules->pRetries), STAGE_RETRIES_MAX);
}

// Hands out the static table itself, so the caller must not free it; Export appears in it once per
// mode, not once per stage.
const StageLaunch* GetStageLaunches(int* pCount) {
    *pCount = STAGE_LAUNCH_ROWS;
    return kStageLaunches;
}

// Picks the row by mode only and does not look at the stage's own switch. With bContinueFrom and
// bDLC both set, Export gets the continue-from row, as it stands earlier. Returns null for a stage
// without a row, such as HISTORY_STAGE_START.
const StageLaunch* FindStageLaunch(int iStage, const Settings& s) {
    const StageLaunch* pFound = nullptr;
    for (const StageLaunch& launch : kStageLaunches) {
        if (launch.iStage != iStage) continue;
        // Kept before the flag is tested, so when no mode flag is set the last export row, the
        // region's, is still the answer.
        pFound = &launch;
        if (launch.pModeFlag == nullptr || s.*(launch.pModeFlag) != 0) break;
    }
    return pFound;
}

// The export rows share one name, so the first match will do. A number without a row gives an
// empty string and not null: ParseStage reads the first character of the result for each number it
// tries.
const char* GetStageName(int iStage) {
    for (const StageLaunch& launch : kStageLaunches) {
        if (launch.iStage == iStage) return launch.pName;
    }
    // The one row that launches nothing.
    return iStage == HISTORY_STAGE_START ? "Start" : "";
}

// Must agree with FormatStageParam: these are the two kinds whose text it writes without adding
// quotes. A new kind written bare has to be added here as well.
int IsUnquotedParam(const StageParam* pParam) {
    return pParam->iKind == StageParam_Setting || pParam->iKind == StageParam_MappingFile;
}

// The text of one parameter: the setting itself, or formatted into pText.
static int FormatStageParam(const StageParam* pParam, const Settings& s, char* pText, size_t iSize,
                            const char** pOut) {
    // The point and region kinds carry a null member pointer, which must not be read through;
    // their formats do not use pSetting.
    const char* pSetting = pParam->pSetting != nullptr ? s.*(pParam->pSetting) : "";
    *pOut = pText;
    switch (pParam->iKind) {
    // Hands out the setting's own text and leaves pText unwritten, so the result is good only as
    // long as the settings are.
    case StageParam_Setting: *pOut = pSetting; return 1;
    case StageParam_MappingFile: return BoundedFormat(pText, iSize, "%s\\NavmeshIndexMapping.dat", pSetting);
    case StageParam_GameParams: return BoundedFormat(pText, iSize, "\"%s\"", pSetting);
    case StageParam_DLCGameParams:
        // The suffix goes inside the closing quote, so a setting of -a becomes "-a -MP_DLC", still
        // one quoted parameter.
        return BoundedFormat(pText, iSize, s.bIsMultiplayerDLC ? "\"%s -MP_DLC\"" : "\"%s\"", pSetting);
    // Only the minimum corner is used: 10 and -20 give "10,-20".
    case StageParam_StartPoint: return BoundedFormat(pText, iSize, "\"%i,%i\"", s.iRegionMinX, s.iRegionMinY);
    case StageParam_Region:
        return BoundedFormat(pText, iSize, "\"%i,%i,%i,%i\"", s.iRegionMinX, s.iRegionMinY, s.iRegionMaxX,
                             s.iRegionMaxY);
    case StageParam_ExtraContent: return BoundedFormat(pText, iSize, "\"-extracontent=%s\"", pSetting);
    // An unknown kind leaves a null parameter and still counts as fitted.
    default: *pOut = nullptr; return 1;
    }
}

// Slot i of pParams belongs to params[i], and an unused slot is null. An entry may point into
// pTexts or into the settings, so both must outlive pParams.
int FormatStageParams(const StageLaunch* pLaunch, const Settings& s, StageParamTexts* pTexts,
                      const char** pParams) {
    int bFitted = 1;
    for (int i = 0; i < STAGE_PARAM_MAX; ++i) {
        pParams[i] = nullptr;
        if (pLaunch->params[i].iKind == StageParam_None) continue;
        // One text that does not fit turns the result to 0 for good, but the loop goes on so that
        // the later slots are still filled.
        bFitted &=
            FormatStageParam(&pLaunch->params[i], s, pTexts->text[i], sizeof(pTexts->text[i]), &pParams[i]);
    }
    return bFitted;
}
