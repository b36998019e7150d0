// uidriver: a Win32 console program that drives and inspects another
// program's dialog window for the end-to-end tests. Commands come as lines on
// standard input (or as arguments, separated by ";"), and every command answers
// with zero or more JSON data lines followed by one status line that holds
// "ok". Run under the same Wine prefix as the program it drives.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
// <windows.h> first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <vector>

namespace {

// Used by "find" when its line gives no title. The match is on the start of a title, so the
// trailing blank and dash count: "Quillon - nightly" matches, while a window titled just "Quillon"
// does not.
const char* const kDefaultPrefix = "Quillon - ";
// Limit for a single message sent to another process's window. Without it a program that has
// stopped answering would block the driver, and the test reading its output, for good.
const UINT kSendTimeoutMs = 15000;

// What one command leaves for the next. The driver runs one command at a time on one thread, so
// nothing here is locked.
struct DriverState {
    // Set by a "find" that succeeds and not cleared when the window dies. Commands therefore go
    // through RequireDialog, which asks the system whether the handle still names a window.
    HWND hDialog;
    std::vector<HANDLE> heldFiles;  // opened by "hold" or "holdshared", closed by "release"
    int iBaseX;                     // pixels per 4 horizontal dialog units
    int iBaseY;                     // pixels per 8 vertical dialog units
};

// Static storage starts at zero: no window, no held files, and base units of 0, which the
// conversions read as "not measured".
DriverState g_state;

// --- Output ------------------------------------------------------------------

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Written as a decimal number through uintptr_t, so a handle keeps its full width. The same number
// can be handed back to a command that takes a window, such as "trayicon".
std::string JsonHandle(HWND hWnd) {
    char text[32];
    snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hWnd)));
    return text;
}

void EmitLine(const std::string& line) {
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    // A pipe is block buffered, so without the flush an answer would stay in this process while
    // the reader waits for it before sending its next command.
    fflush(stdout);
}

// The fields are ready-made JSON members without the outer braces. A command ends with exactly one
// call of EmitOk or EmitError, since the reader takes the line holding "ok" as the end of the
// answer. A second call would be taken as the answer to the next command.
void EmitOk(const std::string& fields) {
    EmitLine(fields.empty() ? "{\"ok\":true}" : "{\"ok\":true," + fields + "}");
}

void EmitError(const std::string& message) {
    EmitLine("{\"ok\":false,\"error\":" + JsonString(message) + "}");
}

// --- Reading another process's windows ---------------------------------------------

std::string ClassOf(HWND hWnd) {
    char name[256] = "";
    GetClassNameA(hWnd, name, sizeof name);
    return name;
}

// WM_GETTEXT is marshalled across processes, unlike GetWindowText on a
// control, whose text the control keeps to itself.
std::string TextOf(HWND hWnd) {
    DWORD_PTR iLength = 0;
    if (!SendMessageTimeoutA(hWnd, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &iLength)) return "";
    // Room for the terminator and one byte more, all zero from the start, so the buffer is a valid
    // string even if the second message times out and nothing is copied into it.
    std::vector<char> buffer(iLength + 2, '\0');
    DWORD_PTR iCopied = 0;
    SendMessageTimeoutA(hWnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_NORMAL,
                        kSendTimeoutMs, &iCopied);
    return std::string(buffer.data());
}

bool IsButtonClass(HWND hWnd) { return lstrcmpiA(ClassOf(hWnd).c_str(), "Button") == 0; }

// The dialog base units of an 8-point "MS Shell Dlg" dialog, measured on a
// hidden dialog of our own built with the same font: MapDialogRect only works
// on dialogs of the calling process.
void MeasureBaseUnits() {
    alignas(4) unsigned char templ[256] = {};
    DLGTEMPLATE* pTemplate = reinterpret_cast<DLGTEMPLATE*>(templ);
    // DS_SETFONT is what makes the system read the point size and font name after the title.
    // WS_VISIBLE is left out, so the probe dialog does not appear on the screen.
    pTemplate->style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
    pTemplate->cx = 100;
    pTemplate->cy = 100;
    WORD* pWord = reinterpret_cast<WORD*>(pTemplate + 1);
    *pWord++ = 0;  // no menu
    *pWord++ = 0;  // default class
    *pWord++ = 0;  // no caption
    *pWord++ = 8;  // point size
    for (const char* pFace = "MS Shell Dlg"; *pFace; ++pFace) *pWord++ = static_cast<WORD>(*pFace);
    *pWord++ = 0;
    HWND hProbe = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), pTemplate, nullptr, nullptr, 0);
    // MapDialogRect multiplies x by the horizontal base unit and divides by 4, and y by the
    // vertical one and divides by 8. Mapping the point (4, 8) therefore gives the two base units
    // themselves, without rounding.
    RECT rect = {0, 0, 4, 8};
    if (hProbe && MapDialogRect(hProbe, &rect)) {
        g_state.iBaseX = rect.right;
        g_state.iBaseY = rect.bottom;
    } else {
        // Zero marks the measurement as failed. The dialog then still dumps, with its pixel values
        // intact and its dialog units all 0.
        g_state.iBaseX = 0;
        g_state.iBaseY = 0;
    }
    if (hProbe) DestroyWindow(hProbe);
}

// MulDiv rounds to the nearest unit: with a base of 6, 100 pixels are 400 / 6 = 66.67, which gives
// 67. The test for 0 keeps a failed measurement from turning into MulDiv's error value of -1.
int ToDialogUnitsX(int iPixels) { return g_state.iBaseX ? MulDiv(iPixels, 4, g_state.iBaseX) : 0; }
int ToDialogUnitsY(int iPixels) { return g_state.iBaseY ? MulDiv(iPixels, 8, g_state.iBaseY) : 0; }

