// The daily schedule by the wall clock. Local date-times are compared as
// read, so a build time that a clock change skips is passed at the jump and
// one that it repeats is passed twice but built once.
#include "build/schedule/wall_clock_schedule.h"

#include "base/civil_date.h"
#include "build/schedule/daily_schedule.h"
#include "build/schedule/handled_nights.h"
#include "log/log.h"
#include "settings/settings_extra_keys.h"
#include "state/app_data.h"
#include "state/window_timers.h"

// Drift between the tick count and the clock below this leaves timer 3 alone.
enum { TIMER_SLACK_MS = 20 };

int64_t LocalTimeToMs(const PlatLocalTime* pTime) {
    int64_t iDays = DaysFromCivil(pTime->iYear, pTime->iMonth, pTime->iDay);
    int64_t iSeconds = (int64_t)pTime->iHour * 3600 + pTime->iMinute * 60 + pTime->iSecond;
    return iDays * MS_PER_DAY + iSeconds * 1000 + pTime->iMillisecond;
}

void LocalTimeFromMs(int64_t iMs, PlatLocalTime* pTime) {
    int64_t iDays = FloorDiv(iMs, MS_PER_DAY);
    int64_t iOfDay = iMs - iDays * MS_PER_DAY;
    CivilFromDays(iDays, &pTime->iYear, &pTime->iMonth, &pTime->iDay);
    pTime->iHour = (int)(iOfDay / MS_PER_HOUR);
    pTime->iMinute = (int)(iOfDay / MS_PER_MINUTE % 60);
    pTime->iSecond = (int)(iOfDay / 1000 % 60);
    pTime->iMillisecond = (int)(iOfDay % 1000);
}

int32_t LocalDayOfMs(int64_t iMs) { return (int32_t)FloorDiv(iMs, MS_PER_DAY); }

int WeekdayOfLocalDay(int32_t iDay) { return WeekdayOfDays(iDay); }

static int IsDayIn(int32_t iDay, uint32_t iDays) { return (iDays >> WeekdayOfLocalDay(iDay)) & 1u; }

int64_t LatestBuildTimeOf(int64_t iLocalMs, int iHour, int iMinute, uint32_t iDays) {
    if ((iDays & BUILD_DAYS_ALL) == 0) iDays = BUILD_DAYS_ALL;
    int64_t iTimeOfDay = ((int64_t)iHour * 60 + iMinute) * MS_PER_MINUTE;
    int64_t iBuild = FloorDiv(iLocalMs, MS_PER_DAY) * MS_PER_DAY + iTimeOfDay;
    if (iBuild > iLocalMs) iBuild -= MS_PER_DAY;
    while (!IsDayIn(LocalDayOfMs(iBuild), iDays)) iBuild -= MS_PER_DAY;
    return iBuild;
}

int64_t NextBuildTimeOf(int64_t iLocalMs, int iHour, int iMinute, uint32_t iDays) {
    if ((iDays & BUILD_DAYS_ALL) == 0) iDays = BUILD_DAYS_ALL;
    int64_t iBuild = LatestBuildTimeOf(iLocalMs, iHour, iMinute, BUILD_DAYS_ALL) + MS_PER_DAY;
    while (!IsDayIn(LocalDayOfMs(iBuild), iDays)) iBuild += MS_PER_DAY;
    return iBuild;
}

uint32_t GetBuildDays(void) {
    uint32_t iDays = BUILD_DAYS_ALL;
    ReadBuildDays(AppData.settings.sBuildDays, &iDays);
    return iDays;
}

int64_t LatestBuildTimeAtOrBefore(int64_t iLocalMs) {
    int iHour, iMinute;
    GetBuildTimeOfDay(&iHour, &iMinute);
    return LatestBuildTimeOf(iLocalMs, iHour, iMinute, GetBuildDays());
}

int64_t NextBuildTimeAfter(int64_t iLocalMs) {
    int iHour, iMinute;
    GetBuildTimeOfDay(&iHour, &iMinute);
    return NextBuildTimeOf(iLocalMs, iHour, iMinute, GetBuildDays());
}

