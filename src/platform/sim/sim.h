// Control surface of the simulated host: the tests set the clock, the
// processes, the files' faults and the user's actions, and read back what the
// logic asked of the host.
#ifndef QUILLON_SIM_H
#define QUILLON_SIM_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

// Everything back to a fresh host: local time 00:00:00, tick count 0, no
// timers, processes, messages, records, faults, window, arguments or locks.
void SimReset(void);

// --- Clock -------------------------------------------------------------------
// Local time of day from now on; the date stays (2026-12-22 after a reset).
// With a zone in force, a time it shows twice is taken at its first showing
// and one it skips reads an hour later.
void SimSetLocalTime(int iHour, int iMinute, int iSecond);
void SimSetLocalDateTime(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond);
// From now on the local time follows a zone: universal time plus the
// standard offset, one hour more from the last Sunday of March to the last
// Sunday of October, both changes at 01:00 universal time. The local time
// reads on as it did. A reset goes back to no zone (no changes at all).
void SimUseSummerTimeZone(int iStandardOffsetMinutes);
// The universal time from now on (the local time itself without a zone).
void SimSetUtcDateTime(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond);
// The clock is set forward (iMs > 0) or back: the local time jumps, the tick
// count and the timers do not.
void SimChangeClockMs(int64_t iMs);
// The machine sleeps for iMs: tick count and clock jump together with
// nothing run on the way; timers and actions that came due fire on waking,
// each timer once, in the running advance or wait.
void SimSleepMs(uint64_t iMs);
void SimSetTickCount(uint32_t iTick);
uint64_t SimNowMs(void);  // simulated ms since SimReset
// Moves the clock forward, delivering timers, process ends and actions due
// on the way, in time order.
void SimAdvanceMs(uint64_t iMs);
// Runs pAction when the clock reaches iAtMs (a SimNowMs value).
void SimAtTime(uint64_t iAtMs, std::function<void()> action);
// Test actions run so far. An action is the user's input: when one runs
// while the program waits, the wait returns a no-op message (WM_NULL) unless
// the action queued a message itself, as the input's own message would.
uint64_t SimActionsRun(void);
// PlatWaitMessage answers the quit message once the clock reaches iAtMs.
void SimQuitAt(uint64_t iAtMs);

// --- Timers ------------------------------------------------------------------
int SimIsTimerArmed(unsigned iTimerId);
uint64_t SimTimerDueMs(unsigned iTimerId);  // SimNowMs value of the next expiry

// --- Processes ---------------------------------------------------------------
enum : uint64_t { SIM_RUNS_FOREVER = UINT64_MAX };
enum : uint32_t { SIM_PROCESS_ID = 4242 };  // what PlatGetProcessId answers
struct SimLaunch {
    std::string file;
    std::string params;
    std::string verb;
    int iShow;
    PlatWindow hOwner;
    uint64_t iAtMs;
    bool bSucceeded;
    PlatLocalTime local;  // the local date and time of the launch
    // PlatStartWithOutputFile's launches: "cmd" as the verb, and the file
    // the output went to ("" for a shell "open").
    std::string outputName;
};
// A process whose file contains pFileContains runs iRunMs and exits with
// iExitCode; later rules win. The default is 1000 ms and exit code 0.
void SimSetProcessRule(const char* pFileContains, uint64_t iRunMs, uint32_t iExitCode);
// Launches of a file containing pFileContains fail with iError (0 lifts it).
void SimFailLaunches(const char* pFileContains, uint32_t iError);
void SimFailExitCodeQueries(bool bFail);
const std::vector<SimLaunch>& SimLaunches(void);
// Runs action inside the next shell open, before it answers, as a shell call
// that pumps the thread's messages would.
void SimDuringNextLaunch(std::function<void()> action);
int SimOpenProcessHandles(void);  // handles not yet released
int SimRunningProcesses(void);    // launched and not yet ended

// --- Launches with their output in a file -----------------------------------
// A process started with its output in a file, whose file contains
// pFileContains, writes text into that file as it starts; later rules win.
// The output file, and every name given to the folder services of the seam,
// take a backslash as "/".
void SimSetProcessOutput(const char* pFileContains, const std::string& text);
// PlatStartWithOutputFile cannot open its file (as a full disk or a held file).
void SimFailOutputFiles(bool bFail);
// Links (the test's symbolic links) are shown as what they point to, the way
// Wine shows a link to a file as a plain file: listed as a file or folder,
// and opened through. Only a check through an open descriptor then tells
// them. Off after a reset: a link is listed and seen as a link.
void SimHideLinks(bool bHide);

