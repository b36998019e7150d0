// What the tray icon tells at a glance: its tip and picture follow the
// build's state, and a notice pops up when a build breaks or is fixed.
#ifndef QUILLON_TRAY_STATE_H
#define QUILLON_TRAY_STATE_H

#include <stddef.h>

#include "build/run/build_events.h"

enum { TRAY_TIP_SIZE = 128, TRAY_NOTICE_TEXT_SIZE = 256 };

// The tip for the state now (at most TRAY_TIP_SIZE-1 characters).
void FormatTrayTip(char* pTip, size_t iSize);
// The icon resource for the state now: building, last build failed, or idle.
int GetTrayPicture(void);
// Shows the state now on the icon, when the window is in the tray.
void RefreshTrayIcon(void);
// Listeners of the build's progress (from the build's hooks).
void OnTrayBuildStageChanged(void);
// The balloon says "Build fixed" after a build of this run that failed
// (the report's bRunPreviousFailed): the icon showed that one.
void OnTrayBuildEnded(const BuildReport* pReport);

#endif
