// The request pipe on the Win32 host: overlapped instances of one named
// pipe, whose events join the message loop's own wait (win32_pipe.h), and
// the asking program's plain blocking client.
#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>
#include <string.h>

#include "base/bounded_format.h"
#include "platform/platform.h"
#include "platform/win32/win32_pipe.h"

enum {
    PIPE_NAME_SIZE = 256,
    // What the pipe itself holds for a client, and what this side queues
    // beyond it; a client that reads nothing fills both, then sends fail.
    PIPE_BUFFER_SIZE = 4096,
    PIPE_QUEUE_SIZE = 16384,
    // Instances: the clients' numbers, and as many again for connections
    // closed while what was queued for them is still on its way.
    PIPE_INSTANCES = 2 * PLAT_PIPE_CLIENTS,
    PIPE_SDDL_SIZE = 512
};

struct PipeInstance {
    HANDLE hPipe;  // null when the instance is free
    int iClient;   // the client's number, -1 once closed (its queue still going)
    OVERLAPPED readOverlapped;
    HANDLE hReadEvent;
    int bReadPending;
    int bGone;  // a read failed: the client closed its end
    uint8_t readBuffer[PLAT_PIPE_READ_SIZE];
    OVERLAPPED writeOverlapped;
    HANDLE hWriteEvent;
    int bWritePending;
    DWORD iWriting;  // bytes at the queue's front being written
    uint8_t queue[PIPE_QUEUE_SIZE];
    size_t iQueued;
    int bCloseWhenSent;
};

static PipeInstance s_instances[PIPE_INSTANCES];
static int s_clientInstance[PLAT_PIPE_CLIENTS];  // instance of each client number, -1 none
static wchar_t s_pipeName[PIPE_NAME_SIZE];       // L"" when none is served
static SECURITY_ATTRIBUTES s_attributes;
static PSECURITY_DESCRIPTOR s_pDescriptor = nullptr;
static HANDLE s_hListen = nullptr;  // the instance waiting for its client
static OVERLAPPED s_connectOverlapped;
static HANDLE s_hConnectEvent = nullptr;
static int s_bConnectPending = 0;
static int s_bInitialised = 0;
static int s_iRearm = -1;  // the instance whose data was given out: its next read starts at the next look

static void Initialise(void) {
    if (s_bInitialised) return;
    for (int& iInstance : s_clientInstance) iInstance = -1;
    for (PipeInstance& instance : s_instances) {
        memset(&instance, 0, sizeof(instance));
        instance.iClient = -1;
    }
    s_bInitialised = 1;
}

// The current user's security identifier as "S-1-...", into pId.
static int GetUserId(wchar_t* pId, size_t iSize) {
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)) return 0;
    union {
        TOKEN_USER user;
        uint8_t bytes[256];
    } info;
    DWORD iLength = 0;
    int bOk = GetTokenInformation(hToken, TokenUser, &info, sizeof(info), &iLength);
    CloseHandle(hToken);
    if (!bOk) return 0;
    wchar_t* pText = nullptr;
    if (!ConvertSidToStringSidW(info.user.User.Sid, &pText)) return 0;
    int bFitted = wcslen(pText) < iSize;
    if (bFitted) wcscpy(pId, pText);
    LocalFree(pText);
    return bFitted;
}

int PlatLookUpAccount(const char* pAccount, char* pId, size_t iSize) {
    wchar_t wideAccount[PIPE_NAME_SIZE];
    if (MultiByteToWideChar(CP_ACP, 0, pAccount, -1, wideAccount, PIPE_NAME_SIZE) <= 0) return 0;
    uint8_t sid[SECURITY_MAX_SID_SIZE];
    DWORD iSidSize = sizeof(sid);
    wchar_t domain[PIPE_NAME_SIZE];
    DWORD iDomainSize = PIPE_NAME_SIZE;
    SID_NAME_USE use;
    if (!LookupAccountNameW(nullptr, wideAccount, sid, &iSidSize, domain, &iDomainSize, &use)) return 0;
    char* pText = nullptr;
    if (!ConvertSidToStringSidA(sid, &pText)) return 0;
    int bFitted = BoundedCopy(pId, iSize, pText);
    LocalFree(pText);
    return bFitted;
}

