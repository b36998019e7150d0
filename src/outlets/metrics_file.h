// The metrics file a monitoring system's text-file collector reads: whether
// the program runs and builds, its last build, its totals and its next
// scheduled start, rewritten whole whenever one of them changes.
#ifndef QUILLON_METRICS_FILE_H
#define QUILLON_METRICS_FILE_H

#include <stddef.h>

#include "build/run/build_events.h"

// TIMER_METRICS_RENAME (state/window_timers.h), timer 5 of the main window:
// a rename the metrics file's reader refused, tried again.
enum { METRICS_TEXT_SIZE = 16384, METRICS_NAME_SIZE = 2 * 2048 + 320 };

// The metrics file's name, `<metricsFolder>\quillon_<name>.prom` with
// <name> the settings file's title lower-cased, every character outside
// [a-z0-9_] as "_"; 1 when it fitted, 0 (and "") when it did not, the
// title is longer than a log title may be (it is never cut) or the folder
// is not set.
int GetMetricsFileName(char* pName, size_t iSize);
// The metrics as the file holds them (LF line ends): first the line
// "# quillon settings <full settings file name>" (UTF-8), then the series,
// each labelled settings="<name>", with quillon_up as bUp; 1 when the whole
// text fitted iSize bytes.
int FormatMetricsText(int bUp, char* pText, size_t iSize);
// Writes the file now, when metricsFolder is set: through a temporary file
// beside it (whose name does not end in ".prom") and a rename. A rename
// refused while a reader holds the old file is tried again every 50 ms for
// up to 2 s from the main window's timer 5, the program going on meanwhile;
// a newer write replaces the waiting one. A failure writes "Warning: cannot
// write metrics file <full name>" (the whole intended name when it has
// none) once until the next build starts. A file whose first line names
// another settings file is left as it is, with "Warning: metrics file
// <full name> belongs to <other settings file>, not replaced at " as often.
// bUp 0 is the last write, at exit, with no loop left: its rename is tried
// again in a wait of up to 2 s.
void WriteMetricsFile(int bUp);
// Timer 5's tick: the waiting rename tried again, given up after its 2 s.
void OnMetricsRenameTimer(void);
int IsMetricsRenamePending(void);  // 1 while a written file waits for its reader
// The listener that writes the file when a build starts and when it ends.
extern const BuildListener kMetricsFileListener;
// Forgets every warning, the running build's start written and the waiting
// rename, as a new process starts.
void ResetMetricsFile(void);

#endif
