/* pipeprobe: looks at a running copy's request pipe from outside.
 *
 *   pipeprobe.exe user            prints this process's user's security identifier
 *   pipeprobe.exe sd NAME         prints the owner and the access list of \\.\pipe\NAME as
 *                                 "owner S-..." and one "allow MASK S-..." line per entry
 *   pipeprobe.exe silent NAME MS  connects, sends nothing and waits at most MS ms for the other
 *                                 end to close: prints "closed after N ms" or "still open"
 *   pipeprobe.exe send NAME HEX   connects, sends the bytes HEX spells and prints "answered N
 *                                 bytes" or "closed without an answer" once the other end closes
 *   pipeprobe.exe flags NAME      prints the instance's pipe flags (GetNamedPipeInfo)
 * Exit status 0, or 1 when the pipe cannot be opened or read.
 */
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static HANDLE Open(const char* pName, DWORD iAccess) {
    char full[512];
    snprintf(full, sizeof full, "\\\\.\\pipe\\%s", pName);
    for (int iTry = 0; iTry < 50; ++iTry) {
        HANDLE hPipe = CreateFileA(full, iAccess, 0, NULL, OPEN_EXISTING, 0, NULL);
        if (hPipe != INVALID_HANDLE_VALUE) return hPipe;
        if (GetLastError() != ERROR_PIPE_BUSY) break;
        WaitNamedPipeA(full, 200);
    }
    fprintf(stderr, "cannot open %s: error %lu\n", full, GetLastError());
    return NULL;
}

static int PrintUser(void) {
    HANDLE hToken = NULL;
    BYTE info[256];
    DWORD iLength = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken) ||
        !GetTokenInformation(hToken, TokenUser, info, sizeof info, &iLength))
        return 1;
    char* pText = NULL;
    if (!ConvertSidToStringSidA(((TOKEN_USER*)info)->User.Sid, &pText)) return 1;
    printf("%s\n", pText);
    LocalFree(pText);
    return 0;
}

static int PrintDescriptor(const char* pName) {
    HANDLE hPipe = Open(pName, GENERIC_READ | READ_CONTROL);
    if (hPipe == NULL) return 1;
    PSID pOwner = NULL;
    PACL pDacl = NULL;
    PSECURITY_DESCRIPTOR pDescriptor = NULL;
    DWORD iError =
        GetSecurityInfo(hPipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &pOwner, NULL, &pDacl, NULL, &pDescriptor);
    if (iError != ERROR_SUCCESS) {
        fprintf(stderr, "GetSecurityInfo: error %lu\n", iError);
        return 1;
    }
    char* pText = NULL;
    if (pOwner != NULL && ConvertSidToStringSidA(pOwner, &pText)) {
        printf("owner %s\n", pText);
        LocalFree(pText);
    }
    for (DWORD i = 0; pDacl != NULL && i < pDacl->AceCount; ++i) {
        ACE_HEADER* pAce = NULL;
        if (!GetAce(pDacl, i, (void**)&pAce)) continue;
        if (pAce->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            printf("other %u\n", (unsigned)pAce->AceType);
            continue;
        }
        ACCESS_ALLOWED_ACE* pAllowed = (ACCESS_ALLOWED_ACE*)pAce;
        if (ConvertSidToStringSidA((PSID)&pAllowed->SidStart, &pText)) {
            printf("allow 0x%08lx %s\n", (unsigned long)pAllowed->Mask, pText);
            LocalFree(pText);
        }
    }
    LocalFree(pDescriptor);
    CloseHandle(hPipe);
    return 0;
}

// Reads until the other end closes or iMaxMs pass; the bytes read, -1 when still open.
static long ReadUntilClosed(HANDLE hPipe, DWORD iMaxMs, DWORD* pElapsed) {
    DWORD iStart = GetTickCount();
    long iTotal = 0;
    for (;;) {
        DWORD iAvailable = 0;
        if (!PeekNamedPipe(hPipe, NULL, 0, NULL, &iAvailable, NULL)) break;
        if (iAvailable > 0) {
            char buffer[4096];
            DWORD iRead = 0;
            if (!ReadFile(hPipe, buffer, sizeof buffer, &iRead, NULL)) break;
            iTotal += (long)iRead;
            continue;
        }
        if (GetTickCount() - iStart >= iMaxMs) return -1;
        Sleep(5);
    }
    *pElapsed = GetTickCount() - iStart;
    return iTotal;
}

static int Silent(const char* pName, DWORD iMaxMs) {
    HANDLE hPipe = Open(pName, GENERIC_READ | GENERIC_WRITE);
    if (hPipe == NULL) return 1;
    DWORD iElapsed = 0;
    if (ReadUntilClosed(hPipe, iMaxMs, &iElapsed) < 0)
        printf("still open\n");
    else
        printf("closed after %lu ms\n", (unsigned long)iElapsed);
    CloseHandle(hPipe);
    return 0;
}

static int Send(const char* pName, const char* pHex) {
    HANDLE hPipe = Open(pName, GENERIC_READ | GENERIC_WRITE);
    if (hPipe == NULL) return 1;
    static unsigned char bytes[16384];
    size_t iCount = 0;
    for (const char* p = pHex; p[0] != '\0' && p[1] != '\0' && iCount < sizeof bytes; p += 2) {
        unsigned int iByte = 0;
        sscanf(p, "%2x", &iByte);
        bytes[iCount++] = (unsigned char)iByte;
    }
    DWORD iWritten = 0;
    WriteFile(hPipe, bytes, (DWORD)iCount, &iWritten, NULL);
    DWORD iElapsed = 0;
    long iRead = ReadUntilClosed(hPipe, 10000, &iElapsed);
    if (iRead < 0)
        printf("still open\n");
    else if (iRead == 0)
        printf("closed without an answer\n");
    else
        printf("answered %ld bytes\n", iRead);
    CloseHandle(hPipe);
    return 0;
}

static int Flags(const char* pName) {
    HANDLE hPipe = Open(pName, GENERIC_READ | GENERIC_WRITE);
    if (hPipe == NULL) return 1;
    DWORD iFlags = 0, iOut = 0, iIn = 0, iMax = 0;
    if (!GetNamedPipeInfo(hPipe, &iFlags, &iOut, &iIn, &iMax)) return 1;
    printf("flags 0x%lx out %lu in %lu instances %lu\n", (unsigned long)iFlags, (unsigned long)iOut,
           (unsigned long)iIn, (unsigned long)iMax);
    CloseHandle(hPipe);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "user") == 0) return PrintUser();
    if (argc == 3 && strcmp(argv[1], "sd") == 0) return PrintDescriptor(argv[2]);
    if (argc == 3 && strcmp(argv[1], "flags") == 0) return Flags(argv[2]);
    if (argc == 4 && strcmp(argv[1], "silent") == 0) return Silent(argv[2], (DWORD)atoi(argv[3]));
    if (argc == 4 && strcmp(argv[1], "send") == 0) return Send(argv[2], argv[3]);
    fprintf(stderr, "usage: pipeprobe.exe user | sd NAME | flags NAME | silent NAME MS | send NAME HEX\n");
    return 2;
}
