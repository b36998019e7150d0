// The tray icon and the guards against screen saver, monitor power-down and
// sleep.
#ifndef QUILLON_TRAY_POWER_H
#define QUILLON_TRAY_POWER_H

#include <stdint.h>

enum {
    TRAY_ICON_ID = 16,
    WM_TRAYICON = 0x401,
    KEEP_AWAKE_ON = 0x80000003u,
    KEEP_AWAKE_OFF = 0x80000000u,
    SYSCOMMAND_MASK = 0xFFF0,
    SC_SCREENSAVE_CMD = 0xF140,
    SC_MONITORPOWER_CMD = 0xF170
};

void MinimizeToTray(void);
void RestoreFromTray(void);
// 1 when the system command was blocked (and logged) or was Stop Build, 0
// for default handling. The menus' own items are the window's
// (WindowSysCommand).
int OnSysCommand(uintptr_t wParam);

#endif
