// The build driver's step.
#include "build/run/build_driver.h"

#include "build/run/stage_sequence.h"
#include "build/schedule/daily_schedule.h"
#include "build/schedule/wall_clock_schedule.h"

void RunBuildDriverStep(void) {
    LookAtWallClock();
    if (ShouldStartBuild()) {
        CalcTimeUntilNextBuild();
        StartBuild();
    }
    PollBuildProcess();
}
