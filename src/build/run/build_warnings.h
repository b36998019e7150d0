// The warnings a build logs before its first stage: batch files that are not
// there and settings that reach a parameter line unquoted with a blank.
#ifndef QUILLON_BUILD_WARNINGS_H
#define QUILLON_BUILD_WARNINGS_H

#include <stddef.h>

struct Settings;
struct StageLaunch;

// The batch file (as the settings name it, inside the batch folder) that
// iStage launches with the current settings; the two check-in row numbers
// give the check-in batch files. "" for anything else.
const char* GetStageBatchFile(int iStage);
// The batch folder and pBatchFile joined and made absolute into pFull; when
// that does not fit, the joined name as far as it fits. 1 when it fitted.
int GetBatchFileFullName(const char* pBatchFile, char* pFull, size_t iSize);
// The same for the batch folder of s.
int GetBatchFileFullNameUnder(const Settings& s, const char* pBatchFile, char* pFull, size_t iSize);
// 1 when a build under s launches pLaunch: its stage is on and picks it.
int IsLaunchedUnder(const StageLaunch* pLaunch, const Settings& s);
// The keys of the settings a build under s puts on a launched line unquoted
// while they hold a blank or a tab, each once, in the order of the lines;
// at most iMax into pKeys; answers how many.
int GetBlankParamKeys(const Settings& s, const char** pKeys, int iMax);
// The value under s of the setting a parameter names by pKey; "" for none.
const char* GetBlankParamValue(const Settings& s, const char* pKey);
// Logs the warnings for the stages that are on.
void LogBuildWarnings(void);

#endif
