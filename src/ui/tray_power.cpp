// The tray icon, and the guards that keep the build machine and its display
// awake for the next build.
#include "ui/tray_power.h"

#include "build/run/stop_build.h"
#include "log/log.h"
#include "state/app_data.h"
#include "ui/resource.h"
#include "ui/tray_state.h"

void MinimizeToTray(void) {
    char tip[TRAY_TIP_SIZE];
    FormatTrayTip(tip, sizeof(tip));
    // Wanted even when no shell took it: a shell that starts later gets it.
    AppData.bTrayIconWanted = 1;
    PlatTrayAdd(AppData.hWnd, AppData.hInstance, TRAY_ICON_ID, WM_TRAYICON, IDI_QUILLON, tip);
    if (GetTrayPicture() != IDI_QUILLON) RefreshTrayIcon();
    PlatShowWindow(AppData.hWnd, PLAT_SW_HIDE);
}

void RestoreFromTray(void) {
    AppData.bTrayIconWanted = 0;
    PlatTrayRemove(AppData.hWnd, TRAY_ICON_ID);
    PlatShowWindow(AppData.hWnd, PLAT_SW_SHOW);
}

int OnSysCommand(uintptr_t wParam) {
    uintptr_t iCommand = wParam & SYSCOMMAND_MASK;
    if (iCommand == SC_SCREENSAVE_CMD) {
        LogEvent("Blocked screen-saver activation at ");
        return 1;
    }
    if (iCommand == SC_MONITORPOWER_CMD) {
        LogEvent("Blocked monitor power-down at ");
        return 1;
    }
    if (iCommand == SYSCOMMAND_STOP_BUILD) {
        StopBuild();
        return 1;
    }
    return 0;
}
