// The binding between the window's controls and the settings record, the
// title, and the rules that grey controls, on a started window.
#include <string>
#include <vector>

#include "base/bounded_format.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "state/window_timers.h"
#include "ui/control_binding.h"
#include "ui_fixture.h"

namespace {
// Naming the whole array type lets a pointer to member refer to a text field of Settings. It binds
// to fields of exactly this size, so sizeof on the field still gives its full capacity.
typedef char SettingsText[SETTINGS_TEXT_SIZE];
struct TextBinding {
    int iId;
    SettingsText Settings::*pText;
};
// A check box or mode button and the 32-bit flag it shows. Any nonzero flag counts as marked,
// which is why the show test stores 7 and not 1.
struct FlagBinding {
    int iId;
    int32_t Settings::*pFlag;
};
}  // namespace

// The first nine are the live-copied edits.
static const TextBinding kTexts[] = {
    {IDC_PROJECT_ROOT, &Settings::projectRoot},
    {IDC_PATH_FOR_EXPORT, &Settings::pathForExport},
    {IDC_GAME_EXTRA_PARAMS, &Settings::gameExtraParams},
    {IDC_NAVMESHES_IMG_PATH, &Settings::navmeshesImgPath},
    {IDC_LEVEL_COMMON_PATH, &Settings::levelCommonPath},
    {IDC_INI_FILE_NAME, &Settings::iniFileName},
    {IDC_NAVMESHES_LIST_FILE, &Settings::navmeshesListFile},
    {IDC_COMPILE_BATCH_FILE, &Settings::batchFileForCompileNavmeshes},
    {IDC_EXPORTER_EXE, &Settings::exporterExeFile},
    {IDC_DLC_AREAS_XML, &Settings::DLC_areasXML},
    {IDC_DLC_EXTRA_CONTENT, &Settings::DLC_extraContentParams},
    {IDC_DLC_FINAL_OUTPUT, &Settings::DLC_finalOutputFolder},
};

// The order matters to the show test, which sets the entries at even indexes and clears the odd
// ones. That marks Continue (8) and DLC (10) together, a pair SelectExportMode would assert on, so
// that test fills the record directly.
static const FlagBinding kFlags[] = {
    {IDC_GET_LATEST_TOOLS, &Settings::bGetLatestToolsFirst},
    {IDC_GET_LATEST_DATA, &Settings::bGetLatestDataFirst},
    {IDC_GET_LATEST_EXE, &Settings::bGetLatestExeFirst},
    {IDC_CHECK_IN_NAVMESHES, &Settings::bCheckNavmeshesIntoPerforce},
    {IDC_DO_EXPORT, &Settings::bDoExport},
    {IDC_DO_COMPILE, &Settings::bDoCompile},
    {IDC_DELETE_TEMP_FILES, &Settings::bDeleteTempFilesBeforeBuild},
    {IDC_MODE_WHOLE_MAP, &Settings::bWholeMapBuild},
    {IDC_MODE_CONTINUE, &Settings::bContinueFrom},
    {IDC_MODE_REGION, &Settings::bRegion},
    {IDC_MODE_DLC, &Settings::bDLC},
    {IDC_IS_MULTIPLAYER_DLC, &Settings::bIsMultiplayerDLC},
};

static const int kExtents[] = {IDC_REGION_MIN_X, IDC_REGION_MIN_Y, IDC_REGION_MAX_X, IDC_REGION_MAX_Y};
// DLC mode switches these four together, so one expected value per row covers them all.
static const int kDlcControls[] = {IDC_DLC_AREAS_XML, IDC_DLC_EXTRA_CONTENT, IDC_DLC_FINAL_OUTPUT,
                                   IDC_IS_MULTIPLAYER_DLC};
static const int kModeButtons[] = {IDC_MODE_WHOLE_MAP, IDC_MODE_CONTINUE, IDC_MODE_REGION, IDC_MODE_DLC};

class ControlBindingTest : public UiTest {
protected:
    // The base set-up must come first: it enters the scratch folder and resets the host. StartUp
    // then runs the program until its loop ends, leaving the window up with an empty log, so each
    // test sees just the output it causes.
    void SetUp() override {
        UiTest::SetUp();
        StartUp();
    }
    // The field is taken as a reference to the array. As a plain char pointer, sizeof(field) would
    // be the size of a pointer and the copy would be cut to a few characters.
    static void SetText(SettingsText& field, const std::string& text) {
        BoundedCopy(field, sizeof(field), text.c_str());
    }
};

