// Menus and shell opens of documents on the Win32 host: the tray icon's
// popup menu, the items of the window's system menu, and "open" of a file.

// <windows.h> first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/platform.h"

static HMENU BuildPopupMenu(const PlatMenuItem* pItems, int iCount) {
    HMENU hMenu = CreatePopupMenu();
    if (hMenu == nullptr) return nullptr;
    for (int i = 0; i < iCount; ++i) {
        const PlatMenuItem& item = pItems[i];
        if (item.iId == 0) {
            AppendMenuA(hMenu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        AppendMenuA(hMenu, MF_STRING | (item.bEnabled ? MF_ENABLED : MF_GRAYED), item.iId, item.pText);
        if (item.bDefault) SetMenuDefaultItem(hMenu, item.iId, FALSE);
    }
    return hMenu;
}

unsigned PlatTrackPopupMenu(PlatWindow hWnd, const PlatMenuItem* pItems, int iCount) {
    HMENU hMenu = BuildPopupMenu(pItems, iCount);
    if (hMenu == nullptr) return 0;
    POINT point = {};
    GetCursorPos(&point);
    // Without the foreground the menu would not close on a click elsewhere;
    // the message after it lets the next click reach the shell again.
    SetForegroundWindow((HWND)hWnd);
    UINT iChoice = (UINT)TrackPopupMenu(hMenu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, point.x,
                                        point.y, 0, (HWND)hWnd, nullptr);
    PostMessageA((HWND)hWnd, WM_NULL, 0, 0);
    DestroyMenu(hMenu);
    return iChoice;
}

void PlatAppendSystemMenu(PlatWindow hWnd, const PlatMenuItem* pItems, int iCount) {
    HWND hDialog = (HWND)hWnd;
    LONG_PTR iStyle = GetWindowLongPtrA(hDialog, GWL_STYLE);
    if ((iStyle & WS_SYSMENU) == 0) {
        SetWindowLongPtrA(hDialog, GWL_STYLE, iStyle | WS_SYSMENU);
        SetWindowPos(hDialog, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HMENU hMenu = GetSystemMenu(hDialog, FALSE);
    if (hMenu == nullptr) return;
    // Only Move applies to this window; without a close item the close box is
    // greyed, and the window keeps ending through its Exit button.
    static const UINT kDropped[] = {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE};
    for (UINT iCommand : kDropped) DeleteMenu(hMenu, iCommand, MF_BYCOMMAND);
    for (int iLast = GetMenuItemCount(hMenu) - 1; iLast >= 0; --iLast) {
        if ((GetMenuState(hMenu, (UINT)iLast, MF_BYPOSITION) & MF_SEPARATOR) == 0) break;
        DeleteMenu(hMenu, (UINT)iLast, MF_BYPOSITION);
    }
    AppendMenuA(hMenu, MF_SEPARATOR, 0, nullptr);
    for (int i = 0; i < iCount; ++i) {
        const PlatMenuItem& item = pItems[i];
        if (item.iId == 0)
            AppendMenuA(hMenu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuA(hMenu, MF_STRING | (item.bEnabled ? MF_ENABLED : MF_GRAYED), item.iId, item.pText);
    }
}

void PlatEnableSystemMenuItem(PlatWindow hWnd, unsigned iId, int bEnable) {
    HMENU hMenu = GetSystemMenu((HWND)hWnd, FALSE);
    if (hMenu != nullptr) EnableMenuItem(hMenu, iId, MF_BYCOMMAND | (bEnable ? MF_ENABLED : MF_GRAYED));
}

int PlatShellOpenDocument(PlatWindow hWnd, const char* pFile) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    // No error box may block the program; a failure is reported instead.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.hwnd = (HWND)hWnd;
    info.lpVerb = "open";
    info.lpFile = pFile;
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExA(&info) ? 1 : 0;
}
