/* stamp: appends one line "<label words> <counter> <frequency>" to a file,
 * with the performance counter read before anything else, so that a batch
 * file can mark the moment it starts and the moment it ends.
 *
 * Usage: stamp.exe FILE LABEL...
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    if (argc < 3) return 2;

    char line[1024];
    size_t used = 0;
    for (int i = 2; i < argc; ++i) {
        int n = snprintf(line + used, sizeof line - used, "%s%s", i > 2 ? " " : "", argv[i]);
        if (n < 0 || (size_t)n >= sizeof line - used) return 3;
        used += (size_t)n;
    }
    int n = snprintf(line + used, sizeof line - used, " %lld %lld\r\n", (long long)now.QuadPart,
                     (long long)frequency.QuadPart);
    if (n < 0 || (size_t)n >= sizeof line - used) return 3;
    used += (size_t)n;

    /* Append access alone makes the write land at the end, also when
     * several writers share the file, and the whole line goes in one
     * write. An open refused for a moment (another program holding the
     * file without sharing, a busy machine) is tried again for up to 5 s;
     * a stamp that is never written says so on stderr and in the exit
     * status, and the benchmark retries that round. */
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        if (attempt > 0) Sleep(50);
        file = CreateFileA(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    }
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "stamp: cannot open %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
        return 4;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, line, (DWORD)used, &written, NULL) && written == used;
    if (!ok)
        fprintf(stderr, "stamp: wrote %lu of %u bytes to %s (error %lu)\n", (unsigned long)written,
                (unsigned)used, argv[1], (unsigned long)GetLastError());
    CloseHandle(file);
    return ok ? 0 : 5;
}
