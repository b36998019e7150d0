// Base64 (the standard alphabet with "=" padding) of a byte block, and back.
#ifndef QUILLON_BASE64_H
#define QUILLON_BASE64_H

#include <stddef.h>
#include <stdint.h>

// The text of pData into pText; 1 when it fitted iSize (4 characters per 3
// bytes, rounded up, and the terminator), else 0 and pText is "".
int EncodeBase64(const uint8_t* pData, size_t iLength, char* pText, size_t iSize);
// The bytes of pText into pData (at most iSize), *piLength how many; 0 for
// a text that is not whole base64 (a stray character, a wrong length or
// padding) or does not fit.
int DecodeBase64(const char* pText, uint8_t* pData, size_t iSize, size_t* piLength);

#endif
