/* seqlaunch: the least a launcher that runs one process per stage must do.
 * Opens each batch file named on the command line through the shell, waits
 * for its process to end, then opens the next. A windowed program, as the
 * real one is, so the batch files get their consoles the same way.
 *
 * Usage: seqlaunch.exe BATCH...   (full Windows paths)
 */
/* <windows.h> first: the other Win32 headers build on its types. */
/* clang-format off */
#include <windows.h>
#include <shellapi.h>
/* clang-format on */
#include <stdio.h>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char file[MAX_PATH + 2];
        snprintf(file, sizeof file, "\"%s\"", argv[i]);
        SHELLEXECUTEINFOA shellEx = {0};
        shellEx.cbSize = sizeof shellEx;
        shellEx.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        shellEx.lpVerb = "open";
        shellEx.lpFile = file;
        shellEx.lpParameters = "";
        shellEx.nShow = SW_SHOW;
        if (!ShellExecuteExA(&shellEx) || shellEx.hProcess == NULL) return 1;
        WaitForSingleObject(shellEx.hProcess, INFINITE);
        CloseHandle(shellEx.hProcess);
    }
    return 0;
}
