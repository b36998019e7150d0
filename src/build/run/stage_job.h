// A stage's process tree: the batch file's process and every process it
// starts, held in a job so that it can be counted and ended as one.
#ifndef QUILLON_STAGE_JOB_H
#define QUILLON_STAGE_JOB_H

#include <stdint.h>

#include "platform/platform.h"

// The exit code of the processes that Stop Build ends.
enum { STOPPED_PROCESS_EXIT_CODE = 1 };

// Puts a just-launched stage's process in a new job (AppData.hStageJob);
// where the host cannot make one the stage runs without.
void AttachStageJob(PlatProcess hProcess);
// Releases the stage's job; its processes run on.
void ReleaseStageJob(void);
// Ends the running stage's whole tree; without a job, the batch file's
// process alone. 1 when something was ended.
int EndStageProcessTree(void);
// Processes of the stage's tree still running beside the batch file's own
// process; 0 without a job or when the host cannot tell.
int CountLeftBehindProcesses(void);
// The warning line when the ended batch file left processes running.
void WarnOfLeftBehindProcesses(void);

#endif
