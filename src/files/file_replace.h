// A file written anew in one step: through a temporary file of its own that
// then replaces it.
#ifndef QUILLON_FILE_REPLACE_H
#define QUILLON_FILE_REPLACE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Writes pName anew through a temporary file of its own
// (CreateTemporaryFile): pWrite fills it and returns 1 when every byte was
// written; it is closed and then replaces pName in one step, a replace that is refused (a reader holding the
// old file) being tried again every iRetryStepMs for up to iRetryMs. With
// bFlushToDisk the temporary file's bytes reach the disk before it replaces
// pName (a write that cannot lose the old file to a power cut, as a settings
// save needs). On any failure pName keeps its old bytes and the temporary
// file is removed. 1 when the new file is in place.
int WriteThroughTemporaryFile(const char* pName, int (*pWrite)(FILE* pFile, void* pContext), void* pContext,
                              uint32_t iRetryMs, uint32_t iRetryStepMs, int bFlushToDisk = 0);
// The first half of that: pName's temporary file made, filled by pWrite and
// closed, its name in pTempName (iTempSize bytes), for the caller to put in
// place (PlatReplaceFile) when it can, or remove; bFlushToDisk as above.
// 1 when every byte was written; else 0, and no temporary file is left.
int WriteTemporaryFileOf(const char* pName, int (*pWrite)(FILE* pFile, void* pContext), void* pContext,
                         char* pTempName, size_t iTempSize, int bFlushToDisk = 0);

#endif
