// Simulated host's files: the real files of the test machine, with "fail the
// Nth call" faults the tests inject per operation.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

static int s_iFailAt[SimFileOp_Count];
static int s_iCalls[SimFileOp_Count];
static std::set<std::string> s_held;
static int s_iRefusedReplaces;
static std::map<std::string, int> s_reads;   // opens for reading, by name
static std::vector<std::string> s_newFiles;  // made by PlatCreateNewFile, in order
// The free space every folder's volume has, and the folders asked about.
static uint64_t s_iFreeDiskBytes = kSimFreeDiskBytes;
static bool s_bFreeDiskFails;
static std::vector<std::string> s_freeDiskQueries;
// The log files open now, with the names they were opened by: Windows
// refuses to move or delete a file this program holds open so.
static std::map<FILE*, std::string> s_openLogs;

void SimResetFiles(void) {
    for (int i = 0; i < SimFileOp_Count; ++i) {
        s_iFailAt[i] = 0;
        s_iCalls[i] = 0;
    }
    s_held.clear();
    s_iRefusedReplaces = 0;
    s_reads.clear();
    s_newFiles.clear();
    s_iFreeDiskBytes = kSimFreeDiskBytes;
    s_bFreeDiskFails = false;
    s_freeDiskQueries.clear();
    s_openLogs.clear();
}

bool SimIsFileHeld(const std::string& name) {
    if (s_held.count(name) != 0) return true;
    for (const auto& log : s_openLogs) {
        if (log.second == name) return true;
    }
    return false;
}

const std::vector<std::string>& SimNewFiles(void) { return s_newFiles; }

void SimNoteFileRead(const char* pName) { ++s_reads[pName]; }

void SimSetFreeDiskBytes(uint64_t iBytes) { s_iFreeDiskBytes = iBytes; }

void SimFailFreeDiskQuery(bool bFail) { s_bFreeDiskFails = bFail; }

const std::vector<std::string>& SimFreeDiskQueries(void) { return s_freeDiskQueries; }

int PlatGetFreeDiskBytes(const char* pFolder, uint64_t* piBytes) {
    s_freeDiskQueries.push_back(pFolder);
    *piBytes = s_bFreeDiskFails ? 0 : s_iFreeDiskBytes;
    return s_bFreeDiskFails ? 0 : 1;
}

int SimFileReads(const char* pNameContains) {
    int iCount = 0;
    for (const auto& read : s_reads) {
        if (read.first.find(pNameContains) != std::string::npos) iCount += read.second;
    }
    return iCount;
}

void SimHoldFile(const char* pName, bool bHeld) {
    if (bHeld)
        s_held.insert(pName);
    else
        s_held.erase(pName);
}

int SimRefusedReplaces(void) { return s_iRefusedReplaces; }

void SimFailFileOp(SimFileOp op, int iNth) {
    s_iFailAt[op] = iNth;
    s_iCalls[op] = 0;
}

// True when this call of op is the one the test asked to fail.
static bool InjectFault(SimFileOp op) {
    if (s_iFailAt[op] == 0) return false;
    return ++s_iCalls[op] == s_iFailAt[op];
}

FILE* PlatOpenFile(const char* pName, const char* pMode) {
    if (pMode[0] == 'r') SimNoteFileRead(pName);
    if (InjectFault(SimFileOp_Open)) return nullptr;
    return fopen(pName, pMode);
}

FILE* PlatOpenLogFile(const char* pName) {
    if (InjectFault(SimFileOp_Open)) return nullptr;
    FILE* pFile = fopen(pName, "a");
    if (pFile != nullptr) s_openLogs[pFile] = pName;
    return pFile;
}

size_t PlatReadFile(FILE* pFile, void* pData, size_t iSize) { return fread(pData, 1, iSize, pFile); }

int PlatWriteFile(FILE* pFile, const void* pData, size_t iSize) {
    if (InjectFault(SimFileOp_Write)) return 0;
    return fwrite(pData, 1, iSize, pFile) == iSize ? 1 : 0;
}

int PlatFlushFileToDisk(FILE* pFile) {
    if (InjectFault(SimFileOp_FlushToDisk)) return 0;
    if (fflush(pFile) != 0) return 0;
    return fsync(fileno(pFile)) == 0 ? 1 : 0;
}

