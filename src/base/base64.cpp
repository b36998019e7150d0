// Base64 of a byte block and back, bounded by the caller's buffers.
#include "base/base64.h"

#include <string.h>

// Encoding packs three bytes into a 24-bit group and writes it as four characters; decoding
// rebuilds each group from its four characters. Both use this table, the encoder by index and the
// decoder by search, so its order fixes the text form.
static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int EncodeBase64(const uint8_t* pData, size_t iLength, char* pText, size_t iSize) {
    if (iSize == 0) return 0;
    // Two bytes need (2 + 2) / 3 * 4 + 1 = 5: four characters and the terminator.
    size_t iNeed = (iLength + 2) / 3 * 4 + 1;
    if (iNeed > iSize) {
        pText[0] = '\0';
        return 0;
    }
    size_t iOut = 0;
    for (size_t i = 0; i < iLength; i += 3) {
        uint32_t iBits = (uint32_t)pData[i] << 16;
        if (i + 1 < iLength) iBits |= (uint32_t)pData[i + 1] << 8;
        if (i + 2 < iLength) iBits |= pData[i + 2];
        pText[iOut++] = kAlphabet[(iBits >> 18) & 63];
        pText[iOut++] = kAlphabet[(iBits >> 12) & 63];
        pText[iOut++] = i + 1 < iLength ? kAlphabet[(iBits >> 6) & 63] : '=';
        pText[iOut++] = i + 2 < iLength ? kAlphabet[iBits & 63] : '=';
    }
    pText[iOut] = '\0';
    return 1;
}

static int SextetValue(char c) {
    // strchr also finds the table's terminator, so a NUL would otherwise come back as 64.
    const char* p = c != '\0' ? strchr(kAlphabet, c) : nullptr;
    return p != nullptr ? (int)(p - kAlphabet) : -1;
}

int DecodeBase64(const char* pText, uint8_t* pData, size_t iSize, size_t* piLength) {
    size_t iTextLength = strlen(pText);
    *piLength = 0;
    if (iTextLength % 4 != 0) return 0;
    size_t iOut = 0;
    for (size_t i = 0; i < iTextLength; i += 4) {
        int bLast = i + 4 == iTextLength;
        int iPad = 0;
        // Only the last group may be padded; an "=" elsewhere reaches SextetValue and is refused.
        // "QQ==" gives iPad 2 and one byte, 65.
        if (bLast && pText[i + 3] == '=') iPad = pText[i + 2] == '=' ? 2 : 1;
        uint32_t iBits = 0;
        for (int j = 0; j < 4; ++j) {
            int iValue = j >= 4 - iPad ? 0 : SextetValue(pText[i + j]);
            if (iValue < 0) return 0;
            iBits = iBits << 6 | (uint32_t)iValue;
        }
        size_t iBytes = 3 - (size_t)iPad;
        // The room is checked group by group, so a refused text can leave earlier bytes in pData
        // while *piLength stays 0.
        if (iOut + iBytes > iSize) return 0;
        pData[iOut++] = (uint8_t)(iBits >> 16);
        if (iBytes > 1) pData[iOut++] = (uint8_t)(iBits >> 8);
        if (iBytes > 2) pData[iOut++] = (uint8_t)iBits;
    }
    *piLength = iOut;
    return 1;
}