// Rectangle of hWnd in the client coordinates of the dialog.
RECT ClientRectInDialog(HWND hWnd) {
    RECT rect;
    GetWindowRect(hWnd, &rect);
    // GetWindowRect answers in screen coordinates. Treating the rectangle as two points moves both
    // corners by the dialog's client origin, so the result does not change when the window is
    // moved.
    MapWindowPoints(HWND_DESKTOP, g_state.hDialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::string ControlJson(int iIndex, HWND hControl) {
    RECT rect = ClientRectInDialog(hControl);
    int iWidth = rect.right - rect.left;
    int iHeight = rect.bottom - rect.top;
    // -1 says that the control is not a button and has no check state. Buttons answer 0 for
    // unchecked, 1 for checked and 2 for the third state.
    int iCheck = -1;
    if (IsButtonClass(hControl)) {
        DWORD_PTR iResult = 0;
        SendMessageTimeoutA(hControl, BM_GETCHECK, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &iResult);
        iCheck = static_cast<int>(iResult);
    }
    // Holds just the numeric members, whose length is bounded. Class names and texts can be long,
    // so they are joined as strings below and cannot be cut off by this buffer.
    char numbers[512];
    snprintf(
        numbers, sizeof numbers,
        "\"index\":%d,\"id\":%d,\"style\":%lu,\"exstyle\":%lu,\"enabled\":%s,\"visible\":%s,\"check\":%d,"
        "\"x\":%d,\"y\":%d,\"cx\":%d,\"cy\":%d,\"px\":[%ld,%ld,%d,%d]",
        iIndex, GetDlgCtrlID(hControl), static_cast<unsigned long>(GetWindowLongA(hControl, GWL_STYLE)),
        static_cast<unsigned long>(GetWindowLongA(hControl, GWL_EXSTYLE)),
        IsWindowEnabled(hControl) ? "true" : "false", IsWindowVisible(hControl) ? "true" : "false", iCheck,
        ToDialogUnitsX(rect.left), ToDialogUnitsY(rect.top), ToDialogUnitsX(iWidth), ToDialogUnitsY(iHeight),
        rect.left, rect.top, iWidth, iHeight);
    return "{\"hwnd\":" + JsonHandle(hControl) + ",\"class\":" + JsonString(ClassOf(hControl)) +
           ",\"text\":" + JsonString(TextOf(hControl)) + "," + numbers + "}";
}

// The counterpart of ControlJson for the dialog itself, marked by "dialog":true. The client
// rectangle starts at (0, 0), so its right and bottom are the width and height, whereas the window
// rectangle is in screen pixels and its size has to be worked out by subtraction.
std::string DialogJson() {
    HWND hDlg = g_state.hDialog;
    RECT client;
    GetClientRect(hDlg, &client);
    RECT window;
    GetWindowRect(hDlg, &window);
    DWORD iPid = 0;
    GetWindowThreadProcessId(hDlg, &iPid);
    char numbers[512];
    snprintf(numbers, sizeof numbers,
             "\"pid\":%lu,\"style\":%lu,\"exstyle\":%lu,\"visible\":%s,\"enabled\":%s,\"base\":[%d,%d],"
             "\"client\":[%d,%d],\"clientpx\":[%ld,%ld],\"windowpx\":[%ld,%ld,%ld,%ld]",
             static_cast<unsigned long>(iPid), static_cast<unsigned long>(GetWindowLongA(hDlg, GWL_STYLE)),
             static_cast<unsigned long>(GetWindowLongA(hDlg, GWL_EXSTYLE)),
             IsWindowVisible(hDlg) ? "true" : "false", IsWindowEnabled(hDlg) ? "true" : "false",
             g_state.iBaseX, g_state.iBaseY, ToDialogUnitsX(client.right), ToDialogUnitsY(client.bottom),
             client.right, client.bottom, window.left, window.top, window.right - window.left,
             window.bottom - window.top);
    return "{\"dialog\":true,\"hwnd\":" + JsonHandle(hDlg) + ",\"class\":" + JsonString(ClassOf(hDlg)) +
           ",\"title\":" + JsonString(TextOf(hDlg)) + "," + numbers + "}";
}

// --- Finding the window ------------------------------------------------------------

struct FindRequest {
    const char* pPrefix;
    HWND hFound;
};

// Compares the start of the title, with case. Visibility is not looked at, so a window hidden in
// the tray is found as well. Returning FALSE ends the enumeration, which makes the first match the
// one that counts.
BOOL CALLBACK MatchTitle(HWND hWnd, LPARAM lParam) {
    FindRequest* pRequest = reinterpret_cast<FindRequest*>(lParam);
    char title[1024] = "";
    // For a top-level window of another process this reads the caption the system keeps and sends
    // no message, so one hung program on the desktop cannot hold up the search.
    GetWindowTextA(hWnd, title, sizeof title);
    if (strncmp(title, pRequest->pPrefix, strlen(pRequest->pPrefix)) != 0) return TRUE;
    pRequest->hFound = hWnd;
    return FALSE;
}

HWND FindByPrefix(const char* pPrefix) {
    FindRequest request = {pPrefix, nullptr};
    // The return value says nothing useful here: EnumWindows also returns FALSE when the callback
    // stopped it because it had found the window. The handle in the request tells the outcome.
    EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&request));
    return request.hFound;
}

// Gathers the handles so that the slower queries run after the enumeration has ended. A window may
// be gone by then, and the queries on it have to cope with that.
BOOL CALLBACK CollectWindow(HWND hWnd, LPARAM lParam) {
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hWnd);
    return TRUE;
}

// --- Command parsing ---------------------------------------------------------------

struct Command {
    std::string name;
    std::string rest;  // everything after the name and one blank
};

// Splits off the first blank-delimited word of *pText.
std::string TakeWord(std::string* pText) {
    size_t iStart = pText->find_first_not_of(' ');
    if (iStart == std::string::npos) {
        pText->clear();
        return "";
    }
    size_t iEnd = pText->find(' ', iStart);
    std::string word = pText->substr(iStart, iEnd == std::string::npos ? std::string::npos : iEnd - iStart);
    *pText = iEnd == std::string::npos ? "" : pText->substr(iEnd + 1);
    return word;
}

// Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so "010" is 8. The whole
// word has to be a number: "12a" fails. On failure *pValue is left as it was, which callers use to
// keep a default.
bool ParseNumber(const std::string& word, long long* pValue) {
    if (word.empty()) return false;
    char* pEnd = nullptr;
    // Without a minus sign the word is read as unsigned, so a full 64-bit value such as
    // 0xFFFFFFFFFFFFFFFF keeps its bits (as -1) where strtoll would clamp it to the largest signed
    // number.
    long long iValue = word[0] == '-' ? strtoll(word.c_str(), &pEnd, 0)
                                      : static_cast<long long>(strtoull(word.c_str(), &pEnd, 0));
    if (!pEnd || *pEnd != '\0') return false;
    *pValue = iValue;
    return true;
}

bool TakeNumber(std::string* pText, long long* pValue) { return ParseNumber(TakeWord(pText), pValue); }

// Emits the error line itself, so a caller that gets false just returns. Another EmitError there
// would answer the command twice.
bool RequireDialog() {
    if (g_state.hDialog && IsWindow(g_state.hDialog)) return true;
    EmitError("no window: run find first");
    return false;
}

// Control by id; id 0 means the dialog itself.
bool TakeControl(std::string* pText, HWND* phControl) {
    long long iId = 0;
    if (!TakeNumber(pText, &iId)) {
        EmitError("expected a control id");
        return false;
    }
    if (!RequireDialog()) return false;
    *phControl = iId == 0 ? g_state.hDialog : GetDlgItem(g_state.hDialog, static_cast<int>(iId));
    if (*phControl) return true;
    EmitError("no control with id " + std::to_string(iId));
    return false;
}

// Sends a message and reports what the sender receives.
void SendAndReport(HWND hTarget, UINT iMessage, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR iResult = 0;
    if (!SendMessageTimeoutA(hTarget, iMessage, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs, &iResult)) {
        EmitError("send timed out or failed, error " + std::to_string(GetLastError()));
        return;
    }
    EmitOk("\"result\":" + std::to_string(static_cast<unsigned long long>(iResult)));
}

