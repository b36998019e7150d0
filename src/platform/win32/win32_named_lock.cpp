// Machine-wide named locks on the Win32 host: named mutexes, which the
// system releases when the owning process ends.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include "base/bounded_format.h"
#include "platform/platform.h"

enum { LOCK_OBJECT_NAME_SIZE = 256 };

// Any signed-in user's copy may wait on and release the mutex (it owns it
// only while holding it); nobody else may change it.
static PSECURITY_DESCRIPTOR MakeSharedDescriptor(void) {
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100001;;;AU)", SDDL_REVISION_1,
                                                              &pDescriptor, nullptr))
        return nullptr;
    return pDescriptor;
}

// 1 taken (*phLock set), 0 held by another process, -1 not made here.
static int TakeInNamespace(const char* pNamespace, const char* pName, HANDLE* phLock) {
    char name[LOCK_OBJECT_NAME_SIZE];
    wchar_t wideName[LOCK_OBJECT_NAME_SIZE];
    if (!BoundedFormat(name, sizeof(name), "%s%s", pNamespace, pName)) return -1;
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, LOCK_OBJECT_NAME_SIZE) <= 0) return -1;

    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), MakeSharedDescriptor(), FALSE};
    HANDLE hMutex = CreateMutexExW(attributes.lpSecurityDescriptor != nullptr ? &attributes : nullptr,
                                   wideName, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
    DWORD iError = GetLastError();
    if (attributes.lpSecurityDescriptor != nullptr) LocalFree(attributes.lpSecurityDescriptor);
    if (hMutex == nullptr) {
        // The mutex exists and belongs to a copy that shares it with nobody:
        // it is building.
        return iError == ERROR_ACCESS_DENIED ? 0 : -1;
    }
    DWORD iWait = WaitForSingleObject(hMutex, 0);
    // An abandoned mutex is one whose holder ended without letting go: ours now.
    if (iWait == WAIT_OBJECT_0 || iWait == WAIT_ABANDONED) {
        *phLock = hMutex;
        return 1;
    }
    CloseHandle(hMutex);
    return iWait == WAIT_TIMEOUT ? 0 : -1;
}

PlatLock PlatTakeNamedLock(const char* pName, int* pbHeldElsewhere) {
    *pbHeldElsewhere = 0;
    // The global namespace reaches every session; where it cannot be used,
    // the session's own still keeps two copies of one user apart.
    static const char* const kNamespaces[] = {"Global\\", "Local\\"};
    for (const char* pNamespace : kNamespaces) {
        HANDLE hLock = nullptr;
        int iResult = TakeInNamespace(pNamespace, pName, &hLock);
        if (iResult == 1) return hLock;
        if (iResult == 0) {
            *pbHeldElsewhere = 1;
            return nullptr;
        }
    }
    return nullptr;
}

void PlatReleaseNamedLock(PlatLock hLock) {
    if (hLock == nullptr) return;
    ReleaseMutex((HANDLE)hLock);
    CloseHandle((HANDLE)hLock);
}

void PlatFoldFileNameCase(char* pText) {
    size_t iLength = strlen(pText);
    if (iLength > 0) CharUpperBuffA(pText, (DWORD)iLength);
}
