// A batch file started through the command interpreter directly, its output
// going to a file, and the folders that keep such files.
#include <share.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "platform/platform.h"

enum { OUTPUT_LINE_SIZE = 2 * 8192 + 512, OUTPUT_NAME_SIZE = 4096, FOLDER_DEPTH_LIMIT = 64 };

// pFile without its enclosing quotes, made absolute as the shell's "open"
// makes it; the name as given when it cannot be.
static void GetUnquotedFullName(const char* pFile, char* pFull, size_t iSize) {
    char unquoted[OUTPUT_NAME_SIZE];
    size_t iLength = strlen(pFile);
    if (iLength >= 2 && pFile[0] == '"' && pFile[iLength - 1] == '"')
        snprintf(unquoted, sizeof(unquoted), "%.*s", (int)(iLength - 2), pFile + 1);
    else
        snprintf(unquoted, sizeof(unquoted), "%s", pFile);
    DWORD iFull = GetFullPathNameA(unquoted, (DWORD)iSize, pFull, nullptr);
    if (iFull == 0 || iFull >= iSize) snprintf(pFull, iSize, "%s", unquoted);
}

// 1 when the disk holding file pName has no byte left for this user.
static int IsDiskFullAt(const char* pName) {
    char folder[OUTPUT_NAME_SIZE];
    snprintf(folder, sizeof(folder), "%s", pName);
    char* pLast = strrchr(folder, '\\');
    if (pLast == nullptr) return 0;
    pLast[1] = '\0';
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExA(folder, &available, &total, &free)) return 0;
    return available.QuadPart == 0 ? 1 : 0;
}

PlatProcess PlatStartWithOutputFile(const char* pFile, const char* pParams, const char* pOutputName,
                                    int bAppend, PlatJob* phJob, int* pbOutputFailed, uint32_t* pError) {
    *phJob = nullptr;
    *pbOutputFailed = 0;
    static char s_line[OUTPUT_LINE_SIZE];
    char interpreter[MAX_PATH + 16];
    char fullName[OUTPUT_NAME_SIZE];
    UINT iFolder = GetSystemDirectoryA(interpreter, MAX_PATH);
    if (iFolder == 0 || iFolder >= MAX_PATH) {
        *pError = (uint32_t)GetLastError();
        return nullptr;
    }
    lstrcatA(interpreter, "\\cmd.exe");
    GetUnquotedFullName(pFile, fullName, sizeof(fullName));
    int iLine = pParams[0] != '\0'
                    ? snprintf(s_line, sizeof(s_line), "cmd.exe /s /c \"\"%s\" %s\"", fullName, pParams)
                    : snprintf(s_line, sizeof(s_line), "cmd.exe /s /c \"\"%s\"\"", fullName);
    if (iLine < 0 || (size_t)iLine >= sizeof(s_line)) {
        *pError = ERROR_FILENAME_EXCED_RANGE;
        return nullptr;
    }

    // Both handles are inherited: the batch file and whatever it starts
    // write to the one file, and read an empty input instead of waiting.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE hOutput = CreateFileA(pOutputName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 bAppend ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hOutput == INVALID_HANDLE_VALUE) {
        *pbOutputFailed = 1;
        *pError = (uint32_t)GetLastError();
        return nullptr;
    }
    // The handle's position is shared with every process that inherits it,
    // so what they write goes after what the file held.
    if (bAppend) SetFilePointer(hOutput, 0, nullptr, FILE_END);
    // A full disk still lets the file be made empty; only the space left
    // tells that nothing could be written into it.
    if (IsDiskFullAt(pOutputName)) {
        CloseHandle(hOutput);
        if (!bAppend) DeleteFileA(pOutputName);
        *pbOutputFailed = 1;
        *pError = ERROR_DISK_FULL;
        return nullptr;
    }
    HANDLE hInput = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = hInput != INVALID_HANDLE_VALUE ? hInput : nullptr;
    startup.hStdOutput = hOutput;
    startup.hStdError = hOutput;
    PROCESS_INFORMATION started = {};
    // Suspended until it is in its job, so that nothing it starts, however
    // quickly, runs outside the job.
    BOOL bStarted = CreateProcessA(interpreter, s_line, nullptr, nullptr, TRUE,
                                   CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started);
    DWORD iError = GetLastError();
    CloseHandle(hOutput);
    if (hInput != INVALID_HANDLE_VALUE) CloseHandle(hInput);
    if (!bStarted) {
        // An earlier try's output stays.
        if (!bAppend) DeleteFileA(pOutputName);
        *pError = (uint32_t)iError;
        return nullptr;
    }
    *phJob = PlatCreateProcessJob(started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return started.hProcess;
}

FILE* PlatOpenSharedFile(const char* pName) { return _fsopen(pName, "rb", _SH_DENYNO); }

int PlatSeekFile(FILE* pFile, int64_t iOffset) { return _fseeki64(pFile, iOffset, SEEK_SET) == 0 ? 1 : 0; }

static int IsPlainFolder(DWORD iAttributes) {
    return iAttributes != INVALID_FILE_ATTRIBUTES && (iAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (iAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

int PlatCreateFolder(const char* pName) {
    if (CreateDirectoryA(pName, nullptr)) return 1;
    return IsPlainFolder(GetFileAttributesA(pName));
}

static int KindOf(DWORD iAttributes) {
    if ((iAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PlatEntry_Link;
    return (iAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PlatEntry_Folder : PlatEntry_File;
}

int PlatListFolder(const char* pName, PlatFolderVisitor pVisit, void* pContext) {
    char pattern[OUTPUT_NAME_SIZE];
    int iLength = snprintf(pattern, sizeof(pattern), "%s\\*", pName);
    if (iLength < 0 || (size_t)iLength >= sizeof(pattern)) return 0;
    WIN32_FIND_DATAA found;
    HANDLE hFind = FindFirstFileA(pattern, &found);
    if (hFind == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
    do {
        if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
        pVisit(pContext, found.cFileName, KindOf(found.dwFileAttributes));
    } while (FindNextFileA(hFind, &found));
    FindClose(hFind);
    return 1;
}

static int RemoveTree(const char* pName, int iDepth) {
    if (iDepth > FOLDER_DEPTH_LIMIT || !IsPlainFolder(GetFileAttributesA(pName))) return 0;
    char pattern[OUTPUT_NAME_SIZE];
    int iLength = snprintf(pattern, sizeof(pattern), "%s\\*", pName);
    if (iLength < 0 || (size_t)iLength >= sizeof(pattern)) return 0;
    WIN32_FIND_DATAA found;
    HANDLE hFind = FindFirstFileA(pattern, &found);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
            char child[OUTPUT_NAME_SIZE];
            iLength = snprintf(child, sizeof(child), "%s\\%s", pName, found.cFileName);
            if (iLength < 0 || (size_t)iLength >= sizeof(child)) continue;
            DWORD iAttributes = found.dwFileAttributes;
            if ((iAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                // Left as it is, and so the folder holding it stays: a link
                // is never followed, and not every host removes one without
                // reaching what it points to.
                continue;
            } else if ((iAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                RemoveTree(child, iDepth + 1);
            } else {
                if ((iAttributes & FILE_ATTRIBUTE_READONLY) != 0)
                    SetFileAttributesA(child, FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child);
            }
        } while (FindNextFileA(hFind, &found));
        FindClose(hFind);
    }
    return RemoveDirectoryA(pName) ? 1 : 0;
}

int PlatRemoveFolderTree(const char* pName) { return RemoveTree(pName, 0); }