// Puts the message in the target's queue and answers at once. "ok" means that it was queued, not
// that it was handled, so a test has to wait for the effect by other means.
void PostAndReport(HWND hTarget, UINT iMessage, WPARAM wParam, LPARAM lParam) {
    if (PostMessageA(hTarget, iMessage, wParam, lParam)) {
        EmitOk("");
    } else {
        EmitError("post failed, error " + std::to_string(GetLastError()));
    }
}

// Polls pDone every millisecond until it holds or iTimeoutMs has passed.
template <typename Predicate>
bool WaitFor(long long iTimeoutMs, Predicate pDone) {
    DWORD iStart = GetTickCount();
    for (;;) {
        if (pDone()) return true;
        // The subtraction is done in unsigned 32 bits, so it stays right when the tick count wraps
        // to 0: from 0xFFFFFFF0 to 0x00000010 gives 0x20, or 32 ms.
        if (static_cast<long long>(GetTickCount() - iStart) >= iTimeoutMs) return false;
        Sleep(1);
    }
}

// --- Commands ----------------------------------------------------------------------

void CmdFind(std::string rest) {
    long long iTimeoutMs = 10000;
    std::string afterWord = rest;
    // The timeout is optional. If the first word is no number, rest keeps that word as part of the
    // title and the 10 seconds stand. "find 500 Report" waits half a second for "Report", so a
    // title that itself begins with a number needs a timeout in front of it.
    if (ParseNumber(TakeWord(&afterWord), &iTimeoutMs)) rest = afterWord;
    std::string prefix = rest.empty() ? kDefaultPrefix : rest;
    HWND hFound = nullptr;
    if (!WaitFor(iTimeoutMs, [&] { return (hFound = FindByPrefix(prefix.c_str())) != nullptr; })) {
        EmitError("no window whose title starts with " + prefix);
        return;
    }
    // Reached on success alone: a search that fails leaves the window found earlier in place.
    g_state.hDialog = hFound;
    EmitOk("\"hwnd\":" + JsonHandle(hFound) + ",\"title\":" + JsonString(TextOf(hFound)));
}

void CmdDump() {
    if (!RequireDialog()) return;
    EmitLine(DialogJson());
    int iCount = 0;
    // Walks the direct children in z-order, and "index" is the place in that order. Windows inside
    // a child are not listed.
    for (HWND hChild = GetWindow(g_state.hDialog, GW_CHILD); hChild;
         hChild = GetWindow(hChild, GW_HWNDNEXT)) {
        EmitLine(ControlJson(iCount, hChild));
        ++iCount;
    }
    EmitOk("\"count\":" + std::to_string(iCount));
}

void CmdControl(std::string rest) {
    HWND hControl;
    if (!TakeControl(&rest, &hControl)) return;
    if (hControl == g_state.hDialog) {
        EmitLine(DialogJson());
    } else {
        // The index is -1 because a control looked up by its id has no known place in the z-order.
        EmitLine(ControlJson(-1, hControl));
    }
    EmitOk("");
}

void CmdTitle() {
    if (!RequireDialog()) return;
    EmitOk("\"title\":" + JsonString(TextOf(g_state.hDialog)));
}

void CmdWaitTitle(std::string rest) {
    long long iTimeoutMs = 0;
    if (!TakeNumber(&rest, &iTimeoutMs)) {
        EmitError("waittitle <timeout_ms> <title>");
        return;
    }
    if (!RequireDialog()) return;
    std::string title;
    // The whole title has to match, blanks included, unlike the prefix match of "find". The lambda
    // keeps the last title it read, which either answer then reports.
    if (WaitFor(iTimeoutMs, [&] { return (title = TextOf(g_state.hDialog)) == rest; })) {
        EmitOk("\"title\":" + JsonString(title));
    } else {
        EmitError("title is still " + title);
    }
}

void CmdGetText(std::string rest) {
    HWND hControl;
    if (!TakeControl(&rest, &hControl)) return;
    EmitOk("\"text\":" + JsonString(TextOf(hControl)));
}

void CmdSetText(std::string rest) {
    HWND hControl;
    if (!TakeControl(&rest, &hControl)) return;
    // The text is what follows the one blank after the id, further blanks included, and an empty
    // rest clears the control. The pointer may be passed because the system copies the text of
    // WM_SETTEXT into the other process.
    SendAndReport(hControl, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(rest.c_str()));
}

// As settext, with the escapes \r, \n and \\ turned into their characters,
// which a command line cannot carry.
void CmdSetTextEscaped(std::string rest) {
    HWND hControl;
    if (!TakeControl(&rest, &hControl)) return;
    std::string text;
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '\\' && i + 1 < rest.size()) {
            char next = rest[++i];
            // A backslash before some other character gives that character, and one at the very
            // end stays as it is. A path therefore needs its backslashes doubled: C:\\new becomes
            // C:\new, while C:\new would turn into "C:", a line feed and "ew".
            c = next == 'r' ? '\r' : next == 'n' ? '\n' : next;
        }
        text += c;
    }
    SendAndReport(hControl, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The sent click returns after the button's command has been carried out. The posted one is for
// buttons that open a modal dialog, where a sent click would wait for that dialog to close.
void CmdClick(std::string rest, bool bPost) {
    HWND hControl;
    if (!TakeControl(&rest, &hControl)) return;
    if (bPost) {
        PostAndReport(hControl, BM_CLICK, 0, 0);
    } else {
        SendAndReport(hControl, BM_CLICK, 0, 0);
    }
}

// Posts the key instead of sending it, so that it passes through the program's message loop and
// the dialog manager can act on it, for instance by moving the focus on Tab. A sent key would go
// straight to the window procedure.
void CmdKey(std::string rest) {
    long long iKey = 0;
    if (!TakeNumber(&rest, &iKey)) {
        EmitError("key <virtual key> [control id]");
        return;
    }
    HWND hTarget = g_state.hDialog;
    if (!rest.empty() && !TakeControl(&rest, &hTarget)) return;
    // Needed for the form without a control id, which skips TakeControl's check. Posting to a null
    // window would put the message in the driver's own queue and report success.
    if (!RequireDialog()) return;
    UINT iScan = MapVirtualKeyA(static_cast<UINT>(iKey), MAPVK_VK_TO_VSC);
    // The layout of a real key message: repeat count 1 in the low word and the scan code from bit
    // 16. The release also sets bit 30 (the key was down) and bit 31 (it is going up). For a scan
    // code of 0x1C that gives 0x001C0001 and 0xC01C0001.
    LPARAM lDown = 1 | (static_cast<LPARAM>(iScan) << 16);
    LPARAM lUp = lDown | (1L << 30) | (1L << 31);
    if (!PostMessageA(hTarget, WM_KEYDOWN, static_cast<WPARAM>(iKey), lDown) ||
        !PostMessageA(hTarget, WM_KEYUP, static_cast<WPARAM>(iKey), lUp)) {
        EmitError("post failed, error " + std::to_string(GetLastError()));
        return;
    }
    EmitOk("");
}

// send|post <message> <wParam> <lParam> [control id]
void CmdMessage(std::string rest, bool bPost) {
    long long iMessage = 0, wParam = 0, lParam = 0;
    if (!TakeNumber(&rest, &iMessage) || !TakeNumber(&rest, &wParam) || !TakeNumber(&rest, &lParam)) {
        EmitError("send|post <message> <wParam> <lParam> [control id]");
        return;
    }
    // Without a control id the message goes to the dialog. RequireDialog still has to follow,
    // since a null target would make a post land in the driver's own queue.
    HWND hTarget = g_state.hDialog;
    if (!rest.empty() && !TakeControl(&rest, &hTarget)) return;
    if (!RequireDialog()) return;
    if (bPost) {
        PostAndReport(hTarget, static_cast<UINT>(iMessage), static_cast<WPARAM>(wParam),
                      static_cast<LPARAM>(lParam));
    } else {
        SendAndReport(hTarget, static_cast<UINT>(iMessage), static_cast<WPARAM>(wParam),
                      static_cast<LPARAM>(lParam));
    }
}

void CmdVisible() {
    if (!RequireDialog()) return;
    EmitOk(std::string("\"visible\":") + (IsWindowVisible(g_state.hDialog) ? "true" : "false"));
}

// Which modal loop of its own the dialog's thread is in: "menu" (a menu's
// loop) and "movesize" (a move or size by the frame).
void CmdLoops() {
    if (!RequireDialog()) return;
    GUITHREADINFO info = {};
    // The call fails unless the record states its own size.
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(g_state.hDialog, nullptr), &info)) {
        EmitError("GetGUIThreadInfo failed, error " + std::to_string(GetLastError()));
        return;
    }
    EmitOk(std::string("\"menu\":") + ((info.flags & GUI_INMENUMODE) ? "true" : "false") +
           ",\"movesize\":" + ((info.flags & GUI_INMOVESIZE) ? "true" : "false"));
}

