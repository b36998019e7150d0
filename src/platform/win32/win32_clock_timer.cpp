// The millisecond tick clock, the local wall-clock time and the window
// timers of the Win32 host.
#include <time.h>

// <windows.h> first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include "platform/platform.h"

uint32_t PlatTickCountMs(void) { return (uint32_t)timeGetTime(); }

void PlatGetLocalTime(PlatLocalTime* pTime) {
    __time64_t iNow = _time64(nullptr);
    struct tm local = {};
    _localtime64_s(&local, &iNow);
    pTime->iHour = local.tm_hour;
    pTime->iMinute = local.tm_min;
    pTime->iSecond = local.tm_sec;
}

void PlatSetTimer(PlatWindow hWnd, unsigned iTimerId, uint32_t iPeriodMs) {
    SetTimer((HWND)hWnd, (UINT_PTR)iTimerId, (UINT)iPeriodMs, nullptr);
}

void PlatKillTimer(PlatWindow hWnd, unsigned iTimerId) { KillTimer((HWND)hWnd, (UINT_PTR)iTimerId); }
