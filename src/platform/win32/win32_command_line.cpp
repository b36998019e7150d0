// The program's arguments on the Win32 host: the wide command line split by
// the shell's rules, each argument in the 8-bit code page.
#include <stdlib.h>
#include <windows.h>

#include "platform/platform.h"

static char s_empty[1];

// pWide in the 8-bit code page, or "" when it cannot be converted. No
// best-fit mapping: a character without its own code becomes "?", never a
// look-alike that could change what the name points at.
static char* ToCodePage(const wchar_t* pWide) {
    int iSize = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, pWide, -1, nullptr, 0, nullptr, nullptr);
    if (iSize <= 0) return s_empty;
    char* pText = (char*)malloc((size_t)iSize);
    if (pText == nullptr) return s_empty;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, pWide, -1, pText, iSize, nullptr, nullptr) <= 0) {
        free(pText);
        return s_empty;
    }
    return pText;
}

const char* const* PlatGetArguments(int* piCount) {
    // Read once; the texts live for the run.
    static char** s_pArgs;
    static int s_iCount;
    static bool s_bRead;
    if (!s_bRead) {
        s_bRead = true;
        int iWideCount = 0;
        wchar_t** pWide = CommandLineToArgvW(GetCommandLineW(), &iWideCount);
        if (pWide != nullptr && iWideCount > 1) {
            s_pArgs = (char**)calloc((size_t)iWideCount, sizeof(char*));
            if (s_pArgs != nullptr) {
                for (int i = 1; i < iWideCount; ++i) s_pArgs[s_iCount++] = ToCodePage(pWide[i]);
            }
        }
        if (pWide != nullptr) LocalFree(pWide);
    }
    *piCount = s_iCount;
    return s_pArgs;
}
