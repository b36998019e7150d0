/* What Windows reads from a program file, for the release tests.
 *
 *   fileinfo version FILE   prints the version resource as lines
 *                           "fixed F1.F2.F3.F4 P1.P2.P3.P4" (file, product)
 *                           and "NAME=VALUE" for each string of the
 *                           040904B0 table; exits 1 when the file has none
 *   fileinfo trust FILE     prints "trust 0xXXXXXXXX", what WinVerifyTrust
 *                           returns for the file's Authenticode signature
 *                           (no revocation check, no user interface)
 *
 * Links with version and wintrust. */
#include <windows.h>
#include <softpub.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wintrust.h>

static int PrintVersion(const wchar_t *pPath)
{
    DWORD iHandle = 0;
    DWORD iSize = GetFileVersionInfoSizeW(pPath, &iHandle);
    if (iSize == 0) {
        printf("no version resource (error %lu)\n", GetLastError());
        return 1;
    }
    void *pData = malloc(iSize);
    if (pData == NULL || !GetFileVersionInfoW(pPath, 0, iSize, pData)) {
        printf("GetFileVersionInfoW failed (error %lu)\n", GetLastError());
        return 1;
    }
    VS_FIXEDFILEINFO *pFixed = NULL;
    UINT iLength = 0;
    if (!VerQueryValueW(pData, L"\\", (void **)&pFixed, &iLength) || iLength < sizeof(*pFixed)) {
        printf("no fixed version\n");
        return 1;
    }
    printf("fixed %u.%u.%u.%u %u.%u.%u.%u\n", HIWORD(pFixed->dwFileVersionMS),
           LOWORD(pFixed->dwFileVersionMS), HIWORD(pFixed->dwFileVersionLS), LOWORD(pFixed->dwFileVersionLS),
           HIWORD(pFixed->dwProductVersionMS), LOWORD(pFixed->dwProductVersionMS),
           HIWORD(pFixed->dwProductVersionLS), LOWORD(pFixed->dwProductVersionLS));
    static const wchar_t *s_pNames[] = {L"CompanyName",  L"FileDescription",  L"FileVersion", L"InternalName",
                                        L"OriginalFilename", L"ProductName", L"ProductVersion"};
    for (size_t i = 0; i < sizeof(s_pNames) / sizeof(s_pNames[0]); ++i) {
        wchar_t pQuery[128];
        swprintf(pQuery, 128, L"\\StringFileInfo\\040904B0\\%ls", s_pNames[i]);
        wchar_t *pValue = NULL;
        UINT iChars = 0;
        if (VerQueryValueW(pData, pQuery, (void **)&pValue, &iChars) && pValue != NULL) {
            printf("%ls=%ls\n", s_pNames[i], pValue);
        }
    }
    free(pData);
    return 0;
}

static int PrintTrust(const wchar_t *pPath)
{
    WINTRUST_FILE_INFO file = {0};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = pPath;
    WINTRUST_DATA data = {0};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG iResult = WinVerifyTrust(NULL, &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(NULL, &action, &data);
    printf("trust 0x%08lX\n", (unsigned long)iResult);
    return 0;
}

int main(int argc, char **argv)
{
    wchar_t pPath[MAX_PATH];
    if (argc != 3 || MultiByteToWideChar(CP_ACP, 0, argv[2], -1, pPath, MAX_PATH) == 0) {
        printf("usage: fileinfo version|trust FILE\n");
        return 2;
    }
    if (strcmp(argv[1], "version") == 0) return PrintVersion(pPath);
    if (strcmp(argv[1], "trust") == 0) return PrintTrust(pPath);
    printf("usage: fileinfo version|trust FILE\n");
    return 2;
}
