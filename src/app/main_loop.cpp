// Start-up, the message loop that also drives the build, and shut-down.
#include "app/main_loop.h"

#include <string.h>

#include "app/build_listeners.h"
#include "app/running_copy.h"
#include "app/start_options.h"
#include "build/run/build_driver.h"
#include "build/run/build_end.h"
#include "build/schedule/daily_schedule.h"
#include "log/log.h"
#include "outlets/metrics_file.h"
#include "outlets/notice_delivery.h"
#include "state/app_data.h"
#include "state/window_timers.h"
#include "ui/control_binding.h"
#include "ui/tray_power.h"
#include "ui/window_commands.h"

int MainLoop(void) {
    for (;;) {
        PlatMsg msg;
        // Waiting on the stage's process too lets its end start the next stage
        // at once; the wake-up timer remains the floor.
        int iResult = PlatWaitMessage(&msg, AppData.hBatchFileProcess);
        if (iResult <= 0) break;
        if (iResult == 1 && !IsDroppedMessage(&msg)) PlatDispatchDialogMessage(AppData.hWnd, &msg);
        // Requests of other programs, after the window's own input.
        ServeRunningCopy();
        PlatYield();
        RunBuildDriverStep();
        ReportFinishedNotices();
    }
    return 1;
}

int QuillonMain(PlatInstance hInstance) {
    memset(&AppData, 0, sizeof(AppData));
    AppData.hInstance = hInstance;
    AppData.iExitStatus = EXIT_STATUS_DEFAULT;
    InstallBuildListeners();
    CommandLineOptions options;
    if (!ReadStartOptions(&options)) return AppData.iExitStatus;
    SetDefaultSettings(&AppData.settings);
    PlatSetExecutionState(KEEP_AWAKE_ON);
    CalcTimeUntilNextBuild();
    PlatInitCommonControls();
    if (CreateMainWindow()) {
        EnableSettingsControls(AppData.bScheduledBuildEnabled == 0 ? 1 : 0);
        SelectExportMode(AppData.settings.bWholeMapBuild, AppData.settings.bContinueFrom,
                         AppData.settings.bRegion, AppData.settings.bDLC);
        ControlsToSettings();
        SettingsToControls();
        LogSettings();
        PlatSetTimer(AppData.hWnd, TIMER_WAKE_UP, WAKE_UP_PERIOD_MS);
        if (ApplyStartOptions(&options)) {
            WriteMetricsFile(1);
            ServeRunningCopy();
            MainLoop();
        }
        LeaveBuildAtExit();
        WriteMetricsFile(0);
    } else {
        // Without its window the program has no way to be driven or stopped.
        LogEvent("Could not create the main window, quitting at ");
    }

    // A notice still on its way (a failed night of a /once run above all)
    // gets its chance before the program ends.
    WaitForNotices(NOTICE_EXIT_WAIT_MS);
    // A /quit hears that the program has ended.
    EndRunningCopy();
    PlatSetExecutionState(KEEP_AWAKE_OFF);
    if (AppData.pLogFile != nullptr) {
        LogEvent("Quitting app at ");
        CloseLogFile();
    }
    return AppData.iExitStatus;
}