TEST_F(ControlBindingTest, TitleNamesTheGameParamsAndTheBuildState) {
    // The longest text a field holds beside its terminator. The title adds 10 characters before it
    // and 9 after it for an active build, so its buffer must be at least 19 larger than the field
    // for the last row to come back whole.
    const std::string longest(SETTINGS_TEXT_SIZE - 1, 'p');
    const struct {
        std::string gameExtraParams;
        int bBuildInProgress;
        std::string expected;
    } cases[] = {
        {"", 0, "Quillon - Unknown (idle)"},
        {"", 1, "Quillon - Unknown (active)"},
        {"-level=x", 1, "Quillon - -level=x (active)"},
        {"-level=x", 0, "Quillon - -level=x (idle)"},
        {longest, 1, "Quillon - " + longest + " (active)"},
    };
    for (const auto& c : cases) {
        // GetWindowTitle builds its text from AppData at the time of the call, so setting the two
        // fields is enough and no control has to be refreshed.
        SetText(AppData.settings.gameExtraParams, c.gameExtraParams);
        AppData.bBuildInProgress = c.bBuildInProgress;
        EXPECT_EQ(c.expected, GetWindowTitle()) << c.gameExtraParams.size();
    }
}

TEST_F(ControlBindingTest, SettingsToControlsShowsEveryBoundFieldAndEnablesNothing) {
    Settings& s = AppData.settings;
    for (size_t i = 0; i < sizeof(kFlags) / sizeof(kFlags[0]); ++i) s.*kFlags[i].pFlag = (i % 2 == 0) ? 7 : 0;
    // Each text carries its own control id, so two bindings that were swapped would show up as a
    // mismatch.
    for (const TextBinding& text : kTexts) SetText(s.*text.pText, "text " + std::to_string(text.iId));
    s.iBuildHour24 = -1;  // only a settings file can hold this
    s.iBuildMinute = 45;
    s.iRegionMinX = -12;
    s.iRegionMinY = 34;
    s.iRegionMaxX = INT32_MIN;
    s.iRegionMaxY = INT32_MAX;
    PlatCheckDlgButton(SimMainWindow(), IDC_SCHEDULED_BUILD, 1);
    // Both states are the reverse of what a careless refresh would leave: the tools box must end
    // up greyed again although it starts enabled here, and the greyed maximum must not be enabled.
    PlatEnableDlgItem(SimMainWindow(), IDC_GET_LATEST_TOOLS, 1);
    PlatEnableDlgItem(SimMainWindow(), IDC_REGION_MAX_X, 0);

    SettingsToControls();

    for (size_t i = 0; i < sizeof(kFlags) / sizeof(kFlags[0]); ++i)
        EXPECT_EQ(i % 2 == 0, Checked(kFlags[i].iId)) << kFlags[i].iId;
    for (const TextBinding& text : kTexts) {
        EXPECT_EQ("text " + std::to_string(text.iId), Text(text.iId));
        // Setting the text of a live-copied edit also copies it back into the record, so the
        // record is compared again after the show.
        EXPECT_EQ(Text(text.iId), s.*text.pText) << "the live copy wrote back something else";
    }
    // The hour is shown as an unsigned number, so -1 becomes 2^32 - 1. The region extents below
    // are shown signed and keep their minus.
    EXPECT_EQ("4294967295", Text(IDC_BUILD_HOUR));
    EXPECT_EQ("45", Text(IDC_BUILD_MINUTE));
    EXPECT_EQ("-12", Text(IDC_REGION_MIN_X));
    EXPECT_EQ("34", Text(IDC_REGION_MIN_Y));
    EXPECT_EQ("-2147483648", Text(IDC_REGION_MAX_X));
    EXPECT_EQ("2147483647", Text(IDC_REGION_MAX_Y));
    // Showing the settings also refreshes the caption, from the text the loop above stored for
    // control 1010, the game's extra parameters.
    EXPECT_EQ("Quillon - text 1010 (idle)", SimWindowCaption());

    EXPECT_TRUE(Checked(IDC_SCHEDULED_BUILD)) << "1006 is not bound";
    EXPECT_FALSE(Enabled(IDC_REGION_MAX_X)) << "showing enables nothing";
    EXPECT_FALSE(Enabled(IDC_GET_LATEST_TOOLS));
    EXPECT_FALSE(Enabled(IDC_GET_LATEST_EXE));
    EXPECT_EQ("", SimStdout());
}

