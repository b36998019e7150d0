// The requests for a build and their trigger, kept until the start decision
// takes them.
#include "build/run/build_request.h"

#include "build/schedule/catch_up.h"
#include "state/app_data.h"

void RequestBuild(int iTrigger) {
    AppData.bStartBuildNow = 1;
    if (iTrigger != BuildTrigger_Manual) AppData.iRequestedTrigger = iTrigger;
}

int TakeBuildRequest(int32_t* pTrigger) {
    if (!AppData.bStartBuildNow) return 0;
    AppData.bStartBuildNow = 0;
    *pTrigger = AppData.iRequestedTrigger;
    AppData.iRequestedTrigger = BuildTrigger_Manual;
    return 1;
}

void CatchUpMissedBuild(void) {
    if (FindMissedNight()) RequestBuild(BuildTrigger_CatchUp);
}
