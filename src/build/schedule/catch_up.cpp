// Catching up a scheduled build that a stopped program missed: the history
// file beside the log says whether the last past build time was built.
#include "build/schedule/catch_up.h"

#include "base/civil_date.h"
#include "build/record/build_history.h"
#include "build/schedule/handled_nights.h"
#include "build/schedule/wall_clock_schedule.h"
#include "log/log.h"
#include "state/app_data.h"

int FindMissedNight(void) {
    if (!AppData.bScheduledBuildEnabled) return 0;
    // A name that does not fit is never written, so it has no history.
    char name[HISTORY_NAME_SIZE];
    if (!GetHistoryFileName(name, sizeof(name))) return 0;

    // Local date-times compare as read: on the day the clock skips the build
    // time, that day's build time still counts as passed once the skipped hour
    // is over, and the build the schedule made after the gap satisfies it. A
    // night is built only by a build from its build time to the next one;
    // builds dated more than an hour after now were made while the clock ran
    // ahead and count for no night.
    PlatLocalTime now;
    PlatGetLocalTime(&now);
    int64_t iNow = LocalTimeToMs(&now);
    // Only build days have nights: the last one is that of the last build
    // day, and it lasts until the next build day's build time.
    int64_t iLast = LatestBuildTimeAtOrBefore(iNow);
    int64_t iNext = NextBuildTimeAfter(iLast);
    PlatLocalTime lastNight, nextNight, notAfter;
    LocalTimeFromMs(iLast, &lastNight);
    LocalTimeFromMs(iNext, &nextNight);
    LocalTimeFromMs(iNow + MS_PER_HOUR, &notAfter);
    HistoryNights found;
    int iRead = FindHistoryNights(name, &lastNight, &nextNight, &notAfter, &found);
    if (found.bFutureRows)
        LogPrintf("Warning: the history holds builds dated after now, the clock may have been wrong\n");
    // Nothing was ever built with these settings, or nothing could be read.
    if (iRead < 0 && !found.bLastNight && !found.bNextNight) return 0;

    MarkNightHandled(LocalDayOfMs(iLast));
    if (found.bNextNight) {
        // The next build time was built before the clock went back (the
        // repeated hour of summer time's end): it is the last night passed,
        // and it is built.
        MarkNightHandled(LocalDayOfMs(iNext));
        return 0;
    }
    if (found.bLastNight) return 0;
    LogEvent("Catching up missed scheduled build at ");
    return 1;
}
