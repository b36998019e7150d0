// The main window's dialog procedure and what each control's command does.
#include "ui/window_commands.h"

#include <stdlib.h>

#include "base/bounded_format.h"
#include "build/run/build_request.h"
#include "build/run/build_settings.h"
#include "build/run/settings_check.h"
#include "build/run/stop_build.h"
#include "build/schedule/daily_schedule.h"
#include "build/schedule/wall_clock_schedule.h"
#include "log/log.h"
#include "log/printable_text.h"
#include "outlets/metrics_file.h"
#include "settings/settings_file.h"
#include "state/app_data.h"
#include "state/window_timers.h"
#include "ui/control_binding.h"
#include "ui/modal_loop.h"
#include "ui/resource.h"
#include "ui/tray_menu.h"
#include "ui/tray_power.h"

intptr_t MainDlgProc(PlatWindow hWnd, uint32_t iMessage, uintptr_t wParam, intptr_t lParam) {
    switch (iMessage) {
    case PLAT_WM_INITDIALOG:
        // AppData.hWnd is not set yet while the window is being created.
        PlatCheckDlgButton(hWnd, IDC_SCHEDULED_BUILD, 0);
        AddWindowMenuItems(hWnd);
        PlatShowWindow(hWnd, PLAT_SW_SHOW);
        return 1;
    case PLAT_WM_COMMAND:
        OnCommand((unsigned)((wParam >> 16) & 0xFFFF), (unsigned)(wParam & 0xFFFF), lParam);
        return 1;
    case PLAT_WM_CLOSE:
        // Left to the dialog manager, a close would become the cancel command,
        // whose id is "Start Build Now"'s: nothing may start a build by accident.
        return 1;
    case PLAT_WM_SYSCOMMAND: return WindowSysCommand(wParam);
    case PLAT_WM_TIMER:
        if (wParam == TIMER_DAILY_BUILD) OnBuildTimerExpired();
        if (wParam == TIMER_METRICS_RENAME) OnMetricsRenameTimer();
        DriveBuildDuringModalLoop();
        return 1;
    case PLAT_WM_POWERBROADCAST: return POWER_BROADCAST_DENY;
    case PLAT_WM_ENTERMENULOOP:
    case PLAT_WM_EXITMENULOOP:
    case PLAT_WM_ENTERSIZEMOVE:
    case PLAT_WM_EXITSIZEMOVE:
        // Only noted: the menu and the move go on under the default handling.
        OnModalLoopMessage(iMessage);
        return 0;
    case WM_TRAYICON: OnTrayIcon(wParam, lParam); return 1;
    default: return 0;
    }
}

int WindowSysCommand(uintptr_t wParam) {
    if (OnMenuSysCommand(wParam & SYSCOMMAND_MASK)) return 1;
    return OnSysCommand(wParam);
}

void OnTrayIcon(uintptr_t wParam, intptr_t lParam) {
    if (wParam != TRAY_ICON_ID) return;
    if (lParam == PLAT_WM_LBUTTONDBLCLK) RestoreFromTray();
    if (lParam == PLAT_WM_RBUTTONUP) OnTrayMenuChoice(ShowTrayMenu());
}

void OnTrayMenuChoice(unsigned iId) {
    switch (iId) {
    case TRAY_MENU_RESTORE: RestoreFromTray(); break;
    // As the buttons do: the window's settings are read first.
    case TRAY_MENU_START_BUILD: OnCommand(PLAT_BN_CLICKED, IDC_START_BUILD_NOW, 0); break;
    case TRAY_MENU_EXIT: OnCommand(PLAT_BN_CLICKED, IDC_EXIT, 0); break;
    case SYSCMD_STOP_BUILD:
        // A greyed item cannot be chosen, but the build may have ended
        // while the menu was up.
        if (CanStopBuild()) WindowSysCommand(SYSCMD_STOP_BUILD);
        break;
    case SYSCMD_OPEN_LOG_FILE:
    case SYSCMD_OPEN_BUILD_REPORT: WindowSysCommand(iId); break;
    default: break;
    }
}

int IsDroppedMessage(const PlatMsg* pMsg) {
    // The dialog manager would turn these keys into the cancel command, which
    // is "Start Build Now"'s id.
    if (pMsg->message != PLAT_WM_KEYDOWN) return 0;
    return pMsg->wParam == PLAT_VK_ESCAPE || pMsg->wParam == PLAT_VK_CANCEL;
}

void BrowseForFile(char* pTarget, size_t iSize, const char* pTitle) {
    EnterModalLoop();
    PlatBrowseForFile(AppData.hWnd, AppData.hInstance, pTitle, pTarget, iSize);
    LeaveModalLoop();
}

