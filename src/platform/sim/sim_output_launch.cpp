// Simulated launches with their output in a file, and the folders that keep
// such files: real files and folders of the test machine, with "\" in a name
// taken as the separator the host would take it for.
#include <dirent.h>
#include <stdio.h>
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

void SimResetOutputLaunches(void) {
    s_outputRules.clear();
    s_bFailOutputFiles = false;
}

void SimSetProcessOutput(const char* pFileContains, const std::string& text) {
    s_outputRules.push_back(SimOutputRule{pFileContains, text});
}

void SimFailOutputFiles(bool bFail) { s_bFailOutputFiles = bFail; }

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

FILE* PlatOpenSharedFile(const char* pName) { return fopen(HostName(pName).c_str(), "rb"); }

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

static int KindOf(const std::string& name) {
    struct stat info;
    // An entry that vanished after its folder was read is reported as a file.
    if (lstat(name.c_str(), &info) != 0) return PlatEntry_File;
    if (S_ISLNK(info.st_mode)) return PlatEntry_Link;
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

// Works depth first, because rmdir takes only empty folders. Failures on the way are not reported
// one by one: whatever remains makes the final rmdir fail, and that gives 0 at each level above it
// too.
static int RemoveTree(const std::string& folder) {
    if (!IsPlainFolder(folder)) return 0;
    std::vector<std::string> names;
    ReadEntries(folder, &names);
    for (const std::string& name : names) {
        std::string child = folder + "/" + name;
        int iKind = KindOf(child);
        if (iKind == PlatEntry_Folder)
            RemoveTree(child);
        else if (iKind == PlatEntry_File)
            unlink(child.c_str());  // a link stays, and so does the folder holding it
    }
    return rmdir(folder.c_str()) == 0 ? 1 : 0;
}

int PlatRemoveFolderTree(const char* pName) { return RemoveTree(HostName(pName)); }
