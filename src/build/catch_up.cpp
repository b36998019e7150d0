// Catching up a scheduled build that a stopped program missed: the history
// file beside the log says whether the last past build time was built.
#include "build/catch_up.h"

#include "build/build_history.h"
#include "build/wall_clock_schedule.h"
#include "log/log.h"
#include "state/app_data.h"

enum : int64_t { CATCH_UP_MS_PER_DAY = 86400000 };
enum { CATCH_UP_NAME_SIZE = SETTINGS_TEXT_SIZE + LOG_TITLE_SIZE + 64 };

static void CountDayAsBuilt(int64_t iBuildTimeMs) {
    int32_t iDay = LocalDayOfMs(iBuildTimeMs);
    if (iDay > AppData.iLastScheduledDay) AppData.iLastScheduledDay = iDay;
}

void CatchUpMissedBuild(void) {
    if (!AppData.bScheduledBuildEnabled) return;
    // A name that does not fit is never written, so it has no history.
    char name[CATCH_UP_NAME_SIZE];
    if (!GetHistoryFileName(name, sizeof(name))) return;

    // Local date-times compare as read: on the day the clock skips the build
    // time, that day's build time still counts as passed once the skipped hour
    // is over, and the build the schedule made after the gap satisfies it.
    PlatLocalTime now;
    PlatGetLocalTime(&now);
    int64_t iLast = LatestBuildTimeAtOrBefore(LocalTimeToMs(&now));
    PlatLocalTime since;
    LocalTimeFromMs(iLast, &since);
    int iBuilt = HistoryHasEndedBuildSince(name, &since);
    if (iBuilt < 0) return;  // nothing was ever built with these settings

    CountDayAsBuilt(iLast);
    if (iBuilt == 1) {
        // A build at or after the next build time was made before the clock
        // went back (the repeated hour of summer time's end): that day is
        // built too.
        PlatLocalTime next;
        LocalTimeFromMs(iLast + CATCH_UP_MS_PER_DAY, &next);
        if (HistoryHasEndedBuildSince(name, &next) == 1) CountDayAsBuilt(iLast + CATCH_UP_MS_PER_DAY);
        return;
    }
    LogEvent("Catching up missed scheduled build at ");
    AppData.bStartBuildNow = 1;
    AppData.iRequestedTrigger = BuildTrigger_CatchUp;
}
