// Work run off the main thread: one worker thread, started with the first
// item, taking the items in the order queued.
#include <windows.h>

#include <new>

#include "platform/platform.h"

namespace {
// Runs queued callbacks one at a time on a single worker thread. PlatQueueWork appends an item to
// a linked list and signals s_hPending; RunWork takes items from the front, calls each, posts
// WM_NULL to its window if it has one, and frees it. The list and s_iUnfinished are shared under
// s_lock, and PlatWaitWork waits on s_hIdle without taking that lock.
struct WorkItem {
    PlatWork pWork;
    void* pContext;
    HWND hWake;
    WorkItem* pNext;
};

CRITICAL_SECTION s_lock;
INIT_ONCE s_init = INIT_ONCE_STATIC_INIT;
HANDLE s_hPending;  // signalled while an item waits
HANDLE s_hIdle;     // manual reset: signalled while nothing is queued or running
HANDLE s_hEnding;   // manual reset: signalled once a wait for the work ran out of time
WorkItem* s_pFirst;
WorkItem* s_pLast;
// Queued items plus the one running, so an empty list alone does not mean idle.
int s_iUnfinished;
HANDLE s_hThread;
}  // namespace

static BOOL CALLBACK InitWork(PINIT_ONCE, PVOID, PVOID*) {
    InitializeCriticalSection(&s_lock);
    s_hPending = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    s_hIdle = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    s_hEnding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return s_hPending != nullptr && s_hIdle != nullptr && s_hEnding != nullptr;
}

static DWORD WINAPI RunWork(LPVOID) {
    for (;;) {
        WaitForSingleObject(s_hPending, INFINITE);
        // The event resets itself and does not count signals: three items queued before the worker
        // wakes may give one wake, so the list is drained until it is empty.
        for (;;) {
            EnterCriticalSection(&s_lock);
            WorkItem* pItem = s_pFirst;
            if (pItem != nullptr) {
                s_pFirst = pItem->pNext;
                if (s_pFirst == nullptr) s_pLast = nullptr;
            }
            LeaveCriticalSection(&s_lock);
            if (pItem == nullptr) break;
            // Called outside the lock, so the work may itself queue more.
            pItem->pWork(pItem->pContext);
            if (pItem->hWake != nullptr) PostMessageA(pItem->hWake, WM_NULL, 0, 0);
            delete pItem;
            EnterCriticalSection(&s_lock);
            if (--s_iUnfinished == 0) SetEvent(s_hIdle);
            LeaveCriticalSection(&s_lock);
        }
    }
}

int PlatQueueWork(PlatWindow hWake, PlatWork pWork, void* pContext) {
    if (!InitOnceExecuteOnce(&s_init, InitWork, nullptr, nullptr)) return 0;
    WorkItem* pItem = new (std::nothrow) WorkItem{pWork, pContext, (HWND)hWake, nullptr};
    if (pItem == nullptr) return 0;
    EnterCriticalSection(&s_lock);
    if (s_hThread == nullptr) s_hThread = CreateThread(nullptr, 0, RunWork, nullptr, 0, nullptr);
    if (s_hThread == nullptr) {
        LeaveCriticalSection(&s_lock);
        delete pItem;
        return 0;
    }
    if (s_pLast != nullptr)
        s_pLast->pNext = pItem;
    else
        s_pFirst = pItem;
    s_pLast = pItem;
    ++s_iUnfinished;
    // Done under the lock together with the count, so it cannot cross the worker's SetEvent and
    // leave s_hIdle signalled with an item queued.
    ResetEvent(s_hIdle);
    LeaveCriticalSection(&s_lock);
    SetEvent(s_hPending);
    return 1;
}

int PlatWaitWork(uint32_t iMaxMs) {
    if (!InitOnceExecuteOnce(&s_init, InitWork, nullptr, nullptr)) return 1;
    if (WaitForSingleObject(s_hIdle, iMaxMs) == WAIT_OBJECT_0) return 1;
    SetEvent(s_hEnding);
    return 0;
}

int PlatWorkSleep(uint32_t iMs) {
    // Only work run through the queue sleeps here, so the events are made.
    return WaitForSingleObject(s_hEnding, iMs) == WAIT_TIMEOUT ? 1 : 0;
}