// Shows the record again. A build may have started while a dialog was open:
// this touches only the controls, the title (which then says "(active)")
// and the settings summary, never the build.
static void RefreshWindow(void) {
    Settings& s = AppData.settings;
    SettingsToControls();
    EnableSettingsControls(AppData.bScheduledBuildEnabled == 0 ? 1 : 0);
    SelectExportMode(s.bWholeMapBuild, s.bContinueFrom, s.bRegion, s.bDLC);
}

enum { FULL_NAME_SIZE = 2 * SETTINGS_TEXT_SIZE };

// The event line of a failed load or save, with the settings file's absolute
// name so the user finds the file meant.
static void LogSettingsFileFailure(const char* pWhat) {
    const char* pName = AppData.settings.iniFileName;
    char fullName[FULL_NAME_SIZE];
    if (pName[0] == '\0' || !PlatGetFullPathName(pName, fullName, sizeof(fullName)))
        BoundedCopy(fullName, sizeof(fullName), pName);
    char shown[FULL_NAME_SIZE];
    CopyPrintable(shown, sizeof(shown), fullName);
    char event[LOG_MESSAGE_SIZE];
    BoundedFormat(event, sizeof(event), "Could not %s settings file \"%s\" at ", pWhat, shown);
    LogEvent(event);
}

// Whether two full names name one file: Windows spells a name in any case.
static int IsSameFileName(const char* pA, const char* pB) {
    for (;; ++pA, ++pB) {
        char a = (*pA >= 'A' && *pA <= 'Z') ? (char)(*pA - 'A' + 'a') : *pA;
        char b = (*pB >= 'A' && *pB <= 'Z') ? (char)(*pB - 'A' + 'a') : *pB;
        if (a != b) return 0;
        if (a == '\0') return 1;
    }
}

// One warning for each added key whose value the load did not take as it
// stood, naming the file as the other load warnings do.
static void LogLoadNotes(const char* pFileShown, const SettingsLoadNotes* pNotes) {
    static char s_valueShown[SETTINGS_TEXT_SIZE];
    for (int i = 0; i < pNotes->iCount; ++i) {
        const SettingsValueNote* pNote = &pNotes->notes[i];
        CopyPrintable(s_valueShown, sizeof(s_valueShown), pNote->value);
        LogPrintf("Warning: %s line %d: %s = %s is not valid, using %s\n", pFileShown, (int)pNote->iLine,
                  pNote->pKey, s_valueShown, pNote->used);
    }
}

// The check's other problems with the loaded file, after the load's own
// lines: errors first, at most SETTINGS_PROBLEMS_SHOWN_AT_LOAD, then how
// many more "/check" lists. A clean file writes nothing.
static void LogLoadCheck(const char* pLoaded, const char* pFileShown, const Settings& s) {
    char* pText = ReadSettingsFileText(pLoaded);
    if (pText == nullptr) return;
    static SettingsProblems s_problems;
    CheckLoadedSettings(pText, s, &s_problems);
    free(pText);
    static char s_line[SETTINGS_PROBLEM_TEXT_SIZE + SETTINGS_TEXT_SIZE + 64];
    int iShown = s_problems.iCount < SETTINGS_PROBLEMS_SHOWN_AT_LOAD ? s_problems.iCount
                                                                     : SETTINGS_PROBLEMS_SHOWN_AT_LOAD;
    for (int i = 0; i < iShown; ++i) {
        if (FormatLoadCheckLine(pFileShown, &s_problems.problems[i], s_line, sizeof(s_line)))
            LogPrintf("%s", s_line);
    }
    int iMore = s_problems.iErrors + s_problems.iWarnings - iShown;
    if (iMore > 0) LogPrintf("Warning: %d more problems, run quillon.exe %s /check\n", iMore, pFileShown);
}

