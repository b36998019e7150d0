// The millisecond tick clock, the local wall-clock time and the window
// timers of the Win32 host.
// <windows.h> first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include "platform/platform.h"

uint32_t PlatTickCountMs(void) { return (uint32_t)timeGetTime(); }

void PlatGetLocalTime(PlatLocalTime* pTime) {
    SYSTEMTIME local = {};
    GetLocalTime(&local);
    pTime->iHour = local.wHour;
    pTime->iMinute = local.wMinute;
    pTime->iSecond = local.wSecond;
    pTime->iYear = local.wYear;
    pTime->iMonth = local.wMonth;
    pTime->iDay = local.wDay;
    pTime->iMillisecond = local.wMilliseconds;
}

void PlatSetTimer(PlatWindow hWnd, unsigned iTimerId, uint32_t iPeriodMs) {
    SetTimer((HWND)hWnd, (UINT_PTR)iTimerId, (UINT)iPeriodMs, nullptr);
}

void PlatKillTimer(PlatWindow hWnd, unsigned iTimerId) { KillTimer((HWND)hWnd, (UINT_PTR)iTimerId); }