// The user may do all (the file rights spelled out: Wine keeps a generic
// right unmapped); the control account may open and use an instance, never
// make one (so it cannot stand in for the copy).
static int MakeDescriptor(const char* pControlId) {
    wchar_t user[PLAT_ACCOUNT_ID_SIZE];
    if (!GetUserId(user, PLAT_ACCOUNT_ID_SIZE)) return 0;
    wchar_t control[PLAT_ACCOUNT_ID_SIZE];
    if (MultiByteToWideChar(CP_ACP, 0, pControlId, -1, control, PLAT_ACCOUNT_ID_SIZE) <= 0) return 0;
    wchar_t sddl[PIPE_SDDL_SIZE];
    int iLength = control[0] != L'\0'
                      ? _snwprintf(sddl, PIPE_SDDL_SIZE,
                                   L"O:%lsD:P(A;;0x001f01ff;;;%ls)(A;;0x0012019b;;;%ls)", user, user, control)
                      : _snwprintf(sddl, PIPE_SDDL_SIZE, L"O:%lsD:P(A;;0x001f01ff;;;%ls)", user, user);
    if (iLength < 0 || iLength >= PIPE_SDDL_SIZE) return 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &s_pDescriptor, nullptr))
        return 0;
    s_attributes.nLength = sizeof(s_attributes);
    s_attributes.lpSecurityDescriptor = s_pDescriptor;
    s_attributes.bInheritHandle = FALSE;
    return 1;
}

// A new instance waiting for its client; 0 when it cannot be made.
static int Listen(int bFirst, DWORD* pError) {
    DWORD iOpen = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (bFirst ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    HANDLE hPipe =
        CreateNamedPipeW(s_pipeName, iOpen, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_REJECT_REMOTE_CLIENTS,
                         PIPE_UNLIMITED_INSTANCES, PIPE_BUFFER_SIZE, PIPE_BUFFER_SIZE, 0, &s_attributes);
    if (hPipe == INVALID_HANDLE_VALUE) {
        *pError = GetLastError();
        return 0;
    }
    memset(&s_connectOverlapped, 0, sizeof(s_connectOverlapped));
    s_connectOverlapped.hEvent = s_hConnectEvent;
    ResetEvent(s_hConnectEvent);
    s_bConnectPending = 1;
    if (!ConnectNamedPipe(hPipe, &s_connectOverlapped)) {
        DWORD iError = GetLastError();
        // A client that came between the two calls is connected already.
        if (iError == ERROR_PIPE_CONNECTED)
            SetEvent(s_hConnectEvent);
        else if (iError != ERROR_IO_PENDING) {
            CloseHandle(hPipe);
            s_bConnectPending = 0;
            *pError = iError;
            return 0;
        }
    }
    s_hListen = hPipe;
    return 1;
}

static void CloseInstance(PipeInstance* pInstance) {
    if (pInstance->hPipe == nullptr) return;
    if (pInstance->bReadPending || pInstance->bWritePending) {
        CancelIo(pInstance->hPipe);
        DWORD iBytes = 0;
        if (pInstance->bReadPending)
            GetOverlappedResult(pInstance->hPipe, &pInstance->readOverlapped, &iBytes, TRUE);
        if (pInstance->bWritePending)
            GetOverlappedResult(pInstance->hPipe, &pInstance->writeOverlapped, &iBytes, TRUE);
    }
    CloseHandle(pInstance->hPipe);
    if (pInstance->hReadEvent != nullptr) CloseHandle(pInstance->hReadEvent);
    if (pInstance->hWriteEvent != nullptr) CloseHandle(pInstance->hWriteEvent);
    if (pInstance->iClient >= 0) s_clientInstance[pInstance->iClient] = -1;
    memset(pInstance, 0, sizeof(*pInstance));
    pInstance->iClient = -1;
}

void PlatStopServingPipe(void) {
    Initialise();
    for (PipeInstance& instance : s_instances) CloseInstance(&instance);
    if (s_hListen != nullptr) {
        CancelIo(s_hListen);
        CloseHandle(s_hListen);
        s_hListen = nullptr;
    }
    s_bConnectPending = 0;
    if (s_hConnectEvent != nullptr) CloseHandle(s_hConnectEvent);
    s_hConnectEvent = nullptr;
    if (s_pDescriptor != nullptr) LocalFree(s_pDescriptor);
    s_pDescriptor = nullptr;
    s_pipeName[0] = L'\0';
    s_iRearm = -1;
}

int PlatServePipe(const char* pName, const char* pControlId, int* pbNameTaken) {
    *pbNameTaken = 0;
    PlatStopServingPipe();
    char name[PIPE_NAME_SIZE];
    if (!BoundedFormat(name, sizeof(name), "\\\\.\\pipe\\%s", pName) ||
        MultiByteToWideChar(CP_ACP, 0, name, -1, s_pipeName, PIPE_NAME_SIZE) <= 0 ||
        !MakeDescriptor(pControlId)) {
        PlatStopServingPipe();
        return 0;
    }
    // Wine makes a second first instance of a name as it makes any other
    // (measured with Wine 8.0), so a name served already is looked for first:
    // only "no such pipe" leaves it free.
    if (WaitNamedPipeW(s_pipeName, 1) || GetLastError() != ERROR_FILE_NOT_FOUND) {
        *pbNameTaken = 1;
        PlatStopServingPipe();
        return 0;
    }
    s_hConnectEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD iError = 0;
    if (s_hConnectEvent == nullptr || !Listen(1, &iError)) {
        // The first-instance flag refuses a name another process made first.
        *pbNameTaken = iError == ERROR_ACCESS_DENIED || iError == ERROR_PIPE_BUSY;
        PlatStopServingPipe();
        return 0;
    }
    return 1;
}

// The client's process: its id and its program file's name.
static void GetClientProcess(HANDLE hPipe, PlatPipeEvent* pEvent) {
    ULONG iPid = 0;
    if (!GetNamedPipeClientProcessId(hPipe, &iPid)) return;
    pEvent->iPid = (uint32_t)iPid;
    HANDLE hProcess = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, iPid);
    if (hProcess == nullptr) return;
    wchar_t path[MAX_PATH];
    DWORD iLength = MAX_PATH;
    if (QueryFullProcessImageNameW(hProcess, 0, path, &iLength)) {
        const wchar_t* pBase = path;
        for (const wchar_t* p = path; *p != L'\0'; ++p) {
            if (*p == L'\\' || *p == L'/') pBase = p + 1;
        }
        if (WideCharToMultiByte(CP_ACP, 0, pBase, -1, pEvent->program, PLAT_PIPE_PROGRAM_SIZE, nullptr,
                                nullptr) <= 0)
            pEvent->program[0] = '\0';
    }
    CloseHandle(hProcess);
}