// Answers in screen pixels, where a pointer would have to be to hit the control, unlike the
// dialog-relative positions in a dump.
void CmdCenter(std::string rest) {
    HWND hControl;
    if (!TakeControl(&rest, &hControl)) return;
    RECT rect;
    GetWindowRect(hControl, &rect);
    EmitOk("\"x\":" + std::to_string((rect.left + rect.right) / 2) +
           ",\"y\":" + std::to_string((rect.top + rect.bottom) / 2));
}

void CmdWindows() {
    std::vector<HWND> windows;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    DWORD iDialogPid = 0;
    // Works without a window from "find" too: the process id then stays 0 and every window is
    // listed with "same_process" false.
    if (g_state.hDialog) GetWindowThreadProcessId(g_state.hDialog, &iDialogPid);
    for (HWND hWnd : windows) {
        DWORD iPid = 0;
        GetWindowThreadProcessId(hWnd, &iPid);
        char title[1024] = "";
        GetWindowTextA(hWnd, title, sizeof title);
        EmitLine("{\"hwnd\":" + JsonHandle(hWnd) + ",\"pid\":" + std::to_string(iPid) +
                 ",\"same_process\":" + (iDialogPid && iPid == iDialogPid ? "true" : "false") +
                 ",\"visible\":" + (IsWindowVisible(hWnd) ? "true" : "false") +
                 ",\"class\":" + JsonString(ClassOf(hWnd)) + ",\"title\":" + JsonString(title) + "}");
    }
    EmitOk("\"count\":" + std::to_string(windows.size()));
}

void CmdWaitGone(std::string rest) {
    long long iTimeoutMs = 10000;
    if (!rest.empty() && !TakeNumber(&rest, &iTimeoutMs)) {
        EmitError("waitgone [timeout_ms]");
        return;
    }
    HWND hDialog = g_state.hDialog;
    // Having no window at all counts as gone. The handle is not cleared afterwards; later commands
    // find it dead through RequireDialog.
    if (WaitFor(iTimeoutMs, [&] { return !hDialog || !IsWindow(hDialog); })) {
        EmitOk("");
    } else {
        EmitError("window still exists");
    }
}

// Waits up to timeout_ms for the process with that id to end; "ended" is
// true also when no such process exists (any more).
void CmdProcessEnded(std::string rest) {
    long long iTimeoutMs = 0, iProcessId = 0;
    // A negative timeout is refused because -1, cast to DWORD, is INFINITE and the driver would
    // wait without end.
    if (!TakeNumber(&rest, &iTimeoutMs) || !TakeNumber(&rest, &iProcessId) || iTimeoutMs < 0) {
        EmitError("processended timeout_ms pid");
        return;
    }
    HANDLE hProcess = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(iProcessId));
    bool bEnded = true;
    if (hProcess != nullptr) {
        bEnded = WaitForSingleObject(hProcess, static_cast<DWORD>(iTimeoutMs)) == WAIT_OBJECT_0;
        CloseHandle(hProcess);
    }
    EmitOk(std::string("\"ended\":") + (bEnded ? "true" : "false"));
}

// --- Dialog template of an executable ---------------------------------------------

// Reads the parts of a dialog template (DLGTEMPLATE or DLGTEMPLATEEX) in order.
struct TemplateReader {
    const BYTE* pData;
    size_t iSize;
    size_t iPos;
    bool bOverrun;
};

// A read that does not fit takes nothing and leaves the position where it was. The pointer
// returned lies inside the resource, so it is valid while the module stays loaded.
const BYTE* TakeBytes(TemplateReader* pReader, size_t iCount) {
    if (pReader->iPos + iCount > pReader->iSize) {
        pReader->bOverrun = true;
        return nullptr;
    }
    const BYTE* pBytes = pReader->pData + pReader->iPos;
    pReader->iPos += iCount;
    return pBytes;
}

// Put together byte by byte, low byte first, so it works at any address: 34 12 gives 0x1234.
unsigned TakeWordValue(TemplateReader* pReader) {
    const BYTE* p = TakeBytes(pReader, 2);
    return p ? static_cast<unsigned>(p[0] | (p[1] << 8)) : 0;
}

unsigned long TakeDword(TemplateReader* pReader) {
    // The low half is read in a statement of its own. Within a single expression the compiler
    // could make the two calls in either order and swap the halves.
    unsigned long iLow = TakeWordValue(pReader);
    return iLow | (static_cast<unsigned long>(TakeWordValue(pReader)) << 16);
}

// The cast through short restores the sign, so a stored 0xFFFF is -1.
int TakeShort(TemplateReader* pReader) { return static_cast<short>(TakeWordValue(pReader)); }

