// Simulated menus and shell opens of documents: the popup menu answers what
// the test chose, the system menu keeps its appended items, and documents
// are only recorded.
#include <deque>

#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace {
// Plays the user's part in menus by script: tests queue answers, actions and open times, and
// PlatTrackPopupMenu takes the front entry of each queue that has one. Menu and window-move loops
// are framed by enter and exit messages to the dialog procedure, and in between SimRunModalLoop
// lets only timer messages through. The system menu is a plain list that the program extends and
// tests pick from, and document opens are just recorded.
struct SimPopupAnswer {
    bool bChoose;
    std::string text;
};
}  // namespace

static std::deque<SimPopupAnswer> s_popupAnswers;
static std::deque<std::function<void()>> s_popupActions;
static std::deque<uint64_t> s_popupOpenMs;
static std::vector<std::vector<SimMenuItem>> s_popups;
static std::vector<SimMenuItem> s_systemMenu;
static std::vector<std::string> s_documents;
static bool s_bFailDocuments;

void SimResetMenus(void) {
    s_popupAnswers.clear();
    s_popupActions.clear();
    s_popupOpenMs.clear();
    s_popups.clear();
    s_systemMenu.clear();
    s_documents.clear();
    s_bFailDocuments = false;
}

void SimResetSystemMenu(void) { s_systemMenu.clear(); }

// Copies the items, so the record outlives the caller's array; a null text, as a separator may
// have, becomes an empty string.
static std::vector<SimMenuItem> ItemsOf(const PlatMenuItem* pItems, int iCount) {
    std::vector<SimMenuItem> items;
    for (int i = 0; i < iCount; ++i)
        items.push_back(SimMenuItem{pItems[i].iId, pItems[i].pText != nullptr ? pItems[i].pText : "",
                                    pItems[i].bEnabled != 0, pItems[i].bDefault != 0});
    return items;
}

void SimAnswerPopupMenu(const char* pText) {
    s_popupAnswers.push_back(SimPopupAnswer{pText != nullptr, pText != nullptr ? pText : ""});
}

void SimDuringNextPopup(std::function<void()> action) { s_popupActions.push_back(std::move(action)); }

void SimKeepNextPopupOpenMs(uint64_t iOpenMs) { s_popupOpenMs.push_back(iOpenMs); }

const std::vector<std::vector<SimMenuItem>>& SimPopups(void) { return s_popups; }

// Returns the chosen id, or 0 for no choice: no answer queued, a dismissal, a text not in the
// menu, or a disabled item. PlatTrackPopupMenu records the menu beforehand, so back() exists.
static unsigned AnswerPopup(void) {
    if (s_popupAnswers.empty()) return 0;
    SimPopupAnswer answer = s_popupAnswers.front();
    s_popupAnswers.pop_front();
    if (!answer.bChoose) return 0;
    for (const SimMenuItem& item : s_popups.back()) {
        // Id 0 is skipped because it would read as no choice.
        if (item.iId != 0 && item.text == answer.text) return item.bEnabled ? item.iId : 0;
    }
    return 0;
}

// The order matters: the menu is recorded, the owner hears of it, the queued action and the open
// time run, and only then is the answer taken. An action can therefore still queue the answer for
// this very popup.
unsigned PlatTrackPopupMenu(PlatWindow hWnd, const PlatMenuItem* pItems, int iCount) {
    (void)hWnd;
    s_popups.push_back(ItemsOf(pItems, iCount));
    // The owner hears of the menu's loop (wParam 1: a popup menu's).
    SimSendToDialog(PLAT_WM_ENTERMENULOOP, 1, 0);
    if (!s_popupActions.empty()) {
        // Moved out and removed before the call, so an action that queues another action or opens
        // a popup does not meet itself again.
        std::function<void()> action = std::move(s_popupActions.front());
        s_popupActions.pop_front();
        action();
    }
    if (!s_popupOpenMs.empty()) {
        uint64_t iOpenMs = s_popupOpenMs.front();
        s_popupOpenMs.pop_front();
        // The menu's own loop: the clock runs and only timers reach the window.
        SimRunModalLoop(iOpenMs);
    }
    unsigned iChoice = AnswerPopup();
    SimSendToDialog(PLAT_WM_EXITMENULOOP, 1, 0);
    return iChoice;
}

void PlatAppendSystemMenu(PlatWindow hWnd, const PlatMenuItem* pItems, int iCount) {
    (void)hWnd;
    std::vector<SimMenuItem> items = ItemsOf(pItems, iCount);
    s_systemMenu.insert(s_systemMenu.end(), items.begin(), items.end());
}

// Reaches only items added through PlatAppendSystemMenu; an unknown id changes nothing.
void PlatEnableSystemMenuItem(PlatWindow hWnd, unsigned iId, int bEnable) {
    (void)hWnd;
    for (SimMenuItem& item : s_systemMenu) {
        if (item.iId == iId) item.bEnabled = bEnable != 0;
    }
}

const std::vector<SimMenuItem>& SimSystemMenuItems(void) { return s_systemMenu; }

// Returns 1 when the command was posted, and 0 when no enabled item has the id. The procedure sees
// the command only once the loop dispatches it.
int SimChooseSystemMenuItem(unsigned iId) {
    for (const SimMenuItem& item : s_systemMenu) {
        if (item.iId != iId || !item.bEnabled) continue;
        SimPostMessage(SimMainWindow(), PLAT_WM_SYSCOMMAND, iId, 0);
        return 1;
    }
    return 0;
}

// A loop of the window's own (its menu, its move), framed by its messages.
static void RunWindowLoop(uint32_t iEnter, uint32_t iExit, uint64_t iForMs) {
    // wParam 0 marks the window's own loop, where PlatTrackPopupMenu sends 1, so the procedure can
    // tell the two menu loops apart.
    SimSendToDialog(iEnter, 0, 0);
    SimRunModalLoop(iForMs);
    SimSendToDialog(iExit, 0, 0);
}

void SimOpenSystemMenuFor(uint64_t iForMs) {
    RunWindowLoop(PLAT_WM_ENTERMENULOOP, PLAT_WM_EXITMENULOOP, iForMs);
}

void SimMoveWindowFor(uint64_t iForMs) { RunWindowLoop(PLAT_WM_ENTERSIZEMOVE, PLAT_WM_EXITSIZEMOVE, iForMs); }

int PlatShellOpenDocument(PlatWindow hWnd, const char* pFile) {
    (void)hWnd;
    // Recorded before the result is decided, so a test also sees the opens that were made to fail.
    s_documents.push_back(pFile);
    return s_bFailDocuments ? 0 : 1;
}

const std::vector<std::string>& SimOpenedDocuments(void) { return s_documents; }

void SimFailDocumentOpens(bool bFail) { s_bFailDocuments = bFail; }
