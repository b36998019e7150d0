// The main window's controls and the settings record, in both directions;
// the title; and the rules that grey controls.
#include "ui/control_binding.h"

#include "base/assertion.h"
#include "base/bounded_format.h"
#include "build/schedule/daily_schedule.h"
#include "log/log.h"
#include "state/app_data.h"
#include "state/window_timers.h"
#include "ui/resource.h"
#include "ui/window_commands.h"

// Moves values between the main window's controls and AppData.settings by walking tables that pair
// a control id with a Settings member. SettingsToControls shows the record and ControlsToSettings
// reads the window back, while LiveCopyField tells the command handler which text field an edit
// writes as it changes. The same code builds the caption from the record and the build state, and
// enables or greys controls for the schedule and the chosen export mode. The functions work
// through AppData.hWnd, so CreateMainWindow has to succeed before the others touch a control.
static char s_windowTitle[WINDOW_TITLE_SIZE];

namespace {
// The member pointer names a field without an instance, so one loop serves a whole table with
// s.*(pNumber).
struct NumberBinding {
    int iId;
    int32_t Settings::*pNumber;
};
struct TextBinding {
    int iId;
    char (Settings::*pText)[SETTINGS_TEXT_SIZE];
};
}  // namespace

static const NumberBinding kStageFlags[] = {
    {IDC_GET_LATEST_TOOLS, &Settings::bGetLatestToolsFirst},
    {IDC_GET_LATEST_DATA, &Settings::bGetLatestDataFirst},
    {IDC_GET_LATEST_EXE, &Settings::bGetLatestExeFirst},
    {IDC_CHECK_IN_NAVMESHES, &Settings::bCheckNavmeshesIntoPerforce},
    {IDC_DO_EXPORT, &Settings::bDoExport},
    {IDC_DO_COMPILE, &Settings::bDoCompile},
    {IDC_DELETE_TEMP_FILES, &Settings::bDeleteTempFilesBeforeBuild},
};

static const NumberBinding kModeFlags[] = {
    {IDC_MODE_WHOLE_MAP, &Settings::bWholeMapBuild},
    {IDC_MODE_CONTINUE, &Settings::bContinueFrom},
    {IDC_MODE_REGION, &Settings::bRegion},
    {IDC_MODE_DLC, &Settings::bDLC},
    {IDC_IS_MULTIPLAYER_DLC, &Settings::bIsMultiplayerDLC},
};

static const NumberBinding kExtents[] = {
    {IDC_REGION_MIN_X, &Settings::iRegionMinX},
    {IDC_REGION_MIN_Y, &Settings::iRegionMinY},
    {IDC_REGION_MAX_X, &Settings::iRegionMaxX},
    {IDC_REGION_MAX_Y, &Settings::iRegionMaxY},
};

// Shown in this order; the first nine are the live-copied edits.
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
// Counts the leading entries of kTexts, so a live-copied edit added or moved there must stay
// within this prefix and the count must follow. IDC_DLC_AREAS_XML, at index 9, is the first one
// outside.
enum { LIVE_COPY_COUNT = 9 };

// Read back by ControlsToSettings, in this order.
static const TextBinding kReadTexts[] = {
    {IDC_GAME_EXTRA_PARAMS, &Settings::gameExtraParams},
    {IDC_DLC_AREAS_XML, &Settings::DLC_areasXML},
    {IDC_DLC_EXTRA_CONTENT, &Settings::DLC_extraContentParams},
    {IDC_DLC_FINAL_OUTPUT, &Settings::DLC_finalOutputFolder},
};

// The result points into AppData.settings itself, with SETTINGS_TEXT_SIZE bytes of room, so
// writing through it changes the record at once. The DLC texts give null and are read by
// ControlsToSettings instead.
char* LiveCopyField(int iId) {
    for (int i = 0; i < LIVE_COPY_COUNT; ++i) {
        if (kTexts[i].iId == iId) return AppData.settings.*(kTexts[i].pText);
    }
    return nullptr;
}

// The handle is stored only when the create call returns, so messages handled during creation must
// use their own window argument. The title waits for the handle for the same reason.
int CreateMainWindow(void) {
    AppData.hWnd = PlatCreateMainDialog(AppData.hInstance, IDD_MAIN, TIMER_WAKE_UP, MainDlgProc);
    if (AppData.hWnd == nullptr) return 0;
    RefreshWindowTitle();
    return 1;
}

