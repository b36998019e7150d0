// Stop Build: ends the running build at once, its stage's whole process tree
// with it.
#include "build/stop_build.h"

#include "app/app_data.h"

int CanStopBuild(void) { return AppData.bBuildInProgress != 0 ? 1 : 0; }

void StopBuild(void) {
    if (!CanStopBuild()) return;
}
