/* cmdline: a stage that records the whole command line it was started with
 * (GetCommandLineA, followed by CRLF) in cmdline.txt beside itself and exits
 * with status 0. Stands in for a batch file where a test must see exactly
 * what the launch passed, past the length that a command interpreter takes.
 */
#include <string.h>
#include <windows.h>

int main(void) {
    char path[MAX_PATH + 16];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    char* slash = strrchr(path, '\\');
    strcpy(slash != NULL ? slash + 1 : path, "cmdline.txt");
    HANDLE file =
        CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 3;
    const char* line = GetCommandLineA();
    DWORD written = 0;
    BOOL ok = WriteFile(file, line, (DWORD)strlen(line), &written, NULL) &&
              WriteFile(file, "\r\n", 2, &written, NULL);
    CloseHandle(file);
    return ok ? 0 : 4;
}
