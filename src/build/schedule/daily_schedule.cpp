// The daily build time: the delay to it, the one-shot build timer, what the
// timer's expiry does, and the next start the delay gives.
#include "build/schedule/daily_schedule.h"

#include "base/civil_date.h"
#include "build/schedule/wall_clock_schedule.h"
#include "log/log.h"
#include "state/app_data.h"
#include "state/window_timers.h"

// A time outside the day's range can only come from a loaded file; it is
// read the way the window would read it back.
static int ClampToRange(int iValue, int iMax) { return (uint32_t)iValue > (uint32_t)iMax ? iMax : iValue; }

void GetBuildTimeOfDay(int* pHour, int* pMinute) {
    *pHour = ClampToRange(AppData.settings.iBuildHour24, 23);
    *pMinute = ClampToRange(AppData.settings.iBuildMinute, 59);
}

// *pNow's minute, as local ms.
static int64_t MinuteOf(const PlatLocalTime* pNow) {
    PlatLocalTime minute = *pNow;
    minute.iSecond = 0;
    minute.iMillisecond = 0;
    return LocalTimeToMs(&minute);
}

uint32_t GetDelayToNextBuildMs(const PlatLocalTime* pNow) {
    int64_t iMinute = MinuteOf(pNow);
    return (uint32_t)(NextBuildTimeAfter(iMinute) - iMinute);
}

void CalcTimeUntilNextBuild(void) {
    PlatLocalTime now;
    PlatGetLocalTime(&now);
    AppData.iTimeUntilNextBuildMs = GetDelayToNextBuildMs(&now);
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

void GetNextDailyBuild(const PlatLocalTime* pNow, PlatLocalTime* pNext) {
    // The minute the timer's delay reaches, so the page never promises
    // another one.
    LocalTimeFromMs(NextBuildTimeAfter(MinuteOf(pNow)), pNext);
}
