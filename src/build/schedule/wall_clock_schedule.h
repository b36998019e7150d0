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
// The latest build time (hh:mm:00.000 of some day) at or before iLocalMs.
int64_t LatestBuildTimeAtOrBefore(int64_t iLocalMs);
// The next build time (hh:mm:00.000 of some day) after iLocalMs.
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
