// The one application-state record of the running program.
#ifndef QUILLON_APP_DATA_H
#define QUILLON_APP_DATA_H

#include <stdint.h>
#include <stdio.h>

#include "platform/platform.h"
#include "settings/settings.h"

enum BuildStage {
    BuildStage_None = 0,
    BuildStage_GetLatestTools = 1,
    BuildStage_GetLatestExe = 2,
    BuildStage_GetLatestData = 3,
    BuildStage_DeleteTempFiles = 4,
    BuildStage_Export = 5,
    BuildStage_Compile = 6,
    BuildStage_JoinDLC = 7,
    BuildStage_Finished = 8
};

// The period of the loop's wake-up timer (TIMER_WAKE_UP, state/window_timers.h).
enum { WAKE_UP_PERIOD_MS = 5000 };

// The scheduled nights remembered as handled, a month's worth.
enum { HANDLED_NIGHTS_KEPT = 32 };

// What asked for a build: the button, the daily schedule, the command line,
// the catch-up of a missed night, or a request of another program.
enum BuildTrigger {
    BuildTrigger_Manual = 0,
    BuildTrigger_Scheduled = 1,
    BuildTrigger_CommandLine = 2,
    BuildTrigger_CatchUp = 3,
    BuildTrigger_Requested = 4  // another program asked the running copy (app/running_copy.h)
};

// How the last batch-file launch went (RunBatchFile, RefuseBatchFile).
enum LaunchOutcome { LaunchOutcome_Started = 0, LaunchOutcome_Failed = 1, LaunchOutcome_Refused = 2 };

struct LastBuildSummary {
    int32_t bHave;        // a build has ended since start-up
    int32_t bFailed;      // its result line said FAILED
    PlatLocalTime ended;  // when it ended
    char failures[1024];  // the failure list of its result line, e.g. "Export exit code 1, Compile launch
                          // failed"; "" when ok
};

struct AppDataRecord {
    PlatWindow hWnd;
    PlatInstance hInstance;
    int32_t bStartBuildNow;
    int32_t bBuildInProgress;
    int32_t bScheduledBuildEnabled;
    int32_t bScheduledTimeReached;
    uint32_t iTimeUntilNextBuildMs;
    uint32_t iExportStartTime;
    int32_t iBuildStage;
    PlatProcess hBatchFileProcess;
    Settings settings;
    FILE* pLogFile;

    // --- Beyond the record above: start requests and launches ---
    int32_t iRequestedTrigger;   // the trigger of a pending bStartBuildNow (BuildTrigger)
    int32_t iBuildTrigger;       // the trigger of the current or last build
    int32_t iLastLaunchOutcome;  // LaunchOutcome of the last launch attempt
    int32_t iModalDepth;         // modal loops (dialogs, menus, move and size) running now
    int32_t bInMenuLoop;         // a menu's loop is counted in iModalDepth
    int32_t bInMoveSizeLoop;     // a move or size by the frame is counted in iModalDepth

    int64_t iBuildStartUtcSeconds;  // when the current or last build started (PlatGetUtcSeconds)

    // --- The running build's settings ---
    Settings buildSettings;              // the record as the running build started with it
    int32_t bBuildSettingsTaken;         // buildSettings is the running build's (BuildSettings)
    int32_t bBuildSettingsChangeLogged;  // this build already said the record was edited

    // --- Build results and history ---
    LastBuildSummary lastBuild;  // the result of the last build that ended

    // --- Command line and export-folder lock ---
    int32_t bOnceRun;      // a /once run: its build's end shuts the program down
    int32_t iExitStatus;   // what the process ends with (1 unless the command line changed it)
    PlatLock hExportLock;  // the export folder's lock while this copy builds; null when none

    // --- Wall-clock schedule ---
    int32_t bHaveLastLook;     // the wall clock was looked at before
    int64_t iLastLookLocalMs;  // that look's local date-time (ms since 1970, as read)
    // The local days (since 1970) whose night is handled, and how many of them
    // are recorded (handled_nights.h).
    int32_t handledNights[HANDLED_NIGHTS_KEPT];
    int32_t iHandledNightCount;
    int32_t bScheduledStartLate;     // the raised scheduled start is over a minute after its time
    int32_t bBuildMinuteTimerArmed;  // timer 3 is armed
    uint32_t iBuildMinuteTimerDue;   // tick count at which it is due
    uint32_t iBuildTimerDue;         // tick count at which timer 2's last arming is due

    // --- Tray state ---
    int32_t bTrayIconWanted;         // the window is in the tray (the icon is shown or owed)
    int32_t iTrayStageNumber;        // the running stage's place among the stages that are on
    int32_t iTrayStageCount;         // how many stages are on
    PlatLocalTime trayStageStarted;  // when the running stage started

    // --- Stopping a build ---
    PlatJob hStageJob;  // the running stage's process tree; null when it has none

    // --- Stage rules ---
    int32_t iStageTry;            // the running stage's try, 1 for its first
    uint32_t iStageTryStartTime;  // tick count right after that try's launch
    int32_t bStageOverTimeLimit;  // that try was ended at its stage's time limit
    int32_t bRetryWaiting;        // the build waits for the next try of its stage
    uint32_t iRetryDueTime;       // tick count at which that try is due
    int32_t iRetryWaitSeconds;    // the wait ShouldRetryStage gave the stage's next try
    int32_t iStageWaitedSeconds;  // the running stage's retry waits so far, in all
    int32_t iRetryLeftOut;        // why a retry the stage had left is not made (RetryLeftOut)
    int32_t iRetryNextBuildHour;  // with RetryLeftOut_NextBuild: the next build's time
    int32_t iRetryNextBuildMinute;

    // --- The settings file loaded (the running copy's pipe follows it) ---
    char loadedSettingsFile[SETTINGS_TEXT_SIZE];  // its full name; "" before the first load
    int32_t iSettingsLoads;                       // loads so far
};

extern AppDataRecord AppData;

// The settings every build-side reader uses (launches, check-in, the files
// beside the log, the lock, warnings, results): the running build's copy
// while it holds one (see build/build_settings.h), the live record otherwise.
const Settings& BuildSettings(void);

#endif
