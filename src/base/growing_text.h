// A text that grows in a buffer of the caller's, piece by piece.
#ifndef QUILLON_GROWING_TEXT_H
#define QUILLON_GROWING_TEXT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// pData holds iLength bytes and a terminator. A piece goes in whole or not
// at all: one that does not fit beside the terminator is refused, never cut,
// and bFitted becomes 0; a later piece that fits still goes in.
struct GrowingText {
    char* pData;
    size_t iCapacity;  // pData's bytes, the terminator's included
    size_t iLength;
    int32_t bFitted;  // 1 until a piece was refused
};

// An empty text in pData (iCapacity > 0), fitted so far.
void StartGrowingText(GrowingText* pText, char* pData, size_t iCapacity);
// Each returns 1 when the piece went in, 0 when it was refused.
int AppendGrowingText(GrowingText* pText, const char* pPiece);
int AppendGrowingBytes(GrowingText* pText, const char* pBytes, size_t iSize);
// The formatted piece, made in place; refused whole when it does not fit.
int AppendGrowingFormat(GrowingText* pText, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
int AppendGrowingFormatV(GrowingText* pText, const char* pFormat, va_list args);

// pValue as a JSON string with its quotes: ", \ and control characters escaped.
void AppendJsonString(GrowingText* pText, const char* pValue);

#endif
