// The one road by which a build is asked for: the window's button, the
// command line, the catch-up of a missed night (and whatever asks next);
// the stage sequence's start decision takes the request.
#ifndef QUILLON_BUILD_REQUEST_H
#define QUILLON_BUILD_REQUEST_H

#include <stdint.h>

// Asks for a build at the build driver's next step, with iTrigger
// (BuildTrigger) as its trigger. Requests made before that step are one
// build; its trigger is the last one given other than manual, the trigger a
// request has until another is given (so the button adds nothing to a
// waiting request of the command line or the catch-up).
void RequestBuild(int iTrigger);
// The start decision's first look: 1 when a build was requested, its trigger
// in *pTrigger; the request is taken, and the next one starts as manual.
int TakeBuildRequest(int32_t* pTrigger);
// At start-up, with the schedule on: a missed night (FindMissedNight,
// build/schedule/catch_up.h) is requested at once with the trigger CatchUp.
void CatchUpMissedBuild(void);

#endif
