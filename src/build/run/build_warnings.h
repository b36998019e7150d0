// The warnings a build logs before its first stage: batch files that are not
// there and settings that reach a parameter line unquoted with a blank.
#ifndef QUILLON_BUILD_WARNINGS_H
#define QUILLON_BUILD_WARNINGS_H

#include <stddef.h>

// The batch file (as the settings name it, inside the batch folder) that
// iStage launches with the current settings; the two check-in row numbers
// give the check-in batch files. "" for anything else.
const char* GetStageBatchFile(int iStage);
// The batch folder and pBatchFile joined and made absolute into pFull; when
// that does not fit, the joined name as far as it fits. 1 when it fitted.
int GetBatchFileFullName(const char* pBatchFile, char* pFull, size_t iSize);
// Logs the warnings for the stages that are on.
void LogBuildWarnings(void);

#endif
