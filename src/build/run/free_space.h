// The free space a build needs (iMinFreeDiskMB) on the export folder's
// volume: looked at when the build starts, before its first stage, and
// again before the export and the compile.
#ifndef QUILLON_FREE_SPACE_H
#define QUILLON_FREE_SPACE_H

#include <stddef.h>

// Right after "Started build at " and its lines: 1 when the build may go
// on (no minimum set, enough space, or the space could not be read, which
// is warned about). 0 when the export folder's volume has less than the
// minimum: the warning is logged and pWhy (iSize bytes) says why, "N MB
// free, M MB needed", for the build's end as not started.
int CheckFreeSpaceAtBuildStart(char* pWhy, size_t iSize);
// Before the export's and the compile's launch: the same look, the warning
// only; the stage runs all the same.
void WarnOfLowFreeSpace(void);

#endif