TEST_F(ControlBindingTest, ShowingKeepsLiveCopiedTextsWholeUpToTheFieldSize) {
    Settings& s = AppData.settings;
    // Nine fields, each with its own letter and length: the first holds SETTINGS_TEXT_SIZE - 1
    // times 'a', the next one fewer 'b', and so on. A cut text or one copied into the wrong field
    // cannot pass for the right one.
    for (int i = 0; i < 9; ++i)
        SetText(s.*kTexts[i].pText, std::string(SETTINGS_TEXT_SIZE - 1 - i, (char)('a' + i)));

    SettingsToControls();

    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(std::string(SETTINGS_TEXT_SIZE - 1 - i, (char)('a' + i)), s.*kTexts[i].pText)
            << kTexts[i].iId;
        EXPECT_EQ(Text(kTexts[i].iId), s.*kTexts[i].pText);
    }
}

TEST_F(ControlBindingTest, ControlsToSettingsReadsClampsAndRecomputesTheDelay) {
    SelectExportMode(0, 0, 1, 0);
    SimClick(IDC_DO_EXPORT);
    SimClick(IDC_CHECK_IN_NAVMESHES);
    PlatCheckDlgButton(SimMainWindow(), IDC_MODE_DLC, 1);  // a second mark: read as the window shows it
    SimTypeText(IDC_BUILD_HOUR, "11");
    SimTypeText(IDC_BUILD_MINUTE, "15");
    SimTypeText(IDC_REGION_MIN_X, "-12");
    SimTypeText(IDC_GAME_EXTRA_PARAMS, "-level=x");
    SimTypeText(IDC_PROJECT_ROOT, "typed root");
    // Typing has already copied both texts into the record, so they are overwritten here. What the
    // record holds after the call then tells which edits ControlsToSettings reads itself: 1010 is
    // read again, the project root is not.
    SetText(AppData.settings.gameExtraParams, "stale");
    SetText(AppData.settings.projectRoot, "kept root");
    SimClearOutput();

    ControlsToSettings();

    const Settings& s = AppData.settings;
    EXPECT_EQ(1, s.bDoExport);
    EXPECT_EQ(1, s.bCheckNavmeshesIntoPerforce);
    EXPECT_EQ(0, s.bDoCompile);
    EXPECT_EQ(0, s.bWholeMapBuild);
    EXPECT_EQ(1, s.bRegion);
    EXPECT_EQ(1, s.bDLC);
    EXPECT_EQ(11, s.iBuildHour24);
    EXPECT_EQ(15, s.iBuildMinute);
    EXPECT_EQ(-12, s.iRegionMinX);
    EXPECT_STREQ("-level=x", s.gameExtraParams);
    EXPECT_STREQ("kept root", s.projectRoot) << "live-copied edits other than 1010 are not read";
    // 10:30:00 to 11:15.
    EXPECT_EQ(DelayLine(2700000), SimStdout());
    // 45 minutes are 45 * 60 * 1000 = 2700000 ms. The due time equals the delay because the
    // simulated clock still stands at zero.
    EXPECT_EQ(2700000u, SimTimerDueMs(TIMER_DAILY_BUILD));
    EXPECT_EQ("Quillon - -level=x (idle)", SimWindowCaption());
}

