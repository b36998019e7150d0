// The tray icon's menu and the window's system-menu items: what they hold,
// and what their commands do.
#ifndef QUILLON_TRAY_MENU_H
#define QUILLON_TRAY_MENU_H

#include <stddef.h>
#include <stdint.h>

#include "build/run/stop_build.h"
#include "platform/platform.h"

enum {
    // Delivered as WM_SYSCOMMAND by both menus; scripts may send them too.
    SYSCMD_STOP_BUILD = SYSCOMMAND_STOP_BUILD,
    SYSCMD_OPEN_LOG_FILE = 0x0020,
    SYSCMD_OPEN_BUILD_REPORT = 0x0030,
    // The tray menu's own items.
    TRAY_MENU_RESTORE = 0x0100,
    TRAY_MENU_START_BUILD = 0x0110,
    TRAY_MENU_EXIT = 0x0120,
    TRAY_MENU_ITEM_COUNT = 6,
    WINDOW_MENU_ITEM_COUNT = 3
};

// The tray menu as it stands now (Stop Build greyed while no build runs);
// returns the number of items (at most iMax).
int GetTrayMenuItems(PlatMenuItem* pItems, int iMax);
// Pops up the tray menu (a modal loop); returns the id chosen, or what the
// host answers for none. The window carries it out (OnTrayMenuChoice).
unsigned ShowTrayMenu(void);
// Adds Stop Build, Open Log File and Open Build Report to the system menu.
void AddWindowMenuItems(PlatWindow hWnd);
// Greys Stop Build on the system menu while no build runs.
void RefreshWindowMenu(void);
// Carries out Open Log File and Open Build Report; 1 when iCommand was one.
int OnMenuSysCommand(uintptr_t iCommand);
void OpenLogFileInShell(void);
void OpenBuildReportInShell(void);

#endif