const char* GetWindowTitleName(void) {
    return AppData.settings.gameExtraParams[0] != '\0' ? AppData.settings.gameExtraParams : "Unknown";
}

// Each call rewrites the one static buffer, so a caller that needs an earlier title must copy it
// first.
const char* GetWindowTitle(void) {
    const char* pLabel = GetWindowTitleName();
    BoundedFormat(s_windowTitle, sizeof(s_windowTitle),
                  AppData.bBuildInProgress ? "Quillon - %s (active)" : "Quillon - %s (idle)", pLabel);
    return s_windowTitle;
}

void RefreshWindowTitle(void) { PlatSetWindowText(AppData.hWnd, GetWindowTitle()); }

void SettingsToControls(void) {
    Settings& s = AppData.settings;
    for (const NumberBinding& number : kStageFlags)
        PlatCheckDlgButton(AppData.hWnd, number.iId, s.*(number.pNumber) != 0);
    PlatSetDlgItemInt(AppData.hWnd, IDC_BUILD_HOUR, (uint32_t)s.iBuildHour24, 0);
    PlatSetDlgItemInt(AppData.hWnd, IDC_BUILD_MINUTE, (uint32_t)s.iBuildMinute, 0);
    // Each of the first nine reports its change, and the live copy writes the
    // shown text straight back.
    for (const TextBinding& text : kTexts) PlatSetDlgItemText(AppData.hWnd, text.iId, s.*(text.pText));
    for (const NumberBinding& number : kModeFlags)
        PlatCheckDlgButton(AppData.hWnd, number.iId, s.*(number.pNumber) != 0);
    // Extents are passed with the last argument 1, unlike the hour and minute, because map
    // coordinates can be negative; the cast to uint32_t keeps the bits of such a value.
    for (const NumberBinding& extent : kExtents)
        PlatSetDlgItemInt(AppData.hWnd, extent.iId, (uint32_t)(s.*(extent.pNumber)), 1);
    RefreshWindowTitle();
    DisableLockedCheckBoxes();
}

// Reading as unsigned leaves only the upper bound to check: a minute of 75 with iMax 59 gives 59,
// and 42 stays 42.
static int32_t ReadClamped(int iId, uint32_t iMax) {
    uint32_t iValue = PlatGetDlgItemInt(AppData.hWnd, iId, 0);
    return (int32_t)(iValue > iMax ? iMax : iValue);
}

// Overwrites the record from the window, so a field changed only in the record is lost unless
// SettingsToControls showed it first. Paths missing from kReadTexts, such as the project root, are
// not read here; they arrive through the live copy.
void ControlsToSettings(void) {
    Settings& s = AppData.settings;
    for (const NumberBinding& number : kStageFlags)
        s.*(number.pNumber) = PlatIsDlgButtonChecked(AppData.hWnd, number.iId) == 1 ? 1 : 0;
    s.iBuildHour24 = ReadClamped(IDC_BUILD_HOUR, 23);
    s.iBuildMinute = ReadClamped(IDC_BUILD_MINUTE, 59);
    for (const TextBinding& text : kReadTexts)
        PlatGetDlgItemText(AppData.hWnd, text.iId, s.*(text.pText), SETTINGS_TEXT_SIZE);
    for (const NumberBinding& number : kModeFlags)
        s.*(number.pNumber) = PlatIsDlgButtonChecked(AppData.hWnd, number.iId) == 1 ? 1 : 0;
    for (const NumberBinding& extent : kExtents)
        s.*(extent.pNumber) = (int32_t)PlatGetDlgItemInt(AppData.hWnd, extent.iId, 1);
    // The hour and minute may have changed, so the next build time is worked out again; the title
    // follows because it shows gameExtraParams.
    CalcTimeUntilNextBuild();
    RefreshWindowTitle();
}

// The list must end with -1, as nothing else stops the loop; a list holding only -1 touches no
// control.
void EnableControlList(const int* pIds, int bEnable) {
    for (const int* pId = pIds; *pId != -1; ++pId) PlatEnableDlgItem(AppData.hWnd, *pId, bEnable);
}

