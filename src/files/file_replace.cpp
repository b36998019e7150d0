// Files written anew through a temporary file that replaces them.
#include "files/file_replace.h"

#include "files/temporary_file.h"
#include "platform/platform.h"

// The temporary file's name: room for a folder and a title of up to 2 KiB
// each (any name beside the log), its suffix and ".99.tmp".
enum { TEMP_FULL_NAME_SIZE = 2 * 2048 + 512 };

// A replace refused while another program holds the old file is tried again.
static int ReplaceWithRetry(const char* pFrom, const char* pTo, uint32_t iRetryMs, uint32_t iRetryStepMs) {
    uint32_t iStart = PlatTickCountMs();
    for (;;) {
        if (PlatReplaceFile(pFrom, pTo)) return 1;
        if (PlatTickCountMs() - iStart >= iRetryMs) return 0;
        PlatSleepMs(iRetryStepMs);
    }
}

int WriteTemporaryFileOf(const char* pName, int (*pWrite)(FILE* pFile, void* pContext), void* pContext,
                         char* pTempName, size_t iTempSize, int bFlushToDisk) {
    FILE* pFile = CreateTemporaryFile(pName, pTempName, iTempSize);
    if (pFile == nullptr) return 0;
    int bWritten = pWrite(pFile, pContext) && (!bFlushToDisk || PlatFlushFileToDisk(pFile));
    if (!PlatCloseFile(pFile)) bWritten = 0;
    if (!bWritten) PlatRemoveFile(pTempName);
    return bWritten;
}

int WriteThroughTemporaryFile(const char* pName, int (*pWrite)(FILE* pFile, void* pContext), void* pContext,
                              uint32_t iRetryMs, uint32_t iRetryStepMs, int bFlushToDisk) {
    static char s_tempName[TEMP_FULL_NAME_SIZE];
    if (!WriteTemporaryFileOf(pName, pWrite, pContext, s_tempName, sizeof(s_tempName), bFlushToDisk))
        return 0;
    if (!ReplaceWithRetry(s_tempName, pName, iRetryMs, iRetryStepMs)) {
        PlatRemoveFile(s_tempName);
        return 0;
    }
    return 1;
}
