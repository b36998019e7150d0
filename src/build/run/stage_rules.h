// The rules a build's stages run under: a time limit for every stage,
// retries for the fetch stages, and the stop after a failed stage.
#ifndef QUILLON_STAGE_RULES_H
#define QUILLON_STAGE_RULES_H

#include <stdint.h>

// TIMER_STAGE_RETRY (state/window_timers.h) wakes the loop when a retry is due.

// The export's own time limit, 24 hours: past it the stage machine ends the
// build with the export's hang line (a shorter time limit of its key comes first).
enum { EXPORT_TIME_LIMIT_MS = 86400000u };

// At each launch of a stage's try: the try's time limit counts from now.
void OnStageTryLaunched(void);
enum TimeLimitCheck { TimeLimit_NotPassed = 0, TimeLimit_TreeEnded = 1, TimeLimit_TreeRunsOn = 2 };
// When the running try has passed its stage's time limit (its own key; for
// the export only when shorter than the export's 24 hours, whose own line
// then never comes): its whole tree is ended through its job, the time-limit
// line logged (after a warning when the tree could not be ended), and the try
// is marked hung. Answers what happened now (TimeLimitCheck).
int CheckStageTimeLimit(void);
// 1 when the running try was ended at its time limit.
int IsTryOverTimeLimit(void);
// The bounds of a stage's retry waits: each wait, all of one stage's waits,
// and the room a wait leaves before the next scheduled build.
enum {
    RETRY_WAIT_CAP_SECONDS = 3600,
    RETRY_WAITS_IN_ALL_SECONDS = 7200,
    RETRY_ROOM_BEFORE_NEXT_BUILD_SECONDS = 600
};
// Why a retry the stage had left is not made.
enum RetryLeftOut { RetryLeftOut_None = 0, RetryLeftOut_NextBuild = 1, RetryLeftOut_WaitsSpent = 2 };

// 1 when the running stage gets another try after the one that ended with
// iOutcome (StageOutcome): a fetch stage with tries left whose try exited
// with a status other than 0 (or unknown), or whose launch failed, and whose
// wait fits. The wait is iRetryDelaySeconds doubled for each retry after the
// first, at most RETRY_WAIT_CAP_SECONDS, and at most what the stage's waits
// in all have left of RETRY_WAITS_IN_ALL_SECONDS; with the schedule on, it
// ends RETRY_ROOM_BEFORE_NEXT_BUILD_SECONDS (or up to a second more) before
// the next scheduled build. When nothing of the stage's waits is left, or
// less than that room is left before the next build, the answer is 0 and
// LogRetryLeftOut owes its line.
int ShouldRetryStage(int iOutcome, int bHaveExitCode, uint32_t iExitCode);
// Right after the try's exit line (or its launch-failed line) when
// ShouldRetryStage gave 0: the line that says why a retry the stage had
// left is not made, "[h:m:s] - No retry of <Stage>, the next build is due at
// hh:mm" or "... its waits have reached 2 hours"; nothing when the stage had
// no retry left.
void LogRetryLeftOut(void);
// Logs the retry line with the wait ShouldRetryStage gave and arms timer 4
// for the retry's due time; the build waits, with no process, until
// IsRetryDue.
void BeginRetryWait(void);
// 1 while the running build waits for a retry of its stage.
int IsWaitingForRetry(void);
// 1 when the wait's time has come.
int IsRetryDue(void);
// Ends the wait, if any: timer 4 is disarmed.
void EndRetryWait(void);
// At a build's start: its first stage has had no try yet and nothing waits.
void ResetStageRules(void);
// After a stage's last try: 1 when bStopOnFailure is set and the stage failed.
int ShouldStopAfterFailedStage(void);

#endif
