// Every module's state of a run, set back in one place.
#include "app/run_state.h"

#include "app/running_copy.h"
#include "build/run/build_end.h"
#include "build/run/build_result.h"
#include "build/run/stage_output.h"
#include "log/log.h"
#include "outlets/metrics_file.h"
#include "outlets/notice_delivery.h"

void ResetRunState(void) {
    CloseLogFile();
    DropNotices();
    ResetBuildResult();
    ResetStageOutput();
    ResetBuildEnd();
    ResetMetricsFile();
    ResetRunningCopy();
}