int PlatCloseFile(FILE* pFile) {
    bool bFault = InjectFault(SimFileOp_Close);
    s_openLogs.erase(pFile);
    int iResult = fclose(pFile);
    return (!bFault && iResult == 0) ? 1 : 0;
}

int64_t PlatGetFileSize(FILE* pFile) {
    if (fseeko(pFile, 0, SEEK_END) != 0) return -1;
    off_t iSize = ftello(pFile);
    return iSize < 0 ? -1 : (int64_t)iSize;
}

int PlatIsRegularFile(const char* pName) {
    struct stat info;
    return (stat(pName, &info) == 0 && S_ISREG(info.st_mode)) ? 1 : 0;
}

int PlatReplaceFile(const char* pFrom, const char* pTo) {
    if (InjectFault(SimFileOp_Replace)) return 0;
    if (s_held.count(pTo) != 0) {
        ++s_iRefusedReplaces;
        return 0;
    }
    return rename(pFrom, pTo) == 0 ? 1 : 0;
}

int PlatRemoveFile(const char* pName) {
    if (SimIsFileHeld(pName)) {
        ++s_iRefusedReplaces;
        return 0;
    }
    return remove(pName) == 0 ? 1 : 0;
}

int PlatRenameNewFile(const char* pFrom, const char* pTo) {
    if (SimIsFileHeld(pFrom) || SimIsFileHeld(pTo)) {
        ++s_iRefusedReplaces;
        return 0;
    }
    struct stat info;
    if (lstat(pFrom, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    if (lstat(pTo, &info) == 0 || errno != ENOENT) return 0;
    return rename(pFrom, pTo) == 0 ? 1 : 0;
}

FILE* PlatCreateNewFile(const char* pName, int* pbNameTaken) {
    *pbNameTaken = 0;
    if (InjectFault(SimFileOp_Open)) return nullptr;
    int iFd = open(pName, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (iFd < 0) {
        *pbNameTaken = errno == EEXIST ? 1 : 0;
        return nullptr;
    }
    s_newFiles.push_back(pName);
    FILE* pFile = fdopen(iFd, "wb");
    if (pFile == nullptr) {
        close(iFd);
        remove(pName);
    }
    return pFile;
}

// The read-only mark as Wine shows it to Windows programs: no write
// permission bit set. It holds for every user, root included.
int PlatIsReadOnlyFile(const char* pName) {
    struct stat info;
    if (stat(pName, &info) != 0 || S_ISDIR(info.st_mode)) return 0;
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}

// pName without its "." components, as Windows drops them ("." alone is "").
static std::string WithoutDotComponents(const char* pName) {
    std::string out;
    const char* p = pName;
    while (*p != '\0') {
        size_t iLength = strcspn(p, "/\\");
        bool bDot = iLength == 1 && p[0] == '.';
        if (!bDot) out.append(p, iLength);
        p += iLength;
        if (*p == '\0') break;
        if (!bDot) out += *p;
        ++p;
    }
    return out;
}

int PlatGetFullPathName(const char* pName, char* pFull, size_t iSize) {
    if (iSize == 0) return 0;
    pFull[0] = '\0';
    // Windows has no full name for an empty one.
    if (pName[0] == '\0') return 0;
    // Absolute on either host's spelling: "/x", "\\x" or "X:...".
    bool bAbsolute = pName[0] == '/' || pName[0] == '\\' || (pName[0] != '\0' && pName[1] == ':');
    char cwd[4096];
    if (!bAbsolute && getcwd(cwd, sizeof(cwd)) == nullptr) return 0;
    std::string relative = bAbsolute ? std::string() : WithoutDotComponents(pName);
    int iLength = bAbsolute          ? snprintf(pFull, iSize, "%s", pName)
                  : relative.empty() ? snprintf(pFull, iSize, "%s", cwd)
                                     : snprintf(pFull, iSize, "%s/%s", cwd, relative.c_str());
    if (iLength < 0 || (size_t)iLength >= iSize) {
        pFull[0] = '\0';
        return 0;
    }
    return 1;
}
