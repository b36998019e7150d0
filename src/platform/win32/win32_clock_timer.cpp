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

int64_t PlatLocalTimeToUtcSeconds(const PlatLocalTime* pTime) {
    SYSTEMTIME local = {};
    local.wYear = (WORD)pTime->iYear;
    local.wMonth = (WORD)pTime->iMonth;
    local.wDay = (WORD)pTime->iDay;
    local.wHour = (WORD)pTime->iHour;
    local.wMinute = (WORD)pTime->iMinute;
    local.wSecond = (WORD)pTime->iSecond;
    SYSTEMTIME utc = {};
    FILETIME fileTime = {};
    // The zone's rules for that year; without them the offset in force now.
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &fileTime)) {
        if (!SystemTimeToFileTime(&local, &fileTime)) return 0;
        FILETIME localNow = {};
        FILETIME utcNow = {};
        GetSystemTimeAsFileTime(&utcNow);
        FileTimeToLocalFileTime(&utcNow, &localNow);
        int64_t iShift = (int64_t)(((uint64_t)localNow.dwHighDateTime << 32) | localNow.dwLowDateTime) -
                         (int64_t)(((uint64_t)utcNow.dwHighDateTime << 32) | utcNow.dwLowDateTime);
        uint64_t iSteps =
            (((uint64_t)fileTime.dwHighDateTime << 32) | fileTime.dwLowDateTime) - (uint64_t)iShift;
        fileTime.dwHighDateTime = (DWORD)(iSteps >> 32);
        fileTime.dwLowDateTime = (DWORD)iSteps;
    }
    const int64_t iSteps1601To1970 = 116444736000000000LL;
    int64_t iSteps = (int64_t)(((uint64_t)fileTime.dwHighDateTime << 32) | fileTime.dwLowDateTime);
    return (iSteps - iSteps1601To1970) / 10000000;
}