TEST_F(ControlBindingTest, NumberBoxesClampAndReadNoNumberAsZero) {
    // Region mode enables all four extent boxes, which the later rows type into.
    SelectExportMode(0, 0, 1, 0);
    const struct {
        int iId;
        int32_t Settings::*pNumber;
        const char* pTyped;
        int32_t iExpected;
    } cases[] = {
        {IDC_BUILD_HOUR, &Settings::iBuildHour24, "99", 23},
        {IDC_BUILD_HOUR, &Settings::iBuildHour24, "24", 23},
        {IDC_BUILD_HOUR, &Settings::iBuildHour24, "23", 23},
        {IDC_BUILD_HOUR, &Settings::iBuildHour24, "", 0},
        {IDC_BUILD_HOUR, &Settings::iBuildHour24, "ab", 0},  // digits only: nothing typed
        {IDC_BUILD_HOUR, &Settings::iBuildHour24, "4294967295", 23},
        {IDC_BUILD_MINUTE, &Settings::iBuildMinute, "75", 59},
        {IDC_BUILD_MINUTE, &Settings::iBuildMinute, "59", 59},
        {IDC_BUILD_MINUTE, &Settings::iBuildMinute, "7", 7},
        {IDC_REGION_MIN_X, &Settings::iRegionMinX, "-12", -12},
        {IDC_REGION_MIN_Y, &Settings::iRegionMinY, "abc", 0},
        {IDC_REGION_MAX_X, &Settings::iRegionMaxX, "-2147483648", INT32_MIN},
        {IDC_REGION_MAX_Y, &Settings::iRegionMaxY, "", 0},
        {IDC_REGION_MAX_Y, &Settings::iRegionMaxY, "2147483647", INT32_MAX},
    };
    for (const auto& c : cases) {
        // No row expects 1234, so a row passes only if the call really wrote the field.
        AppData.settings.*c.pNumber = 1234;
        SimTypeText(c.iId, c.pTyped);
        ControlsToSettings();
        EXPECT_EQ(c.iExpected, AppData.settings.*c.pNumber) << c.iId << " \"" << c.pTyped << "\"";
    }
}

TEST_F(ControlBindingTest, AHourOfMinusOneFromAFileReadsBackAsTwentyThree) {
    // The -1 is shown as 4294967295, read back as that large unsigned number and clamped to 23.
    // Showing and reading is therefore not a lossless round trip for an hour out of range.
    AppData.settings.iBuildHour24 = -1;
    SettingsToControls();
    ControlsToSettings();
    EXPECT_EQ(23, AppData.settings.iBuildHour24);
}

TEST_F(ControlBindingTest, EnableSettingsControlsSwitchesTheEighteenThenLocksThenLogs) {
    for (int bEnable : {0, 1}) {
        // Controls outside the list keep whatever state they had.
        PlatEnableDlgItem(SimMainWindow(), IDC_SAVE_INI, 0);
        // One outside control is enabled and two are greyed before both passes, so a stray switch
        // in either direction would be seen.
        PlatEnableDlgItem(SimMainWindow(), IDC_DLC_AREAS_XML, 1);
        PlatEnableDlgItem(SimMainWindow(), IDC_REGION_MIN_X, 0);
        SimClearOutput();

        EnableSettingsControls(bEnable);

        for (int iId : kScheduleGreyed) {
            // These two boxes are in the list but are locked again after the switch, so enabling
            // leaves sixteen of the eighteen usable.
            bool bLocked = iId == IDC_GET_LATEST_TOOLS || iId == IDC_GET_LATEST_EXE;
            EXPECT_EQ(bEnable && !bLocked, Enabled(iId)) << iId << " with " << bEnable;
        }
        EXPECT_FALSE(Enabled(IDC_SAVE_INI));
        EXPECT_TRUE(Enabled(IDC_DLC_AREAS_XML));
        EXPECT_FALSE(Enabled(IDC_REGION_MIN_X));
        EXPECT_TRUE(Enabled(IDC_SCHEDULED_BUILD));
        EXPECT_TRUE(Enabled(IDC_MODE_DLC));
        EXPECT_EQ(Summary(0, 0, false, false, false), SimStdout());
    }
}

TEST_F(ControlBindingTest, EnableControlListStopsAtTheTerminator) {
    // The list ends at -1, not at the array's size. The entry after it must stay enabled when the
    // list is greyed.
    const int ids[] = {IDC_DO_EXPORT, IDC_MODE_DLC, -1, IDC_DO_COMPILE};
    EnableControlList(ids, 0);
    EXPECT_FALSE(Enabled(IDC_DO_EXPORT));
    EXPECT_FALSE(Enabled(IDC_MODE_DLC));
    EXPECT_TRUE(Enabled(IDC_DO_COMPILE));
    EnableControlList(ids, 1);
    EXPECT_TRUE(Enabled(IDC_DO_EXPORT));
    EXPECT_TRUE(Enabled(IDC_MODE_DLC));
}

