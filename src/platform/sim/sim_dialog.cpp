// Simulated dialog of template 101: its 61 controls, the dialog manager's
// notifications the logic relies on, the tray and the open-file dialog, and
// the user's clicks, typing and keys.
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <deque>

#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace {
// Stands in for the main window and its dialog manager, so the program's dialog procedure runs
// without a screen. Creating the window copies the template into control records, which the
// program's Plat calls and the tests' Sim calls then read and change alike. Edit changes, focus
// moves and clicks reach the dialog procedure through SimSendToDialog before the call returns,
// whereas keys, close requests and tray clicks are posted to the message queue and wait for the
// loop. The tray icon and the open-file dialog keep their own state beside the window, and
// SimResetDialog puts everything back to the time before a window exists.
struct SimTemplateEntry {
    SimControlKind kind;
    int iId;
    const char* pLabel;
};
// One scripted outcome of the open-file dialog. bConfirm false stands for a cancel; iOpenMs is the
// simulated time the dialog stays up first, where 0 skips the modal loop.
struct SimBrowseAnswer {
    bool bConfirm;
    std::string path;
    uint64_t iOpenMs;
};
}  // namespace

// The only template the simulation holds: the main window's, template 101.
enum { SIM_TEMPLATE_ID = 101 };
// Labels and group boxes share the id -1, which therefore cannot pick out one control: FindControl
// refuses it, and these entries are reached by index through SimControlAt.
static const SimTemplateEntry kTemplate[] = {
    {SimControl_DefPushButton, 1007, "Minimize To Tray"},
    {SimControl_Label, -1, "Daily build time :"},
    {SimControl_GroupBox, -1, "Settings"},
    {SimControl_CheckBox, 1002, "Get latest map data"},
    {SimControl_DefPushButton, 2, "Start Build Now"},
    {SimControl_Edit, 1005, ""},
    {SimControl_Label, -1, "Navmeshes Export Path :"},
    {SimControl_CheckBox, 1006, "Scheduled Build Enabled"},
    {SimControl_DefPushButton, 3, "Exit"},
    {SimControl_NumberEdit, 1008, ""},
    {SimControl_NumberEdit, 1009, ""},
    {SimControl_Label, -1, ":"},
    {SimControl_Edit, 1013, ""},
    {SimControl_Label, -1, "Navmesh zips path :"},
    {SimControl_Edit, 1014, ""},
    {SimControl_Label, -1, "This \".ini\" Filename :"},
    {SimControl_Edit, 1015, ""},
    {SimControl_Label, -1, "Project root (eg. X:\\BRACK\\) :"},
    {SimControl_DefPushButton, 4, "Load .ini File"},
    {SimControl_CheckBox, 1016, "Check navmeshes into Perforce after"},
    {SimControl_DefPushButton, 5, "Save .ini File"},
    {SimControl_Edit, 1019, ""},
    {SimControl_Label, -1, "Compile Batch File :"},
    {SimControl_Edit, 1020, ""},
    {SimControl_Label, -1, "Navmeshes \".lst\" File :"},
    {SimControl_PushButton, 1012, "..."},
    {SimControl_PushButton, 1021, "..."},
    {SimControl_PushButton, 1022, "..."},
    {SimControl_CheckBox, 1003, "Get latest tools"},
    {SimControl_Edit, 1010, ""},
    {SimControl_Label, -1, "Game extra params :"},
    {SimControl_CheckBox, 1004, "Get latest 'Current Build'"},
    {SimControl_Edit, 1023, ""},
    {SimControl_Label, -1, "Level common data path :"},
    {SimControl_CheckBox, 1011, "Do Export"},
    {SimControl_CheckBox, 1024, "Do Compile"},
    {SimControl_CheckBox, 1025, "Delete Temp Files"},
    {SimControl_GroupBox, -1, "Get Latest"},
    {SimControl_GroupBox, -1, "NavMesh Build"},
    {SimControl_Edit, 1026, ""},
    {SimControl_Label, -1, "Exporter Name :"},
    {SimControl_GroupBox, -1, "Export Region"},
    {SimControl_Edit, 1029, ""},
    {SimControl_Label, -1, "Extents Min:"},
    {SimControl_Label, -1, "Extents Max:"},
    {SimControl_Edit, 1035, ""},
    {SimControl_Edit, 1037, ""},
    {SimControl_Edit, 1038, ""},
    {SimControl_GroupBox, -1, "Paths"},
    {SimControl_RadioButton, 1031, "Whole Map"},
    {SimControl_RadioButton, 1032, "Continue"},
    {SimControl_RadioButton, 1033, "DLC"},
    {SimControl_GroupBox, -1, "DLC Info"},
    {SimControl_Edit, 1034, ""},
    {SimControl_Label, -1, "\"-exportdlc\" xml file:"},
    {SimControl_Label, -1, "\"-extracontent\" params:"},
    {SimControl_Edit, 1036, ""},
    {SimControl_Label, -1, "Final output folder:"},
    {SimControl_Edit, 1039, ""},
    {SimControl_CheckBox, 1040, "Is MultiPlayer DLC"},
    {SimControl_RadioButton, 1041, "Region"},
};
enum { kControlCount = sizeof(kTemplate) / sizeof(kTemplate[0]) };

