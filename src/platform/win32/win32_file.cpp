// Files through the C runtime of the Win32 host, with the Win32 calls for
// what the runtime cannot do (atomic replace, exclusive creation, attribute
// tests).
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <windows.h>

#include "platform/platform.h"

// Wraps C runtime streams and Win32 file calls so that callers see 1 or 0, a null stream, or -1
// for a size, and no Win32 types. Data written through a stream passes the runtime's buffer, then
// the system's cache, then the disk, and the flush, close and replace functions each deal with a
// part of that path. File times and the current time go through one conversion, so they can be
// compared directly.
FILE* PlatOpenFile(const char* pName, const char* pMode) { return fopen(pName, pMode); }

// Other openers may read the log while it is open but not write to it; a second open through this
// function fails with null.
FILE* PlatOpenLogFile(const char* pName) { return _fsopen(pName, "at", _SH_DENYWR); }

// A short count means end of file or an error; the two are not told apart here.
size_t PlatReadFile(FILE* pFile, void* pData, size_t iSize) { return fread(pData, 1, iSize, pFile); }

int PlatWriteFile(FILE* pFile, const void* pData, size_t iSize) {
    return fwrite(pData, 1, iSize, pFile) == iSize ? 1 : 0;
}

// fflush must come first: _commit only pushes out what the system already has, not what still sits
// in the stream's buffer.
int PlatFlushFileToDisk(FILE* pFile) {
    if (fflush(pFile) != 0) return 0;
    return _commit(_fileno(pFile)) == 0 ? 1 : 0;
}

// Closing writes the remaining buffer, so a 0 can mean lost data. The stream is gone in either
// case.
int PlatCloseFile(FILE* pFile) { return fclose(pFile) == 0 ? 1 : 0; }

int64_t PlatGetFileSize(FILE* pFile) {
    // The size is the end's offset; the stream is put back where it was.
    __int64 iHere = _ftelli64(pFile);
    // A -1 after a failed seek can leave the stream at another position than before.
    if (iHere < 0 || _fseeki64(pFile, 0, SEEK_END) != 0) return -1;
    __int64 iSize = _ftelli64(pFile);
    if (_fseeki64(pFile, iHere, SEEK_SET) != 0) return -1;
    return iSize < 0 ? -1 : (int64_t)iSize;
}

int PlatIsRegularFile(const char* pName) {
    DWORD iAttributes = GetFileAttributesA(pName);
    if (iAttributes == INVALID_FILE_ATTRIBUTES) return 0;
    return (iAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 ? 1 : 0;
}

int PlatReplaceFile(const char* pFrom, const char* pTo) {
    // Without the flag that allows copying, a move to another volume fails, so an existing target
    // is not replaced by a slow copy. Write-through delays the return until the move is on disk.
    return MoveFileExA(pFrom, pTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 1 : 0;
}

int PlatRemoveFile(const char* pName) { return DeleteFileA(pName) ? 1 : 0; }

int PlatGetFreeDiskBytes(const char* pFolder, uint64_t* piBytes) {
    *piBytes = 0;
    ULARGE_INTEGER freeToCaller, total, totalFree;
    if (!GetDiskFreeSpaceExA(pFolder, &freeToCaller, &total, &totalFree)) return 0;
    *piBytes = (uint64_t)freeToCaller.QuadPart;
    return 1;
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when pTo exists; a file
// another program holds open without sharing its deletion is not moved.
int PlatRenameNewFile(const char* pFrom, const char* pTo) {
    return MoveFileExA(pFrom, pTo, MOVEFILE_WRITE_THROUGH) ? 1 : 0;
}

FILE* PlatCreateNewFile(const char* pName, int* pbNameTaken) {
    *pbNameTaken = 0;
    // CREATE_NEW tests and creates in one step, so two callers cannot both get the same name.
    // Share mode 0 keeps others out while the file is open.
    HANDLE hFile = CreateFileA(pName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        DWORD iError = GetLastError();
        *pbNameTaken = (iError == ERROR_FILE_EXISTS || iError == ERROR_ALREADY_EXISTS) ? 1 : 0;
        return nullptr;
    }
    // The stream takes over the descriptor, and the descriptor the handle.
    int iFd = _open_osfhandle((intptr_t)hFile, _O_WRONLY | _O_BINARY);
    if (iFd == -1) {
        CloseHandle(hFile);
        // The file was created just above, so deleting it removes nobody else's data. The handle
        // has to be closed first, because its share mode blocks deletion.
        DeleteFileA(pName);
        return nullptr;
    }
    FILE* pFile = _fdopen(iFd, "wb");
    if (pFile == nullptr) {
        // Closing the descriptor closes the handle under it as well; a separate CloseHandle would
        // close it twice.
        _close(iFd);
        DeleteFileA(pName);
    }
    return pFile;
}

// A missing name or a folder gives 0, so 0 does not prove that the file can be written.
int PlatIsReadOnlyFile(const char* pName) {
    DWORD iAttributes = GetFileAttributesA(pName);
    if (iAttributes == INVALID_FILE_ATTRIBUTES || (iAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
    return (iAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 1 : 0;
}

int PlatGetFullPathName(const char* pName, char* pFull, size_t iSize) {
    if (iSize == 0) return 0;
    pFull[0] = '\0';
    DWORD iLength = GetFullPathNameA(pName, (DWORD)iSize, pFull, nullptr);
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed, with it. For an 8-character path a buffer of 9 gives 8 and passes, one of 8 gives 9
    // and fails.
    if (iLength == 0 || iLength >= iSize) {
        pFull[0] = '\0';
        return 0;
    }
    return 1;
}

// FILETIME counts 100 ns steps since 1601-01-01 UTC.
static int64_t FileTimeToUtcSeconds(const FILETIME& fileTime) {
    const int64_t iSteps1601To1970 = 116444736000000000LL;
    // The high half is widened before the shift, which would otherwise lose it. A count of
    // 116444736010000000 gives 1 second after 1970.
    int64_t iSteps = (int64_t)(((uint64_t)fileTime.dwHighDateTime << 32) | fileTime.dwLowDateTime);
    return (iSteps - iSteps1601To1970) / 10000000;
}

// On failure *pSeconds keeps its old value.
int PlatGetFileWriteTime(const char* pName, int64_t* pSeconds) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExA(pName, GetFileExInfoStandard, &info)) return 0;
    *pSeconds = FileTimeToUtcSeconds(info.ftLastWriteTime);
    return 1;
}

int64_t PlatGetUtcSeconds(void) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FileTimeToUtcSeconds(now);
}

void PlatGetComputerName(char* pName, size_t iSize) {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD iLength = sizeof(name);
    const char* pValue = GetComputerNameA(name, &iLength) && iLength > 0 ? name : "localhost";
    if (iSize == 0) return;
    size_t i = 0;
    // A long name is cut to fit with its terminator: with iSize 5, "SERVER" becomes "SERV".
    for (; pValue[i] != '\0' && i + 1 < iSize; ++i) pName[i] = pValue[i];
    pName[i] = '\0';
}