static void StartRead(PipeInstance* pInstance) {
    memset(&pInstance->readOverlapped, 0, sizeof(pInstance->readOverlapped));
    pInstance->readOverlapped.hEvent = pInstance->hReadEvent;
    if (ReadFile(pInstance->hPipe, pInstance->readBuffer, sizeof(pInstance->readBuffer), nullptr,
                 &pInstance->readOverlapped) ||
        GetLastError() == ERROR_IO_PENDING)
        pInstance->bReadPending = 1;
    else
        pInstance->bGone = 1;
}

static void StartWrite(PipeInstance* pInstance) {
    if (pInstance->bWritePending || pInstance->iQueued == 0) return;
    memset(&pInstance->writeOverlapped, 0, sizeof(pInstance->writeOverlapped));
    pInstance->writeOverlapped.hEvent = pInstance->hWriteEvent;
    pInstance->iWriting = (DWORD)pInstance->iQueued;
    if (WriteFile(pInstance->hPipe, pInstance->queue, pInstance->iWriting, nullptr,
                  &pInstance->writeOverlapped) ||
        GetLastError() == ERROR_IO_PENDING) {
        pInstance->bWritePending = 1;
        return;
    }
    // The client is gone: nothing more reaches it.
    pInstance->iQueued = 0;
    pInstance->iWriting = 0;
}

