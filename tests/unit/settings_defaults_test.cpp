// The defaults of the settings record do not depend on what it held before.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "settings/settings.h"

namespace {

// Fills the whole record, padding included, with one byte value, so a field that
// SetDefaultSettings skips keeps a recognisable pattern. Writing raw bytes over the record is
// valid just as long as Settings stays plain data; a member such as std::string would be corrupted
// by it.
std::unique_ptr<Settings> JunkRecord(unsigned char iJunk) {
    std::unique_ptr<Settings> pSettings(new Settings);
    memset(pSettings.get(), iJunk, sizeof(Settings));
    return pSettings;
}

}  // namespace

// Starting from 0xA5 matters for fields whose default is 0 or empty: on a zeroed record, a skipped
// one would pass by luck. Here a skipped 32-bit number would read as 0xA5A5A5A5, which is
// -1515870811 and matches no expected value.
TEST(SettingsDefaults, EveryFieldGetsItsDefaultWhateverTheRecordHeld) {
    std::unique_ptr<Settings> pSettings = JunkRecord(0xA5);
    SetDefaultSettings(pSettings.get());
    const Settings& s = *pSettings;

    // pValue points into the record itself, so the record has to outlive the table. The name is
    // there to tell which row failed.
    struct Text {
        const char* pName;
        const char* pValue;
        const char* pExpected;
    };
    const Text texts[] = {
        {"projectRoot", s.projectRoot, ""},
        {"pathForExport", s.pathForExport, ""},
        {"navmeshesImgPath", s.navmeshesImgPath, ""},
        {"levelCommonPath", s.levelCommonPath, ""},
        {"iniFileName", s.iniFileName, ""},
        {"navmeshesListFile", s.navmeshesListFile, ""},
        {"exporterExeFile", s.exporterExeFile, "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\Dovrane.exe"},
        {"gameExtraParams", s.gameExtraParams, ""},
        {"DLC_areasXML", s.DLC_areasXML, ""},
        {"DLC_extraContentParams", s.DLC_extraContentParams, ""},
        {"DLC_finalOutputFolder", s.DLC_finalOutputFolder, ""},
        {"pathForBatchFiles", s.pathForBatchFiles, "X:\\kelp\\tools\\bin\\navgen\\Vantrel\\ScheduledBuild\\"},
        {"batchFileForDelTempFiles", s.batchFileForDelTempFiles, "DeleteTempFiles.bat"},
        {"batchFileForGetLatestTools", s.batchFileForGetLatestTools, "GetLatestAB.bat"},
        {"batchFileForGetLatestData", s.batchFileForGetLatestData, "GetLatestParskP4.bat"},
        {"batchFileForGetLatestExe", s.batchFileForGetLatestExe, "GetLatestParskExe.bat"},
        {"batchFileForExportGeometry", s.batchFileForExportGeometry, "ExportGeometry.bat"},
        {"batchFileForExportRegion", s.batchFileForExportRegion, "ExportRegion.bat"},
        {"batchFileForExportContinueFrom", s.batchFileForExportContinueFrom, "ExportContinueFrom.bat"},
        {"batchFileForExportDLC", s.batchFileForExportDLC, "ExportDLC.bat"},
        {"batchFileForJoinDLC", s.batchFileForJoinDLC, "JoinDLC.bat"},
        {"batchFileForScheduledCompile", s.batchFileForScheduledCompile, "ScheduledCompile.bat"},
        {"batchFileForCompileNavmeshes", s.batchFileForCompileNavmeshes, ""},
        {"batchFileForCheckOutNavmeshes", s.batchFileForCheckOutNavmeshes, "CheckOutNavmeshes.bat"},
        {"batchFileForCheckInNavmeshes", s.batchFileForCheckInNavmeshes, "CheckInNavmeshes.bat"},
        {"batchFileForCheckInAudmeshes", s.batchFileForCheckInAudmeshes, "CheckInAudmeshes.bat"},
        {"batchFileForCheckInNavnodes", s.batchFileForCheckInNavnodes, "CheckInNavnodes.bat"},
        {"batchFileForCheckInMapping", s.batchFileForCheckInMapping, "CheckInMapping.bat"},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all wrong
    // fields. The comparison stops at the terminator; the bytes behind it are covered by the next
    // test.
    for (const Text& text : texts) EXPECT_STREQ(text.pExpected, text.pValue) << text.pName;

    struct Number {
        const char* pName;
        int32_t iValue;
        int32_t iExpected;
    };
    // The defaults 0 and 30 of the two stage output fields also decide when a save leaves their
    // lines out. iExtraKeysLoaded starts at 0, meaning no file held an added key. It is unsigned,
    // hence the cast to fit the row's type.
    const Number numbers[] = {
        {"bGetLatestToolsFirst", s.bGetLatestToolsFirst, 1},
        {"bGetLatestDataFirst", s.bGetLatestDataFirst, 1},
        {"bGetLatestExeFirst", s.bGetLatestExeFirst, 1},
        {"bDeleteTempFilesBeforeBuild", s.bDeleteTempFilesBeforeBuild, 1},
        {"bCheckNavmeshesIntoPerforce", s.bCheckNavmeshesIntoPerforce, 1},
        {"bDoExport", s.bDoExport, 1},
        {"bDoCompile", s.bDoCompile, 1},
        {"iMinNavmeshesImgSizeForSuccessfulBuildKb", s.iMinNavmeshesImgSizeForSuccessfulBuildKb, 256},
        {"iBuildHour24", s.iBuildHour24, 0},
        {"iBuildMinute", s.iBuildMinute, 0},
        {"bWholeMapBuild", s.bWholeMapBuild, 1},
        {"bContinueFrom", s.bContinueFrom, 0},
        {"bRegion", s.bRegion, 0},
        {"bDLC", s.bDLC, 0},
        {"bIsMultiplayerDLC", s.bIsMultiplayerDLC, 0},
        {"iRegionMinX", s.iRegionMinX, 0},
        {"iRegionMinY", s.iRegionMinY, 0},
        {"iRegionMaxX", s.iRegionMaxX, 0},
        {"iRegionMaxY", s.iRegionMaxY, 0},
        {"bKeepStageOutput", s.bKeepStageOutput, 0},
        {"iKeepStageOutputDays", s.iKeepStageOutputDays, 30},
        {"iExtraKeysLoaded", (int32_t)s.iExtraKeysLoaded, 0},
    };
    for (const Number& number : numbers) EXPECT_EQ(number.iExpected, number.iValue) << number.pName;
}

TEST(SettingsDefaults, ResultIsTheSameBytesWhateverTheRecordHeld) {
    // Junk left behind a text's terminator would travel into a saved file or
    // a comparison of two records; the whole record must be reset.
    std::unique_ptr<Settings> pFromZeros = JunkRecord(0x00);
    // 0x00 and 0xFF differ in every bit, so a byte that SetDefaultSettings leaves alone is bound
    // to differ between the two records.
    std::unique_ptr<Settings> pFromJunk = JunkRecord(0xFF);
    SetDefaultSettings(pFromZeros.get());
    SetDefaultSettings(pFromJunk.get());
    // memcmp also covers padding and the space behind terminators. Copying "JoinDLC.bat" alone,
    // for instance, would set 12 bytes and leave the rest of that field as 0x00 in one record and
    // 0xFF in the other. Equal bytes don't show that the values are right; the test above does
    // that.
    EXPECT_EQ(0, memcmp(pFromZeros.get(), pFromJunk.get(), sizeof(Settings)));
}
