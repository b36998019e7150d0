// The tray icon's menu and the window's system-menu items: what they hold,
// and what Open Log File and Open Build Report do.
#include "ui/tray_menu.h"

#include <string.h>

#include "base/bounded_format.h"
#include "build/stage_view_page.h"
#include "build/stop_build.h"
#include "log/log.h"
#include "state/app_data.h"
#include "ui/modal_loop.h"
#include "ui/resource.h"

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
    EnterModalLoop();
    unsigned iChoice = PlatTrackPopupMenu(AppData.hWnd, items, iCount);
    LeaveModalLoop();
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

// Opens a file through the shell; a missing one is said in the log.
static void OpenInShell(const char* pName, int bNameFitted) {
    char full[REPORT_FILE_NAME_SIZE];
    if (!bNameFitted || !PlatGetFullPathName(pName, full, sizeof(full)))
        BoundedCopy(full, sizeof(full), pName);
    if (!bNameFitted || !PlatIsRegularFile(full)) {
        LogTime();
        LogPrintf(" - File not found: %s\n", full);
        return;
    }
    if (!PlatShellOpenDocument(AppData.hWnd, full)) {
        LogTime();
        LogPrintf(" - Could not open %s\n", full);
    }
}

void OpenLogFileInShell(void) {
    char name[LOG_FILE_NAME_SIZE];
    int bFitted = GetLogFileName(name, sizeof(name));
    OpenInShell(name, bFitted);
}

void OpenBuildReportInShell(void) {
    char name[REPORT_FILE_NAME_SIZE];
    int bFitted = GetStageViewFileName(name, sizeof(name));
    OpenInShell(name, bFitted);
}