static int s_windowTag;  // its address is the main window's handle
static bool s_bCreated;
static PlatDialogProc s_pDialogProc;
static bool s_bVisible;
static std::string s_caption;
// Functions here hold pointers into this vector while the dialog procedure runs, so its size may
// change only in PlatCreateMainDialog and SimResetDialog.
static std::vector<SimControl> s_controls;
// Id of the focused control, 0 for none. SimSetFocus can also store an id that no control has.
static int s_iFocus;
static bool s_bTrayPresent;
static SimTrayIcon s_trayIcon;
static std::vector<SimTrayNotice> s_trayNotices;
static std::deque<SimBrowseAnswer> s_browseAnswers;
static std::vector<std::string> s_browseTitles;
static bool s_bBrowseOpen;

void SimResetDialog(void) {
    s_bCreated = false;
    s_pDialogProc = nullptr;
    s_bVisible = false;
    s_caption.clear();
    s_controls.clear();
    s_iFocus = 0;
    s_bTrayPresent = false;
    s_trayIcon = SimTrayIcon{0, 0, "", 0};
    s_trayNotices.clear();
    s_browseAnswers.clear();
    s_browseTitles.clear();
    s_bBrowseOpen = false;
}

static PlatWindow WindowHandle(void) { return &s_windowTag; }

// The handle's address is the same for each window, so s_bCreated alone decides whether callers
// get it or null.
PlatWindow SimMainWindow(void) { return s_bCreated ? WindowHandle() : nullptr; }
bool SimWindowVisible(void) { return s_bVisible; }
const std::string& SimWindowCaption(void) { return s_caption; }
int SimControlCount(void) { return (int)s_controls.size(); }
const SimControl& SimControlAt(int iIndex) { return s_controls.at((size_t)iIndex); }
int SimFocusedControl(void) { return s_iFocus; }

static SimControl* FindControl(int iId) {
    if (iId == -1) return nullptr;
    for (SimControl& control : s_controls) {
        if (control.iId == iId) return &control;
    }
    return nullptr;
}

// An unknown id, or -1, yields a static blank record instead of a null, so a test can read fields
// without checking first; its id 0 tells it apart from the template's controls.
const SimControl& SimControlById(int iId) {
    static const SimControl kNone = {0, SimControl_Label, "", false, false, ""};
    SimControl* pControl = FindControl(iId);
    return pControl != nullptr ? *pControl : kNone;
}

static bool IsEdit(const SimControl* pControl) {
    return pControl->kind == SimControl_Edit || pControl->kind == SimControl_NumberEdit;
}

// Calls the procedure directly, so its effects are complete on return. Without a window the answer
// is 0, the same value an unhandled message gives.
intptr_t SimSendToDialog(uint32_t iMessage, uintptr_t wParam, intptr_t lParam) {
    if (!s_bCreated || s_pDialogProc == nullptr) return 0;
    return s_pDialogProc(WindowHandle(), iMessage, wParam, lParam);
}

enum { SIM_EN_SETFOCUS = 0x0100 };

// Packs the notification code into the high word and the control id into the low word, as
// WM_COMMAND does. Edit 1005 (0x3ED) gaining the focus gives 0x010003ED.
static uintptr_t CommandWParam(int iId, unsigned iCode) {
    return ((uintptr_t)(iCode & 0xFFFF) << 16) | (uintptr_t)(iId & 0xFFFF);
}

void PlatInitCommonControls(void) {}

