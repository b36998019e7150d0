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

// 100-ns intervals since 1601-01-01 as ms since 1970-01-01.
static int64_t FileTimeToUnixMs(const FILETIME& time) {
    int64_t iTicks = (int64_t)(((uint64_t)time.dwHighDateTime << 32) | time.dwLowDateTime);
    return iTicks / 10000 - 11644473600000LL;
}

void PlatGetZonedTime(PlatZonedTime* pTime) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SYSTEMTIME universal = {};
    SYSTEMTIME local = {};
    FileTimeToSystemTime(&now, &universal);
    // The zone's rules for this very moment, its summer time included.
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) local = universal;
    FILETIME localTime;
    SystemTimeToFileTime(&local, &localTime);
    pTime->iUnixMs = FileTimeToUnixMs(now);
    int64_t iOffsetMs = FileTimeToUnixMs(localTime) - pTime->iUnixMs;
    // Zones are whole minutes; rounded so that no stray millisecond counts.
    pTime->iZoneOffsetMinutes = (int32_t)((iOffsetMs >= 0 ? iOffsetMs + 30000 : iOffsetMs - 30000) / 60000);
    pTime->local.iHour = local.wHour;
    pTime->local.iMinute = local.wMinute;
    pTime->local.iSecond = local.wSecond;
    pTime->local.iYear = local.wYear;
    pTime->local.iMonth = local.wMonth;
    pTime->local.iDay = local.wDay;
    pTime->local.iMillisecond = local.wMilliseconds;
}