TEST_F(ControlBindingTest, SelectExportModeMarksAndGreysByItsFourTestsInOrder) {
    // Compared with the recorded assertion as text, so it must match the asserted expression
    // character for character. Its order, region before continue, differs from the argument order.
    const char* kInvariant = "(((int)bWholeMap) + ((int)bRegion) + ((int)bContinueFrom) + ((int)bDLC)) == 1";
    // The broken rows show that a later test overrides an earlier one. With 1001, whole map greys
    // the DLC controls and the DLC test enables them again. With 0110, continue greys the maximum
    // extents and region enables them. With 0000 no test applies, so everything stays enabled
    // while all marks are cleared.
    const struct {
        int bWholeMap, bContinueFrom, bRegion, bDLC;
        bool bMinEnabled, bMaxEnabled, bDlcEnabled;
        bool bWholeChecked, bContinueChecked, bRegionChecked, bDlcChecked;
    } cases[] = {
        {1, 0, 0, 0, false, false, false, true, false, false, false},
        {0, 1, 0, 0, true, false, false, false, true, false, false},
        {0, 0, 1, 0, true, true, false, false, false, true, false},
        {0, 0, 0, 1, false, false, true, false, false, false, true},
        // Broken invariants: every test still runs, in order.
        {0, 0, 0, 0, true, true, true, false, false, false, false},
        {1, 0, 0, 1, false, false, true, true, false, false, true},
        {0, 1, 0, 1, false, false, true, false, true, false, true},
        {0, 1, 1, 0, true, true, false, false, true, true, false},
    };
    for (const auto& c : cases) {
        // Start from everything enabled and marked, so every change shows.
        for (int iId : kExtents) PlatEnableDlgItem(SimMainWindow(), iId, 1);
        for (int iId : kDlcControls) PlatEnableDlgItem(SimMainWindow(), iId, 1);
        for (int iId : kModeButtons) PlatCheckDlgButton(SimMainWindow(), iId, 1);
        SimClearOutput();
        Settings before = AppData.settings;
        // Assertions pile up over the rows and are not cleared with the output, so each row is
        // checked against the list as it stood before the call.
        const std::vector<std::string> assertionsBefore = SimAssertions();

        SelectExportMode(c.bWholeMap, c.bContinueFrom, c.bRegion, c.bDLC);

        std::string name = std::to_string(c.bWholeMap) + std::to_string(c.bContinueFrom) +
                           std::to_string(c.bRegion) + std::to_string(c.bDLC);
        EXPECT_EQ(c.bMinEnabled, Enabled(IDC_REGION_MIN_X)) << name;
        EXPECT_EQ(c.bMinEnabled, Enabled(IDC_REGION_MIN_Y)) << name;
        EXPECT_EQ(c.bMaxEnabled, Enabled(IDC_REGION_MAX_X)) << name;
        EXPECT_EQ(c.bMaxEnabled, Enabled(IDC_REGION_MAX_Y)) << name;
        for (int iId : kDlcControls) EXPECT_EQ(c.bDlcEnabled, Enabled(iId)) << name << " " << iId;
        EXPECT_EQ(c.bWholeChecked, Checked(IDC_MODE_WHOLE_MAP)) << name;
        EXPECT_EQ(c.bContinueChecked, Checked(IDC_MODE_CONTINUE)) << name;
        EXPECT_EQ(c.bRegionChecked, Checked(IDC_MODE_REGION)) << name;
        EXPECT_EQ(c.bDlcChecked, Checked(IDC_MODE_DLC)) << name;
        // The mode buttons themselves are never greyed, so another mode can be picked from any
        // state.
        for (int iId : kModeButtons) EXPECT_TRUE(Enabled(iId)) << name;

        std::vector<std::string> expectedAssertions = assertionsBefore;
        // Sums other than 1 add exactly one assertion: 0000 gives 0 and 1001 gives 2. The call
        // still finishes its work and logs the summary.
        if (c.bWholeMap + c.bContinueFrom + c.bRegion + c.bDLC != 1) expectedAssertions.push_back(kInvariant);
        EXPECT_EQ(expectedAssertions, SimAssertions()) << name;
        EXPECT_EQ(Summary(0, 0, false, false, false), SimStdout()) << name;
        // The modes arrive as arguments and go to the controls. The record takes them over when
        // ControlsToSettings reads the marks.
        EXPECT_EQ(before.bWholeMapBuild, AppData.settings.bWholeMapBuild) << "the record is not written";
        EXPECT_EQ(before.bDLC, AppData.settings.bDLC);
    }
}
