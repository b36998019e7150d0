// The program's start-up with no user action: the record is what the fresh
// window held when it was first read, the window shows that record, and the
// log tells the start-up's story in order.
#include <string.h>

#include "settings/settings.h"
#include "state/window_timers.h"
#include "ui_fixture.h"

namespace {
// Naming the array type lets a pointer-to-member point at a whole text field. The size is part of
// the type, so a field of another length would not compile in the table below.
typedef char SettingsText[SETTINGS_TEXT_SIZE];
struct TextField {
    const char* pName;
    SettingsText Settings::*pText;
};
struct NumberField {
    const char* pName;
    int32_t Settings::*pNumber;
};
}  // namespace

// The name is turned into text beside the pointer, so a failed comparison prints the field it
// concerns. The same braces fill either struct, and the pointer's type keeps a text field out of
// the number table and a number out of the text table.
#define FIELD(field) \
    { #field, &Settings::field }
// The first test compares the record through these two tables alone, so a Settings field missing
// from both goes unchecked.
static const TextField kTextFields[] = {
    FIELD(projectRoot),
    FIELD(pathForExport),
    FIELD(navmeshesImgPath),
    FIELD(levelCommonPath),
    FIELD(iniFileName),
    FIELD(navmeshesListFile),
    FIELD(exporterExeFile),
    FIELD(gameExtraParams),
    FIELD(DLC_areasXML),
    FIELD(DLC_extraContentParams),
    FIELD(DLC_finalOutputFolder),
    FIELD(pathForBatchFiles),
    FIELD(batchFileForDelTempFiles),
    FIELD(batchFileForGetLatestTools),
    FIELD(batchFileForGetLatestData),
    FIELD(batchFileForGetLatestExe),
    FIELD(batchFileForExportGeometry),
    FIELD(batchFileForExportRegion),
    FIELD(batchFileForExportContinueFrom),
    FIELD(batchFileForExportDLC),
    FIELD(batchFileForJoinDLC),
    FIELD(batchFileForScheduledCompile),
    FIELD(batchFileForCompileNavmeshes),
    FIELD(batchFileForCheckOutNavmeshes),
    FIELD(batchFileForCheckInNavmeshes),
    FIELD(batchFileForCheckInAudmeshes),
    FIELD(batchFileForCheckInNavnodes),
    FIELD(batchFileForCheckInMapping),
};
static const NumberField kNumberFields[] = {
    FIELD(bGetLatestToolsFirst),
    FIELD(bGetLatestDataFirst),
    FIELD(bGetLatestExeFirst),
    FIELD(bDeleteTempFilesBeforeBuild),
    FIELD(bCheckNavmeshesIntoPerforce),
    FIELD(bDoExport),
    FIELD(bDoCompile),
    FIELD(iMinNavmeshesImgSizeForSuccessfulBuildKb),
    FIELD(iBuildHour24),
    FIELD(iBuildMinute),
    FIELD(bWholeMapBuild),
    FIELD(bContinueFrom),
    FIELD(bRegion),
    FIELD(bDLC),
    FIELD(bIsMultiplayerDLC),
    FIELD(iRegionMinX),
    FIELD(iRegionMinY),
    FIELD(iRegionMaxX),
    FIELD(iRegionMaxY),
};
#undef FIELD

class StartUpTest : public UiTest {};

TEST_F(StartUpTest, RecordHoldsWhatTheFreshWindowShowedOverTheDefaults) {
    AppData.bScheduledBuildEnabled = 1;  // start-up clears what a previous run left
    StartUp();

    // The expected record starts as the plain defaults and is then overwritten with what an
    // untouched window gives when it is read. Fields not overwritten below must come through
    // start-up with their default.
    Settings expected;
    SetDefaultSettings(&expected);
    // The window's stage boxes start unticked, so the read turns these seven flags off whatever
    // the defaults say.
    for (int32_t Settings::*pFlag :
         {&Settings::bGetLatestToolsFirst, &Settings::bGetLatestDataFirst, &Settings::bGetLatestExeFirst,
          &Settings::bDeleteTempFilesBeforeBuild, &Settings::bCheckNavmeshesIntoPerforce,
          &Settings::bDoExport, &Settings::bDoCompile})
        expected.*pFlag = 0;
    // Both time boxes show 0, which makes midnight the build time that the timer and log tests
    // below count towards.
    expected.iBuildHour24 = 0;
    expected.iBuildMinute = 0;
    expected.gameExtraParams[0] = '\0';
    expected.DLC_areasXML[0] = '\0';
    expected.DLC_extraContentParams[0] = '\0';
    expected.DLC_finalOutputFolder[0] = '\0';
    // One mode has to be on, and the window starts with the whole-map button ticked.
    expected.bWholeMapBuild = 1;

    for (const TextField& field : kTextFields)
        EXPECT_STREQ(expected.*field.pText, AppData.settings.*field.pText) << field.pName;
    for (const NumberField& field : kNumberFields)
        EXPECT_EQ(expected.*field.pNumber, AppData.settings.*field.pNumber) << field.pName;
    // The comparison above would also pass if both sides were empty, so the default itself must
    // hold some text.
    EXPECT_STRNE("", AppData.settings.exporterExeFile);
    EXPECT_EQ(0, AppData.bScheduledBuildEnabled);
    EXPECT_EQ(0, AppData.bStartBuildNow);
    EXPECT_EQ(BuildStage_None, AppData.iBuildStage);
}

TEST_F(StartUpTest, WindowShowsTheRecordWithTheDefaultGreying) {
    StartUp();

    EXPECT_TRUE(SimWindowVisible());
    EXPECT_EQ("Quillon - Unknown (idle)", SimWindowCaption());
    for (int iId : {IDC_GET_LATEST_TOOLS, IDC_GET_LATEST_DATA, IDC_GET_LATEST_EXE, IDC_CHECK_IN_NAVMESHES,
                    IDC_DO_EXPORT, IDC_DO_COMPILE, IDC_DELETE_TEMP_FILES, IDC_SCHEDULED_BUILD,
                    IDC_MODE_CONTINUE, IDC_MODE_REGION, IDC_MODE_DLC, IDC_IS_MULTIPLAYER_DLC})
        EXPECT_FALSE(Checked(iId)) << iId;
    EXPECT_TRUE(Checked(IDC_MODE_WHOLE_MAP));
    EXPECT_EQ("0", Text(IDC_BUILD_HOUR));
    EXPECT_EQ("0", Text(IDC_BUILD_MINUTE));
    EXPECT_EQ("0", Text(IDC_REGION_MAX_Y));
    EXPECT_EQ("", Text(IDC_DLC_AREAS_XML));
    EXPECT_EQ("", Text(IDC_GAME_EXTRA_PARAMS));
    EXPECT_EQ(AppData.settings.exporterExeFile, Text(IDC_EXPORTER_EXE));

    // With the schedule off these controls are usable, except the Tools and Exe boxes, which stay
    // locked. For those two the expected answer is therefore reversed.
    for (int iId : kScheduleGreyed) {
        bool bLocked = iId == IDC_GET_LATEST_TOOLS || iId == IDC_GET_LATEST_EXE;
        EXPECT_EQ(!bLocked, Enabled(iId)) << iId;
    }
    // Whole map: no extents, no DLC fields.
    for (int iId : {IDC_REGION_MIN_X, IDC_REGION_MIN_Y, IDC_REGION_MAX_X, IDC_REGION_MAX_Y, IDC_DLC_AREAS_XML,
                    IDC_DLC_EXTRA_CONTENT, IDC_DLC_FINAL_OUTPUT, IDC_IS_MULTIPLAYER_DLC})
        EXPECT_FALSE(Enabled(iId)) << iId;

    // Off, armed for the next midnight; the wake-up every 5 s.
    EXPECT_EQ(48600000u, SimTimerDueMs(TIMER_DAILY_BUILD));
    // Both due times count from the simulated start at 10:30. Midnight is 13.5 hours on, and 13.5
    // * 3600000 gives the 48600000 ms above.
    EXPECT_EQ(5000u, SimTimerDueMs(TIMER_WAKE_UP));
}

TEST_F(StartUpTest, LogsDelayDefaultsTwiceDelayAndTheReadBackSummary) {
    // A run of zero length does the start-up and then ends, so the output holds nothing from later
    // timers.
    EXPECT_EQ(1, Run(0));

    // The order matters as much as the lines. Two summaries with their flags true show the
    // defaults, and the last one, with the flags false, shows the record after the unticked boxes
    // were read back. The delay is 48600000 both times because the build time is 0:00 before and
    // after that read.
    const std::string expected = DelayLine(48600000) + Summary(0, 0, true, true, true) +
                                 Summary(0, 0, true, true, true) + DelayLine(48600000) +
                                 Summary(0, 0, false, false, false);
    EXPECT_EQ(expected, SimStdout());
}
