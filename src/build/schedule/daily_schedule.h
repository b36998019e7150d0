// The daily build time: delay computation, timer arming and expiry, and the
// next start it gives.
#ifndef QUILLON_DAILY_SCHEDULE_H
#define QUILLON_DAILY_SCHEDULE_H

#include <stdint.h>

#include "platform/platform.h"

// The settings' build time, read the way the window reads it back (a time
// outside the day's range can only come from a loaded file).
void GetBuildTimeOfDay(int* pHour, int* pMinute);
// The delay in ms from *pNow to the settings' next build time on a build
// day, counted in whole minutes of the local calendar (the seconds of
// *pNow left out, so the same minute counts as a whole day ahead): at most
// a week.
uint32_t GetDelayToNextBuildMs(const PlatLocalTime* pNow);
// Logs that delay, "Time until next build is N millisecs", and arms the
// build timer with it.
void CalcTimeUntilNextBuild(void);
// The next start of the daily build after *pNow, by the delay the build
// timer is armed with.
void GetNextDailyBuild(const PlatLocalTime* pNow, PlatLocalTime* pNext);
// The build timer's expiry, as the dialog procedure receives it.
void OnBuildTimerExpired(void);

#endif
