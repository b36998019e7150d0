// The thread's message wait, which also wakes when a watched process ends,
// and the hand-over of each message to the dialog manager.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_pipe.h"

// The last message taken, kept whole so the dialog manager sees its real
// time and cursor position.
static MSG s_lastMsg;

// 1 with a message, 0 on the quit message, -1 when the queue is empty.
static int TakeMessage(PlatMsg* pMsg) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return -1;
    if (msg.message == WM_QUIT) return 0;
    s_lastMsg = msg;
    pMsg->hWnd = msg.hwnd;
    pMsg->message = msg.message;
    pMsg->wParam = msg.wParam;
    pMsg->lParam = msg.lParam;
    return 1;
}

enum { WAIT_HANDLES_MAX = 40 };

static int WaitMessageOn(PlatMsg* pMsg, HANDLE hHandle) {
    bool bWatchEnded = false;
    bool bPipeNews = false;
    for (;;) {
        // Taking queued messages before waiting matters: the wait only wakes
        // for input that arrived after the queue was last looked at.
        int iTaken = TakeMessage(pMsg);
        if (iTaken >= 0) return iTaken;
        if (bWatchEnded) return 2;
        if (bPipeNews) return 3;
        // The watched process first, then the request pipe's operations.
        HANDLE handles[WAIT_HANDLES_MAX];
        DWORD iHandles = 0;
        if (hHandle != nullptr) handles[iHandles++] = hHandle;
        DWORD iPipeFirst = iHandles;
        iHandles += (DWORD)Win32GetPipeWaitHandles(handles + iHandles, WAIT_HANDLES_MAX - (int)iHandles);
        DWORD iWait = MsgWaitForMultipleObjects(iHandles, handles, FALSE, INFINITE, QS_ALLINPUT);
        if (iWait == WAIT_FAILED) return -1;
        // Otherwise input arrived, for the next peek to take (messages sent
        // from other threads are delivered inside that peek), or the process
        // ended, or the pipe has news.
        bWatchEnded = hHandle != nullptr && iWait == WAIT_OBJECT_0;
        bPipeNews = iWait >= WAIT_OBJECT_0 + iPipeFirst && iWait < WAIT_OBJECT_0 + iHandles;
    }
}

int PlatWaitMessage(PlatMsg* pMsg, PlatProcess hWatch) {
    // A message sent from another thread or program is handled inside the
    // peek, and its handler may release the watched handle (Stop Build does):
    // the wait keeps a handle of its own, which stays valid until it returns.
    HANDLE hOwn = nullptr;
    if (hWatch != nullptr && !DuplicateHandle(GetCurrentProcess(), (HANDLE)hWatch, GetCurrentProcess(), &hOwn,
                                              SYNCHRONIZE, FALSE, 0))
        hOwn = nullptr;
    int iResult = WaitMessageOn(pMsg, hOwn != nullptr ? hOwn : (HANDLE)hWatch);
    if (hOwn != nullptr) CloseHandle(hOwn);
    return iResult;
}

void PlatDispatchDialogMessage(PlatWindow hWnd, const PlatMsg* pMsg) {
    MSG msg = s_lastMsg;
    if (msg.hwnd != (HWND)pMsg->hWnd || msg.message != pMsg->message || msg.wParam != pMsg->wParam ||
        msg.lParam != pMsg->lParam) {
        DWORD iPos = GetMessagePos();
        msg.hwnd = (HWND)pMsg->hWnd;
        msg.message = pMsg->message;
        msg.wParam = pMsg->wParam;
        msg.lParam = pMsg->lParam;
        msg.time = (DWORD)GetMessageTime();
        msg.pt.x = (short)LOWORD(iPos);
        msg.pt.y = (short)HIWORD(iPos);
    }
    IsDialogMessageA((HWND)hWnd, &msg);
}

void PlatYield(void) { Sleep(0); }

void PlatSleepMs(uint32_t iMs) { Sleep(iMs); }

void PlatPostQuit(int iExitCode) { PostQuitMessage(iExitCode); }