// --- Job objects ---------------------------------------------------------------
// A launched process whose file contains pFileContains starts iCount
// processes of its own, each running iRunMs from the moment its job was made
// (SIM_RUNS_FOREVER: never ending); they share that job. Later rules win.
void SimSetChildProcesses(const char* pFileContains, int iCount, uint64_t iRunMs);
void SimFailJobCreation(bool bFail);  // PlatCreateProcessJob answers null
void SimFailTermination(bool bFail);  // PlatTerminateJob and PlatTerminateProcess answer 0
struct SimJobRecord {
    std::string file;  // the launched file of the job's first process
    bool bOpen;        // its handle not yet released
    bool bTerminated;  // PlatTerminateJob ended it
    uint32_t iExitCode;
};
std::vector<SimJobRecord> SimJobs(void);  // every job made, in order
int SimJobProcessesRunning(int iJob);     // members of SimJobs()[iJob] running now
int SimOpenJobs(void);                    // job handles not yet released
// The files of the processes that PlatTerminateProcess ended, in order.
const std::vector<std::string>& SimTerminatedProcessFiles(void);

// --- Messages, keep-awake and log sinks ---------------------------------------
void SimPostMessage(PlatWindow hWnd, uint32_t iMessage, uintptr_t wParam, intptr_t lParam);
int SimPendingMessages(void);
int SimLoopWakeUps(void);  // PlatWaitMessage returns so far
enum { SIM_WM_NULL = 0 };  // what the wait returns for a test action
// PlatWaitMessage fails (answers -1) once the clock reaches iAtMs.
void SimFailWaitAt(uint64_t iAtMs);
const std::vector<uint32_t>& SimExecutionStates(void);
const std::string& SimStdout(void);
const std::string& SimDebugOutput(void);
const std::vector<std::string>& SimDebugPieces(void);
const std::vector<std::string>& SimAssertions(void);
int SimQuitPosted(void);  // PlatPostQuit calls so far
void SimClearOutput(void);

// --- Files -------------------------------------------------------------------
enum SimFileOp {
    SimFileOp_Open,
    SimFileOp_Write,
    SimFileOp_FlushToDisk,
    SimFileOp_Close,
    SimFileOp_Replace,
    SimFileOp_Count
};
// The iNth call (1 = the next one) of op fails from now on; 0 lifts it.
void SimFailFileOp(SimFileOp op, int iNth);
// Another program holds file pName open (bHeld) or lets it go: a replace
// of it, a rename from or to it and its removal are refused, as Windows
// refuses them while a reader holds the file. The log file this program has
// open is refused the same way, as Windows refuses it while the log holds it.
void SimHoldFile(const char* pName, bool bHeld);
int SimRefusedReplaces(void);  // replaces, renames and removals refused that way so far
// How many times so far a file whose name contains pNameContains was opened
// for reading (PlatOpenFile with a mode of "r...", PlatOpenSharedFile).
int SimFileReads(const char* pNameContains);
// The files PlatCreateNewFile made so far, in order, whether or not they
// were removed since.
const std::vector<std::string>& SimNewFiles(void);
// The free space PlatGetFreeDiskBytes gives for every folder (kSimFreeDiskBytes
// after a reset), or that it cannot be read; the folders it was asked about.
static const uint64_t kSimFreeDiskBytes = 1ull << 40;
void SimSetFreeDiskBytes(uint64_t iBytes);
void SimFailFreeDiskQuery(bool bFail);
const std::vector<std::string>& SimFreeDiskQueries(void);