static void DisarmBuildMinuteTimer(void) {
    if (!AppData.bBuildMinuteTimerArmed) return;
    PlatKillTimer(AppData.hWnd, TIMER_BUILD_MINUTE);
    AppData.bBuildMinuteTimerArmed = 0;
}

// Aims timer 3 at the next build time or, sooner, the next whole hour: a
// clock change at that hour is then seen the moment it happens. Re-armed
// only when it has come due or the clock moved against the tick count.
static void AimBuildMinuteTimer(int64_t iNowMs) {
    if (AppData.hWnd == nullptr) return;
    if (!AppData.bScheduledBuildEnabled) {
        DisarmBuildMinuteTimer();
        return;
    }
    int64_t iNextBuild = NextBuildTimeAfter(iNowMs);
    int64_t iNextHour = (FloorDiv(iNowMs, MS_PER_HOUR) + 1) * MS_PER_HOUR;
    int64_t iTarget = iNextBuild < iNextHour ? iNextBuild : iNextHour;
    uint32_t iDelay = (uint32_t)(iTarget - iNowMs);
    uint32_t iTick = PlatTickCountMs();
    uint32_t iDue = iTick + iDelay;
    if (AppData.bBuildMinuteTimerArmed) {
        int32_t iPast = (int32_t)(iTick - AppData.iBuildMinuteTimerDue);
        int32_t iMoved = (int32_t)(iDue - AppData.iBuildMinuteTimerDue);
        if (iPast < 0 && iMoved <= TIMER_SLACK_MS && iMoved >= -TIMER_SLACK_MS) return;
    }
    PlatSetTimer(AppData.hWnd, TIMER_BUILD_MINUTE, iDelay);
    AppData.bBuildMinuteTimerArmed = 1;
    AppData.iBuildMinuteTimerDue = iDue;
}

static int64_t RecordLook(void) {
    PlatLocalTime now;
    PlatGetLocalTime(&now);
    AppData.iLastLookLocalMs = LocalTimeToMs(&now);
    AppData.bHaveLastLook = 1;
    return AppData.iLastLookLocalMs;
}

void LookAtWallClock(void) {
    int bHavePrevious = AppData.bHaveLastLook;
    int64_t iPrevious = AppData.iLastLookLocalMs;
    int64_t iNow = RecordLook();
    if (AppData.bScheduledBuildEnabled && bHavePrevious) {
        int64_t iBuildTime = LatestBuildTimeAtOrBefore(iNow);
        int32_t iDay = LocalDayOfMs(iBuildTime);
        // A clock set back gives no interval; a day built already stays
        // built, but only that day: the dates the clock showed while it was
        // wrong handle no other night.
        if (iPrevious < iBuildTime && !IsNightHandled(iDay)) {
            MarkNightHandled(iDay);
            if (AppData.bBuildInProgress || AppData.bStartBuildNow) {
                // The delay line tells the user the skipped night's successor.
                LogEvent("Skipped scheduled build, build in progress at ");
                CalcTimeUntilNextBuild();
            } else {
                AppData.bScheduledTimeReached = 1;
                AppData.bScheduledStartLate = iNow - iBuildTime > LATE_START_MS ? 1 : 0;
            }
        }
    }
    AimBuildMinuteTimer(iNow);
}

void OnScheduleSwitched(void) {
    int64_t iNow = RecordLook();
    // Switched on after today's build time (the delay says tomorrow): today
    // is handled, so a clock set back over that time later builds nothing.
    if (AppData.bScheduledBuildEnabled) {
        int64_t iBuildTime = LatestBuildTimeAtOrBefore(iNow);
        if (LocalDayOfMs(iBuildTime) == LocalDayOfMs(iNow)) MarkNightHandled(LocalDayOfMs(iBuildTime));
    }
    AimBuildMinuteTimer(iNow);
}

void OnScheduledStartTaken(void) {
    if (AppData.bScheduledStartLate) LogEvent("Scheduled build is late, starting at ");
    AppData.bScheduledStartLate = 0;
}
