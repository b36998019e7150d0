// Listeners of the build's progress.
#include "build/build_events.h"

#include "app/app_data.h"
#include "app/start_options.h"
#include "build/export_lock.h"

void OnBuildStageChanged(void) {}

void OnStageProcessEnded(void) {}

void OnBuildEnded(void) {
    ReleaseExportFolderLock();
    EndOnceRun(AppData.lastBuild.bFailed);
}
