/* ticker: a child of a batch file that keeps printing. Writes its process id
 * to PIDFILE, then prints "tick N" to its standard output every 50 ms (at
 * most ten minutes), each line flushed at once.
 *
 * Usage: ticker.exe PIDFILE
 */
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char temporary[MAX_PATH + 8];
    if (snprintf(temporary, sizeof temporary, "%s.tmp", argv[1]) >= (int)sizeof temporary) return 3;
    FILE* pPid = fopen(temporary, "w");
    if (pPid == NULL) return 3;
    fprintf(pPid, "%lu\n", (unsigned long)GetCurrentProcessId());
    if (fclose(pPid) != 0 || !MoveFileExA(temporary, argv[1], MOVEFILE_REPLACE_EXISTING)) return 3;
    for (int i = 1; i <= 12000; ++i) {
        printf("tick %d\n", i);
        fflush(stdout);
        Sleep(50);
    }
    return 0;
}