int LoadIniFileUnderItsName(void) {
    Settings& s = AppData.settings;
    char loaded[SETTINGS_TEXT_SIZE];
    if (!PlatGetFullPathName(s.iniFileName, loaded, sizeof(loaded)))
        BoundedCopy(loaded, sizeof(loaded), s.iniFileName);
    static SettingsLoadNotes s_notes;
    if (!LoadIniFile(&s, &s_notes)) return 0;
    static char s_loadedShown[SETTINGS_TEXT_SIZE];
    CopyPrintable(s_loadedShown, sizeof(s_loadedShown), loaded);
    if (s.iniFileName[0] != '\0') {
        char stored[FULL_NAME_SIZE];
        if (!PlatGetFullPathName(s.iniFileName, stored, sizeof(stored)))
            BoundedCopy(stored, sizeof(stored), s.iniFileName);
        if (!IsSameFileName(stored, loaded)) {
            // A copy of another configuration's file: saving it must not
            // write over the original, nor share its log and history.
            static char s_storedShown[SETTINGS_TEXT_SIZE];
            CopyPrintable(s_storedShown, sizeof(s_storedShown), s.iniFileName);
            LogPrintf("Warning: %s names another settings file, %s; using %s\n", s_loadedShown, s_storedShown,
                      s_loadedShown);
        }
    }
    LogLoadNotes(s_loadedShown, &s_notes);
    LogLoadCheck(loaded, s_loadedShown, s);
    BoundedCopy(s.iniFileName, sizeof(s.iniFileName), loaded);
    BoundedCopy(AppData.loadedSettingsFile, sizeof(AppData.loadedSettingsFile), loaded);
    ++AppData.iSettingsLoads;
    return 1;
}

int LoadSettingsFromFile(void) {
    int bLoaded = LoadIniFileUnderItsName();
    if (!bLoaded) LogSettingsFileFailure("load");
    RefreshWindow();
    return bLoaded;
}

int SaveSettingsToFile(void) {
    int bSaved = SaveIniFile(&AppData.settings);
    if (!bSaved) LogSettingsFileFailure("save");
    return bSaved;
}

static void ChooseExportMode(int bWholeMap, int bContinueFrom, int bRegion, int bDLC) {
    Settings& s = AppData.settings;
    s.bWholeMapBuild = bWholeMap;
    s.bContinueFrom = bContinueFrom;
    s.bRegion = bRegion;
    s.bDLC = bDLC;
    SelectExportMode(s.bWholeMapBuild, s.bContinueFrom, s.bRegion, s.bDLC);
}

static void ToggleSchedule(void) {
    AppData.bScheduledBuildEnabled = AppData.bScheduledBuildEnabled ? 0 : 1;
    EnableSettingsControls(!AppData.bScheduledBuildEnabled);
    ControlsToSettings();
    SettingsToControls();
    LogSettings();
    CalcTimeUntilNextBuild();
    OnScheduleSwitched();
    WriteMetricsFile(1);
}

void OnCommand(unsigned iCode, unsigned iId, intptr_t control) {
    (void)control;
    if (iCode == PLAT_EN_CHANGE) {
        char* pField = LiveCopyField((int)iId);
        if (pField != nullptr) {
            // The whole text, so showing a long path never shortens it.
            char str[SETTINGS_TEXT_SIZE];
            PlatGetDlgItemText(AppData.hWnd, (int)iId, str, sizeof(str));
            BoundedCopy(pField, SETTINGS_TEXT_SIZE, str);
            NoteSettingsEdit();
            return;
        }
    }
    if (iCode == PLAT_BN_CLICKED) ControlsToSettings();

    Settings& s = AppData.settings;
    switch (iId) {
    case IDC_START_BUILD_NOW: RequestBuild(BuildTrigger_Manual); break;
    case IDC_EXIT: PlatPostQuit(0); break;
    case IDC_LOAD_INI: LoadSettingsFromFile(); break;
    case IDC_SAVE_INI: SaveSettingsToFile(); break;
    case IDC_SCHEDULED_BUILD: ToggleSchedule(); break;
    case IDC_MINIMIZE_TO_TRAY: MinimizeToTray(); break;
    case IDC_BROWSE_INI:
        BrowseForFile(s.iniFileName, sizeof(s.iniFileName), "Please select .ini file");
        RefreshWindow();
        break;
    case IDC_BROWSE_LST:
        BrowseForFile(s.navmeshesListFile, sizeof(s.navmeshesListFile), "Please select .lst file");
        RefreshWindow();
        break;
    case IDC_BROWSE_BAT:
        BrowseForFile(s.batchFileForCompileNavmeshes, sizeof(s.batchFileForCompileNavmeshes),
                      "Please select .bat file");
        RefreshWindow();
        break;
    case IDC_MODE_WHOLE_MAP: ChooseExportMode(1, 0, 0, 0); break;
    case IDC_MODE_CONTINUE: ChooseExportMode(0, 1, 0, 0); break;
    case IDC_MODE_REGION: ChooseExportMode(0, 0, 1, 0); break;
    case IDC_MODE_DLC: ChooseExportMode(0, 0, 0, 1); break;
    default: break;
    }
    // Clicks read every control, and loads, browses and modes write fields.
    NoteSettingsEdit();
}
