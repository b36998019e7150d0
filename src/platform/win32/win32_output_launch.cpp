// A batch file started through the command interpreter directly, its output
// going to a file, and the folders that keep such files.
#include <share.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "platform/platform.h"

enum { OUTPUT_LINE_SIZE = 2 * 8192 + 512, OUTPUT_NAME_SIZE = 4096 };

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

// Opens pName with iAccess for the checks and the removal below, not
// following a link where the host can (under Wine a link to a file opens its
// target all the same, which the final name then tells).
static HANDLE OpenEntry(const char* pName, DWORD iAccess) {
    return CreateFileA(pName, iAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The final name of what hEntry has open ("\\?\X:\..."), upper-cased as the
// host compares names; 0 when it cannot be read or does not fit.
static int GetFinalName(HANDLE hEntry, char* pName, size_t iSize) {
    DWORD iLength =
        GetFinalPathNameByHandleA(hEntry, pName, (DWORD)iSize, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (iLength == 0 || iLength >= iSize) return 0;
    CharUpperBuffA(pName, iLength);
    return 1;
}

// pParent's final name and pChild joined, upper-cased as GetFinalName.
static int JoinFinalName(const char* pParent, const char* pChild, char* pName, size_t iSize) {
    size_t iParent = strlen(pParent);
    const char* pJoint = iParent > 0 && pParent[iParent - 1] == '\\' ? "" : "\\";
    int iLength = snprintf(pName, iSize, "%s%s%s", pParent, pJoint, pChild);
    if (iLength < 0 || (size_t)iLength >= iSize) return 0;
    CharUpperBuffA(pName, (DWORD)iLength);
    return 1;
}

int PlatGetFolderKind(const char* pName) {
    DWORD iAttributes = GetFileAttributesA(pName);
    if (iAttributes == INVALID_FILE_ATTRIBUTES || (iAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return PlatFolder_None;
    if ((iAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PlatFolder_Link;
    char full[OUTPUT_NAME_SIZE];
    DWORD iFull = GetFullPathNameA(pName, sizeof(full), full, nullptr);
    if (iFull == 0 || iFull >= sizeof(full)) return PlatFolder_None;
    // A name that ends in a separator has no own part: it is taken without it.
    while (iFull > 3 && full[iFull - 1] == '\\') full[--iFull] = '\0';
    char* pLast = strrchr(full, '\\');
    if (pLast == nullptr) return PlatFolder_None;
    if (pLast[1] == '\0') return PlatFolder_Plain;  // a drive's root
    const char* pOwn = pLast + 1;
    char parent[OUTPUT_NAME_SIZE];
    // "X:" alone would be that drive's current folder: its root is "X:\".
    int iParent = (int)(pLast - full);
    snprintf(parent, sizeof(parent), "%.*s%s", iParent, full,
             iParent > 0 && full[iParent - 1] == ':' ? "\\" : "");
    HANDLE hFolder = OpenEntry(full, FILE_READ_ATTRIBUTES);
    HANDLE hParent = OpenEntry(parent, FILE_READ_ATTRIBUTES);
    char folderFinal[OUTPUT_NAME_SIZE], parentFinal[OUTPUT_NAME_SIZE], expected[OUTPUT_NAME_SIZE];
    int iKind = PlatFolder_None;
    BY_HANDLE_FILE_INFORMATION info;
    if (hFolder != INVALID_HANDLE_VALUE && hParent != INVALID_HANDLE_VALUE &&
        GetFileInformationByHandle(hFolder, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        GetFinalName(hFolder, folderFinal, sizeof(folderFinal)) &&
        GetFinalName(hParent, parentFinal, sizeof(parentFinal)) &&
        JoinFinalName(parentFinal, pOwn, expected, sizeof(expected))) {
        int bOwn =
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && strcmp(folderFinal, expected) == 0;
        iKind = bOwn ? PlatFolder_Plain : PlatFolder_Link;
    }
    if (hFolder != INVALID_HANDLE_VALUE) CloseHandle(hFolder);
    if (hParent != INVALID_HANDLE_VALUE) CloseHandle(hParent);
    return iKind;
}

// 1 when the open hEntry is a plain file (bFolder 0) or folder of pFolder's
// volume whose final name is pFolderFinal joined with pPath.
static int IsOwnEntry(HANDLE hEntry, const BY_HANDLE_FILE_INFORMATION& folder, const char* pFolderFinal,
                      const char* pPath, int bFolder, DWORD* piAttributes) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(hEntry, &info)) return 0;
    *piAttributes = info.dwFileAttributes;
    int bIsFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0 ||
        bIsFolder != (bFolder != 0) || info.dwVolumeSerialNumber != folder.dwVolumeSerialNumber)
        return 0;
    char final[OUTPUT_NAME_SIZE], expected[OUTPUT_NAME_SIZE];
    return GetFinalName(hEntry, final, sizeof(final)) &&
           JoinFinalName(pFolderFinal, pPath, expected, sizeof(expected)) && strcmp(final, expected) == 0;
}

// Deletes what hEntry has open, through it; a read-only mark is cleared
// first and set again when the deletion is refused.
static int DeleteThroughHandle(HANDLE hEntry, DWORD iAttributes) {
    FILE_BASIC_INFO basic = {};
    int bReadOnly = (iAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (bReadOnly) {
        DWORD iPlain = iAttributes & ~(DWORD)FILE_ATTRIBUTE_READONLY;
        basic.FileAttributes = iPlain != 0 ? iPlain : FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(hEntry, FileBasicInfo, &basic, sizeof(basic))) return 0;
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (SetFileInformationByHandle(hEntry, FileDispositionInfo, &disposition, sizeof(disposition))) return 1;
    if (bReadOnly) {
        basic.FileAttributes = iAttributes;
        SetFileInformationByHandle(hEntry, FileBasicInfo, &basic, sizeof(basic));
    }
    return 0;
}

int PlatRemoveOwnEntry(const char* pFolder, const char* pPath, int bFolder) {
    char name[OUTPUT_NAME_SIZE];
    int iLength = snprintf(name, sizeof(name), "%s\\%s", pFolder, pPath);
    if (iLength < 0 || (size_t)iLength >= sizeof(name)) return 0;
    HANDLE hFolder = OpenEntry(pFolder, FILE_READ_ATTRIBUTES);
    if (hFolder == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION folder;
    char folderFinal[OUTPUT_NAME_SIZE];
    int bFolderRead = GetFileInformationByHandle(hFolder, &folder) &&
                      GetFinalName(hFolder, folderFinal, sizeof(folderFinal));
    int bRemoved = 0;
    // The entry stays open from its checks to its deletion, so it is the
    // one checked that goes.
    HANDLE hEntry = bFolderRead ? OpenEntry(name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES)
                                : INVALID_HANDLE_VALUE;
    if (hEntry != INVALID_HANDLE_VALUE) {
        DWORD iAttributes = 0;
        if (IsOwnEntry(hEntry, folder, folderFinal, pPath, bFolder, &iAttributes))
            bRemoved = DeleteThroughHandle(hEntry, iAttributes);
        CloseHandle(hEntry);
    }
    CloseHandle(hFolder);
    return bRemoved;
}
