/* shellopen: opens a batch file through the shell as the program does
 * (ShellExecuteExA "open", the name in quotes, a parameter line) and waits
 * for it. Arguments: the batch file's full name and the length of a
 * parameter line of 'p' characters. Prints "exit <status>" of the process,
 * or "failed <error>" when the shell started nothing. Lets a test find what
 * the command interpreter still runs, past the program's own refusal.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
/* <windows.h> first: <shellapi.h> builds on its types. */
/* clang-format off */
#include <windows.h>
#include <shellapi.h>
/* clang-format on */

static char file[40000];
static char params[40000];

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    int length = atoi(argv[2]);
    if (length < 0 || length >= (int)sizeof(params) || strlen(argv[1]) + 3 > sizeof(file)) return 2;
    snprintf(file, sizeof(file), "\"%s\"", argv[1]);
    memset(params, 'p', (size_t)length);
    params[length] = '\0';
    SHELLEXECUTEINFOA shellEx = {0};
    shellEx.cbSize = sizeof(shellEx);
    shellEx.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    shellEx.lpVerb = "open";
    shellEx.lpFile = file;
    shellEx.lpParameters = params;
    shellEx.nShow = SW_HIDE;
    if (!ShellExecuteExA(&shellEx) || shellEx.hProcess == NULL) {
        printf("failed %lu\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(shellEx.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(shellEx.hProcess, &code);
    CloseHandle(shellEx.hProcess);
    printf("exit %lu\n", code);
    return 0;
}
