// The settings record: every option of the tool, with its defaults.
#ifndef QUILLON_SETTINGS_H
#define QUILLON_SETTINGS_H

#include <stdint.h>

enum { SETTINGS_TEXT_SIZE = 2048 };

struct Settings {
    // Stage flags.
    int32_t bGetLatestToolsFirst;
    int32_t bGetLatestDataFirst;
    int32_t bGetLatestExeFirst;
    int32_t bDeleteTempFilesBeforeBuild;
    int32_t bCheckNavmeshesIntoPerforce;
    int32_t bDoExport;
    int32_t bDoCompile;

    // Texts.
    char projectRoot[SETTINGS_TEXT_SIZE];
    char pathForExport[SETTINGS_TEXT_SIZE];
    char navmeshesImgPath[SETTINGS_TEXT_SIZE];
    char levelCommonPath[SETTINGS_TEXT_SIZE];
    char iniFileName[SETTINGS_TEXT_SIZE];
    char navmeshesListFile[SETTINGS_TEXT_SIZE];
    char exporterExeFile[SETTINGS_TEXT_SIZE];
    char gameExtraParams[SETTINGS_TEXT_SIZE];
    char DLC_areasXML[SETTINGS_TEXT_SIZE];
    char DLC_extraContentParams[SETTINGS_TEXT_SIZE];
    char DLC_finalOutputFolder[SETTINGS_TEXT_SIZE];
    char pathForBatchFiles[SETTINGS_TEXT_SIZE];
    char batchFileForDelTempFiles[SETTINGS_TEXT_SIZE];
    char batchFileForGetLatestTools[SETTINGS_TEXT_SIZE];
    char batchFileForGetLatestData[SETTINGS_TEXT_SIZE];
    char batchFileForGetLatestExe[SETTINGS_TEXT_SIZE];
    char batchFileForExportGeometry[SETTINGS_TEXT_SIZE];
    char batchFileForExportRegion[SETTINGS_TEXT_SIZE];
    char batchFileForExportContinueFrom[SETTINGS_TEXT_SIZE];  // no file key
    char batchFileForExportDLC[SETTINGS_TEXT_SIZE];           // no file key
    char batchFileForJoinDLC[SETTINGS_TEXT_SIZE];             // no file key
    char batchFileForScheduledCompile[SETTINGS_TEXT_SIZE];    // no file key
    char batchFileForCompileNavmeshes[SETTINGS_TEXT_SIZE];
    char batchFileForCheckOutNavmeshes[SETTINGS_TEXT_SIZE];
    char batchFileForCheckInNavmeshes[SETTINGS_TEXT_SIZE];
    char batchFileForCheckInAudmeshes[SETTINGS_TEXT_SIZE];
    char batchFileForCheckInNavnodes[SETTINGS_TEXT_SIZE];
    char batchFileForCheckInMapping[SETTINGS_TEXT_SIZE];

    // Numbers and flags.
    int32_t iMinNavmeshesImgSizeForSuccessfulBuildKb;
    int32_t iBuildHour24;
    int32_t iBuildMinute;
    int32_t bWholeMapBuild;
    int32_t bContinueFrom;
    int32_t bRegion;
    int32_t bDLC;
    int32_t bIsMultiplayerDLC;
    int32_t iRegionMinX;
    int32_t iRegionMinY;
    int32_t iRegionMaxX;
    int32_t iRegionMaxY;

    // Keys added to the file after its first keys, stored only when the
    // loaded file held them or they differ from their defaults
    // (settings_extra_keys.h).
    int32_t bKeepStageOutput;      // each launch's output kept in a file beside the log
    int32_t iKeepStageOutputDays;  // older build folders of that output removed; 0 keeps them all
    // Stage rules.
    int32_t iTimeLimitMinutesGetLatestTools;  // a stage's time limit in minutes; 0 none
    int32_t iTimeLimitMinutesGetLatestExe;
    int32_t iTimeLimitMinutesGetLatestData;
    int32_t iTimeLimitMinutesDeleteTempFiles;
    int32_t iTimeLimitMinutesExport;
    int32_t iTimeLimitMinutesCompile;
    int32_t iTimeLimitMinutesJoinDLC;
    int32_t iRetriesGetLatestTools;  // more tries after a failed one, 0..5
    int32_t iRetriesGetLatestExe;
    int32_t iRetriesGetLatestData;
    int32_t iRetryDelaySeconds;  // the wait before the first retry, doubled for each further one
    int32_t bStopOnFailure;      // a failed stage ends the build: no later stage, no check-in

    // Added texts, after every number: the notices sent off the machine when
    // a build ends, and the folder the metrics file goes into ("" writes none).
    char notifyOn[SETTINGS_TEXT_SIZE];             // "never", "failures" or "always"
    char notifyWebhookUrl[SETTINGS_TEXT_SIZE];     // http:// or https://, or dpapi:<base64>; "" none
    char notifyWebhookFormat[SETTINGS_TEXT_SIZE];  // "text", "teams" or "json"
    char notifyMailServer[SETTINGS_TEXT_SIZE];     // host or host:port; "" no e-mail
    char notifyMailFrom[SETTINGS_TEXT_SIZE];
    char notifyMailTo[SETTINGS_TEXT_SIZE];  // recipients separated by commas
    char notifyMailUser[SETTINGS_TEXT_SIZE];
    char notifyMailPassword[SETTINGS_TEXT_SIZE];  // or dpapi:<base64>
    char metricsFolder[SETTINGS_TEXT_SIZE];

    // Which of the keys above the loaded file held, one bit each in their
    // table's order; not an option, so never compared.
    uint32_t iExtraKeysLoaded;
};

// Clears the record, then fills it with the defaults; depends on nothing the
// record held before.
void SetDefaultSettings(Settings* pSettings);

#endif
