/* linger: a process that a stage's batch file leaves behind, with a child of
 * its own. Writes its process id to the first PIDFILE, starts a copy of
 * itself for the rest, and runs until the file RELEASE exists (at most ten
 * minutes). With "detach" first, it only starts that chain, waits until the
 * last PIDFILE is written, and exits, so that a batch file can go on.
 *
 * Usage: linger.exe [detach] RELEASE PIDFILE [PIDFILE...]
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static int StartCopy(const char* pSelf, int argc, char** argv, int iFirst) {
    char line[4096];
    int iUsed = snprintf(line, sizeof line, "\"%s\"", pSelf);
    for (int i = iFirst; i < argc; ++i) {
        if (iUsed < 0 || iUsed >= (int)sizeof line) return 0;
        iUsed += snprintf(line + iUsed, sizeof line - (size_t)iUsed, " \"%s\"", argv[i]);
    }
    if (iUsed < 0 || iUsed >= (int)sizeof line) return 0;
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 1;
}

static int Exists(const char* pName) { return GetFileAttributesA(pName) != INVALID_FILE_ATTRIBUTES; }

/* Written under another name first, so a reader never sees half of it. */
static int WritePid(const char* pName) {
    char temporary[MAX_PATH + 8];
    if (snprintf(temporary, sizeof temporary, "%s.tmp", pName) >= (int)sizeof temporary) return 0;
    FILE* pFile = fopen(temporary, "w");
    if (pFile == NULL) return 0;
    fprintf(pFile, "%lu\n", (unsigned long)GetCurrentProcessId());
    if (fclose(pFile) != 0) return 0;
    return MoveFileExA(temporary, pName, MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
}

int main(int argc, char** argv) {
    char self[MAX_PATH];
    if (!GetModuleFileNameA(NULL, self, sizeof self)) return 3;
    if (argc >= 4 && strcmp(argv[1], "detach") == 0) {
        if (!StartCopy(self, argc, argv, 2)) return 4;
        for (int i = 0; i < 6000 && !Exists(argv[argc - 1]); ++i) Sleep(10);
        return Exists(argv[argc - 1]) ? 0 : 5;
    }
    if (argc < 3) return 2;
    if (!WritePid(argv[2])) return 6;
    if (argc > 3) {
        char* rest[64];
        int iCount = 0;
        rest[iCount++] = argv[0];
        rest[iCount++] = argv[1];
        for (int i = 3; i < argc && iCount < 64; ++i) rest[iCount++] = argv[i];
        if (!StartCopy(self, iCount, rest, 1)) return 7;
    }
    for (int i = 0; i < 12000 && !Exists(argv[1]); ++i) Sleep(50);
    return 0;
}
