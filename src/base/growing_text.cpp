// Growing texts: whole pieces or none, always terminated.
#include "base/growing_text.h"

#include <string.h>

#include "base/bounded_format.h"

void StartGrowingText(GrowingText* pText, char* pData, size_t iCapacity) {
    pText->pData = pData;
    pText->iCapacity = iCapacity;
    pText->iLength = 0;
    pText->bFitted = 1;
    if (iCapacity > 0) pData[0] = '\0';
}

int AppendGrowingBytes(GrowingText* pText, const char* pBytes, size_t iSize) {
    // The 1 is the terminator's byte: with capacity 8 and length 5, two more bytes go in and three
    // are refused.
    if (pText->iLength + iSize + 1 > pText->iCapacity) {
        pText->bFitted = 0;
        return 0;
    }
    memcpy(pText->pData + pText->iLength, pBytes, iSize);
    pText->iLength += iSize;
    pText->pData[pText->iLength] = '\0';
    return 1;
}

int AppendGrowingText(GrowingText* pText, const char* pPiece) {
    return AppendGrowingBytes(pText, pPiece, strlen(pPiece));
}

int AppendGrowingFormatV(GrowingText* pText, const char* pFormat, va_list args) {
    // True only for a buffer of no bytes, as the length otherwise stays below the capacity; the
    // formatter needs at least one byte.
    if (pText->iLength + 1 > pText->iCapacity) {
        pText->bFitted = 0;
        return 0;
    }
    char* pEnd = pText->pData + pText->iLength;
    if (!BoundedFormatV(pEnd, pText->iCapacity - pText->iLength, pFormat, args)) {
        // What was cut is taken back: the text stays as it was.
        pEnd[0] = '\0';
        pText->bFitted = 0;
        return 0;
    }
    // The formatter tells only whether the text fitted, so the length is measured up to the
    // terminator it wrote.
    pText->iLength += strlen(pEnd);
    return 1;
}

int AppendGrowingFormat(GrowingText* pText, const char* pFormat, ...) {
    va_list args;
    va_start(args, pFormat);
    int bAppended = AppendGrowingFormatV(pText, pFormat, args);
    va_end(args);
    return bAppended;
}

// Bytes from 0x80 up pass unchanged, so UTF-8 text stays as it is. A refused piece can leave the
// string without an escape or its closing quote, so the result is usable only while bFitted is 1.
void AppendJsonString(GrowingText* pText, const char* pValue) {
    AppendGrowingText(pText, "\"");
    char piece[8];
    const char* pRun = pValue;
    // The loop has no end condition because the terminator must also reach the append below, which
    // writes the last run before the break.
    for (const char* p = pValue;; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c != '\0' && c >= 0x20 && c != '"' && c != '\\' && c != 0x7F) continue;
        // The run before this character goes as it is.
        if (!AppendGrowingBytes(pText, pRun, (size_t)(p - pRun))) return;
        if (c == '\0') break;
        switch (c) {
        case '"': AppendGrowingText(pText, "\\\""); break;
        case '\\': AppendGrowingText(pText, "\\\\"); break;
        case '\n': AppendGrowingText(pText, "\\n"); break;
        case '\r': AppendGrowingText(pText, "\\r"); break;
        case '\t': AppendGrowingText(pText, "\\t"); break;
        default: BoundedFormat(piece, sizeof(piece), "\\u%04x", (unsigned)c); AppendGrowingText(pText, piece);
        }
        // The next run starts after the escaped character, which would otherwise be written a
        // second time, unescaped.
        pRun = p + 1;
    }
    AppendGrowingText(pText, "\"");
}
