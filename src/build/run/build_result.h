// The result of each stage and of the whole build: the lines the log gets
// when a stage ends and when a build ends, and the summary of the last build.
#ifndef QUILLON_BUILD_RESULT_H
#define QUILLON_BUILD_RESULT_H

#include <stdint.h>

#include "build/record/build_history.h"
#include "platform/platform.h"

// --- What the stage machine tells the result keeping ---
// Right after "Started build at ": starts the build's record and logs the
// warnings about its batch files and parameters.
void BeginBuildResult(void);
// The running build's start as its history rows give it; 0 when no build
// is open.
int GetRunningBuildStart(PlatLocalTime* pStart);
// Right before a stage's launch: the stage's start.
void BeginStageResult(int iStage);
// The launched stage's process has ended: logs its exit line and keeps its
// row; bHaveExitCode 0 when its status could not be read.
void EndStageWithExitCode(int bHaveExitCode, uint32_t iExitCode);
// The build ends at once: the running stage, if its record is open, gets
// iOutcome with no exit code.
void EndStageWithOutcome(int iOutcome);
// As EndStageWithExitCode, with the row's outcome iOutcome (StageOutcome_Exited,
// or Hung for a try stopped at its time limit). With bRetryFollows the row
// waits: the retry's launch writes it as retried, and a build that ends
// before that writes it with iOutcome.
void EndStageTry(int iOutcome, int bHaveExitCode, uint32_t iExitCode, int bRetryFollows);
// The stage's launch failed (iOutcome) and a retry follows: its row waits
// as above. No line is logged.
void EndStageLaunchForRetry(int iOutcome);
// A stage whose process could not be ended at its time limit: its row with
// iOutcome and no exit code, and no exit line; the process runs on.
void EndStageLeftRunning(int iOutcome);
// Right before a retry's launch: the waiting row is written as retried and
// the new try starts; the stage is not counted again.
void BeginStageRetry(void);
// At Exit with a build open: a try that ended and waits for its retry gets
// its row now, with its own outcome, as a stop would give it. The build
// gets no row and nothing is logged, so, as after an Exit during a stage,
// the history has it interrupted.
void KeepWaitingTryAtExit(void);
// 1 when the stage whose row was written last failed (its failure is in the
// result line), 0 when it went well or no stage ended in this build.
int DidLastStageFail(void);
// 1 when stage iStage's last row in the running or last build counted among
// its failures (as the result line counts them).
int DidKeptStageFail(int iStage);
// 1 when every row of the running or last build reached its history file.
int DidKeptRowsReachHistory(void);
// Whether the build before the running or last one failed, as its start
// found it: *pbPreviousFailed by the last ended build of the history (this
// run's last build when the history could not be read or held none),
// *pbRunPreviousFailed by this run's last build.
void GetPreviousBuildResult(int* pbPreviousFailed, int* pbRunPreviousFailed);
// A check-in batch file was just launched (or refused or failed): its row.
void RecordCheckInLaunch(int iHistoryStage, const char* pBatchFile);
// Right before the closing event line of a build that ran to its end: the
// result line, the build's row and AppData.lastBuild.
void FinishBuildResult(void);
// Instead, for a build whose start's check refused it before any stage:
// the row of the stage "Start" (HISTORY_STAGE_START) with iOutcome, counted
// as the build's one failure, the build's row (failed), the result line
// "Build result: FAILED, not started (<pWhy>)" and AppData.lastBuild.
void FinishBuildNotStarted(int iOutcome, const char* pWhy);

// The running or last build as its history rows have it (kept whether the
// history file could be written or not, with each length to the
// millisecond), and its "Build result:" line without the line feed ("" until
// it is written).
enum { BUILD_RESULT_LINE_SIZE = 1024 + 256 };
const HistoryBuild* GetKeptBuildRows(void);
const char* GetKeptBuildResultLine(void);
// Forgets the running or last build (its record, rows and result line), as
// a new process starts.
void ResetBuildResult(void);

#endif
