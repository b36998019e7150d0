// Listeners of the build's progress.
#include "build/build_events.h"

#include "build/stage_job.h"
#include "build/stage_view_page.h"

void OnBuildStageChanged(void) {}

void OnStageProcessEnded(void) {
    WarnOfLeftBehindProcesses();
    ReleaseStageJob();
}

void OnBuildEnded(void) {
    // Whatever ended the build dropped the stage's handle; its job goes too.
    ReleaseStageJob();
    WriteStageViewPage();
}
