// The table of what a build launches: each stage and each check-in with its
// name, its switch, its batch file and its parameter line.
#ifndef QUILLON_STAGE_TABLE_H
#define QUILLON_STAGE_TABLE_H

#include <stdint.h>

#include "settings/settings.h"

typedef int32_t Settings::*SettingsFlag;
typedef char (Settings::*SettingsText)[SETTINGS_TEXT_SIZE];

// One parameter of a launch line. The unquoted kinds put a setting's text on
// the line as it is (a blank in it splits it into several arguments).
enum StageParamKind {
    StageParam_None = 0,       // past the last parameter
    StageParam_Setting,        // the setting, unquoted
    StageParam_MappingFile,    // <setting>\NavmeshIndexMapping.dat, unquoted
    StageParam_GameParams,     // "<setting>"
    StageParam_DLCGameParams,  // "<setting>", with " -MP_DLC" inside the quotes when bIsMultiplayerDLC
    StageParam_StartPoint,     // "<iRegionMinX>,<iRegionMinY>"
    StageParam_Region,         // "<iRegionMinX>,<iRegionMinY>,<iRegionMaxX>,<iRegionMaxY>"
    StageParam_ExtraContent    // "-extracontent=<setting>"
};

struct StageParam {
    int32_t iKind;          // StageParamKind
    SettingsText pSetting;  // the text it carries; null for the points
    const char* pKey;       // that setting's key, as the warnings name it
};

enum { STAGE_PARAM_MAX = 7, STAGE_LAUNCH_ROWS = 12 };

// One way of launching a stage. The export has one row per export mode; the
// other stages and the two check-ins have one row each.
struct StageLaunch {
    int32_t iStage;          // BuildStage 1..7, or a check-in row number of the history
    const char* pName;       // the stage's name in the history, the page, the log and the tray
    SettingsFlag pOnFlag;    // the switch that turns the stage on
    SettingsFlag pModeFlag;  // the export mode that picks the row; null for a stage's only row
    SettingsText pBatchFile;
    StageParam params[STAGE_PARAM_MAX];  // in the order of the line, then StageParam_None
};

// Every row, in the order a build reaches them; *pCount gets how many.
const StageLaunch* GetStageLaunches(int* pCount);
// The row the settings s pick for iStage: its only row, or the first export
// mode that is set, or (no mode set) the last, the region. Null when iStage
// is neither a stage nor a check-in row number.
const StageLaunch* FindStageLaunch(int iStage, const Settings& s);
// "GetLatestTools" ... "JoinDLC" for BuildStage 1..7, the check-in names for
// the check-in row numbers, "Start" for HISTORY_STAGE_START (a build that
// did not start), "" for anything else.
const char* GetStageName(int iStage);
// 1 when pParam puts its setting on the line unquoted.
int IsUnquotedParam(const StageParam* pParam);

// The rules a stage runs under, one row per stage beside the launch rows:
// the key of its time limit and, for a fetch stage, the key of its retries.
typedef int32_t Settings::*SettingsNumber;
struct StageRules {
    int32_t iStage;                    // BuildStage 1..7
    SettingsNumber pTimeLimitMinutes;  // minutes; 0 is none
    SettingsNumber pRetries;           // more tries after a failed one; null for a stage that has none
};
enum { STAGE_RETRIES_MAX = 5, STAGE_TIME_LIMIT_MAX_MINUTES = 10080 };
// iStage's time limit in minutes under s, 0..STAGE_TIME_LIMIT_MAX_MINUTES; 0
// is none, and so for anything that is not a stage.
int GetStageTimeLimitMinutes(int iStage, const Settings& s);
// How many more tries iStage gets after a failed one under s,
// 0..STAGE_RETRIES_MAX; 0 for a stage without retries.
int GetStageRetries(int iStage, const Settings& s);

// The quoted and composed parameters are formatted here, each in up to
// PARAM_TEXT_SIZE bytes; the check-in's export file names get the same room.
enum { PARAM_TEXT_SIZE = 2048 };
struct StageParamTexts {
    char text[STAGE_PARAM_MAX][PARAM_TEXT_SIZE];
};
// Fills pParams[0..STAGE_PARAM_MAX-1] with pLaunch's line under s (null
// past the last parameter), formatting into pTexts. 1 when every parameter
// fitted its buffer.
int FormatStageParams(const StageLaunch* pLaunch, const Settings& s, StageParamTexts* pTexts,
                      const char** pParams);

#endif