// Returns null for a template other than SIM_TEMPLATE_ID, leaving an earlier window untouched.
// Otherwise it builds the controls and runs PLAT_WM_INITDIALOG before it returns, so the procedure
// receives messages before the caller has the handle.
PlatWindow PlatCreateMainDialog(PlatInstance hInstance, int iTemplateId, unsigned iWakeUpTimerId,
                                PlatDialogProc pProc) {
    (void)hInstance;
    (void)iWakeUpTimerId;  // the simulated shell takes every icon
    if (iTemplateId != SIM_TEMPLATE_ID) return nullptr;
    s_pDialogProc = pProc;
    // Must come before PLAT_WM_INITDIALOG: items the procedure appends to the system menu while it
    // initializes would otherwise be wiped.
    SimResetSystemMenu();
    s_controls.clear();
    for (const SimTemplateEntry& entry : kTemplate)
        s_controls.push_back(SimControl{entry.iId, entry.kind, entry.pLabel, false, true, entry.pLabel});
    s_caption = "Quillon";
    s_bVisible = false;
    // Set before the message below, because SimSendToDialog drops everything while no window
    // exists.
    s_bCreated = true;
    SimSendToDialog(PLAT_WM_INITDIALOG, 0, 0);
    return WindowHandle();
}

void PlatSetWindowText(PlatWindow hWnd, const char* pText) {
    if (hWnd == WindowHandle() && s_bCreated) s_caption = pText;
}

void PlatShowWindow(PlatWindow hWnd, int iShow) {
    if (hWnd == WindowHandle() && s_bCreated) s_bVisible = iShow != PLAT_SW_HIDE;
}

// Changes the mark silently: unlike SimClick it sends no PLAT_BN_CLICKED, so the program can set a
// box without triggering its own click handling.
void PlatCheckDlgButton(PlatWindow hWnd, int iId, int bChecked) {
    (void)hWnd;
    SimControl* pControl = FindControl(iId);
    if (pControl != nullptr) pControl->bChecked = bChecked != 0;
}

int PlatIsDlgButtonChecked(PlatWindow hWnd, int iId) {
    (void)hWnd;
    SimControl* pControl = FindControl(iId);
    return (pControl != nullptr && pControl->bChecked) ? 1 : 0;
}

// Works on disabled controls too, since only the user's input is blocked by that state.
void PlatSetDlgItemText(PlatWindow hWnd, int iId, const char* pText) {
    SimControl* pControl = FindControl(iId);
    if (pControl == nullptr || hWnd != WindowHandle()) return;
    pControl->text = pText;
    // Sent even when the new text equals the old. The procedure thus runs inside the program's own
    // call, and a handler that sets the same edit again would recurse.
    if (IsEdit(pControl)) SimSendToDialog(PLAT_WM_COMMAND, CommandWParam(iId, PLAT_EN_CHANGE), iId);
}

// Cuts text that does not fit and still ends it with a zero: "hello" read into a buffer of 4 gives
// "hel". An unknown id gives an empty string, and a size of 0 or less leaves the buffer alone.
void PlatGetDlgItemText(PlatWindow hWnd, int iId, char* pBuf, int iSize) {
    (void)hWnd;
    if (iSize <= 0) return;
    SimControl* pControl = FindControl(iId);
    const std::string empty;
    const std::string& text = pControl != nullptr ? pControl->text : empty;
    size_t iLength = text.size() < (size_t)(iSize - 1) ? text.size() : (size_t)(iSize - 1);
    memcpy(pBuf, text.data(), iLength);
    pBuf[iLength] = '\0';
}

// The same 32 bits print differently by sign: 0xFFFFFFFF becomes "-1" when signed and "4294967295"
// when not. Going through PlatSetDlgItemText means an edit reports the change here as well.
void PlatSetDlgItemInt(PlatWindow hWnd, int iId, uint32_t iValue, int bSigned) {
    char text[32];
    if (bSigned)
        snprintf(text, sizeof(text), "%d", (int)(int32_t)iValue);
    else
        snprintf(text, sizeof(text), "%u", iValue);
    PlatSetDlgItemText(hWnd, iId, text);
}

