// Simulated launches with their output in a file, and the folders that keep
// such files: real files and folders of the test machine, with "\" in a name
// taken as the separator the host would take it for.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace {
// Adds a real output file to a simulated launch and does the folder work around such files. A
// launch opens its file first, goes through PlatShellOpen, then writes the text of the matching
// rule at once, however long the process is set to run. Names pass through HostName on their way
// to the file system. The folder functions look at entries without following links, which keeps
// listing and removal inside the tree they were given.
struct SimOutputRule {
    std::string fileContains;
    std::string text;
};
}  // namespace

static std::vector<SimOutputRule> s_outputRules;
static bool s_bFailOutputFiles;
static bool s_bHideLinks;

void SimResetOutputLaunches(void) {
    s_outputRules.clear();
    s_bFailOutputFiles = false;
    s_bHideLinks = false;
}

void SimSetProcessOutput(const char* pFileContains, const std::string& text) {
    s_outputRules.push_back(SimOutputRule{pFileContains, text});
}

void SimFailOutputFiles(bool bFail) { s_bFailOutputFiles = bFail; }

void SimHideLinks(bool bHide) { s_bHideLinks = bHide; }

// Every backslash is replaced, so "logs\run.txt" opens logs/run.txt. On this host a backslash is
// an ordinary name character and would otherwise end up in the file's name.
static std::string HostName(const char* pName) {
    std::string name = pName;
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

// Returns null in two cases that *pbOutputFailed separates: 1 means the file could not be opened
// and nothing was launched, 0 means the launch itself failed. The caller gets a job in *phJob only
// with a process.
PlatProcess PlatStartWithOutputFile(const char* pFile, const char* pParams, const char* pOutputName,
                                    int bAppend, PlatJob* phJob, int* pbOutputFailed, uint32_t* pError) {
    *phJob = nullptr;
    *pbOutputFailed = 0;
    FILE* pOutput =
        s_bFailOutputFiles ? nullptr : fopen(HostName(pOutputName).c_str(), bAppend ? "ab" : "wb");
    if (pOutput == nullptr) {
        *pbOutputFailed = 1;
        *pError = 5;
        return nullptr;
    }
    PlatProcess hProcess = PlatShellOpen(pFile, pParams, nullptr, PLAT_SW_HIDE, pError);
    // PlatShellOpen records failed launches as well, so the last record is this one in both cases.
    // It was entered as "open" and is relabelled here; the output name is kept as the caller
    // spelled it.
    SimLaunch& launch = SimLastLaunch();
    launch.verb = "cmd";
    launch.outputName = pOutputName;
    if (hProcess != nullptr) {
        const std::string* pText = nullptr;
        for (const SimOutputRule& rule : s_outputRules) {
            // There is no break, so the rule set last wins when several match.
            if (strstr(pFile, rule.fileContains.c_str()) != nullptr) pText = &rule.text;
        }
        if (pText != nullptr) fwrite(pText->data(), 1, pText->size(), pOutput);
        *phJob = PlatCreateProcessJob(hProcess);
    }
    fclose(pOutput);
    // A failed launch leaves no new empty file behind. In append mode the file stays, since it may
    // hold earlier output.
    if (hProcess == nullptr && !bAppend) remove(HostName(pOutputName).c_str());
    return hProcess;
}

FILE* PlatOpenSharedFile(const char* pName) {
    SimNoteFileRead(pName);
    return fopen(HostName(pName).c_str(), "rb");
}

int PlatSeekFile(FILE* pFile, int64_t iOffset) {
    return fseeko(pFile, (off_t)iOffset, SEEK_SET) == 0 ? 1 : 0;
}

// Uses lstat, so a link that points to a folder does not count as one.
static bool IsPlainFolder(const std::string& name) {
    struct stat info;
    return lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An existing folder counts as success, but a file or link of that name does not. One level is
// made, so the parent must exist.
int PlatCreateFolder(const char* pName) {
    std::string name = HostName(pName);
    if (mkdir(name.c_str(), 0777) == 0) return 1;
    return IsPlainFolder(name) ? 1 : 0;
}

// A link as the host would show it: as a link, or (hidden) as what it
// points to, the way Wine shows a link to a file as a plain file.
static int KindOf(const std::string& name) {
    struct stat info;
    if (lstat(name.c_str(), &info) != 0) return PlatEntry_File;
    if (S_ISLNK(info.st_mode)) {
        if (!s_bHideLinks) return PlatEntry_Link;
        if (stat(name.c_str(), &info) != 0) return PlatEntry_File;
    }
    return S_ISDIR(info.st_mode) ? PlatEntry_Folder : PlatEntry_File;
}

// The entries of a folder, read whole before anything is done with them.
static bool ReadEntries(const std::string& folder, std::vector<std::string>* pNames) {
    DIR* pDir = opendir(folder.c_str());
    if (pDir == nullptr) return false;
    while (struct dirent* pEntry = readdir(pDir)) {
        if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0) continue;
        pNames->push_back(pEntry->d_name);
    }
    closedir(pDir);
    return true;
}

// Since the names are collected first, the visitor may add or remove entries without disturbing
// the walk. They come in the order of readdir, unsorted, and each name pointer is good only during
// its call.
int PlatListFolder(const char* pName, PlatFolderVisitor pVisit, void* pContext) {
    std::string folder = HostName(pName);
    std::vector<std::string> names;
    if (!ReadEntries(folder, &names)) return 0;
    for (const std::string& name : names) pVisit(pContext, name.c_str(), KindOf(folder + "/" + name));
    return 1;
}

// The real name of name, every link on the way followed; "" when it has none.
static std::string RealName(const std::string& name) {
    char* pReal = realpath(name.c_str(), nullptr);
    std::string real = pReal != nullptr ? pReal : "";
    free(pReal);
    return real;
}

// The final name of what descriptor iFd has open, as the host would read it
// by an open handle.
static std::string OpenName(int iFd) {
    char link[64];
    char name[4096];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", iFd);
    ssize_t iLength = readlink(link, name, sizeof(name) - 1);
    if (iLength <= 0) return "";
    return std::string(name, (size_t)iLength);
}

int PlatGetFolderKind(const char* pName) {
    std::string name = HostName(pName);
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    struct stat info;
    if (lstat(name.c_str(), &info) != 0) return PlatFolder_None;
    if (S_ISLNK(info.st_mode) && !s_bHideLinks) return PlatFolder_Link;
    int iFd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iFd < 0) return PlatFolder_None;
    size_t iSlash = name.rfind('/');
    std::string parent = iSlash == std::string::npos ? "." : iSlash == 0 ? "/" : name.substr(0, iSlash);
    std::string own = iSlash == std::string::npos ? name : name.substr(iSlash + 1);
    std::string parentReal = RealName(parent);
    std::string expected = parentReal == "/" ? "/" + own : parentReal + "/" + own;
    int iKind = !parentReal.empty() && OpenName(iFd) == expected ? PlatFolder_Plain : PlatFolder_Link;
    close(iFd);
    return iKind;
}

