// The daily build time: the delay to it, the one-shot build timer, what the
// timer's expiry does, and the next start the delay gives.
#include "build/schedule/daily_schedule.h"

#include "base/civil_date.h"
#include "log/log.h"
#include "state/app_data.h"
#include "state/window_timers.h"

enum { MINUTES_PER_DAY = 1440 };

// A time outside the day's range can only come from a loaded file; it is
// read the way the window would read it back.
static int ClampToRange(int iValue, int iMax) { return (uint32_t)iValue > (uint32_t)iMax ? iMax : iValue; }

void GetBuildTimeOfDay(int* pHour, int* pMinute) {
    *pHour = ClampToRange(AppData.settings.iBuildHour24, 23);
    *pMinute = ClampToRange(AppData.settings.iBuildMinute, 59);
}

uint32_t ComputeDelayToBuildMs(int iNowHour, int iNowMinute, int iBuildHour, int iBuildMinute) {
    int iTarget = ClampToRange(iBuildHour, 23) * 60 + ClampToRange(iBuildMinute, 59);
    int iNow = iNowHour * 60 + iNowMinute;
    int iMinutes = ((iTarget - iNow) % MINUTES_PER_DAY + MINUTES_PER_DAY) % MINUTES_PER_DAY;
    if (iMinutes == 0) iMinutes = MINUTES_PER_DAY;
    return (uint32_t)(iMinutes * MS_PER_MINUTE);
}

void CalcTimeUntilNextBuild(void) {
    PlatLocalTime now;
    PlatGetLocalTime(&now);
    AppData.iTimeUntilNextBuildMs = ComputeDelayToBuildMs(
        now.iHour, now.iMinute, AppData.settings.iBuildHour24, AppData.settings.iBuildMinute);
    LogPrintf("Time until next build is %u millisecs\n", AppData.iTimeUntilNextBuildMs);
    AppData.bScheduledTimeReached = 0;
    // Before the window exists there is nothing to own the timer.
    if (AppData.hWnd == nullptr) return;
    PlatKillTimer(AppData.hWnd, TIMER_DAILY_BUILD);
    PlatSetTimer(AppData.hWnd, TIMER_DAILY_BUILD, AppData.iTimeUntilNextBuildMs);
    AppData.iBuildTimerDue = PlatTickCountMs() + AppData.iTimeUntilNextBuildMs;
}

// The expiry only wakes the loop: whether a build is due is the wall-clock
// look's to say (wall_clock_schedule.cpp), which every iteration makes. An
// expiry still queued from an arming that a start replaced in the same
// moment leaves the new arming alone.
void OnBuildTimerExpired(void) {
    if ((int32_t)(PlatTickCountMs() - AppData.iBuildTimerDue) < 0) return;
    PlatKillTimer(AppData.hWnd, TIMER_DAILY_BUILD);
}

static void AddOneDay(PlatLocalTime* pTime) {
    CivilFromDays(DaysFromCivil(pTime->iYear, pTime->iMonth, pTime->iDay) + 1, &pTime->iYear, &pTime->iMonth,
                  &pTime->iDay);
}

void GetNextDailyBuild(const PlatLocalTime* pNow, int iHour, int iMinute, PlatLocalTime* pNext) {
    // The timer's own delay, so the page never promises another minute.
    const int iDayMinutes = 24 * 60;
    int iDelay = (int)(ComputeDelayToBuildMs(pNow->iHour, pNow->iMinute, iHour, iMinute) / 60000u);
    int iAt = pNow->iHour * 60 + pNow->iMinute + iDelay;
    *pNext = *pNow;
    pNext->iSecond = 0;
    pNext->iMillisecond = 0;
    for (; iAt >= iDayMinutes; iAt -= iDayMinutes) AddOneDay(pNext);
    pNext->iHour = iAt / 60;
    pNext->iMinute = iAt % 60;
}