// Rounds the position up to a multiple of 4, counted from the start of the resource: 18 becomes 20
// and 20 stays. This can step past the end, which the next read then reports as an overrun.
void AlignToDword(TemplateReader* pReader) { pReader->iPos = (pReader->iPos + 3) & ~static_cast<size_t>(3); }

std::string TakeWideString(TemplateReader* pReader) {
    std::wstring wide;
    // Stops at the terminating zero or at the end of the data, where TakeWordValue returns 0 as
    // well, so an unterminated string cannot run on.
    for (unsigned c; (c = TakeWordValue(pReader)) != 0 && !pReader->bOverrun;)
        wide += static_cast<wchar_t>(c);
    if (wide.empty()) return "";
    char narrow[4096] = "";
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
    return narrow;
}

// A menu, class or title field: absent, an ordinal ("#n") or a string.
std::string TakeNameOrOrdinal(TemplateReader* pReader, bool* pbOrdinal, unsigned* piOrdinal) {
    size_t iStart = pReader->iPos;
    unsigned iFirst = TakeWordValue(pReader);
    *pbOrdinal = false;
    if (iFirst == 0) return "";
    if (iFirst == 0xFFFF) {
        *pbOrdinal = true;
        *piOrdinal = TakeWordValue(pReader);
        return "#" + std::to_string(*piOrdinal);
    }
    // The first word was already a character of the string, so the position goes back and the
    // string is read from its start. The words 0xFFFF 0x0080, by contrast, give "#128" and set the
    // ordinal.
    pReader->iPos = iStart;
    return TakeWideString(pReader);
}

std::string ControlClassName(bool bOrdinal, unsigned iOrdinal, const std::string& name) {
    if (!bOrdinal) return name;
    // Dialog templates name the six predefined control classes by number. Spelling them out lets a
    // template be compared with the class names of a live dialog; another ordinal keeps its "#n"
    // form.
    switch (iOrdinal) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
    default: return name;
    }
}

// Reads a dialog straight from the executable, without running it or needing a window. Emits one
// line for the dialog and one per control. The fields have no offsets stored anywhere, so they
// must be read in exactly the order of the format: one field skipped or read twice shifts all that
// follow.
void CmdTemplate(std::string rest) {
    std::string word = TakeWord(&rest);
    long long iResource = 0;
    if (!ParseNumber(word, &iResource) || rest.empty()) {
        EmitError("template <resource id> <executable path>");
        return;
    }
    // As a data file the module is mapped but none of its code runs and its imports are not
    // loaded. What pData points to lives until FreeLibrary, so the texts are copied into strings
    // before that.
    HMODULE hModule = LoadLibraryExA(rest.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!hModule) {
        EmitError("cannot open " + rest + ", error " + std::to_string(GetLastError()));
        return;
    }
    HRSRC hInfo = FindResourceA(hModule, MAKEINTRESOURCEA(iResource), MAKEINTRESOURCEA(5));  // RT_DIALOG
    HGLOBAL hData = hInfo ? LoadResource(hModule, hInfo) : nullptr;
    const BYTE* pData = hData ? static_cast<const BYTE*>(LockResource(hData)) : nullptr;
    if (!pData) {
        EmitError("no dialog resource " + std::to_string(iResource));
        FreeLibrary(hModule);
        return;
    }
    TemplateReader reader = {pData, SizeofResource(hModule, hInfo), 0, false};
    // An extended template begins with version 1 and the signature 0xFFFF, in the place where a
    // plain one has its style. The size is tested first so that the four bytes exist.
    bool bExtended =
        reader.iSize >= 4 && pData[0] == 1 && pData[1] == 0 && pData[2] == 0xFF && pData[3] == 0xFF;
    unsigned long iStyle, iExStyle;
    // The two formats order these fields differently: the extended one has the extended style
    // before the style, the plain one after it. The controls below differ in the same way.
    if (bExtended) {
        TakeDword(&reader);  // version and signature
        TakeDword(&reader);  // help id
        iExStyle = TakeDword(&reader);
        iStyle = TakeDword(&reader);
    } else {
        iStyle = TakeDword(&reader);
        iExStyle = TakeDword(&reader);
    }
    unsigned iCount = TakeWordValue(&reader);
    int iX = TakeShort(&reader), iY = TakeShort(&reader), iCx = TakeShort(&reader), iCy = TakeShort(&reader);
    bool bOrdinal;
    unsigned iOrdinal = 0;
    std::string menu = TakeNameOrOrdinal(&reader, &bOrdinal, &iOrdinal);
    std::string windowClass = TakeNameOrOrdinal(&reader, &bOrdinal, &iOrdinal);
    std::string caption = TakeWideString(&reader);
    unsigned iPointSize = 0, iWeight = 0, iItalic = 0, iCharset = 0;
    std::string face;
    // The font fields are present in the data just when this style bit is set. Reading them
    // without it would eat into the first control. The extended format adds weight, italic and
    // character set between the size and the name.
    if (iStyle & DS_SETFONT) {
        iPointSize = TakeWordValue(&reader);
        if (bExtended) {
            iWeight = TakeWordValue(&reader);
            const BYTE* pPair = TakeBytes(&reader, 2);
            iItalic = pPair ? pPair[0] : 0;
            iCharset = pPair ? pPair[1] : 0;
        }
        face = TakeWideString(&reader);
    }
    char numbers[512];
    snprintf(
        numbers, sizeof numbers,
        "\"extended\":%s,\"style\":%lu,\"exstyle\":%lu,\"count\":%u,\"x\":%d,\"y\":%d,\"cx\":%d,\"cy\":%d,"
        "\"pointsize\":%u,\"weight\":%u,\"italic\":%u,\"charset\":%u",
        bExtended ? "true" : "false", iStyle, iExStyle, iCount, iX, iY, iCx, iCy, iPointSize, iWeight,
        iItalic, iCharset);
    EmitLine(std::string("{\"template\":true,") + numbers + ",\"menu\":" + JsonString(menu) +
             ",\"class\":" + JsonString(windowClass) + ",\"caption\":" + JsonString(caption) +
             ",\"font\":" + JsonString(face) + "}");
    // The count comes from the resource itself, so the overrun flag also ends the loop when the
    // data runs out first. The control being read at that moment is still emitted, and the status
    // line then reports the error.
    for (unsigned i = 0; i < iCount && !reader.bOverrun; ++i) {
        // Every control starts on a 4-byte boundary, while the strings before it can end on any
        // even one.
        AlignToDword(&reader);
        long iId;
        if (bExtended) {
            TakeDword(&reader);  // help id
            iExStyle = TakeDword(&reader);
            iStyle = TakeDword(&reader);
        } else {
            iStyle = TakeDword(&reader);
            iExStyle = TakeDword(&reader);
        }
        iX = TakeShort(&reader), iY = TakeShort(&reader), iCx = TakeShort(&reader), iCy = TakeShort(&reader);
        // The id is 32 bits wide in the extended format and 16 in the plain one. Both are read as
        // signed, so a static label's id of -1 shows as -1 either way.
        iId = bExtended ? static_cast<long>(static_cast<int32_t>(TakeDword(&reader))) : TakeShort(&reader);
        std::string itemClass = TakeNameOrOrdinal(&reader, &bOrdinal, &iOrdinal);
        itemClass = ControlClassName(bOrdinal, iOrdinal, itemClass);
        std::string text = TakeNameOrOrdinal(&reader, &bOrdinal, &iOrdinal);
        unsigned iExtra = TakeWordValue(&reader);
        TakeBytes(&reader, iExtra);
        snprintf(
            numbers, sizeof numbers,
            "\"index\":%u,\"id\":%ld,\"style\":%lu,\"exstyle\":%lu,\"x\":%d,\"y\":%d,\"cx\":%d,\"cy\":%d", i,
            iId, iStyle, iExStyle, iX, iY, iCx, iCy);
        EmitLine(std::string("{") + numbers + ",\"class\":" + JsonString(itemClass) +
                 ",\"text\":" + JsonString(text) + "}");
    }
    FreeLibrary(hModule);
    if (reader.bOverrun) {
        EmitError("dialog resource ends early");
    } else {
        EmitOk("\"count\":" + std::to_string(iCount));
    }
}

