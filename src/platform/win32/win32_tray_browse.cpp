// The tray icon and the open-file dialog of the Win32 host.

// <windows.h> first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
// clang-format on

#include "base/bounded_format.h"
#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

enum { BROWSE_PATH_SIZE = 2048, BROWSE_TITLE_SIZE = 256 };

// The icon as last asked for (added, then modified), kept until it is
// removed: a shell that starts or restarts later is given it again.
static bool s_bTrayWanted;
static bool s_bTrayShown;  // the last add or re-add was taken
static NOTIFYICONDATAA s_trayAdded;

// A request about icon iIconId of hWnd, carrying the parts named by iFlags.
static NOTIFYICONDATAA TrayRequest(PlatWindow hWnd, unsigned iIconId, UINT iFlags) {
    NOTIFYICONDATAA nid = {};
    nid.cbSize = sizeof(nid);
    nid.hWnd = (HWND)hWnd;
    nid.uID = iIconId;
    nid.uFlags = iFlags;
    return nid;
}

static void SetTrayPictureAndTip(NOTIFYICONDATAA* pNid, PlatInstance hInstance, int iPicture,
                                 const char* pTip) {
    pNid->hIcon = LoadIconA((HINSTANCE)hInstance, MAKEINTRESOURCEA(iPicture));
    BoundedCopy(pNid->szTip, sizeof(pNid->szTip), pTip);
}

// The request is about the icon kept for a shell that starts later.
static bool IsKeptTrayIcon(const NOTIFYICONDATAA* pNid) {
    return s_bTrayWanted && s_trayAdded.hWnd == pNid->hWnd && s_trayAdded.uID == pNid->uID;
}

int PlatTrayAdd(PlatWindow hWnd, PlatInstance hInstance, unsigned iIconId, unsigned iCallbackMessage,
                int iPicture, const char* pTip) {
    NOTIFYICONDATAA nid = TrayRequest(hWnd, iIconId, NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_STATE);
    nid.uCallbackMessage = iCallbackMessage;
    SetTrayPictureAndTip(&nid, hInstance, iPicture, pTip);
    nid.dwState = 0;
    nid.dwStateMask = 0;
    s_trayAdded = nid;
    s_bTrayWanted = true;
    s_bTrayShown = Shell_NotifyIconA(NIM_ADD, &nid) != FALSE;
    return s_bTrayShown ? 1 : 0;
}

int PlatTrayRemove(PlatWindow hWnd, unsigned iIconId) {
    NOTIFYICONDATAA nid = TrayRequest(hWnd, iIconId, 0);
    if (IsKeptTrayIcon(&nid)) {
        s_bTrayWanted = false;
        s_bTrayShown = false;
    }
    return Shell_NotifyIconA(NIM_DELETE, &nid) ? 1 : 0;
}

int PlatTrayModify(PlatWindow hWnd, PlatInstance hInstance, unsigned iIconId, int iPicture,
                   const char* pTip) {
    NOTIFYICONDATAA nid = TrayRequest(hWnd, iIconId, NIF_ICON | NIF_TIP);
    SetTrayPictureAndTip(&nid, hInstance, iPicture, pTip);
    if (IsKeptTrayIcon(&nid)) {
        s_trayAdded.hIcon = nid.hIcon;
        BoundedCopy(s_trayAdded.szTip, sizeof(s_trayAdded.szTip), pTip);
    }
    return Shell_NotifyIconA(NIM_MODIFY, &nid) ? 1 : 0;
}

int PlatTrayNotice(PlatWindow hWnd, unsigned iIconId, const char* pTitle, const char* pText, int bError) {
    NOTIFYICONDATAA nid = TrayRequest(hWnd, iIconId, NIF_INFO);
    BoundedCopy(nid.szInfoTitle, sizeof(nid.szInfoTitle), pTitle);
    BoundedCopy(nid.szInfo, sizeof(nid.szInfo), pText);
    nid.dwInfoFlags = bError ? NIIF_ERROR : NIIF_INFO;
    return Shell_NotifyIconA(NIM_MODIFY, &nid) ? 1 : 0;
}

void Win32AddTrayIconAgain(void) {
    if (s_bTrayWanted) s_bTrayShown = Shell_NotifyIconA(NIM_ADD, &s_trayAdded) != FALSE;
}

void Win32AddOwedTrayIcon(void) {
    if (s_bTrayWanted && !s_bTrayShown) Win32AddTrayIconAgain();
}

int PlatBrowseForFile(PlatWindow hWnd, PlatInstance hInstance, const char* pTitle, char* pTarget,
                      size_t iSize) {
    if (iSize == 0) return 0;
    // The dialog's buffer is as large as the target, so every path that fits
    // the target comes back, and a longer one makes the dialog fail.
    char fileName[BROWSE_PATH_SIZE] = {};
    char fileTitle[BROWSE_TITLE_SIZE] = {};
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = (HWND)hWnd;
    ofn.hInstance = (HINSTANCE)hInstance;
    ofn.lpstrFile = fileName;
    ofn.nMaxFile = (DWORD)(iSize < sizeof(fileName) ? iSize : sizeof(fileName));
    ofn.lpstrFileTitle = fileTitle;
    ofn.nMaxFileTitle = sizeof(fileTitle);
    ofn.lpstrTitle = pTitle;
    ofn.Flags = 0;
    if (!GetOpenFileNameA(&ofn)) return 0;
    BoundedCopy(pTarget, iSize, fileName);
    return 1;
}
