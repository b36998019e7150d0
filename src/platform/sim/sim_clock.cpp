// Simulated clock, window timers and timed test actions. Only the tests and
// the simulated message wait move the clock.
#include <map>

#include "base/civil_date.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace {
struct SimTimer {
    bool bArmed;
    uint32_t iPeriodMs;
    uint64_t iDueMs;
    PlatWindow hWnd;
};
struct SimAction {
    uint64_t iAtMs;
    std::function<void()> action;
};
}  // namespace

static uint64_t s_nowMs;
static uint32_t s_tickBase;
// The wall clock, ms since 1970-01-01 00:00 at SimNowMs 0: universal time
// when a zone is in force, else the local time itself.
static int64_t s_wallMsAtZero;
static bool s_bZone;
static int64_t s_iStandardOffsetMs;
static uint64_t s_iActionsRun;
static std::map<unsigned, SimTimer> s_timers;
static std::multimap<uint64_t, std::function<void()>> s_actions;
static uint64_t s_quitAtMs;

// The last Sunday of a 31-day month, as days since 1970-01-01 (a Thursday).
static int64_t LastSundayOf(int iYear, int iMonth) {
    int64_t iLastDay = DaysFromCivil(iYear, iMonth, 31);
    int64_t iWeekday = ((iLastDay + 4) % 7 + 7) % 7;  // 0 Sunday
    return iLastDay - iWeekday;
}

// The zone's offset at a universal time: summer time from the last Sunday of
// March to the last Sunday of October, both at 01:00 universal time.
static int64_t ZoneOffsetMs(int64_t iUtcMs) {
    if (!s_bZone) return 0;
    int iYear, iMonth, iDay;
    CivilFromDays(FloorDiv(iUtcMs, MS_PER_DAY), &iYear, &iMonth, &iDay);
    int64_t iStart = LastSundayOf(iYear, 3) * MS_PER_DAY + MS_PER_HOUR;
    int64_t iEnd = LastSundayOf(iYear, 10) * MS_PER_DAY + MS_PER_HOUR;
    bool bSummer = iUtcMs >= iStart && iUtcMs < iEnd;
    return s_iStandardOffsetMs + (bSummer ? (int64_t)MS_PER_HOUR : (int64_t)0);
}

static int64_t WallNowMs(void) { return s_wallMsAtZero + (int64_t)s_nowMs; }
static int64_t LocalNowMs(void) { return WallNowMs() + ZoneOffsetMs(WallNowMs()); }

// Sets the wall clock so that the local time reads iLocalMs now. A reading
// the zone shows twice is taken at its first (summer) showing; one the zone
// skips reads an hour later.
static void SetLocalNowMs(int64_t iLocalMs) {
    int64_t iWall = iLocalMs;
    if (s_bZone) {
        int64_t iSummerOffset = s_iStandardOffsetMs + MS_PER_HOUR;
        iWall = iLocalMs - iSummerOffset;
        if (ZoneOffsetMs(iWall) != iSummerOffset) iWall = iLocalMs - s_iStandardOffsetMs;
    }
    s_wallMsAtZero = iWall - (int64_t)s_nowMs;
}

void SimResetClock(void) {
    s_nowMs = 0;
    s_tickBase = 0;
    s_bZone = false;
    s_iStandardOffsetMs = 0;
    s_wallMsAtZero = DaysFromCivil(2026, 12, 22) * MS_PER_DAY;
    s_iActionsRun = 0;
    s_timers.clear();
    s_actions.clear();
    s_quitAtMs = UINT64_MAX;
}

uint64_t SimNowMs(void) { return s_nowMs; }

// The set second begins now, so its milliseconds count from this moment.
void SimSetLocalTime(int iHour, int iMinute, int iSecond) {
    int64_t iToday = FloorDiv(LocalNowMs(), MS_PER_DAY);
    SetLocalNowMs(iToday * MS_PER_DAY + ((int64_t)iHour * 3600 + iMinute * 60 + iSecond) * 1000);
}

void SimSetLocalDateTime(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond) {
    int64_t iTimeMs = ((int64_t)iHour * 3600 + iMinute * 60 + iSecond) * 1000;
    SetLocalNowMs(DaysFromCivil(iYear, iMonth, iDay) * MS_PER_DAY + iTimeMs);
}

void SimUseSummerTimeZone(int iStandardOffsetMinutes) {
    int64_t iLocal = LocalNowMs();
    s_bZone = true;
    s_iStandardOffsetMs = (int64_t)iStandardOffsetMinutes * MS_PER_MINUTE;
    SetLocalNowMs(iLocal);
}

void SimSetUtcDateTime(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond) {
    int64_t iTimeMs = ((int64_t)iHour * 3600 + iMinute * 60 + iSecond) * 1000;
    s_wallMsAtZero = DaysFromCivil(iYear, iMonth, iDay) * MS_PER_DAY + iTimeMs - (int64_t)s_nowMs;
}

void SimChangeClockMs(int64_t iMs) { s_wallMsAtZero += iMs; }

void SimSleepMs(uint64_t iMs) { s_nowMs += iMs; }

void SimSetTickCount(uint32_t iTick) { s_tickBase = iTick - (uint32_t)s_nowMs; }

