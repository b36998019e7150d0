// The one application-state record of the running program.
#ifndef QUILLON_APP_DATA_H
#define QUILLON_APP_DATA_H

#include <stdint.h>
#include <stdio.h>

#include "platform/platform.h"
#include "settings/settings.h"

// Numbers the build's stages and timers and declares the global record that keeps window, build
// progress, settings and log file together. Stages 1 to 7 are the working ones, with None and
// Finished on either side.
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

// The first two are timer ids, the third a period in milliseconds.
enum { TIMER_WAKE_UP = 1, TIMER_DAILY_BUILD = 2, WAKE_UP_PERIOD_MS = 5000 };

struct AppDataRecord {
    PlatWindow hWnd;
    PlatInstance hInstance;
    int32_t bStartBuildNow;
    int32_t bBuildInProgress;
    int32_t bScheduledBuildEnabled;
    int32_t bScheduledTimeReached;
    // 32 bits of milliseconds reach about 49.7 days.
    uint32_t iTimeUntilNextBuildMs;
    uint32_t iExportStartTime;
    int32_t iBuildStage;
    PlatProcess hBatchFileProcess;
    Settings settings;
    FILE* pLogFile;
};

extern AppDataRecord AppData;

#endif