void EnableSettingsControls(int bEnable) {
    static const int iItems[] = {IDC_BUILD_HOUR,
                                 IDC_BUILD_MINUTE,
                                 IDC_GET_LATEST_DATA,
                                 IDC_GET_LATEST_TOOLS,
                                 IDC_GET_LATEST_EXE,
                                 IDC_CHECK_IN_NAVMESHES,
                                 IDC_DO_EXPORT,
                                 IDC_DO_COMPILE,
                                 IDC_DELETE_TEMP_FILES,
                                 IDC_LEVEL_COMMON_PATH,
                                 IDC_PROJECT_ROOT,
                                 IDC_PATH_FOR_EXPORT,
                                 IDC_NAVMESHES_IMG_PATH,
                                 IDC_INI_FILE_NAME,
                                 IDC_NAVMESHES_LIST_FILE,
                                 IDC_COMPILE_BATCH_FILE,
                                 IDC_GAME_EXTRA_PARAMS,
                                 IDC_EXPORTER_EXE,
                                 -1};
    EnableControlList(iItems, bEnable);
    // Must come after the list, which includes both locked boxes and would leave them enabled when
    // bEnable is 1.
    DisableLockedCheckBoxes();
    LogSettings();
}

// Greys the boxes without changing their check marks, so their flags are still shown from the
// record and read back.
void DisableLockedCheckBoxes(void) {
    PlatEnableDlgItem(AppData.hWnd, IDC_GET_LATEST_TOOLS, 0);
    PlatEnableDlgItem(AppData.hWnd, IDC_GET_LATEST_EXE, 0);
}

static const int kItemsWholeMap[] = {-1};
static const int kItemsContinueFrom[] = {IDC_REGION_MIN_X, IDC_REGION_MIN_Y, -1};
static const int kItemsRegion[] = {IDC_REGION_MIN_X, IDC_REGION_MIN_Y, IDC_REGION_MAX_X, IDC_REGION_MAX_Y,
                                   -1};
static const int kItemsDLC[] = {IDC_DLC_AREAS_XML, IDC_DLC_EXTRA_CONTENT, IDC_DLC_FINAL_OUTPUT,
                                IDC_IS_MULTIPLAYER_DLC, -1};

// The export modes in the order the window applies them (not the order the
// build picks them in): each with its button and the controls it enables.
namespace {
struct ExportModeRow {
    int iButton;
    const int* pItems;
};
}  // namespace
// The row order must match the bSet array in SelectExportMode, which pairs flags with rows by
// index.
static const ExportModeRow kExportModes[] = {
    {IDC_MODE_WHOLE_MAP, kItemsWholeMap},
    {IDC_MODE_CONTINUE, kItemsContinueFrom},
    {IDC_MODE_REGION, kItemsRegion},
    {IDC_MODE_DLC, kItemsDLC},
};
enum { EXPORT_MODE_COUNT = sizeof(kExportModes) / sizeof(kExportModes[0]) };

// Changes only the window, so callers store the mode in the record themselves. Exactly one flag
// should be 1. With bContinueFrom set, i is 1: the region row greys all four extents, then the
// row's own list enables the two minimums, leaving the maximums grey. Whole map has an empty list,
// so it ends with every mode's controls greyed.
void SelectExportMode(int bWholeMap, int bContinueFrom, int bRegion, int bDLC) {
    QASSERT((((int)bWholeMap) + ((int)bRegion) + ((int)bContinueFrom) + ((int)bDLC)) == 1);
    const int bSet[EXPORT_MODE_COUNT] = {bWholeMap, bContinueFrom, bRegion, bDLC};
    // Clearing all four buttons first leaves no earlier mode checked beside the new one.
    for (const ExportModeRow& mode : kExportModes) PlatCheckDlgButton(AppData.hWnd, mode.iButton, 0);
    // Each mode that is set is applied in turn. The other lists are greyed
    // before the mode's own is enabled, because the continue-from list is part
    // of the region list.
    for (int i = 0; i < EXPORT_MODE_COUNT; ++i) {
        if (!bSet[i]) continue;
        for (int j = 0; j < EXPORT_MODE_COUNT; ++j) {
            if (j != i) EnableControlList(kExportModes[j].pItems, 0);
        }
        EnableControlList(kExportModes[i].pItems, 1);
        PlatCheckDlgButton(AppData.hWnd, kExportModes[i].iButton, 1);
    }
    LogSettings();
}
