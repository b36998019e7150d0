// The build driver's step from the timers while a modal loop holds the
// thread.
#include "ui/modal_loop.h"

#include "build/run/build_driver.h"
#include "platform/platform.h"
#include "state/app_data.h"

// A step that launches a stage may pump messages inside the shell call, and
// a timer arriving there must not start a second step in the middle of it.
static int s_bStepRunning;

void EnterModalLoop(void) { ++AppData.iModalDepth; }

void LeaveModalLoop(void) {
    if (AppData.iModalDepth > 0) --AppData.iModalDepth;
}

// Counts the loop flagged by *pbIn once: a second enter or a stray leave
// leaves the depth as it is.
static void EnterFlaggedLoop(int32_t* pbIn) {
    if (*pbIn) return;
    *pbIn = 1;
    EnterModalLoop();
}

static void LeaveFlaggedLoop(int32_t* pbIn) {
    if (!*pbIn) return;
    *pbIn = 0;
    LeaveModalLoop();
}

void EnterMenuLoop(void) { EnterFlaggedLoop(&AppData.bInMenuLoop); }
void LeaveMenuLoop(void) { LeaveFlaggedLoop(&AppData.bInMenuLoop); }

void OnModalLoopMessage(uint32_t iMessage) {
    switch (iMessage) {
    case PLAT_WM_ENTERMENULOOP: EnterMenuLoop(); break;
    case PLAT_WM_EXITMENULOOP: LeaveMenuLoop(); break;
    case PLAT_WM_ENTERSIZEMOVE: EnterFlaggedLoop(&AppData.bInMoveSizeLoop); break;
    case PLAT_WM_EXITSIZEMOVE: LeaveFlaggedLoop(&AppData.bInMoveSizeLoop); break;
    default: break;
    }
}

void DriveBuildDuringModalLoop(void) {
    if (AppData.iModalDepth <= 0 || s_bStepRunning) return;
    s_bStepRunning = 1;
    RunBuildDriverStep();
    s_bStepRunning = 0;
}
