// Launches one batch file from the batch folder with a joined parameter line.
#ifndef QUILLON_BATCH_LAUNCHER_H
#define QUILLON_BATCH_LAUNCHER_H

#include "platform/platform.h"

struct Settings;
struct StageLaunch;

enum { BATCH_LINE_SIZE = 8192 };

// Parameters after the first null are ignored. Returns the process, or null
// when the launch failed or a line did not fit (nothing is then launched).
PlatProcess RunBatchFile(const char* pBatchFile, const char* p1 = nullptr, const char* p2 = nullptr,
                         const char* p3 = nullptr, const char* p4 = nullptr, const char* p5 = nullptr,
                         const char* p6 = nullptr, const char* p7 = nullptr);

// Logs that a name or parameter did not fit and launches nothing; returns null.
PlatProcess RefuseBatchFile(void);

// Launches pLaunch's batch file with its parameter line under s, as
// RunBatchFile does; refused when a parameter does not fit its buffer.
PlatProcess RunStageBatchFile(const StageLaunch* pLaunch, const Settings& s);

// What the launch's own checks make of a line, before anything is launched.
enum LaunchLineVerdict {
    LaunchLine_Fits = 0,
    LaunchLine_TooLong = 1,    // a name or parameter does not fit, or the line passes cmd's limit
    LaunchLine_LineBreak = 2,  // a carriage return or line feed
    LaunchLine_Unquoted = 3    // one of & | < > ^ outside double quotes
};
// The verdict on pLaunch's line under s, with s's batch folder, as
// RunStageBatchFile would reach it; *pFound gets an unquoted character.
// Launches and logs nothing.
int CheckStageLaunchLine(const StageLaunch* pLaunch, const Settings& s, char* pFound);

#endif
