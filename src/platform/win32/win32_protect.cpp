// The system's code pages turned into UTF-8, and its data protection for
// the current user.
#include <stdlib.h>
#include <string.h>
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "platform/platform.h"

// Converts text from the system's ANSI or OEM code page to UTF-8, going through UTF-16, and seals
// or opens data with the current user's system protection. The two functions are independent and
// share no state. PlatToUtf8 fills the caller's buffer and returns 0 both on failure and when the
// text had to be cut; PlatProtectData returns a malloc'ed block that the caller must free.
int PlatToUtf8(const char* pText, size_t iLength, int bOem, char* pOut, size_t iSize) {
    if (iSize == 0) return 0;
    pOut[0] = '\0';
    if (iLength == 0) return 1;
    UINT iCodePage = bOem ? CP_OEMCP : CP_ACP;
    int iWide = MultiByteToWideChar(iCodePage, 0, pText, (int)iLength, nullptr, 0);
    if (iWide <= 0) return 0;
    wchar_t* pWide = (wchar_t*)malloc((size_t)iWide * sizeof(wchar_t));
    if (pWide == nullptr) return 0;
    MultiByteToWideChar(iCodePage, 0, pText, (int)iLength, pWide, iWide);
    int iUtf8 = WideCharToMultiByte(CP_UTF8, 0, pWide, iWide, nullptr, 0, nullptr, nullptr);
    char* pUtf8 = iUtf8 > 0 ? (char*)malloc((size_t)iUtf8) : nullptr;
    if (pUtf8 != nullptr) WideCharToMultiByte(CP_UTF8, 0, pWide, iWide, pUtf8, iUtf8, nullptr, nullptr);
    free(pWide);
    if (pUtf8 == nullptr) return 0;
    // The terminator needs a byte too: 61 62 C3 A9 into iSize 4 starts at 3, steps back over A9 to
    // 2, and "ab" is stored.
    size_t iTake = (size_t)iUtf8;
    int bFitted = iTake < iSize;
    if (!bFitted) {
        // Cut before the character that does not fit whole.
        iTake = iSize - 1;
        while (iTake > 0 && ((unsigned char)pUtf8[iTake] & 0xC0) == 0x80) --iTake;
    }
    memcpy(pOut, pUtf8, iTake);
    pOut[iTake] = '\0';
    free(pUtf8);
    return bFitted;
}

uint8_t* PlatProtectData(const uint8_t* pData, size_t iLength, int bSeal, size_t* piOut) {
    *piOut = 0;
    DATA_BLOB in = {(DWORD)iLength, (BYTE*)pData};
    DATA_BLOB out = {0, nullptr};
    BOOL bDone =
        bSeal ? CryptProtectData(&in, L"Quillon", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
              : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!bDone) return nullptr;
    // The spare byte keeps an empty result from asking for zero bytes, so null means failure.
    uint8_t* pResult = (uint8_t*)malloc(out.cbData + 1);
    if (pResult != nullptr) {
        memcpy(pResult, out.pbData, out.cbData);
        *piOut = out.cbData;
    }
    // When opening, this block holds the plain data; the system allocated it, hence LocalFree.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return pResult;
}
