// The tray icon's menu and the window's system-menu items: what they hold,
// and what Open Log File and Open Build Report do.
#include "ui/tray_menu.h"

#include <string.h>

#include "base/bounded_format.h"
#include "build/run/stop_build.h"
#include "log/log.h"
#include "outlets/stage_view_page.h"
#include "state/app_data.h"
#include "ui/modal_loop.h"

static const char kStopBuild[] = "Stop Build";
static const char kOpenLogFile[] = "Open Log File";
static const char kOpenBuildReport[] = "Open Build Report";

int GetTrayMenuItems(PlatMenuItem* pItems, int iMax) {
    const PlatMenuItem items[TRAY_MENU_ITEM_COUNT] = {
        {TRAY_MENU_RESTORE, "Restore", 1, 1},
        {TRAY_MENU_START_BUILD, "Start Build Now", 1, 0},
        {SYSCMD_STOP_BUILD, kStopBuild, CanStopBuild(), 0},
        {SYSCMD_OPEN_LOG_FILE, kOpenLogFile, 1, 0},
        {SYSCMD_OPEN_BUILD_REPORT, kOpenBuildReport, 1, 0},
        {TRAY_MENU_EXIT, "Exit", 1, 0},
    };
    int iCount = iMax < TRAY_MENU_ITEM_COUNT ? iMax : TRAY_MENU_ITEM_COUNT;
    for (int i = 0; i < iCount; ++i) pItems[i] = items[i];
    return iCount < 0 ? 0 : iCount;
}

unsigned ShowTrayMenu(void) {
    PlatMenuItem items[TRAY_MENU_ITEM_COUNT];
    int iCount = GetTrayMenuItems(items, TRAY_MENU_ITEM_COUNT);
    // The menu runs its own message loop until a choice or a click elsewhere.
    // Its menu-loop messages, when the host sends them, count the same loop.
    EnterMenuLoop();
    unsigned iChoice = PlatTrackPopupMenu(AppData.hWnd, items, iCount);
    LeaveMenuLoop();
    return iChoice;
}

void AddWindowMenuItems(PlatWindow hWnd) {
    const PlatMenuItem items[WINDOW_MENU_ITEM_COUNT] = {
        {SYSCMD_STOP_BUILD, kStopBuild, CanStopBuild(), 0},
        {SYSCMD_OPEN_LOG_FILE, kOpenLogFile, 1, 0},
        {SYSCMD_OPEN_BUILD_REPORT, kOpenBuildReport, 1, 0},
    };
    PlatAppendSystemMenu(hWnd, items, WINDOW_MENU_ITEM_COUNT);
}

void RefreshWindowMenu(void) {
    if (AppData.hWnd != nullptr) PlatEnableSystemMenuItem(AppData.hWnd, SYSCMD_STOP_BUILD, CanStopBuild());
}

int OnMenuSysCommand(uintptr_t iCommand) {
    if (iCommand == SYSCMD_OPEN_LOG_FILE) {
        OpenLogFileInShell();
        return 1;
    }
    if (iCommand == SYSCMD_OPEN_BUILD_REPORT) {
        OpenBuildReportInShell();
        return 1;
    }
    return 0;
}

// Opens the file beside the log named pName (made in iNameSize bytes, with
// pSuffix for ".log") through the shell; a missing one, or one whose name
// did not fit, is said in the log.
static void OpenInShell(const char* pName, int bNameFitted, const char* pSuffix, size_t iNameSize) {
    static char s_full[STAGE_VIEW_NAME_SIZE * 2];
    if (!bNameFitted) {
        GetLogSiblingWarningName(pSuffix, iNameSize, s_full, sizeof(s_full));
    } else if (!PlatGetFullPathName(pName, s_full, sizeof(s_full))) {
        BoundedCopy(s_full, sizeof(s_full), pName);
    }
    if (!bNameFitted || !PlatIsRegularFile(s_full)) {
        LogTime();
        LogPrintf(" - File not found: %s\n", s_full);
        return;
    }
    if (!PlatShellOpenDocument(AppData.hWnd, s_full)) {
        LogTime();
        LogPrintf(" - Could not open %s\n", s_full);
    }
}

void OpenLogFileInShell(void) {
    char name[LOG_FILE_NAME_SIZE];
    int bFitted = GetLogFileName(name, sizeof(name));
    OpenInShell(name, bFitted, ".log", sizeof(name));
}

void OpenBuildReportInShell(void) {
    // The page's own name buffer, so that every page written can be opened.
    static char s_name[STAGE_VIEW_NAME_SIZE];
    int bFitted = GetStageViewFileName(s_name, sizeof(s_name));
    OpenInShell(s_name, bFitted, kStageViewSuffix, sizeof(s_name));
}