// A write that has ended: its bytes leave the queue, the rest follows.
static void LookAtWrite(PipeInstance* pInstance) {
    if (pInstance->bWritePending) {
        if (!HasOverlappedIoCompleted(&pInstance->writeOverlapped)) return;
        DWORD iWritten = 0;
        pInstance->bWritePending = 0;
        if (GetOverlappedResult(pInstance->hPipe, &pInstance->writeOverlapped, &iWritten, FALSE)) {
            if (iWritten > pInstance->iQueued) iWritten = (DWORD)pInstance->iQueued;
            memmove(pInstance->queue, pInstance->queue + iWritten, pInstance->iQueued - iWritten);
            pInstance->iQueued -= iWritten;
        } else {
            pInstance->iQueued = 0;
        }
        StartWrite(pInstance);
    }
    if (pInstance->bCloseWhenSent && !pInstance->bWritePending) CloseInstance(pInstance);
}

// The listening instance's client, when it came: the instance becomes that
// client's, and a new one listens.
static int TakeConnection(PlatPipeEvent* pEvent) {
    if (s_hListen == nullptr || !s_bConnectPending ||
        WaitForSingleObject(s_hConnectEvent, 0) != WAIT_OBJECT_0)
        return 0;
    s_bConnectPending = 0;
    DWORD iBytes = 0;
    HANDLE hPipe = s_hListen;
    s_hListen = nullptr;
    int bConnected = GetOverlappedResult(hPipe, &s_connectOverlapped, &iBytes, FALSE) ||
                     GetLastError() == ERROR_PIPE_CONNECTED;
    int iClient = -1;
    for (int i = 0; i < PLAT_PIPE_CLIENTS && iClient < 0; ++i) {
        if (s_clientInstance[i] < 0) iClient = i;
    }
    PipeInstance* pInstance = nullptr;
    for (PipeInstance& instance : s_instances) {
        if (instance.hPipe == nullptr && pInstance == nullptr) pInstance = &instance;
    }
    DWORD iError = 0;
    if (!bConnected || iClient < 0 || pInstance == nullptr) {
        // No room for it (or it left at once): it is refused, and a new instance listens.
        CloseHandle(hPipe);
        Listen(0, &iError);
        return 0;
    }
    memset(pInstance, 0, sizeof(*pInstance));
    pInstance->hPipe = hPipe;
    pInstance->iClient = iClient;
    pInstance->hReadEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pInstance->hWriteEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s_clientInstance[iClient] = (int)(pInstance - s_instances);
    memset(pEvent, 0, sizeof(*pEvent));
    pEvent->iKind = PlatPipe_Connected;
    pEvent->iClient = iClient;
    GetClientProcess(hPipe, pEvent);
    if (pInstance->hReadEvent == nullptr || pInstance->hWriteEvent == nullptr)
        pInstance->bGone = 1;
    else
        StartRead(pInstance);
    Listen(0, &iError);
    return 1;
}

// A client's read that has ended: its bytes, or its end.
static int TakeRead(PipeInstance* pInstance, PlatPipeEvent* pEvent) {
    if (pInstance->iClient < 0) return 0;
    if (pInstance->bReadPending) {
        if (!HasOverlappedIoCompleted(&pInstance->readOverlapped)) return 0;
        pInstance->bReadPending = 0;
        DWORD iRead = 0;
        if (GetOverlappedResult(pInstance->hPipe, &pInstance->readOverlapped, &iRead, FALSE) && iRead > 0) {
            memset(pEvent, 0, sizeof(*pEvent));
            pEvent->iKind = PlatPipe_Data;
            pEvent->iClient = pInstance->iClient;
            pEvent->pData = pInstance->readBuffer;
            pEvent->iSize = iRead;
            s_iRearm = (int)(pInstance - s_instances);
            return 1;
        }
        pInstance->bGone = 1;
    }
    if (!pInstance->bGone) return 0;
    memset(pEvent, 0, sizeof(*pEvent));
    pEvent->iKind = PlatPipe_Gone;
    pEvent->iClient = pInstance->iClient;
    CloseInstance(pInstance);
    return 1;
}

int PlatTakePipeEvent(PlatPipeEvent* pEvent) {
    Initialise();
    memset(pEvent, 0, sizeof(*pEvent));
    if (s_iRearm >= 0) {
        PipeInstance* pInstance = &s_instances[s_iRearm];
        s_iRearm = -1;
        if (pInstance->hPipe != nullptr && pInstance->iClient >= 0 && !pInstance->bReadPending)
            StartRead(pInstance);
    }
    for (PipeInstance& instance : s_instances) {
        if (instance.hPipe != nullptr) LookAtWrite(&instance);
    }
    if (TakeConnection(pEvent)) return 1;
    for (PipeInstance& instance : s_instances) {
        if (instance.hPipe != nullptr && TakeRead(&instance, pEvent)) return 1;
    }
    return 0;
}