// Reads the text as the dialog manager does: optional blanks, an optional
// minus sign when signed, decimal digits, optional trailing blanks; anything
// else, or a value outside 32 bits, is no number (0).
uint32_t PlatGetDlgItemInt(PlatWindow hWnd, int iId, int bSigned) {
    (void)hWnd;
    SimControl* pControl = FindControl(iId);
    // A missing control, bad text and a typed "0" all return 0, so callers cannot tell them apart
    // by the result.
    if (pControl == nullptr) return 0;
    const char* p = pControl->text.c_str();
    while (*p == ' ') ++p;
    bool bNegative = false;
    if (bSigned && *p == '-') {
        bNegative = true;
        ++p;
    }
    // At least one digit is required, so blank text or a lone "-" ends here. Without bSigned a
    // leading minus also stops at this check.
    if (!isdigit((unsigned char)*p)) return 0;
    uint64_t iValue = 0;
    while (isdigit((unsigned char)*p)) {
        iValue = iValue * 10 + (uint64_t)(*p - '0');
        // Checked after each digit, which keeps the 64-bit sum from overflowing however long the
        // text is: the value before a step is at most 4294967295, and ten times that fits easily.
        if (iValue > 0xFFFFFFFFull) return 0;
        ++p;
    }
    while (*p == ' ') ++p;
    if (*p != '\0') return 0;
    if (bSigned) {
        // The negative range reaches one further than the positive: "-2147483648" is accepted,
        // while "2147483648" is not.
        if (bNegative ? iValue > 0x80000000ull : iValue > 0x7FFFFFFFull) return 0;
        // A negative result travels in the unsigned return type as two's complement, so "-5" comes
        // back as 0xFFFFFFFB and the caller casts it to a signed int.
        return bNegative ? (uint32_t)(-(int64_t)iValue) : (uint32_t)iValue;
    }
    return (uint32_t)iValue;
}

void PlatEnableDlgItem(PlatWindow hWnd, int iId, int bEnable) {
    (void)hWnd;
    SimControl* pControl = FindControl(iId);
    if (pControl != nullptr) pControl->bEnabled = bEnable != 0;
}

// There is room for one icon; a second add replaces the record of the first.
int PlatTrayAdd(PlatWindow hWnd, PlatInstance hInstance, unsigned iIconId, unsigned iCallbackMessage,
                int iPicture, const char* pTip) {
    (void)hWnd;
    (void)hInstance;
    s_bTrayPresent = true;
    s_trayIcon = SimTrayIcon{iIconId, iCallbackMessage, pTip, iPicture};
    return 1;
}

int PlatTrayModify(PlatWindow hWnd, PlatInstance hInstance, unsigned iIconId, int iPicture,
                   const char* pTip) {
    (void)hWnd;
    (void)hInstance;
    if (!s_bTrayPresent || s_trayIcon.iIconId != iIconId) return 0;
    s_trayIcon.tip = pTip;
    s_trayIcon.iPicture = iPicture;
    return 1;
}

// A notice counts only while the icon with this id is present; otherwise nothing is recorded and
// the caller gets 0.
int PlatTrayNotice(PlatWindow hWnd, unsigned iIconId, const char* pTitle, const char* pText, int bError) {
    (void)hWnd;
    if (!s_bTrayPresent || s_trayIcon.iIconId != iIconId) return 0;
    s_trayNotices.push_back(SimTrayNotice{pTitle, pText, bError != 0});
    return 1;
}

const std::vector<SimTrayNotice>& SimTrayNotices(void) { return s_trayNotices; }

int PlatTrayRemove(PlatWindow hWnd, unsigned iIconId) {
    (void)hWnd;
    if (!s_bTrayPresent || s_trayIcon.iIconId != iIconId) return 0;
    // Only the presence flag falls. The icon's record and its notices stay readable for the test
    // afterwards.
    s_bTrayPresent = false;
    return 1;
}

bool SimTrayIconPresent(void) { return s_bTrayPresent; }
const SimTrayIcon& SimTrayIconRecord(void) { return s_trayIcon; }

void SimAnswerBrowse(const char* pPath) { SimAnswerBrowseAfter(0, pPath); }

// Answers queue up and are used in order, one for each dialog opened. A null path queues a cancel.
void SimAnswerBrowseAfter(uint64_t iOpenMs, const char* pPath) {
    s_browseAnswers.push_back(SimBrowseAnswer{pPath != nullptr, pPath != nullptr ? pPath : "", iOpenMs});
}

bool SimBrowseOpen(void) { return s_bBrowseOpen; }

const std::vector<std::string>& SimBrowseTitles(void) { return s_browseTitles; }

// Returns 1 with the path in pTarget, or 0 with pTarget untouched. The title is recorded in either
// case, and with no answer queued the dialog counts as cancelled.
int PlatBrowseForFile(PlatWindow hWnd, PlatInstance hInstance, const char* pTitle, char* pTarget,
                      size_t iSize) {
    (void)hWnd;
    (void)hInstance;
    s_browseTitles.push_back(pTitle);
    if (s_browseAnswers.empty()) return 0;
    // Copied and removed before the modal loop, since a timer handler running in that loop may
    // open a dialog itself and must get the next answer.
    SimBrowseAnswer answer = s_browseAnswers.front();
    s_browseAnswers.pop_front();
    if (answer.iOpenMs > 0) {
        s_bBrowseOpen = true;
        SimRunModalLoop(answer.iOpenMs);
        s_bBrowseOpen = false;
    }
    // A path that does not fit the buffer fails, as the real dialog does.
    if (!answer.bConfirm || iSize == 0 || answer.path.size() > iSize - 1) return 0;
    // The extra byte is the terminating zero. The test above leaves room for it: a buffer of 10
    // takes a path of at most 9 characters.
    memcpy(pTarget, answer.path.c_str(), answer.path.size() + 1);
    return 1;
}

