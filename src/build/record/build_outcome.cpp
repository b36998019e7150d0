// The verdict on a stage's row and the texts of its duration and exit code.
#include "build/record/build_outcome.h"

#include "base/bounded_format.h"

int IsStageRowFailed(int iOutcome, int bHaveExitCode, uint32_t iExitCode) {
    switch (iOutcome) {
    case StageOutcome_Exited: return !bHaveExitCode || iExitCode != 0;
    case StageOutcome_Launched:
    case StageOutcome_Retried: return 0;
    default: return 1;
    }
}

void FormatDuration(char* pText, size_t iSize, uint32_t iSeconds) {
    // 3725 seconds give 1:02:05: 3725 / 3600 is 1, 3725 / 60 % 60 is 2, and 3725 % 60 is 5.
    BoundedFormat(pText, iSize, "%u:%02u:%02u", iSeconds / 3600, iSeconds / 60 % 60, iSeconds % 60);
}

void FormatExitCode(char* pText, size_t iSize, uint32_t iExitCode) {
    // 65535 prints as plain 65535, while 65536 is the first to carry both forms: 65536 (0x10000).
    if (iExitCode >= 0x10000u)
        BoundedFormat(pText, iSize, "%u (0x%X)", (unsigned)iExitCode, (unsigned)iExitCode);
    else
        BoundedFormat(pText, iSize, "%u", (unsigned)iExitCode);
}