int PlatSendToPipeClient(int iClient, const void* pData, size_t iSize, size_t iKeepFree) {
    Initialise();
    if (iClient < 0 || iClient >= PLAT_PIPE_CLIENTS || s_clientInstance[iClient] < 0) return 0;
    PipeInstance* pInstance = &s_instances[s_clientInstance[iClient]];
    LookAtWrite(pInstance);
    if (pInstance->bGone || pInstance->iQueued + iSize + iKeepFree > sizeof(pInstance->queue)) return 0;
    memcpy(pInstance->queue + pInstance->iQueued, pData, iSize);
    pInstance->iQueued += iSize;
    StartWrite(pInstance);
    return 1;
}

void PlatClosePipeClient(int iClient, int bNow) {
    Initialise();
    if (iClient < 0 || iClient >= PLAT_PIPE_CLIENTS || s_clientInstance[iClient] < 0) return;
    PipeInstance* pInstance = &s_instances[s_clientInstance[iClient]];
    s_clientInstance[iClient] = -1;
    pInstance->iClient = -1;
    if (s_iRearm == (int)(pInstance - s_instances)) s_iRearm = -1;
    // Nothing more is read from it.
    if (pInstance->bReadPending) {
        CancelIoEx(pInstance->hPipe, &pInstance->readOverlapped);
        DWORD iBytes = 0;
        GetOverlappedResult(pInstance->hPipe, &pInstance->readOverlapped, &iBytes, TRUE);
        pInstance->bReadPending = 0;
    }
    pInstance->bCloseWhenSent = 1;
    if (bNow || pInstance->iQueued == 0) {
        CloseInstance(pInstance);
        return;
    }
    LookAtWrite(pInstance);
}

int Win32GetPipeWaitHandles(HANDLE* pHandles, int iMax) {
    if (!s_bInitialised || s_pipeName[0] == L'\0') return 0;
    int iCount = 0;
    if (s_hListen != nullptr && s_bConnectPending && iCount < iMax) pHandles[iCount++] = s_hConnectEvent;
    for (PipeInstance& instance : s_instances) {
        if (instance.hPipe == nullptr) continue;
        if (instance.bReadPending && instance.iClient >= 0 && iCount < iMax)
            pHandles[iCount++] = instance.hReadEvent;
        if (instance.bWritePending && iCount < iMax) pHandles[iCount++] = instance.hWriteEvent;
    }
    return iCount;
}

// --- The asking program's side --------------------------------------------------

PlatPipeConnection PlatConnectPipe(const char* pName, uint32_t iWaitMs) {
    char name[PIPE_NAME_SIZE];
    wchar_t wideName[PIPE_NAME_SIZE];
    if (!BoundedFormat(name, sizeof(name), "\\\\.\\pipe\\%s", pName) ||
        MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, PIPE_NAME_SIZE) <= 0)
        return nullptr;
    for (int iTry = 0; iTry < 2; ++iTry) {
        HANDLE hPipe =
            CreateFileW(wideName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (hPipe != INVALID_HANDLE_VALUE) return hPipe;
        // Every instance busy: the copy makes the next one at its next look.
        if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(wideName, iWaitMs)) return nullptr;
    }
    return nullptr;
}

int PlatWritePipe(PlatPipeConnection hPipe, const void* pData, size_t iSize) {
    DWORD iWritten = 0;
    return WriteFile((HANDLE)hPipe, pData, (DWORD)iSize, &iWritten, nullptr) && iWritten == iSize;
}

size_t PlatReadPipe(PlatPipeConnection hPipe, void* pData, size_t iSize) {
    DWORD iRead = 0;
    if (!ReadFile((HANDLE)hPipe, pData, (DWORD)iSize, &iRead, nullptr)) return 0;
    return iRead;
}

void PlatClosePipeConnection(PlatPipeConnection hPipe) {
    if (hPipe != nullptr) CloseHandle((HANDLE)hPipe);
}
