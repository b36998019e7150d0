// Launching batch files through the shell and watching the processes they
// become.
// <windows.h> first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/platform.h"

PlatProcess PlatShellOpen(const char* pFile, const char* pParams, PlatWindow hWnd, int iShow,
                          uint32_t* pError) {
    SHELLEXECUTEINFOA shellEx = {};
    shellEx.cbSize = sizeof(shellEx);
    // No shell message box: a missing batch file must not block the loop.
    shellEx.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    shellEx.hwnd = (HWND)hWnd;
    shellEx.lpVerb = "open";
    shellEx.lpFile = pFile;
    shellEx.lpParameters = pParams != nullptr ? pParams : "";
    shellEx.lpDirectory = nullptr;
    shellEx.nShow = iShow;
    // A success without a process handle gives nothing to wait for, so it
    // counts as a failed launch.
    if (ShellExecuteExA(&shellEx) && shellEx.hProcess != nullptr) return shellEx.hProcess;
    if (pError != nullptr) *pError = (uint32_t)GetLastError();
    return nullptr;
}

int PlatProcessHasEnded(PlatProcess hProcess) {
    return WaitForSingleObject((HANDLE)hProcess, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

int PlatGetExitCode(PlatProcess hProcess, uint32_t* pCode) {
    DWORD iCode = 0;
    if (!GetExitCodeProcess((HANDLE)hProcess, &iCode)) return 0;
    *pCode = (uint32_t)iCode;
    return 1;
}

void PlatCloseProcess(PlatProcess hProcess) {
    if (hProcess != nullptr) CloseHandle((HANDLE)hProcess);
}

uint32_t PlatGetProcessId(void) { return (uint32_t)GetCurrentProcessId(); }
