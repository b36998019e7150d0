// Every module's state of a run, set back in one place.
#include "app/run_state.h"

#include "build/build_result.h"
#include "build/metrics_file.h"
#include "build/notice_delivery.h"
#include "build/notice_outlet.h"
#include "build/stage_output.h"
#include "log/log.h"

void ResetRunState(void) {
    CloseLogFile();
    DropNotices();
    ResetBuildResult();
    ResetStageOutput();
    ResetMetricsFile();
    ResetNoticeOutlet();
}
