// Catching up a scheduled build that a stopped program missed.
#ifndef QUILLON_CATCH_UP_H
#define QUILLON_CATCH_UP_H

// At start-up, with the schedule on: when the history file of these settings
// holds no ended build since the last past occurrence of the build time,
// logs the catch-up and requests a build at once (trigger CatchUp); that
// day counts as built. A missing history file catches nothing up.
void CatchUpMissedBuild(void);

#endif
