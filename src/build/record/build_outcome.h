// How a stage's row ended: its outcome, the one verdict on whether it failed,
// and the duration and exit-code texts the log, the page and the notices share.
#ifndef QUILLON_BUILD_OUTCOME_H
#define QUILLON_BUILD_OUTCOME_H

#include <stddef.h>
#include <stdint.h>

// How a stage's row ended; its history name and its page text are GetOutcomeName and GetOutcomeText.
enum StageOutcome {
    StageOutcome_Exited = 0,
    StageOutcome_LaunchFailed = 1,
    StageOutcome_Refused = 2,
    StageOutcome_Hung = 3,
    StageOutcome_Stopped = 4,
    StageOutcome_Launched = 5,  // the check-in's launches
    StageOutcome_Retried = 6,   // a failed try that another try followed
    StageOutcome_NoSpace = 7    // the build's start: too little free space, so no stage ran
};

// 1 when a row with iOutcome (and, for an exit, its status) is a failure of
// its stage, as the build's result line counts it: an exit whose status was
// not read or is not 0, a failed or refused launch, a hang, a stop, and any
// outcome the history has no name for. A launch that started (the
// check-in's) and a try that another try followed are no failure of their
// own: the next try carries the stage's verdict.
int IsStageRowFailed(int iOutcome, int bHaveExitCode, uint32_t iExitCode);

enum { DURATION_TEXT_SIZE = 32, EXIT_CODE_TEXT_SIZE = 32 };
// "H:MM:SS", hours unpadded.
void FormatDuration(char* pText, size_t iSize, uint32_t iSeconds);
// The exit status in decimal, from 0x10000 up followed by " (0x...)".
void FormatExitCode(char* pText, size_t iSize, uint32_t iExitCode);

#endif
