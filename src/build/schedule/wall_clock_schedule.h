// The daily schedule by the wall clock: every loop iteration looks at the
// local date and time, and a build is due when the clock has passed a day's
// build time since the previous look.
#ifndef QUILLON_WALL_CLOCK_SCHEDULE_H
#define QUILLON_WALL_CLOCK_SCHEDULE_H

#include <stdint.h>

#include "platform/platform.h"

// TIMER_BUILD_MINUTE (state/window_timers.h) wakes the loop on the build
// minute (and on each whole hour, where clock changes happen), so a build
// starts at hh:mm:00 however the clock moved. A scheduled start taken more
// than LATE_START_MS after its build time is late.
enum { LATE_START_MS = 60000 };

// A local date-time as ms since 1970-01-01 00:00 of the same calendar, and back.
int64_t LocalTimeToMs(const PlatLocalTime* pTime);
void LocalTimeFromMs(int64_t iMs, PlatLocalTime* pTime);
int32_t LocalDayOfMs(int64_t iMs);
// The day of the week of local day iDay (days since 1970): 0 Monday to 6
// Sunday, the bits of ReadBuildDays (settings/settings_extra_keys.h).
int WeekdayOfLocalDay(int32_t iDay);

// The schedule's one rule, which the build timer's delay, the wall-clock
// look, the catch-up, the retry waits, the tray tip, the page and the
// metrics file all go by: a build time is iHour:iMinute:00.000 (0..23 and
// 0..59, as GetBuildTimeOfDay gives them) of a local date whose weekday is among iDays (bits
// as ReadBuildDays; none at all counts as every day). Dates count as the
// calendar reads them, so a summer-time change moves no build time off its
// date. The latest build time at or before iLocalMs, and the next one after
// it.
int64_t LatestBuildTimeOf(int64_t iLocalMs, int iHour, int iMinute, uint32_t iDays);
int64_t NextBuildTimeOf(int64_t iLocalMs, int iHour, int iMinute, uint32_t iDays);
// The build days of the settings (sBuildDays; one that does not read is
// every day, as its load warned).
uint32_t GetBuildDays(void);
// The same by the settings' build time and days.
int64_t LatestBuildTimeAtOrBefore(int64_t iLocalMs);
int64_t NextBuildTimeAfter(int64_t iLocalMs);

// The look of one loop iteration: raises bScheduledTimeReached when a day's
// build time was passed since the previous look, the schedule is on and
// that day's night is not handled yet (handled_nights.h); with a build
// running or requested it logs the skip instead. Either way the night is
// then handled. Then aims timer 3.
void LookAtWallClock(void);
// Switching the schedule on or off counts as a look that starts nothing;
// switched on at or after today's build time, today's night is handled.
void OnScheduleSwitched(void);
// ShouldStartBuild took the raised scheduled start: the late line, if late.
void OnScheduledStartTaken(void);

#endif
