// The program's listeners of the build's events.
#include "app/build_listeners.h"

#include "app/start_options.h"
#include "build/run/build_events.h"
#include "outlets/junit_report.h"
#include "outlets/metrics_file.h"
#include "outlets/notice_outlet.h"
#include "ui/control_binding.h"
#include "ui/tray_menu.h"
#include "ui/tray_state.h"

static void RefreshTitleAtBuildEnd(const LastBuildSummary* /*pResult*/) { RefreshWindowTitle(); }

static void RefreshTrayAtBuildEnd(const LastBuildSummary* /*pResult*/) { OnTrayBuildEnded(); }

static void RefreshMenuAtBuildEnd(const LastBuildSummary* /*pResult*/) { RefreshWindowMenu(); }

static void EndOnceRunWithResult(const LastBuildSummary* pResult) { EndOnceRun(pResult->bFailed); }

static void EndOnceRunRefused(void) { EndOnceRun(1); }

void InstallBuildListeners(void) {
    static const BuildListener kListeners[] = {
        {RefreshWindowTitle, nullptr, RefreshTitleAtBuildEnd, nullptr},
        {OnTrayBuildStageChanged, nullptr, RefreshTrayAtBuildEnd, nullptr},
        {RefreshWindowMenu, nullptr, RefreshMenuAtBuildEnd, nullptr},
        kMetricsFileListener,
        kJUnitReportListener,
        {nullptr, nullptr, SendBuildNotices, nullptr},
        {nullptr, nullptr, EndOnceRunWithResult, EndOnceRunRefused},
    };
    ClearBuildListeners();
    for (const BuildListener& listener : kListeners) AddBuildListener(&listener);
}
