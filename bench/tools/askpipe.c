/* askpipe: the round trip of one request to a running copy's pipe, as the
 * asking program makes it (connect, one request frame, read the answer to
 * its end frame), COUNT times; prints each round trip in microseconds, one a
 * line. KIND is the request's number (4: /status).
 *
 * Usage: askpipe.exe PIPE_NAME KIND COUNT
 */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static int AskOnce(const char* pName, int iKind) {
    HANDLE hPipe = CreateFileA(pName, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (hPipe == INVALID_HANDLE_VALUE) return 0;
    unsigned char request[6] = {'Q', 'L', 1, (unsigned char)iKind, 0, 0};
    DWORD iDone = 0;
    int bEnded = 0;
    if (WriteFile(hPipe, request, sizeof request, &iDone, NULL)) {
        static unsigned char s_buffer[65536];
        size_t iHeld = 0;
        while (!bEnded && iHeld < sizeof s_buffer) {
            DWORD iRead = 0;
            if (!ReadFile(hPipe, s_buffer + iHeld, (DWORD)(sizeof s_buffer - iHeld), &iRead, NULL) ||
                iRead == 0)
                break;
            iHeld += iRead;
            /* Frames: 'Q' 'L' version kind length(2) payload; kind 17 ends. */
            size_t iAt = 0;
            while (iAt + 6 <= iHeld) {
                size_t iLength = (size_t)s_buffer[iAt + 4] | ((size_t)s_buffer[iAt + 5] << 8);
                if (iAt + 6 + iLength > iHeld) break;
                if (s_buffer[iAt + 3] == 17) bEnded = 1;
                iAt += 6 + iLength;
            }
        }
    }
    CloseHandle(hPipe);
    return bEnded;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: askpipe.exe PIPE_NAME KIND COUNT\n");
        return 2;
    }
    char name[512];
    snprintf(name, sizeof name, "\\\\.\\pipe\\%s", argv[1]);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int i = 0; i < atoi(argv[3]); ++i) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        if (!AskOnce(name, atoi(argv[2]))) {
            fprintf(stderr, "no answer\n");
            return 1;
        }
        QueryPerformanceCounter(&end);
        printf("%lld\n", (long long)((end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart));
        fflush(stdout);
        Sleep(20);
    }
    return 0;
}
