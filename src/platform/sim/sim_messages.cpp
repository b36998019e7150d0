// Simulated message queue and wait, dialog manager dispatch, keep-awake
// requests and the log sinks.
#include <deque>

#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

static std::deque<PlatMsg> s_queue;
static std::vector<uint32_t> s_executionStates;
static std::string s_stdout;
static std::string s_debug;
static std::vector<std::string> s_debugPieces;
static std::vector<std::string> s_assertions;
static int s_iQuitPosted;
static bool s_bQuitPending;
static int s_iWakeUps;
static uint64_t s_failWaitAtMs;

void SimResetMessages(void) {
    s_queue.clear();
    s_executionStates.clear();
    SimClearOutput();
    s_assertions.clear();
    s_iQuitPosted = 0;
    s_bQuitPending = false;
    s_iWakeUps = 0;
    s_failWaitAtMs = UINT64_MAX;
}

void SimFailWaitAt(uint64_t iAtMs) { s_failWaitAtMs = iAtMs; }

void SimClearOutput(void) {
    s_stdout.clear();
    s_debug.clear();
    s_debugPieces.clear();
}

void SimQueueMessage(const PlatMsg& msg, bool bCoalesce) {
    if (bCoalesce) {
        for (const PlatMsg& pending : s_queue) {
            if (pending.message == msg.message && pending.wParam == msg.wParam && pending.hWnd == msg.hWnd)
                return;
        }
    }
    s_queue.push_back(msg);
}

void SimPostMessage(PlatWindow hWnd, uint32_t iMessage, uintptr_t wParam, intptr_t lParam) {
    PlatMsg msg = {hWnd, iMessage, wParam, lParam};
    SimQueueMessage(msg, false);
}

int SimPendingMessages(void) { return (int)s_queue.size(); }
int SimLoopWakeUps(void) { return s_iWakeUps; }

int PlatWaitMessage(PlatMsg* pMsg, PlatProcess hWatch) {
    ++s_iWakeUps;
    for (;;) {
        if (!s_queue.empty()) {
            *pMsg = s_queue.front();
            s_queue.pop_front();
            return 1;
        }
        if (s_bQuitPending) {
            s_bQuitPending = false;
            return 0;
        }
        if (hWatch != nullptr && PlatProcessHasEnded(hWatch)) return 2;
        if (SimNowMs() >= SimQuitAtMs()) return 0;
        if (SimNowMs() >= s_failWaitAtMs) return -1;

        uint64_t iNext = SimNextClockEventMs();
        if (hWatch != nullptr) {
            uint64_t iEnd = SimProcessEndMs(hWatch);
            if (iEnd < iNext) iNext = iEnd;
        }
        if (SimQuitAtMs() < iNext) iNext = SimQuitAtMs();
        if (s_failWaitAtMs < iNext) iNext = s_failWaitAtMs;
        if (iNext == UINT64_MAX) return -1;  // nothing could ever wake this wait
        uint64_t iActionsBefore = SimActionsRun();
        SimAdvanceMs(iNext > SimNowMs() ? iNext - SimNowMs() : 0);
        // A click or key stroke reaches a real thread as a message of its own,
        // so the loop runs an iteration right after it.
        if (SimActionsRun() != iActionsBefore && s_queue.empty())
            s_queue.push_back(PlatMsg{SimMainWindow(), SIM_WM_NULL, 0, 0});
    }
}

// Takes the first queued timer message of the main window, if any.
static bool TakeTimerMessage(PlatMsg* pMsg) {
    for (auto it = s_queue.begin(); it != s_queue.end(); ++it) {
        if (it->message == PLAT_WM_TIMER && it->hWnd == SimMainWindow()) {
            *pMsg = *it;
            s_queue.erase(it);
            return true;
        }
    }
    return false;
}

void SimRunModalLoop(uint64_t iForMs) {
    uint64_t iEndMs = SimNowMs() + iForMs;
    for (;;) {
        PlatMsg msg;
        while (TakeTimerMessage(&msg)) SimSendToDialog(msg.message, msg.wParam, msg.lParam);
        if (SimNowMs() >= iEndMs) return;
        uint64_t iNext = SimNextClockEventMs();
        if (iNext > iEndMs) iNext = iEndMs;
        SimAdvanceMs(iNext > SimNowMs() ? iNext - SimNowMs() : 0);
    }
}

// The dialog manager turns a close that its procedure leaves unhandled into
// the cancel command (identifier 2).
static void SimCloseRequest(PlatWindow hWnd) {
    if (SimSendToDialog(PLAT_WM_CLOSE, 0, 0) == 0) SimPostMessage(hWnd, PLAT_WM_COMMAND, 2, 0);
}

void PlatDispatchDialogMessage(PlatWindow hWnd, const PlatMsg* pMsg) {
    if (hWnd == nullptr || pMsg->hWnd != hWnd) return;  // not for the dialog: dropped
    if (pMsg->message == PLAT_WM_KEYDOWN) {
        // The dialog manager's keyboard: Escape and Ctrl+Break are the cancel
        // command, Return and Space press the focused button.
        if (pMsg->wParam == SIM_VK_ESCAPE || pMsg->wParam == PLAT_VK_CANCEL) {
            SimSendToDialog(PLAT_WM_COMMAND, 2, 0);
        } else if (pMsg->wParam == SIM_VK_RETURN || pMsg->wParam == SIM_VK_SPACE) {
            int iFocus = SimFocusedControl();
            if (iFocus != 0) SimClick(iFocus);
        }
        return;
    }
    if (pMsg->message == PLAT_WM_SYSCOMMAND) {
        intptr_t iResult = SimSendToDialog(pMsg->message, pMsg->wParam, pMsg->lParam);
        // Default handling of the close command is a close request.
        if (iResult == 0 && (pMsg->wParam & 0xFFF0) == SIM_SC_CLOSE) SimCloseRequest(hWnd);
        return;
    }
    if (pMsg->message == PLAT_WM_CLOSE) {
        SimCloseRequest(hWnd);
        return;
    }
    SimSendToDialog(pMsg->message, pMsg->wParam, pMsg->lParam);
}

void PlatYield(void) {}

// The thread waits: the clock moves on and nothing else runs meanwhile.
void PlatSleepMs(uint32_t iMs) { SimSleepMs(iMs); }

void PlatPostQuit(int iExitCode) {
    (void)iExitCode;
    ++s_iQuitPosted;
    s_bQuitPending = true;
}

int SimQuitPosted(void) { return s_iQuitPosted; }

void PlatSetExecutionState(uint32_t iFlags) { s_executionStates.push_back(iFlags); }
const std::vector<uint32_t>& SimExecutionStates(void) { return s_executionStates; }

void PlatAttachStdout(void) {}
void PlatWriteStdout(const char* pText) { s_stdout += pText; }
void PlatDebugOutput(const char* pText) {
    s_debug += pText;
    s_debugPieces.push_back(pText);
}
void PlatReportAssertion(const char* pExpr, const char* pFile, int iLine) {
    (void)pFile;
    (void)iLine;
    s_assertions.push_back(pExpr);
}

const std::string& SimStdout(void) { return s_stdout; }
const std::string& SimDebugOutput(void) { return s_debug; }
const std::vector<std::string>& SimDebugPieces(void) { return s_debugPieces; }
const std::vector<std::string>& SimAssertions(void) { return s_assertions; }