// --- Window, dialog and tray ---------------------------------------------------
enum SimControlKind {
    SimControl_DefPushButton,
    SimControl_PushButton,
    SimControl_CheckBox,
    SimControl_RadioButton,
    SimControl_GroupBox,
    SimControl_Label,
    SimControl_Edit,
    SimControl_NumberEdit
};
struct SimControl {
    int iId;
    SimControlKind kind;
    const char* pLabel;
    bool bChecked;
    bool bEnabled;
    std::string text;
};
PlatWindow SimMainWindow(void);  // null until the dialog was created
bool SimWindowVisible(void);
const std::string& SimWindowCaption(void);
int SimControlCount(void);
const SimControl& SimControlAt(int iIndex);  // template order
const SimControl& SimControlById(int iId);
// Like a user: a click on an enabled control (auto check boxes toggle, radio
// buttons set their mark, then the click is sent; an edit only takes the
// focus, reporting it; labels and group boxes ignore it); typing replaces the
// edit's text one keystroke at a time, each sending a change (digits-only
// boxes drop other characters).
void SimClick(int iId);
void SimTypeText(int iId, const char* pText);
void SimSetFocus(int iId);
// Posts a key press for the dialog manager: Escape, Return, Space.
void SimPressKey(unsigned iVirtualKey);
// Posts a close request as the keyboard shortcut or the task bar sends it.
void SimRequestClose(void);
void SimDoubleClickTrayIcon(void);
void SimRightClickTrayIcon(void);  // the button's release, which opens the menu
// The next open-file dialog answers pPath (null: cancel).
void SimAnswerBrowse(const char* pPath);
// The next open-file dialog stays open for iOpenMs of simulated time, then
// answers pPath (null: cancel). While it is open the clock runs as in a real
// modal loop: timers fire and their messages reach the dialog procedure, test
// actions run, and every other message waits in the queue until it closes.
void SimAnswerBrowseAfter(uint64_t iOpenMs, const char* pPath);
bool SimBrowseOpen(void);  // an open-file dialog is open now
const std::vector<std::string>& SimBrowseTitles(void);
bool SimTrayIconPresent(void);
struct SimTrayIcon {
    unsigned iIconId;
    unsigned iCallbackMessage;
    std::string tip;
    int iPicture;  // icon resource: as added, then as last modified
};
const SimTrayIcon& SimTrayIconRecord(void);
struct SimTrayNotice {
    std::string title;
    std::string text;
    bool bError;
};
const std::vector<SimTrayNotice>& SimTrayNotices(void);  // shown so far, oldest first

// --- Menus and shell open ------------------------------------------------------
struct SimMenuItem {
    unsigned iId;
    std::string text;
    bool bEnabled;
    bool bDefault;
};
// The next popup menu answers the item labelled pText, as a click on it would
// (nothing when that item is missing or greyed); null: a click elsewhere.
// Without an answer, a popup closes with no choice.
void SimAnswerPopupMenu(const char* pText);
// Runs action while the next popup menu is up (before it answers).
void SimDuringNextPopup(std::function<void()> action);
// The next popup menu stays open iOpenMs of simulated time, its own loop
// handing the window's timer messages to the dialog procedure.
void SimKeepNextPopupOpenMs(uint64_t iOpenMs);
const std::vector<std::vector<SimMenuItem>>& SimPopups(void);  // popup menus shown so far
// The items appended to the system menu, with their state now.
const std::vector<SimMenuItem>& SimSystemMenuItems(void);
// A choice on the system menu: posts its WM_SYSCOMMAND when the item is
// there and enabled; 1 when posted.
int SimChooseSystemMenuItem(unsigned iId);
// The window's system menu (Alt+Space), and a move of the window by its
// caption, held for iForMs of simulated time: the window gets the loop's
// enter message, the loop hands the window's timer messages to the dialog
// procedure, then the exit message; the menu closes with no choice.
void SimOpenSystemMenuFor(uint64_t iForMs);
void SimMoveWindowFor(uint64_t iForMs);
const std::vector<std::string>& SimOpenedDocuments(void);  // shell opens of documents so far
void SimFailDocumentOpens(bool bFail);

// --- Command line and named locks ----------------------------------------------
// The program's arguments after its name, as the host's splitting gives them
// (none after a reset).
void SimSetArguments(const std::vector<std::string>& arguments);
// Another process holds (or lets go of) the named lock pName.
void SimHoldLockElsewhere(const char* pName, bool bHeld);
// Every take of a named lock fails as if the host could not make it.
void SimRefuseLocks(bool bRefuse);
std::vector<std::string> SimLocksHeld(void);              // names the program holds now
const std::vector<std::string>& SimLockNamesTaken(void);  // every successful take, in order

