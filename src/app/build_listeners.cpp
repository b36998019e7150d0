// The program's listeners of the build's events.
#include "app/build_listeners.h"

#include "app/running_copy.h"
#include "app/start_options.h"
#include "build/run/build_events.h"
#include "outlets/junit_report.h"
#include "outlets/metrics_file.h"
#include "outlets/notice_outlet.h"
#include "outlets/stage_view_page.h"
#include "ui/control_binding.h"
#include "ui/tray_menu.h"
#include "ui/tray_state.h"

// Connects the build's events to the parts of the program that react to them. The small functions
// here adapt calls with other parameters to the listener signatures, and InstallBuildListeners
// registers the whole table in order.
static void RefreshTitleAtBuildEnd(const BuildReport* /*pReport*/) { RefreshWindowTitle(); }

static void RefreshMenuAtBuildEnd(const BuildReport* /*pReport*/) { RefreshWindowMenu(); }

static void EndOnceRunWithResult(const BuildReport* pReport) { EndOnceRun(pReport->pSummary->bFailed); }

// A refused start has no report to read, so the run ends as failed.
static void EndOnceRunRefused(void) { EndOnceRun(1); }

void InstallBuildListeners(void) {
    // The page first: it was written ahead of every other build-end effect.
    static const BuildListener kListeners[] = {
        kStageViewPageListener,
        {nullptr, RefreshWindowTitle, RefreshTitleAtBuildEnd, nullptr},
        {nullptr, OnTrayBuildStageChanged, OnTrayBuildEnded, nullptr},
        {nullptr, RefreshWindowMenu, RefreshMenuAtBuildEnd, nullptr},
        kMetricsFileListener,
        kJUnitReportListener,
        {nullptr, nullptr, SendBuildNotices, nullptr},
        {nullptr, nullptr, EndOnceRunWithResult, EndOnceRunRefused},
        {nullptr, nullptr, OnRunningCopyBuildEnded, OnRunningCopyStartRefused},
    };
    // Emptying first lets a repeated call replace the listeners instead of doubling them.
    ClearBuildListeners();
    // The table is static, so these addresses stay valid after the function returns.
    for (const BuildListener& listener : kListeners) AddBuildListener(&listener);
}
