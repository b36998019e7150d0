// Stop Build: ends the running build at once, its stage's whole process tree
// with it.
#include "build/run/stop_build.h"

#include "build/record/build_outcome.h"
#include "build/run/build_end.h"
#include "build/run/stage_job.h"
#include "build/run/stage_rules.h"
#include "log/log.h"
#include "state/app_data.h"

int CanStopBuild(void) { return AppData.bBuildInProgress != 0 ? 1 : 0; }

void StopBuild(void) {
    if (!CanStopBuild()) return;
    if (AppData.hBatchFileProcess != nullptr && !EndStageProcessTree()) {
        LogTime();
        LogPrintf(" - Warning: the stage's processes could not be ended and run on\n");
    }
    // A stage waiting for its retry has nothing running; its wait ends here.
    EndRetryWait();
    EndBuildWithStageOutcome(StageOutcome_Stopped, "Build stopped by user at ");
}