int PlatRemoveOwnEntry(const char* pFolder, const char* pPath, int bFolder) {
    std::string folder = HostName(pFolder);
    std::string path = HostName(pPath);
    std::string name = folder + "/" + path;
    // A file another program holds, or this one's log, is not deleted.
    if (SimIsFileHeld(name)) return 0;
    struct stat info;
    if (lstat(name.c_str(), &info) != 0 || (S_ISLNK(info.st_mode) && !s_bHideLinks)) return 0;
    // Opened as the host opens it, a hidden link to its target; checked
    // through the descriptor, then removed while it is still open.
    int iFd = open(name.c_str(), O_RDONLY | O_CLOEXEC | (bFolder ? O_DIRECTORY : 0));
    if (iFd < 0) return 0;
    struct stat folderInfo;
    std::string folderReal = RealName(folder);
    std::string openName = OpenName(iFd);
    int bOwn = fstat(iFd, &info) == 0 && (bFolder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)) &&
               stat(folder.c_str(), &folderInfo) == 0 && info.st_dev == folderInfo.st_dev &&
               !folderReal.empty() && openName == folderReal + "/" + path;
    // What the descriptor has open goes, as a deletion through a handle
    // takes what it has open (under Wine a link's target).
    int bRemoved = bOwn && (bFolder ? rmdir(openName.c_str()) : unlink(openName.c_str())) == 0;
    close(iFd);
    return bRemoved;
}