// Keeps a file open for reading without delete sharing, until "release", so
// that no other process can replace or rename it: without write sharing as
// an editor or a virus scanner might ("hold"), or sharing writing as a log
// viewer that follows a growing file does ("holdshared").
void CmdHold(const std::string& path, DWORD iShare) {
    HANDLE hFile = CreateFileA(path.c_str(), GENERIC_READ, iShare, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        EmitError("cannot open " + path + ", error " + std::to_string(GetLastError()));
        return;
    }
    // The open handle is the hold, so it lasts no longer than the driver's own process. "hold" is
    // of use with commands on standard input, or with further commands in the same argument list.
    g_state.heldFiles.push_back(hFile);
    EmitOk("");
}

void CmdRelease() {
    for (HANDLE hFile : g_state.heldFiles) CloseHandle(hFile);
    g_state.heldFiles.clear();
    EmitOk("");
}

// A dialog of the driven window's process other than the window itself (an
// open-file dialog, a message box): visible, of the dialog class.
struct OwnDialogSearch {
    DWORD iPid;
    HWND hFound;
};

BOOL CALLBACK MatchOwnDialog(HWND hWnd, LPARAM lParam) {
    OwnDialogSearch* pSearch = reinterpret_cast<OwnDialogSearch*>(lParam);
    DWORD iPid = 0;
    GetWindowThreadProcessId(hWnd, &iPid);
    // Passing over the driven window is essential, as it is a visible dialog of the same process
    // itself. Returning TRUE goes on to the next window.
    if (iPid != pSearch->iPid || hWnd == g_state.hDialog || !IsWindowVisible(hWnd)) return TRUE;
    if (ClassOf(hWnd) != "#32770") return TRUE;
    pSearch->hFound = hWnd;
    return FALSE;
}

// cancelmodal <timeout_ms>: waits for such a dialog, closes it as its Cancel
// button does and waits until it is gone; answers its title.
void CmdCancelModal(std::string rest) {
    long long iTimeoutMs = 0;
    if (!TakeNumber(&rest, &iTimeoutMs)) {
        EmitError("cancelmodal <timeout_ms>");
        return;
    }
    if (!RequireDialog()) return;
    OwnDialogSearch search = {0, nullptr};
    GetWindowThreadProcessId(g_state.hDialog, &search.iPid);
    if (!WaitFor(iTimeoutMs, [&] {
            // Cleared before each round so that the result comes from this enumeration alone.
            search.hFound = nullptr;
            EnumWindows(MatchOwnDialog, reinterpret_cast<LPARAM>(&search));
            return search.hFound != nullptr;
        })) {
        EmitError("no dialog of the program is open");
        return;
    }
    HWND hFound = search.hFound;
    // Read while the dialog still exists; after it closes the handle has no title to give.
    std::string title = TextOf(hFound);
    if (!PostMessageA(hFound, WM_COMMAND, IDCANCEL, 0)) {
        EmitError("post failed, error " + std::to_string(GetLastError()));
        return;
    }
    // The full timeout applies again to this second wait, so "cancelmodal 2000" can take about 4
    // seconds before it gives up.
    if (!WaitFor(iTimeoutMs, [&] { return !IsWindow(hFound); })) {
        EmitError("the dialog stayed open");
        return;
    }
    EmitOk("\"title\":" + JsonString(title));
}

// attrib <attributes or -1> <path>: sets the file's attributes (-1 leaves
// them), then answers them as the program sees them.
void CmdAttrib(std::string rest) {
    long long iAttributes = 0;
    if (!TakeNumber(&rest, &iAttributes) || rest.empty()) {
        EmitError("attrib <attributes or -1> <path>");
        return;
    }
    // Any negative number skips the setting and makes the command a plain query. The attributes
    // are read back afterwards in both cases, so the answer shows what the file has and not what
    // was asked for.
    if (iAttributes >= 0 && !SetFileAttributesA(rest.c_str(), static_cast<DWORD>(iAttributes))) {
        EmitError("cannot set the attributes of " + rest + ", error " + std::to_string(GetLastError()));
        return;
    }
    DWORD iNow = GetFileAttributesA(rest.c_str());
    if (iNow == INVALID_FILE_ATTRIBUTES) {
        EmitError("cannot read the attributes of " + rest + ", error " + std::to_string(GetLastError()));
        return;
    }
    EmitOk("\"attributes\":" + std::to_string(iNow));
}

// --- The real tray host ------------------------------------------------------------

