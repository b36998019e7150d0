// The end of a build, after its last stage or at once: what the build itself
// does at its end, ahead of its listeners.
#ifndef QUILLON_BUILD_END_H
#define QUILLON_BUILD_END_H

#include "build/run/build_events.h"

// Right after the closing event line: releases the stage's job and the
// export folder's lock, fills the night's report (the failed stages' last
// lines read once from their output files), then tells the listeners
// (OnBuildEnded) with it.
void EndBuild(void);
// The report of the last build that ended, as its listeners heard it; until
// a build ends, an empty one over the kept (empty) build.
const BuildReport* GetLastBuildReport(void);
// Forgets the last report, as a new process starts.
void ResetBuildEnd(void);

// Ends the running build at once: the running stage (if any) gets iOutcome with no exit code and its
// process handle is closed (the process is left running), then the build's result line, its history
// rows, the closing event line pClosingEvent (via LogEvent), bBuildInProgress 0, hBatchFileProcess null,
// iBuildStage Finished, and EndBuild() (its listeners refresh the title).
void EndBuildWithStageOutcome(int iOutcome, const char* pClosingEvent);

// A build that its start's check refuses before its first stage: its rows
// and result line (FinishBuildNotStarted, iOutcome and pWhy), bBuildInProgress
// 0, iBuildStage Finished, "Finished build at ", then EndBuild() and the
// stage change, as a build that ran to its end.
void EndBuildNotStarted(int iOutcome, const char* pWhy);

// At Exit, with the loop ended: a build still running is left as it is,
// its stage running, except that a try waiting for its retry gets its
// history row (KeepWaitingTryAtExit); the build has no row, so it counts as
// interrupted. Nothing when no build runs.
void LeaveBuildAtExit(void);

// The check-in's verdict on a night that went wrong: logs "Aborting build at "
// and clears bBuildInProgress, nothing else; the build then finishes as usual.
void AbortBuild(void);

#endif
