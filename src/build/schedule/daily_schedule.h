// The daily build time: delay computation, timer arming and expiry, and the
// next start it gives.
#ifndef QUILLON_DAILY_SCHEDULE_H
#define QUILLON_DAILY_SCHEDULE_H

#include <stdint.h>

#include "platform/platform.h"

// The settings' build time, read the way the window reads it back (a time
// outside the day's range can only come from a loaded file).
void GetBuildTimeOfDay(int* pHour, int* pMinute);
// Minutes-based delay in ms from now (hour, minute) to the build time.
uint32_t ComputeDelayToBuildMs(int iNowHour, int iNowMinute, int iBuildHour, int iBuildMinute);
void CalcTimeUntilNextBuild(void);
// The next start of a daily build at iHour:iMinute after *pNow, by the delay
// the build timer is armed with (the same minute counts as a whole day
// ahead; a time out of range is read as the window reads it back).
void GetNextDailyBuild(const PlatLocalTime* pNow, int iHour, int iMinute, PlatLocalTime* pNext);
// The build timer's expiry, as the dialog procedure receives it.
void OnBuildTimerExpired(void);

#endif
