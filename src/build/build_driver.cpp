// The build driver's step.
#include "build/build_driver.h"

#include "build/daily_schedule.h"
#include "build/stage_sequence.h"
#include "build/wall_clock_schedule.h"

// The start precedes the poll, so a build started here is also polled in the same step.
void RunBuildDriverStep(void) {
    LookAtWallClock();
    if (ShouldStartBuild()) {
        CalcTimeUntilNextBuild();
        StartBuild();
    }
    PollBuildProcess();
}
