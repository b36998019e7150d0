// The main window on the Win32 dialog manager: its creation from the
// template, the dialog procedure that hands every message to the portable
// one, and the control operations.

// <windows.h> first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

// The shell broadcasts this when it (re)starts; icons added before are gone.
static UINT s_iTaskbarCreated;
static PlatDialogProc s_pDialogProc;
static unsigned s_iWakeUpTimerId;

static INT_PTR CALLBACK HostDlgProc(HWND hDlg, UINT iMessage, WPARAM wParam, LPARAM lParam) {
    if (s_iTaskbarCreated != 0 && iMessage == s_iTaskbarCreated) Win32AddTrayIconAgain();
    // An icon no shell took is tried again on the wake-up timer.
    if (iMessage == WM_TIMER && wParam == s_iWakeUpTimerId) Win32AddOwedTrayIcon();
    if (s_pDialogProc == nullptr) return FALSE;
    intptr_t iResult = s_pDialogProc(hDlg, iMessage, wParam, lParam);
    if (iMessage == WM_POWERBROADCAST) {
        // Only this slot carries a dialog's answer back to the sender.
        SetWindowLongPtrA(hDlg, DWLP_MSGRESULT, (LONG_PTR)iResult);
        return TRUE;
    }
    return (INT_PTR)iResult;
}

void PlatInitCommonControls(void) { InitCommonControls(); }

PlatWindow PlatCreateMainDialog(PlatInstance hInstance, int iTemplateId, unsigned iWakeUpTimerId,
                                PlatDialogProc pProc) {
    s_iTaskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    s_pDialogProc = pProc;
    s_iWakeUpTimerId = iWakeUpTimerId;
    return CreateDialogParamA((HINSTANCE)hInstance, MAKEINTRESOURCEA(iTemplateId), GetDesktopWindow(),
                              HostDlgProc, 0);
}

void PlatSetWindowText(PlatWindow hWnd, const char* pText) { SetWindowTextA((HWND)hWnd, pText); }

void PlatShowWindow(PlatWindow hWnd, int iShow) { ShowWindow((HWND)hWnd, iShow); }

void PlatCheckDlgButton(PlatWindow hWnd, int iId, int bChecked) {
    // Checking an automatic radio button can clear the others of its group,
    // and the mode buttons share one group; for the moment of the check it is
    // made a plain radio button, so only its own mark changes.
    HWND hButton = GetDlgItem((HWND)hWnd, iId);
    LONG_PTR iStyle = hButton != nullptr ? GetWindowLongPtrA(hButton, GWL_STYLE) : 0;
    bool bAutoRadio = bChecked && (iStyle & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
    if (bAutoRadio)
        SendMessageA(hButton, BM_SETSTYLE, (WPARAM)((iStyle & ~BS_TYPEMASK) | BS_RADIOBUTTON), FALSE);
    CheckDlgButton((HWND)hWnd, iId, bChecked ? BST_CHECKED : BST_UNCHECKED);
    if (bAutoRadio) SendMessageA(hButton, BM_SETSTYLE, (WPARAM)iStyle, FALSE);
}

int PlatIsDlgButtonChecked(PlatWindow hWnd, int iId) {
    return IsDlgButtonChecked((HWND)hWnd, iId) == BST_CHECKED ? 1 : 0;
}

void PlatSetDlgItemInt(PlatWindow hWnd, int iId, uint32_t iValue, int bSigned) {
    SetDlgItemInt((HWND)hWnd, iId, (UINT)iValue, bSigned ? TRUE : FALSE);
}

uint32_t PlatGetDlgItemInt(PlatWindow hWnd, int iId, int bSigned) {
    BOOL bTranslated = FALSE;  // the result is already 0 for no number
    return (uint32_t)GetDlgItemInt((HWND)hWnd, iId, &bTranslated, bSigned ? TRUE : FALSE);
}

void PlatSetDlgItemText(PlatWindow hWnd, int iId, const char* pText) {
    SetDlgItemTextA((HWND)hWnd, iId, pText);
}

void PlatGetDlgItemText(PlatWindow hWnd, int iId, char* pBuf, int iSize) {
    GetDlgItemTextA((HWND)hWnd, iId, pBuf, iSize);
}

void PlatEnableDlgItem(PlatWindow hWnd, int iId, int bEnable) {
    EnableWindow(GetDlgItem((HWND)hWnd, iId), bEnable ? TRUE : FALSE);
}
