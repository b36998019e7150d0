// Listeners of the build's progress.
#include "build/build_events.h"

#include "app/app_data.h"
#include "app/start_options.h"
#include "build/build_settings.h"
#include "build/export_lock.h"
#include "build/stage_job.h"
#include "build/stage_view_page.h"
#include "ui/tray_menu.h"
#include "ui/tray_state.h"

void OnBuildStageChanged(void) {
    OnTrayBuildStageChanged();
    RefreshWindowMenu();
}

void OnStageProcessEnded(void) {
    WarnOfLeftBehindProcesses();
    ReleaseStageJob();
}

void OnBuildEnded(void) {
    // Whatever ended the build dropped the stage's handle; its job goes too.
    ReleaseStageJob();
    ReleaseExportFolderLock();
    WriteStageViewPage();
    OnTrayBuildEnded();
    RefreshWindowMenu();
    EndOnceRun(AppData.lastBuild.bFailed);
    // The page and the lock above were the build's own; what follows reads
    // the live record.
    ReleaseBuildSettings();
}
