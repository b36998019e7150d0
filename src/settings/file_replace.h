// A file written anew in one step: through a temporary file of its own that
// then replaces it.
#ifndef QUILLON_FILE_REPLACE_H
#define QUILLON_FILE_REPLACE_H

#include <stdint.h>
#include <stdio.h>

// Writes pName anew through a temporary file of its own
// (CreateTemporaryFile): pWrite fills it and returns 1 when every byte was
// written; it is closed and then replaces pName in one step, a replace that is refused (a reader holding the
// old file) being tried again every iRetryStepMs for up to iRetryMs. On any
// failure pName keeps its old bytes and the temporary file is removed. 1 when
// the new file is in place.
int WriteThroughTemporaryFile(const char* pName, int (*pWrite)(FILE* pFile, void* pContext), void* pContext,
                              uint32_t iRetryMs, uint32_t iRetryStepMs);

#endif
