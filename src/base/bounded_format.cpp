// Bounded formatting and copying on top of vsnprintf.
#include "base/bounded_format.h"

#include <stdio.h>

// The other two functions end here, where vsnprintf returns the length of the whole text without
// its terminator, so a five-character text in a five-byte buffer counts as cut and gives 0.
int BoundedFormatV(char* pBuf, size_t iSize, const char* pFormat, va_list args) {
    if (pBuf == nullptr || iSize == 0) return 0;
    int iWritten = vsnprintf(pBuf, iSize, pFormat, args);
    pBuf[iSize - 1] = '\0';
    if (iWritten < 0) {
        pBuf[0] = '\0';
        return 0;
    }
    return (size_t)iWritten < iSize ? 1 : 0;
}

int BoundedFormat(char* pBuf, size_t iSize, const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    int bFitted = BoundedFormatV(pBuf, iSize, pFormat, args);
    va_end(args);
    return bFitted;
}

int BoundedCopy(char* pBuf, size_t iSize, const char* pText) {
    return BoundedFormat(pBuf, iSize, "%s", pText);
}