uint32_t PlatTickCountMs(void) { return s_tickBase + (uint32_t)s_nowMs; }

void PlatGetLocalTime(PlatLocalTime* pTime) {
    int64_t iLocalMs = LocalNowMs();
    int64_t iDays = FloorDiv(iLocalMs, MS_PER_DAY);
    int64_t iMs = iLocalMs - iDays * MS_PER_DAY;
    int64_t iSeconds = iMs / 1000;
    pTime->iHour = (int)(iSeconds / 3600);
    pTime->iMinute = (int)(iSeconds / 60 % 60);
    pTime->iSecond = (int)(iSeconds % 60);
    pTime->iMillisecond = (int)(iMs % 1000);
    CivilFromDays(iDays, &pTime->iYear, &pTime->iMonth, &pTime->iDay);
}

int64_t SimUtcNowMs(void) { return WallNowMs(); }

// As the zone reads a local time: a time it shows twice at its first
// (summer) showing, one it skips an hour later, as SetLocalNowMs takes them.
int64_t PlatLocalTimeToUtcSeconds(const PlatLocalTime* pTime) {
    int64_t iLocalMs = DaysFromCivil(pTime->iYear, pTime->iMonth, pTime->iDay) * MS_PER_DAY +
                       ((int64_t)pTime->iHour * 3600 + pTime->iMinute * 60 + pTime->iSecond) * 1000;
    if (!s_bZone) return iLocalMs / 1000;
    int64_t iSummerOffset = s_iStandardOffsetMs + MS_PER_HOUR;
    int64_t iUtcMs = iLocalMs - iSummerOffset;
    if (ZoneOffsetMs(iUtcMs) != iSummerOffset) iUtcMs = iLocalMs - s_iStandardOffsetMs;
    return FloorDiv(iUtcMs, 1000);
}

void PlatSetTimer(PlatWindow hWnd, unsigned iTimerId, uint32_t iPeriodMs) {
    if (hWnd == nullptr) return;  // a timer needs its window
    s_timers[iTimerId] = SimTimer{true, iPeriodMs, s_nowMs + iPeriodMs, hWnd};
}

void PlatKillTimer(PlatWindow hWnd, unsigned iTimerId) {
    (void)hWnd;
    s_timers.erase(iTimerId);
}

int SimIsTimerArmed(unsigned iTimerId) { return s_timers.count(iTimerId) != 0 ? 1 : 0; }

uint64_t SimTimerDueMs(unsigned iTimerId) {
    auto it = s_timers.find(iTimerId);
    return it == s_timers.end() ? UINT64_MAX : it->second.iDueMs;
}

void SimAtTime(uint64_t iAtMs, std::function<void()> action) { s_actions.emplace(iAtMs, std::move(action)); }

uint64_t SimActionsRun(void) { return s_iActionsRun; }

void SimQuitAt(uint64_t iAtMs) { s_quitAtMs = iAtMs; }
uint64_t SimQuitAtMs(void) { return s_quitAtMs; }

uint64_t SimNextClockEventMs(void) {
    uint64_t iNext = UINT64_MAX;
    for (const auto& timer : s_timers) {
        if (timer.second.iDueMs < iNext) iNext = timer.second.iDueMs;
    }
    if (!s_actions.empty() && s_actions.begin()->first < iNext) iNext = s_actions.begin()->first;
    return iNext;
}

// Fires what is due at the current time: timers queue their message (at most
// one pending per timer, as a real queue does), actions run.
static void FireDueEvents(void) {
    for (auto& timer : s_timers) {
        SimTimer& t = timer.second;
        if (t.iDueMs <= s_nowMs) {
            PlatMsg msg = {t.hWnd, PLAT_WM_TIMER, timer.first, 0};
            SimQueueMessage(msg, true);
            uint64_t iPeriod = t.iPeriodMs == 0 ? 1 : t.iPeriodMs;
            while (t.iDueMs <= s_nowMs) t.iDueMs += iPeriod;
        }
    }
    while (!s_actions.empty() && s_actions.begin()->first <= s_nowMs) {
        std::function<void()> action = std::move(s_actions.begin()->second);
        s_actions.erase(s_actions.begin());
        ++s_iActionsRun;
        action();
    }
}

void SimAdvanceMs(uint64_t iMs) {
    uint64_t iTarget = s_nowMs + iMs;
    for (;;) {
        uint64_t iNext = SimNextClockEventMs();
        if (iNext > iTarget) break;
        if (iNext > s_nowMs) s_nowMs = iNext;
        FireDueEvents();
    }
    // An action may have put the machine to sleep or run a modal loop that
    // took the clock beyond the target.
    if (s_nowMs < iTarget) s_nowMs = iTarget;
    FireDueEvents();
}

void PlatGetZonedTime(PlatZonedTime* pTime) {
    PlatGetLocalTime(&pTime->local);
    int64_t iWall = WallNowMs();
    // Without a zone the wall clock is the local time and universal time alike.
    pTime->iZoneOffsetMinutes = (int32_t)(ZoneOffsetMs(iWall) / MS_PER_MINUTE);
    pTime->iUnixMs = iWall;
}
