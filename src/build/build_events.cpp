// The table of the build's listeners, and the build's own work at each event
// ahead of them.
#include "build/build_events.h"

#include "app/app_data.h"
#include "build/export_lock.h"
#include "build/stage_job.h"
#include "build/stage_view_page.h"

// Keeps copies of the listeners in a fixed table and calls them directly, one after another, so an
// announcement returns only when its last listener has. Entries from s_iListenerCount on are not
// read, which is why clearing resets the count alone.
static BuildListener s_listeners[BUILD_LISTENERS_MAX];
static int s_iListenerCount;

void ClearBuildListeners(void) { s_iListenerCount = 0; }

int AddBuildListener(const BuildListener* pListener) {
    // With eight listeners held, a ninth is refused and the table stays as it was.
    if (s_iListenerCount >= BUILD_LISTENERS_MAX) return 0;
    s_listeners[s_iListenerCount++] = *pListener;
    return 1;
}

void OnBuildStageChanged(void) {
    for (int i = 0; i < s_iListenerCount; ++i) {
        if (s_listeners[i].pStageChanged != nullptr) s_listeners[i].pStageChanged();
    }
}

void OnStageProcessEnded(void) {
    WarnOfLeftBehindProcesses();
    ReleaseStageJob();
    for (int i = 0; i < s_iListenerCount; ++i) {
        if (s_listeners[i].pStageProcessEnded != nullptr) s_listeners[i].pStageProcessEnded();
    }
}

void OnBuildEnded(void) {
    // Whatever ended the build dropped the stage's handle; its job goes too.
    ReleaseStageJob();
    ReleaseExportFolderLock();
    WriteStageViewPage();
    for (int i = 0; i < s_iListenerCount; ++i) {
        if (s_listeners[i].pBuildEnded != nullptr) s_listeners[i].pBuildEnded(&AppData.lastBuild);
    }
}

void OnBuildStartRefused(void) {
    for (int i = 0; i < s_iListenerCount; ++i) {
        if (s_listeners[i].pStartRefused != nullptr) s_listeners[i].pStartRefused();
    }
}