// An edit that gains the focus reports it, as a real edit does; buttons
// report it only with a style this window does not use.
static void TakeFocus(SimControl* pControl) {
    // A control that already has the focus reports nothing, so typing twice into one edit gives a
    // single focus notification.
    if (s_iFocus == pControl->iId) return;
    // Stored before the notification, so a handler that asks for the focused control sees the new
    // one.
    s_iFocus = pControl->iId;
    if (IsEdit(pControl))
        SimSendToDialog(PLAT_WM_COMMAND, CommandWParam(pControl->iId, SIM_EN_SETFOCUS), pControl->iId);
}

// Labels and group boxes take no input; a click on an edit only gives it the
// focus (edits send no click notification).
void SimClick(int iId) {
    SimControl* pControl = FindControl(iId);
    if (pControl == nullptr || !pControl->bEnabled) return;
    if (pControl->kind == SimControl_Label || pControl->kind == SimControl_GroupBox) return;
    TakeFocus(pControl);
    if (IsEdit(pControl)) return;
    // The mark changes before the click is sent, because handlers read the new state with
    // PlatIsDlgButtonChecked.
    if (pControl->kind == SimControl_CheckBox) pControl->bChecked = !pControl->bChecked;
    // A second click leaves a radio button checked. The marks of the other radio buttons are not
    // touched here.
    if (pControl->kind == SimControl_RadioButton) pControl->bChecked = true;
    SimSendToDialog(PLAT_WM_COMMAND, CommandWParam(iId, PLAT_BN_CLICKED), iId);
}

// Replaces the old text as a user would, with a change notification after clearing and after each
// accepted character: typing "12" sends three. Handlers therefore see the half-typed values "" and
// "1" on the way.
void SimTypeText(int iId, const char* pText) {
    SimControl* pControl = FindControl(iId);
    if (pControl == nullptr || !pControl->bEnabled || !IsEdit(pControl)) return;
    TakeFocus(pControl);
    pControl->text.clear();
    SimSendToDialog(PLAT_WM_COMMAND, CommandWParam(iId, PLAT_EN_CHANGE), iId);
    for (const char* p = pText; *p != '\0'; ++p) {
        // A number edit swallows other characters without a notification, so "1a2" ends as "12".
        if (pControl->kind == SimControl_NumberEdit && !isdigit((unsigned char)*p)) continue;
        pControl->text.push_back(*p);
        SimSendToDialog(PLAT_WM_COMMAND, CommandWParam(iId, PLAT_EN_CHANGE), iId);
    }
}

// An id that no control has is stored without a notification, so passing 0 takes the focus away
// from all controls.
void SimSetFocus(int iId) {
    SimControl* pControl = FindControl(iId);
    if (pControl != nullptr)
        TakeFocus(pControl);
    else
        s_iFocus = iId;
}

// Posted rather than sent, so the key acts when the program's loop dispatches it. That step turns
// Escape into the cancel command and Return or Space into a click on the focused control.
void SimPressKey(unsigned iVirtualKey) { SimPostMessage(WindowHandle(), PLAT_WM_KEYDOWN, iVirtualKey, 0); }

// Takes the path of the window's close command: the procedure sees PLAT_WM_SYSCOMMAND first, and
// only if it returns 0 does a close request follow.
void SimRequestClose(void) { SimPostMessage(WindowHandle(), PLAT_WM_SYSCOMMAND, SIM_SC_CLOSE, 0); }

// A tray event arrives as the callback message chosen in PlatTrayAdd, with the icon id in wParam
// and the mouse message in lParam.
void SimDoubleClickTrayIcon(void) {
    if (s_bTrayPresent)
        SimPostMessage(WindowHandle(), s_trayIcon.iCallbackMessage, s_trayIcon.iIconId,
                       PLAT_WM_LBUTTONDBLCLK);
}

void SimRightClickTrayIcon(void) {
    if (s_bTrayPresent)
        SimPostMessage(WindowHandle(), s_trayIcon.iCallbackMessage, s_trayIcon.iIconId, PLAT_WM_RBUTTONUP);
}
