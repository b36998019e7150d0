// The build driver's step from the timers while a modal loop holds the
// thread.
#include "ui/modal_loop.h"

#include "build/build_driver.h"
#include "state/app_data.h"

// A step that launches a stage may pump messages inside the shell call, and
// a timer arriving there must not start a second step in the middle of it.
static int s_bStepRunning;

void EnterModalLoop(void) { ++AppData.iModalDepth; }

void LeaveModalLoop(void) {
    if (AppData.iModalDepth > 0) --AppData.iModalDepth;
}

void DriveBuildDuringModalLoop(void) {
    if (AppData.iModalDepth <= 0 || s_bStepRunning) return;
    s_bStepRunning = 1;
    RunBuildDriverStep();
    s_bStepRunning = 0;
}
