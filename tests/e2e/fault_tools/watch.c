/* watch: prints a file as a program that watches a growing file opens it:
 * for reading, letting others read and write it meanwhile. Exits 1 when the
 * file cannot be opened that way (the writer does not share it for reading).
 *
 * Usage: watch.exe FILE
 */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    HANDLE hFile = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot open %s: error %lu\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    char buffer[4096];
    DWORD iRead = 0;
    while (ReadFile(hFile, buffer, sizeof buffer, &iRead, NULL) && iRead > 0) fwrite(buffer, 1, iRead, stdout);
    CloseHandle(hFile);
    return 0;
}
