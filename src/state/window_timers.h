// The main window's timers: every identifier in one place, so no two owners
// share one. Each comment names the module that arms the timer and handles
// its tick.
#ifndef QUILLON_WINDOW_TIMERS_H
#define QUILLON_WINDOW_TIMERS_H

enum WindowTimer {
    TIMER_WAKE_UP = 1,         // app/main_loop: the loop's wake-up every WAKE_UP_PERIOD_MS (state/app_data.h)
    TIMER_DAILY_BUILD = 2,     // build/schedule/daily_schedule: the next scheduled build
    TIMER_BUILD_MINUTE = 3,    // build/schedule/wall_clock_schedule: the build minute and each whole hour
    TIMER_STAGE_RETRY = 4,     // build/run/stage_rules: a stage's retry due
    TIMER_METRICS_RENAME = 5,  // outlets/metrics_file: a refused rename of the metrics file tried again
    TIMER_REQUEST_SILENCE = 6,  // app/running_copy: a connected client's silence looked at
};

#endif