// --- Notices off the machine ------------------------------------------------------
// The simulated code pages: ANSI is Latin-1; OEM is code page 437 for bytes
// 0x80-0xAF (e.g. 0x81 is u with diaeresis) and "?" above.
// Data protection: a sealed block is "SIMSEAL" and the bytes turned over;
// with the protection failing nothing can be sealed or opened.
void SimFailProtection(bool bFail);
// Queued work runs at once, inside PlatQueueWork, unless held: then it waits
// for SimRunHeldWork (or a PlatWaitWork that is let to finish it).
void SimHoldWork(bool bHold);
void SimRunHeldWork(void);
size_t SimHeldWorkCount(void);
// PlatWaitWork then ends its wait without running the held work, as its
// time ran out.
void SimWorkNeverEnds(bool bNever);
// PlatWaitWork then runs the held work as one whose time runs out at once:
// each PlatWorkSleep in it returns 0 (the program is ending).
void SimWorkWaitRunsOut(bool bRunsOut);
const std::vector<uint32_t>& SimWorkWaits(void);   // each PlatWaitWork's iMaxMs
const std::vector<uint32_t>& SimWorkSleeps(void);  // each PlatWorkSleep's iMs
struct SimHttpRequest {
    std::string url;
    std::string contentType;
    std::string body;
    uint32_t iTimeoutMs;
};
// A reply of outcome iOutcome and status iStatus with the header texts given.
PlatHttpReply SimHttpReply(int iOutcome, int iStatus, const char* pRetryAfter = "", const char* pDate = "");
// The replies of the next POSTs, in order; each POST after them gets a 200.
void SimQueueHttpReplies(const std::vector<PlatHttpReply>& replies);
const std::vector<SimHttpRequest>& SimHttpRequests(void);
struct SimMailSent {
    std::string host;
    int iPort;
    std::string from;
    std::vector<std::string> to;
    std::string user;
    std::string password;
    std::string message;
    uint32_t iTimeoutMs;
    bool bCertificateRefused;  // ended after the handshake: user, password and message stay ""
};
// The replies of the next exchanges, in order; each after them gets a 250.
void SimQueueMailReplies(const std::vector<PlatMailReply>& replies);
// While on, the mail server's certificate does not check out: each exchange
// ends after the TLS handshake with PlatNet_Untrusted, before any login or
// message, as the real host's does (queued replies wait).
void SimDistrustMailCertificate(bool bDistrust);
const std::vector<SimMailSent>& SimMailsSent(void);

// --- The request pipe ----------------------------------------------------------
// PlatLookUpAccount knows pAccount, as identifier pId ("" forgets it).
void SimSetAccount(const char* pAccount, const char* pId);
// Another program holds (or lets go of) the pipe name pName.
void SimHoldPipeElsewhere(const char* pName, bool bHeld);
const std::string& SimServedPipe(void);           // the name served now, "" none
const std::string& SimServedPipeControlId(void);  // its control account's identifier
int SimPipesServed(void);                         // PlatServePipe successes so far
// A scripted client: connects to the served pipe as process iPid running
// pProgram; its handle for the calls below, -1 when no pipe is served or
// every instance is taken. The program hears of it at its next look.
int SimPipeConnect(uint32_t iPid, const char* pProgram);
void SimPipeSend(int iHandle, const std::string& bytes);  // the client writes
void SimPipeHangUp(int iHandle);                          // the client closes its end
// The client reads slowly: what the program queued for it and the client
// has not read stays in its queue, which holds at most iBytes (65536 unless
// set); a send that does not fit is refused.
void SimSetPipeQueueSize(int iHandle, size_t iBytes);
std::string SimPipeRead(int iHandle);  // what was queued for the client; its queue empties
bool SimPipeClosed(int iHandle);       // the program ended the connection
// The asking side: PlatConnectPipe to pName finds a copy that answers
// answer (all of it, in pieces of at most iPiece bytes) to whatever is
// written; SimPipeWritten gives what was written to it.
void SimAnswerPipe(const char* pName, const std::string& answer, size_t iPiece);
const std::string& SimPipeWritten(void);

enum { SIM_VK_RETURN = 0x0D, SIM_VK_ESCAPE = 0x1B, SIM_VK_SPACE = 0x20 };

#endif
