// Default values of the settings record.
#include <string.h>

#include "base/bounded_format.h"
#include "settings/settings.h"
#include "settings/settings_extra_keys.h"

// Builds a complete default record in place: it clears everything, sets the stage flags, copies
// the default texts from a local table, then sets the build time and mode, and leaves the
// later-added keys to SetExtraKeyDefaults. The clear has to come first, since it would wipe any
// default written before it.
void SetDefaultSettings(Settings* pSettings) {
    // Also gives every option not named below its default: bIsMultiplayerDLC becomes 0, and texts
    // missing from the table, such as projectRoot and batchFileForCompileNavmeshes, become "".
    memset(pSettings, 0, sizeof(*pSettings));
    pSettings->iMinNavmeshesImgSizeForSuccessfulBuildKb = 256;

    pSettings->bGetLatestToolsFirst = 1;
    pSettings->bGetLatestDataFirst = 1;
    pSettings->bGetLatestExeFirst = 1;
    pSettings->bDeleteTempFilesBeforeBuild = 1;
    pSettings->bCheckNavmeshesIntoPerforce = 1;
    pSettings->bDoExport = 1;
    pSettings->bDoCompile = 1;

    struct DefaultText {
        char* pField;
        const char* pValue;
    };
    // Each row points into the caller's record, so the table is built anew on every call.
    const DefaultText defaults[] = {
        {pSettings->exporterExeFile, "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\Dovrane.exe"},
        {pSettings->pathForBatchFiles, "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\ScheduledBuild\\"},
        {pSettings->batchFileForDelTempFiles, "DeleteTempFiles.bat"},
        {pSettings->batchFileForGetLatestTools, "GetLatestAB.bat"},
        {pSettings->batchFileForGetLatestData, "GetLatestParskP4.bat"},
        {pSettings->batchFileForGetLatestExe, "GetLatestParskExe.bat"},
        {pSettings->batchFileForExportGeometry, "ExportGeometry.bat"},
        {pSettings->batchFileForExportRegion, "ExportRegion.bat"},
        {pSettings->batchFileForExportContinueFrom, "ExportContinueFrom.bat"},
        {pSettings->batchFileForExportDLC, "ExportDLC.bat"},
        {pSettings->batchFileForJoinDLC, "JoinDLC.bat"},
        {pSettings->batchFileForScheduledCompile, "ScheduledCompile.bat"},
        {pSettings->batchFileForCheckOutNavmeshes, "CheckOutNavmeshes.bat"},
        {pSettings->batchFileForCheckInNavmeshes, "CheckInNavmeshes.bat"},
        {pSettings->batchFileForCheckInAudmeshes, "CheckInAudmeshes.bat"},
        {pSettings->batchFileForCheckInNavnodes, "CheckInNavnodes.bat"},
        {pSettings->batchFileForCheckInMapping, "CheckInMapping.bat"},
    };
    // The size is passed by name because pField is a plain pointer, whose sizeof would not give
    // the array's 2048 bytes.
    for (const DefaultText& text : defaults) BoundedCopy(text.pField, SETTINGS_TEXT_SIZE, text.pValue);

    pSettings->iBuildHour24 = 0;
    pSettings->iBuildMinute = 0;
    // Of the four flags from here to bDLC, only this one starts set.
    pSettings->bWholeMapBuild = 1;
    pSettings->bContinueFrom = 0;
    pSettings->bRegion = 0;
    pSettings->bDLC = 0;
    pSettings->iRegionMinX = 0;
    pSettings->iRegionMinY = 0;
    pSettings->iRegionMaxX = 0;
    pSettings->iRegionMaxY = 0;
    SetExtraKeyDefaults(pSettings);
}