// Every tool text of every other process's tooltip window: the tray host
// shows an icon's tip through one. The texts live in the host's memory, so
// the query's record and buffer are placed there.
void CmdTrayTips() {
    std::vector<HWND> windows;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    const SIZE_T kTextSize = 1024;
    for (HWND hWnd : windows) {
        if (ClassOf(hWnd) != "tooltips_class32") continue;
        DWORD iPid = 0;
        GetWindowThreadProcessId(hWnd, &iPid);
        if (iPid == GetCurrentProcessId()) continue;
        HANDLE hProcess = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, iPid);
        if (hProcess == nullptr) continue;
        // One block in the other process: the tool record first, then 1024 bytes for the text. The
        // address has meaning in that process alone, so here it is passed on or used with Read-
        // and WriteProcessMemory and not dereferenced. The tooltip messages lie above WM_USER,
        // where the system does not copy what a pointer refers to.
        char* pRemote = static_cast<char*>(
            VirtualAllocEx(hProcess, nullptr, sizeof(TTTOOLINFOA) + kTextSize, MEM_COMMIT, PAGE_READWRITE));
        if (pRemote != nullptr) {
            DWORD_PTR iCount = 0;
            SendMessageTimeoutA(hWnd, TTM_GETTOOLCOUNT, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &iCount);
            for (DWORD_PTR i = 0; i < iCount; ++i) {
                TTTOOLINFOA info = {};
                info.cbSize = sizeof(info);
                // The record travels to the other process, so its text pointer has to be an
                // address there: the part of the block behind the record.
                info.lpszText = pRemote + sizeof(TTTOOLINFOA);
                char text[kTextSize] = "";
                SIZE_T iDone = 0;
                DWORD_PTR iResult = 0;
                // The steps depend on each other: place the record, blank the text, have the
                // tooltip fill both for tool number i, then copy both back. If one fails the tool
                // is skipped, and the loop still leads to the release of the block below.
                if (!WriteProcessMemory(hProcess, pRemote, &info, sizeof(info), &iDone) ||
                    !WriteProcessMemory(hProcess, pRemote + sizeof(TTTOOLINFOA), text, kTextSize, &iDone) ||
                    !SendMessageTimeoutA(hWnd, TTM_ENUMTOOLSA, i, reinterpret_cast<LPARAM>(pRemote),
                                         SMTO_NORMAL, kSendTimeoutMs, &iResult) ||
                    !ReadProcessMemory(hProcess, pRemote + sizeof(TTTOOLINFOA), text, kTextSize - 1,
                                       &iDone) ||
                    !ReadProcessMemory(hProcess, pRemote, &info, sizeof(info), &iDone))
                    continue;
                // The "A" queries copy at most 80 characters; the wide one
                // takes its buffer's size.
                TTTOOLINFOW query = {};
                query.cbSize = sizeof(query);
                // The window and id from the enumeration name the tool for the second query, which
                // finds it by these two and not by its number.
                query.hwnd = info.hwnd;
                query.uId = info.uId;
                query.lpszText = reinterpret_cast<LPWSTR>(pRemote + sizeof(TTTOOLINFOA));
                WCHAR wide[kTextSize / 2] = {};
                // The 1024 bytes hold 512 wide characters, and one is kept back for the
                // terminator, leaving 511. The read below likewise stops 2 bytes short of the
                // zeroed array, so its last character stays 0.
                const WPARAM iWideChars = kTextSize / 2 - 1;
                // If any of these steps fails, text keeps the shorter answer of the first query.
                if (WriteProcessMemory(hProcess, pRemote, &query, sizeof(query), &iDone) &&
                    SendMessageTimeoutA(hWnd, TTM_GETTEXTW, iWideChars, reinterpret_cast<LPARAM>(pRemote),
                                        SMTO_NORMAL, kSendTimeoutMs, &iResult) &&
                    ReadProcessMemory(hProcess, pRemote + sizeof(TTTOOLINFOA), wide,
                                      sizeof(wide) - sizeof(WCHAR), &iDone))
                    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, kTextSize, nullptr, nullptr);
                text[kTextSize - 1] = '\0';
                // The tool's rectangle is in its window's client coordinates.
                POINT centre = {(info.rect.left + info.rect.right) / 2,
                                (info.rect.top + info.rect.bottom) / 2};
                // With this flag the tool is a whole window and its id is that window's handle, so
                // the centre comes from the window's own screen rectangle.
                if (info.uFlags & TTF_IDISHWND) {
                    RECT rect = {};
                    GetWindowRect(reinterpret_cast<HWND>(info.uId), &rect);
                    centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
                } else {
                    ClientToScreen(info.hwnd, &centre);
                }
                EmitLine("{\"tooltip\":" + JsonHandle(hWnd) +
                         ",\"visible\":" + (IsWindowVisible(hWnd) ? "true" : "false") +
                         ",\"x\":" + std::to_string(centre.x) + ",\"y\":" + std::to_string(centre.y) +
                         ",\"width\":" + std::to_string(info.rect.right - info.rect.left) +
                         ",\"height\":" + std::to_string(info.rect.bottom - info.rect.top) +
                         ",\"text\":" + JsonString(text) + "}");
            }
            // MEM_RELEASE frees the whole block and demands a size of 0.
            VirtualFreeEx(hProcess, pRemote, 0, MEM_RELEASE);
        }
        CloseHandle(hProcess);
    }
    EmitOk("");
}

// trayicon add|delete <hwnd> <id>: the shell call made on behalf of that
// window, as its program would make it.
void CmdTrayIcon(std::string rest) {
    std::string action = TakeWord(&rest);
    long long iWindow = 0, iId = 0;
    if ((action != "add" && action != "delete") || !TakeNumber(&rest, &iWindow) || !TakeNumber(&rest, &iId)) {
        EmitError("trayicon add|delete <hwnd> <id>");
        return;
    }
    // The shell knows an icon by its window and id together, so a delete needs no more than these
    // two. An add also sets the icon and tip; no callback message is set, so the icon reports no
    // mouse events to the window.
    NOTIFYICONDATAA nid = {};
    nid.cbSize = sizeof(nid);
    nid.hWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(iWindow));
    nid.uID = static_cast<UINT>(iId);
    if (action == "add") {
        nid.uFlags = NIF_ICON | NIF_TIP;
        nid.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        lstrcpynA(nid.szTip, "uidriver", sizeof nid.szTip);
    }
    BOOL bDone = Shell_NotifyIconA(action == "add" ? NIM_ADD : NIM_DELETE, &nid);
    // A refusal by the shell is a result, not an error of the command: the status stays "ok" and
    // "result" is 0.
    EmitOk(std::string("\"result\":") + (bDone ? "1" : "0"));
}

// What a shell that (re)started broadcasts to every top-level window.
void CmdTaskbarCreated() {
    // A registered name gives the same number to every process of the session, so this is the
    // message the driven program gets when it registers the same name.
    UINT iMessage = RegisterWindowMessageA("TaskbarCreated");
    BOOL bPosted = PostMessageA(HWND_BROADCAST, iMessage, 0, 0);
    EmitOk(std::string("\"result\":") + (bPosted ? "1" : "0"));
}

// The visible popup menus (class #32768) with their screen rectangles.
void CmdMenus() {
    std::vector<HWND> windows;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    for (HWND hWnd : windows) {
        if (ClassOf(hWnd) != "#32768" || !IsWindowVisible(hWnd)) continue;
        RECT rect;
        GetWindowRect(hWnd, &rect);
        EmitLine("{\"hwnd\":" + JsonHandle(hWnd) + ",\"left\":" + std::to_string(rect.left) +
                 ",\"top\":" + std::to_string(rect.top) + ",\"right\":" + std::to_string(rect.right) +
                 ",\"bottom\":" + std::to_string(rect.bottom) + "}");
    }
    EmitOk("");
}

