// Each launch's output kept in a file of its own beside the log (with
// bKeepStageOutput), the failing lines of it in the log, and the page's
// links to those files.
#ifndef QUILLON_STAGE_OUTPUT_H
#define QUILLON_STAGE_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include "build/run/stage_output_retention.h"
#include "platform/platform.h"

enum { STAGE_OUTPUT_TAIL_LINES = 20, STAGE_OUTPUT_TAIL_LINE_CHARS = 500 };

// At a build's start, with its start as the history has it: names the
// build's folder and, with the output kept and iKeepStageOutputDays above 0,
// removes the older build folders' stage files (`Removed N old stage output
// folders at ` for the folders that went whole), or says that the output
// folder is a link and removes nothing.
void BeginStageOutput(const PlatLocalTime* pBuildStart);
// Right before a launch: which one it is (BuildStage 1..7 or a check-in's
// history number), for the name of its file.
void SetStageOutputLaunch(int iStage);
// The launch of the quoted pFile with pParams when the output is kept: 1
// when it was made with its output in the stage's file (the log then says
// where) or failed as a launch, with *phProcess (null on failure) and
// *pError; 0 when the output is off, or cannot be kept (after its warning),
// and the caller launches the old way.
int StartWithStageOutput(const char* pFile, const char* pParams, PlatProcess* phProcess, uint32_t* pError);
// The job made with hProcess's launch, handed over once; null when there is
// none for that process.
PlatJob TakeStageOutputJob(PlatProcess hProcess);
// Closes a job made with a launch that nothing took over (a check-in's).
void ReleaseStageOutputJob(void);
// Right after the exit line of a stage that exited with a status other than
// 0, was stopped or hung: the last lines of its file, each as
// "[h:m:s] - | <line>". Nothing when its output was not kept, or when that
// launch's lines were logged already (a stop while its retry waits).
void LogStageOutputTail(void);
// Each of the last STAGE_OUTPUT_TAIL_LINES lines of file pName (read while
// it may still be written), as the log shows them: cut after
// STAGE_OUTPUT_TAIL_LINE_CHARS characters with "...", control characters
// but tab as "?". 0 when the file cannot be opened.
typedef void (*StageOutputLineSink)(void* pContext, const char* pLine);
int ReadStageOutputTail(const char* pName, StageOutputLineSink pSink, void* pContext);
// ReadStageOutputTail of the output file of stage iStage of the running or
// last build; 0 when that file has no name or cannot be opened.
int ReadStageOutputTailOf(int iStage, StageOutputLineSink pSink, void* pContext);
// The output file of stage iStage of the running or last build, into pName
// (iSize bytes); 1 when that file exists, else 0 and pName is "".
int GetStageOutputFileName(int iStage, char* pName, size_t iSize);
// The page's relative link to the output file of stage iStage of the build
// that started at *pBuildStart; 1 when that file exists, else 0. The build
// folder is read once for calls on one build in rising stage order.
int GetStageOutputLink(const PlatLocalTime* pBuildStart, int iStage, char* pLink, size_t iSize);

// Forgets the running build's names, its latest launch and the folder
// listing the page's links were read from, as a new process starts. A job
// still held is forgotten, not closed: the host that made it is gone.
void ResetStageOutput(void);

#endif
