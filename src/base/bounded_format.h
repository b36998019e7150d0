// The one bounded formatter: always terminates its buffer and says whether
// the whole text fitted, so callers can refuse a cut text instead of using it.
#ifndef QUILLON_BOUNDED_FORMAT_H
#define QUILLON_BOUNDED_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

// Formats into pBuf (iSize bytes, iSize > 0). Returns 1 when the whole text
// fitted, 0 when it was cut (pBuf then holds the first iSize-1 bytes) or the
// format failed (pBuf then holds "").
int BoundedFormat(char* pBuf, size_t iSize, const char* pFormat, ...) __attribute__((format(printf, 3, 4)));
int BoundedFormatV(char* pBuf, size_t iSize, const char* pFormat, va_list args);

// Bounded copy of a NUL-terminated text; same result as BoundedFormat.
int BoundedCopy(char* pBuf, size_t iSize, const char* pText);

#endif