// The text of every label, check box, radio button and push button against
// the room its control gives it, measured with the dialog's font at the
// system's DPI: "need" is the text's width, "room" the control's width less
// a check box's or radio button's mark.
void CmdTextFit() {
    if (!RequireDialog()) return;
    HDC hScreen = GetDC(nullptr);
    int iDpi = GetDeviceCaps(hScreen, LOGPIXELSY);
    HFONT hFont =
        CreateFontA(-MulDiv(8, iDpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "MS Shell Dlg");
    HGDIOBJ hOld = SelectObject(hScreen, hFont);
    for (HWND hControl = GetWindow(g_state.hDialog, GW_CHILD); hControl;
         hControl = GetWindow(hControl, GW_HWNDNEXT)) {
        std::string kind = ClassOf(hControl);
        LONG iStyle = GetWindowLongA(hControl, GWL_STYLE);
        LONG iType = iStyle & BS_TYPEMASK;
        bool bButton = lstrcmpiA(kind.c_str(), "Button") == 0;
        // Edit fields, lists and other classes are passed over, then group boxes and controls
        // without text, so the count of lines can be less than that of a dump.
        if (!bButton && lstrcmpiA(kind.c_str(), "Static") != 0) continue;
        if (bButton && iType == BS_GROUPBOX) continue;
        std::string text = TextOf(hControl);
        if (text.empty()) continue;
        SIZE extent = {};
        GetTextExtentPoint32A(hScreen, text.c_str(), static_cast<int>(text.size()), &extent);
        RECT rect;
        GetClientRect(hControl, &rect);
        int iRoom = rect.right - rect.left;
        bool bMark = bButton && (iType == BS_AUTOCHECKBOX || iType == BS_CHECKBOX ||
                                 iType == BS_AUTORADIOBUTTON || iType == BS_RADIOBUTTON);
        // The mark's share grows with the DPI: 16 pixels at 96 DPI, 24 at 144.
        if (bMark) iRoom -= MulDiv(16, iDpi, 96);
        EmitLine("{\"id\":" + std::to_string(GetDlgCtrlID(hControl)) + ",\"text\":" + JsonString(text) +
                 ",\"need\":" + std::to_string(extent.cx) + ",\"room\":" + std::to_string(iRoom) +
                 ",\"height\":" + std::to_string(rect.bottom - rect.top) +
                 ",\"textheight\":" + std::to_string(extent.cy) + "}");
    }
    // The old font goes back first, because a font still selected into a device context cannot be
    // deleted.
    SelectObject(hScreen, hOld);
    DeleteObject(hFont);
    ReleaseDC(nullptr, hScreen);
    EmitOk("\"dpi\":" + std::to_string(iDpi));
}

// Strips the line end, takes the first word as the command and passes on the rest untouched. Names
// match exactly, with case. An empty line or an unknown name is answered with an error, so a
// reader waiting for a status line gets one.
void RunCommand(const std::string& line) {
    std::string rest = line;
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.pop_back();
    std::string name = TakeWord(&rest);
    if (name.empty()) {
        EmitError("empty command");
    } else if (name == "find") {
        CmdFind(rest);
    } else if (name == "dump") {
        CmdDump();
    } else if (name == "control") {
        CmdControl(rest);
    } else if (name == "title") {
        CmdTitle();
    } else if (name == "waittitle") {
        CmdWaitTitle(rest);
    } else if (name == "gettext") {
        CmdGetText(rest);
    } else if (name == "settext") {
        CmdSetText(rest);
    } else if (name == "settextesc") {
        CmdSetTextEscaped(rest);
    } else if (name == "click") {
        CmdClick(rest, false);
    } else if (name == "postclick") {
        CmdClick(rest, true);
    } else if (name == "key") {
        CmdKey(rest);
    } else if (name == "send") {
        CmdMessage(rest, false);
    } else if (name == "post") {
        CmdMessage(rest, true);
    } else if (name == "syscommand") {
        // WM_SYSCOMMAND with the command id as wParam and 0 as lParam. "syscommand 0xF020" becomes
        // "0x112 0xF020 0", and with nothing after the third number the message goes to the
        // dialog. "powerbroadcast" does the same with WM_POWERBROADCAST, where "result" shows the
        // program's answer to the broadcast.
        CmdMessage("0x112 " + rest + " 0", false);
    } else if (name == "powerbroadcast") {
        CmdMessage("0x218 " + rest + " 0", false);
    } else if (name == "tray") {
        // Plays the shell's part by giving the dialog a tray message. Without arguments it is a
        // left double click (0x203). It is posted because a right click opens a menu, and a sent
        // message would wait until that menu closes.
        CmdMessage(rest.empty() ? "0x401 16 0x203" : "0x401 " + rest, true);
    } else if (name == "visible") {
        CmdVisible();
    } else if (name == "loops") {
        CmdLoops();
    } else if (name == "center") {
        CmdCenter(rest);
    } else if (name == "windows") {
        CmdWindows();
    } else if (name == "hold") {
        CmdHold(rest, FILE_SHARE_READ);
    } else if (name == "holdshared") {
        CmdHold(rest, FILE_SHARE_READ | FILE_SHARE_WRITE);
    } else if (name == "release") {
        CmdRelease();
    } else if (name == "template") {
        CmdTemplate(rest);
    } else if (name == "waitgone") {
        CmdWaitGone(rest);
    } else if (name == "cancelmodal") {
        CmdCancelModal(rest);
    } else if (name == "attrib") {
        CmdAttrib(rest);
    } else if (name == "processended") {
        CmdProcessEnded(rest);
    } else if (name == "traytips") {
        CmdTrayTips();
    } else if (name == "trayicon") {
        CmdTrayIcon(rest);
    } else if (name == "taskbarcreated") {
        CmdTaskbarCreated();
    } else if (name == "menus") {
        CmdMenus();
    } else if (name == "textfit") {
        CmdTextFit();
    } else {
        EmitError("unknown command " + name);
    }
}

}  // namespace

// Runs the commands from its arguments, or from standard input until that ends. The exit code is 0
// even after failed commands, so a caller has to read the status lines.
int main(int argc, char** argv) {
    // Pixels as they are, at any DPI: an unaware driver would see scaled ones.
    SetProcessDPIAware();
    // Has to follow the DPI call above, so that the probe dialog is measured in the same real
    // pixels in which the other windows are reported.
    MeasureBaseUnits();
    if (argc > 1) {
        std::string line;
        // Runs one step past the last argument so that the final command, which has no ";" after
        // it, is carried out too. The test for i == argc comes first and keeps argv[argc] from
        // being compared. In "find ; dump" the ";" runs "find" and the extra step runs "dump".
        for (int i = 1; i <= argc; ++i) {
            if (i == argc || strcmp(argv[i], ";") == 0) {
                if (!line.empty()) RunCommand(line);
                line.clear();
            } else {
                // The arguments are joined again with one blank each, so a path with blanks can
                // come as one quoted argument or as several words.
                line += line.empty() ? argv[i] : std::string(" ") + argv[i];
            }
        }
        return 0;
    }
    // A command line, its line end included, has to fit in 69999 characters; fgets would hand over
    // the remainder as a command of its own.
    char buffer[70000];
    while (fgets(buffer, sizeof buffer, stdin)) RunCommand(buffer);
    return 0;
}
