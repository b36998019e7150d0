// The log's sinks on the Win32 host: the starter's standard output or
// console, and the debugger output.
#include <stdio.h>
#include <windows.h>

#include "base/bounded_format.h"
#include "platform/platform.h"

void PlatAttachStdout(void) {
    // A file or pipe the starter redirected standard output to is kept. A
    // character handle is not: it may be a console that a windowed program
    // inherited without being attached to it.
    HANDLE hOut = GetStdHandle(STD_OUTPUT_HANDLE);
    if (hOut != nullptr && hOut != INVALID_HANDLE_VALUE) {
        DWORD iType = GetFileType(hOut);
        if (iType == FILE_TYPE_DISK || iType == FILE_TYPE_PIPE) return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    freopen("CONOUT$", "w", stdout);
}

void PlatWriteStdout(const char* pText) {
    fputs(pText, stdout);
    fflush(stdout);
}

void PlatDebugOutput(const char* pText) { OutputDebugStringA(pText); }

void PlatReportAssertion(const char* pExpr, const char* pFile, int iLine) {
    char text[8192];
    BoundedFormat(text, sizeof(text), "Assertion failed: %s (%s:%i)\n", pExpr, pFile, iLine);
    OutputDebugStringA(text);
}
