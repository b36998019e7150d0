// Catching up a scheduled build that a stopped program missed.
#ifndef QUILLON_CATCH_UP_H
#define QUILLON_CATCH_UP_H

// At start-up, with the schedule on: when the history file of these settings
// holds no ended build from the last past build time on a build day to the
// next build day's, logs the catch-up and answers 1: that night is to be built
// at once (the caller requests it, trigger CatchUp); that day's night is
// handled. Builds dated more than an hour after now count for no night and
// are warned of once, before the catch-up line. A missing history file
// catches nothing up.
int FindMissedNight(void);

#endif
