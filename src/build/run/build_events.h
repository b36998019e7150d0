// What the rest of the program hears of a build's progress: each change of
// the running stage, the end of its process, the end of every build
// (whatever ended it) and a start that was refused, told to a table of
// listeners that the top level fills at start-up.
#ifndef QUILLON_BUILD_EVENTS_H
#define QUILLON_BUILD_EVENTS_H

#include "state/app_data.h"

// One listener: any of its members may be null. Each event goes to the
// listeners in the order they were added.
struct BuildListener {
    // After a build started, a stage was launched or the build moved on.
    void (*pStageChanged)(void);
    // When the running stage's process has ended, before its result is logged.
    void (*pStageProcessEnded)(void);
    // After the closing event line of a build ("Finished build at " and the
    // lines that abort or stop one); pResult is the build's summary.
    void (*pBuildEnded)(const LastBuildSummary* pResult);
    // A start was refused: another copy builds into the export folder.
    void (*pStartRefused)(void);
};

enum { BUILD_LISTENERS_MAX = 8 };

// Empties the table.
void ClearBuildListeners(void);
// Appends *pListener (copied); 0 when the table is full.
int AddBuildListener(const BuildListener* pListener);

// --- What the build announces, each after its own work for the event ---
void OnBuildStageChanged(void);
void OnStageProcessEnded(void);
void OnBuildEnded(const LastBuildSummary* pResult);
void OnBuildStartRefused(void);

#endif
