// The metrics file a monitoring system's text-file collector reads: whether
// the program runs and builds, its last build, its totals and its next
// scheduled start, rewritten whole whenever one of them changes.
#ifndef QUILLON_METRICS_FILE_H
#define QUILLON_METRICS_FILE_H

#include <stddef.h>

#include "build/build_events.h"

enum { METRICS_TEXT_SIZE = 16384, METRICS_NAME_SIZE = 2 * 2048 + 320 };

// The metrics file's name, `<metricsFolder>\quillon_<name>.prom` with
// <name> the settings file's title lower-cased, every character outside
// [a-z0-9_] as "_"; 1 when it fitted, 0 (and "") when it did not or the
// folder is not set.
int GetMetricsFileName(char* pName, size_t iSize);
// The metrics as the file holds them (LF line ends), with quillon_up as
// bUp; 1 when the whole text fitted iSize bytes.
int FormatMetricsText(int bUp, char* pText, size_t iSize);
// Writes the file now, when metricsFolder is set: through a temporary file
// beside it (whose name does not end in ".prom") and a rename, retried for
// up to 2 s while a reader holds the old file. A failure writes
// "Warning: cannot write metrics file <full name>" once until the next
// build starts. bUp 0 is the last write, at exit.
void WriteMetricsFile(int bUp);
// The listener that writes the file when a build starts and when it ends.
extern const BuildListener kMetricsFileListener;
// Forgets the warning and the running build's start written, as a new
// process starts.
void ResetMetricsFile(void);

#endif
