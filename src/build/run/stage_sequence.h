// The stage machine of a build: start decision, start, stage advance, poll
// of the running stage and abort.
#ifndef QUILLON_STAGE_SEQUENCE_H
#define QUILLON_STAGE_SEQUENCE_H

#include <stdint.h>

int ShouldStartBuild(void);
void StartBuild(void);
void IncrementBuildStage(void);
void PollBuildProcess(void);
// 1 when the settings turn stage iStage (BuildStage 1..7) on; for a
// check-in row number, when the check-in is on.
int IsStageOn(int iStage);

#endif
