/* wallstamp: appends one line "<label words> <unix time in ms>" to a file,
 * with the system's wall clock (GetSystemTimePreciseAsFileTime) read before
 * anything else, so that a batch file can mark the wall-clock moment it
 * starts.
 *
 * Usage: wallstamp.exe FILE LABEL...
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    if (argc < 3) return 2;
    unsigned long long ticks = ((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime;
    /* 100 ns units since 1601-01-01; 11644473600 s to 1970-01-01. */
    double unix_ms = (double)(ticks - 116444736000000000ULL) / 10000.0;

    char line[1024];
    size_t used = 0;
    for (int i = 2; i < argc; ++i) {
        int n = snprintf(line + used, sizeof line - used, "%s%s", i > 2 ? " " : "", argv[i]);
        if (n < 0 || (size_t)n >= sizeof line - used) return 3;
        used += (size_t)n;
    }
    int n = snprintf(line + used, sizeof line - used, " %.3f\r\n", unix_ms);
    if (n < 0 || (size_t)n >= sizeof line - used) return 3;
    used += (size_t)n;

    HANDLE file = CreateFileA(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 4;
    DWORD written = 0;
    BOOL ok = WriteFile(file, line, (DWORD)used, &written, NULL) && written == used;
    CloseHandle(file);
    return ok ? 0 : 5;
}
