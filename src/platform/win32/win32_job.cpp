// Job objects: a stage's process with every process it starts, counted and
// ended as one tree.
#include <stddef.h>
#include <string.h>
#include <windows.h>

#include "platform/platform.h"

PlatJob PlatCreateProcessJob(PlatProcess hProcess) {
    if (hProcess == nullptr) return nullptr;
    // No limits are set: without JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE the tree
    // outlives the handle, so quitting the program leaves a stage running.
    HANDLE hJob = CreateJobObjectA(nullptr, nullptr);
    if (hJob == nullptr) return nullptr;
    if (!AssignProcessToJobObject(hJob, (HANDLE)hProcess)) {
        CloseHandle(hJob);
        return nullptr;
    }
    return hJob;
}

// A console's host (conhost.exe) joins the job of the console's first
// process and lingers a moment after the last one; it is the console's, not
// something the batch file started.
static int IsConsoleHost(DWORD iProcessId) {
    HANDLE hProcess = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, iProcessId);
    if (hProcess == nullptr) return 0;
    char image[MAX_PATH];
    DWORD iSize = sizeof(image);
    int bHost = 0;
    if (QueryFullProcessImageNameA(hProcess, 0, image, &iSize)) {
        const char* pBase = image;
        for (const char* p = image; *p != '\0'; ++p) {
            if (*p == '\\' || *p == '/') pBase = p + 1;
        }
        bHost = lstrcmpiA(pBase, "conhost.exe") == 0 ? 1 : 0;
    }
    CloseHandle(hProcess);
    return bHost;
}

enum { JOB_ID_LIST_CAPACITY = 256 };

int PlatCountJobProcesses(PlatJob hJob) {
    if (hJob == nullptr) return -1;
    // The list header holds one id; the rest of the buffer follows it.
    union {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        unsigned char
            bytes[sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + JOB_ID_LIST_CAPACITY * sizeof(ULONG_PTR)];
    } ids;
    memset(&ids, 0, sizeof(ids));
    if (QueryInformationJobObject((HANDLE)hJob, JobObjectBasicProcessIdList, &ids, sizeof(ids), nullptr) ||
        GetLastError() == ERROR_MORE_DATA) {
        DWORD iListed = ids.list.NumberOfProcessIdsInList;
        if (iListed > JOB_ID_LIST_CAPACITY) iListed = JOB_ID_LIST_CAPACITY;
        const unsigned char* pIds = ids.bytes + offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
        int iCount = (int)ids.list.NumberOfAssignedProcesses - (int)iListed;
        for (DWORD i = 0; i < iListed; ++i) {
            ULONG_PTR iId = 0;
            memcpy(&iId, pIds + i * sizeof(ULONG_PTR), sizeof(iId));
            iCount += IsConsoleHost((DWORD)iId) ? 0 : 1;
        }
        return iCount;
    }
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
    if (!QueryInformationJobObject((HANDLE)hJob, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof(accounting), nullptr))
        return -1;
    return (int)accounting.ActiveProcesses;
}

int PlatTerminateJob(PlatJob hJob, uint32_t iExitCode) {
    if (hJob == nullptr) return 0;
    return TerminateJobObject((HANDLE)hJob, iExitCode) ? 1 : 0;
}

int PlatTerminateProcess(PlatProcess hProcess, uint32_t iExitCode) {
    if (hProcess == nullptr) return 0;
    return TerminateProcess((HANDLE)hProcess, iExitCode) ? 1 : 0;
}

void PlatCloseJob(PlatJob hJob) {
    if (hJob != nullptr) CloseHandle((HANDLE)hJob);
}
