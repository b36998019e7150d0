// The host seam: every service the portable logic takes from the operating
// system, as free functions chosen at link time (sim/ for the tests, win32/
// for the product). Results follow the logic's convention: 1 success, 0
// failure, or a null handle for none.
#ifndef QUILLON_PLATFORM_H
#define QUILLON_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "base/assertion.h"  // PlatReportAssertion, the seam's report of a failed check

typedef void* PlatWindow;    // a top-level window or dialog; null is none
typedef void* PlatInstance;  // the program's module; null is none
typedef void* PlatProcess;   // a launched process; null is none

// Window messages the logic handles, with their Win32 values.
enum PlatMessageId {
    PLAT_WM_CLOSE = 0x0010,
    PLAT_WM_KEYDOWN = 0x0100,
    PLAT_WM_INITDIALOG = 0x0110,
    PLAT_WM_COMMAND = 0x0111,
    PLAT_WM_SYSCOMMAND = 0x0112,
    PLAT_WM_TIMER = 0x0113,
    PLAT_WM_ENTERMENULOOP = 0x0211,  // a menu's own loop starts (the system menu, a popup)
    PLAT_WM_EXITMENULOOP = 0x0212,
    PLAT_WM_ENTERSIZEMOVE = 0x0231,  // the frame's move or size loop starts
    PLAT_WM_EXITSIZEMOVE = 0x0232,
    PLAT_WM_POWERBROADCAST = 0x0218,
    PLAT_WM_LBUTTONDBLCLK = 0x0203,
    PLAT_WM_RBUTTONUP = 0x0205,
    PLAT_WM_USER = 0x0400
};

enum PlatConstant {
    PLAT_VK_CANCEL = 0x03,  // Ctrl+Break
    PLAT_VK_ESCAPE = 0x1B,
    PLAT_BN_CLICKED = 0,
    PLAT_EN_CHANGE = 0x0300,
    PLAT_SW_HIDE = 0,
    PLAT_SW_SHOW = 5,
    PLAT_STILL_ACTIVE = 259
};

struct PlatMsg {
    PlatWindow hWnd;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

struct PlatLocalTime {
    int iHour;         // 0-23
    int iMinute;       // 0-59
    int iSecond;       // 0-60
    int iYear;         // e.g. 2026
    int iMonth;        // 1-12
    int iDay;          // 1-31
    int iMillisecond;  // 0-999
};

// --- Clock -----------------------------------------------------------------
uint32_t PlatTickCountMs(void);               // milliseconds, wraps at 2^32
void PlatGetLocalTime(PlatLocalTime* pTime);  // local wall-clock date and time now
// The universal time of the local date and time *pTime (its milliseconds
// dropped), as seconds since 1970 on the scale of PlatGetUtcSeconds, by the
// machine's zone and the offset it had on that date (summer time or not).
int64_t PlatLocalTimeToUtcSeconds(const PlatLocalTime* pTime);

// --- Window timers (small identifiers on the main window, each its owner's) --
void PlatSetTimer(PlatWindow hWnd, unsigned iTimerId, uint32_t iPeriodMs);  // (re)arms
void PlatKillTimer(PlatWindow hWnd, unsigned iTimerId);                     // no-op if unarmed

// --- Processes -------------------------------------------------------------
// Shell "open" of pFile (already quoted) with pParams (never null; "" for
// none), owner hWnd, show command iShow. Returns the new process or null; on
// null *pError receives the host's error code.
PlatProcess PlatShellOpen(const char* pFile, const char* pParams, PlatWindow hWnd, int iShow,
                          uint32_t* pError);
int PlatProcessHasEnded(PlatProcess hProcess);  // 1 ended (signalled), 0 running
// 1 and *pCode on success (259 while running, or as exited); 0 on failure.
int PlatGetExitCode(PlatProcess hProcess, uint32_t* pCode);
void PlatCloseProcess(PlatProcess hProcess);  // releases the handle; null is a no-op

// --- Keep-awake ------------------------------------------------------------
void PlatSetExecutionState(uint32_t iFlags);  // 0x80000003 on, 0x80000000 off

// --- Message loop ----------------------------------------------------------
// Waits for the next message of the thread, or for hWatch (null: none) to
// end, or for news of the served request pipe (PlatServePipe). Returns 1 with
// *pMsg filled, 2 when hWatch ended with no message, 3 when the pipe has an
// event to take (PlatTakePipeEvent) and no message came, 0 on the quit
// message, negative on error.
int PlatWaitMessage(PlatMsg* pMsg, PlatProcess hWatch);
void PlatDispatchDialogMessage(PlatWindow hWnd, const PlatMsg* pMsg);  // IsDialogMessage
void PlatYield(void);                                                  // Sleep(0)
void PlatSleepMs(uint32_t iMs);                                        // the thread waits iMs
void PlatPostQuit(int iExitCode);

// --- Log sinks -------------------------------------------------------------
void PlatAttachStdout(void);              // joins the starter's console, if any
void PlatWriteStdout(const char* pText);  // verbatim, flushed
void PlatDebugOutput(const char* pText);  // the debugger's output
// PlatReportAssertion: in base/assertion.h.

// --- Files -----------------------------------------------------------------
FILE* PlatOpenFile(const char* pName, const char* pMode);         // fopen; null on failure
FILE* PlatOpenLogFile(const char* pName);                         // append text, others may read, not write
size_t PlatReadFile(FILE* pFile, void* pData, size_t iSize);      // bytes read
int PlatWriteFile(FILE* pFile, const void* pData, size_t iSize);  // 1 all written
int PlatFlushFileToDisk(FILE* pFile);                             // 1 when buffers reached the disk
int PlatCloseFile(FILE* pFile);                                   // 1 on a clean close
int64_t PlatGetFileSize(FILE* pFile);                             // bytes, or -1
int PlatIsRegularFile(const char* pName);                         // 1 for an existing plain file
int PlatReplaceFile(const char* pFrom, const char* pTo);          // atomic rename over pTo
int PlatRemoveFile(const char* pName);
// Renames file pFrom to pTo in the same folder only when nothing has the name
// pTo (an existing file or folder is never replaced); 1 when renamed, else 0
// and both are as they were (also when another program holds pFrom open).
int PlatRenameNewFile(const char* pFrom, const char* pTo);
// Creates pName for binary writing only when no file or folder has that name
// (an existing one is never opened); null on failure, and then *pbNameTaken
// is 1 when the name was taken, else 0.
FILE* PlatCreateNewFile(const char* pName, int* pbNameTaken);
int PlatIsReadOnlyFile(const char* pName);  // 1 for an existing file with the read-only mark
// The absolute name of pName (relative names count from the current folder),
// at most iSize-1 characters; 1 when it fitted, else 0 and pFull is "".
int PlatGetFullPathName(const char* pName, char* pFull, size_t iSize);
int PlatGetFileWriteTime(const char* pName, int64_t* pSeconds);  // last write, UTC s since 1970; 0 if unread
// The free space, in bytes, that the current user may fill on the volume
// holding folder pFolder (relative names count from the current folder): a
// disk quota counts, as in GetDiskFreeSpaceEx's bytes free to the caller.
// 1 when it was read into *piBytes; 0 when it cannot be (no such folder, a
// volume that does not answer), and *piBytes is then 0.
int PlatGetFreeDiskBytes(const char* pFolder, uint64_t* piBytes);
int64_t PlatGetUtcSeconds(void);  // now, on the scale of PlatGetFileWriteTime
// The machine's name, at most iSize-1 characters; "localhost" when it cannot be read.
void PlatGetComputerName(char* pName, size_t iSize);

// --- Window and dialog -----------------------------------------------------
void PlatInitCommonControls(void);
// The window's messages go to pProc; its result is what the sender receives.
typedef intptr_t (*PlatDialogProc)(PlatWindow hWnd, uint32_t iMessage, uintptr_t wParam, intptr_t lParam);
// The main window from dialog template iTemplateId of hInstance, owned by the desktop. An
// icon no shell took (see PlatTrayAdd) is added again on each tick of its timer iWakeUpTimerId.
PlatWindow PlatCreateMainDialog(PlatInstance hInstance, int iTemplateId, unsigned iWakeUpTimerId,
                                PlatDialogProc pProc);
void PlatSetWindowText(PlatWindow hWnd, const char* pText);
void PlatShowWindow(PlatWindow hWnd, int iShow);                  // PLAT_SW_SHOW / PLAT_SW_HIDE
void PlatCheckDlgButton(PlatWindow hWnd, int iId, int bChecked);  // sends no command
int PlatIsDlgButtonChecked(PlatWindow hWnd, int iId);             // 1 when checked
void PlatSetDlgItemInt(PlatWindow hWnd, int iId, uint32_t iValue, int bSigned);
uint32_t PlatGetDlgItemInt(PlatWindow hWnd, int iId, int bSigned);         // 0 for no number
void PlatSetDlgItemText(PlatWindow hWnd, int iId, const char* pText);      // sends EN_CHANGE
void PlatGetDlgItemText(PlatWindow hWnd, int iId, char* pBuf, int iSize);  // <= iSize-1 chars
void PlatEnableDlgItem(PlatWindow hWnd, int iId, int bEnable);

// --- Tray and open-file dialog ---------------------------------------------
// Adds icon iIconId (picture: icon resource iPicture) whose mouse events arrive as
// iCallbackMessage; pTip at most 127 characters.
int PlatTrayAdd(PlatWindow hWnd, PlatInstance hInstance, unsigned iIconId, unsigned iCallbackMessage,
                int iPicture, const char* pTip);
int PlatTrayRemove(PlatWindow hWnd, unsigned iIconId);
// Modal open-file dialog; on confirm copies the chosen path (at most
// iSize-1 characters) into pTarget and returns 1, else leaves it and returns 0.
int PlatBrowseForFile(PlatWindow hWnd, PlatInstance hInstance, const char* pTitle, char* pTarget,
                      size_t iSize);

// --- Local date and time ----------------------------------------------------

// --- Command line ------------------------------------------------------------
// The program's arguments after its own name, split by the host's quoting
// rules, in the 8-bit code page; *piCount receives how many. They live for the run.
const char* const* PlatGetArguments(int* piCount);

// --- Named locks -------------------------------------------------------------
typedef void* PlatLock;  // a held machine-wide lock; null is none
// Takes the lock named pName (no backslashes, at most 200 characters) for
// every user where the host allows it, else for this session; the host frees
// it when the holder ends. Null when it is not taken: *pbHeldElsewhere is
// then 1 when another process holds it, 0 when the host refused otherwise.
PlatLock PlatTakeNamedLock(const char* pName, int* pbHeldElsewhere);
void PlatReleaseNamedLock(PlatLock hLock);  // null is a no-op
void PlatFoldFileNameCase(char* pText);     // upper-cases as the host compares file names

// --- Job objects (a stage's process tree) --------------------------------------
typedef void* PlatJob;  // a job object holding a process tree; null is none
// A new job holding hProcess and every process it starts from now on; closing
// the job leaves them running. Null when the host cannot make or assign one.
PlatJob PlatCreateProcessJob(PlatProcess hProcess);
// Processes of the job still running, the console hosts not counted; -1 unknown.
int PlatCountJobProcesses(PlatJob hJob);
int PlatTerminateJob(PlatJob hJob, uint32_t iExitCode);              // ends every process of it; 1 on success
int PlatTerminateProcess(PlatProcess hProcess, uint32_t iExitCode);  // that process alone; 1 on success
void PlatCloseJob(PlatJob hJob);  // releases the handle, its processes run on; null is a no-op

// --- Shell open, menus and notices ---------------------------------------------
// A menu item; iId 0 is a separator. bDefault shows it in bold.
struct PlatMenuItem {
    unsigned iId;
    const char* pText;
    int bEnabled;
    int bDefault;
};
// Changes the picture (icon resource iPicture) and the tip (at most 127
// characters) of icon iIconId; 1 when the shell took it. A re-added icon keeps both.
int PlatTrayModify(PlatWindow hWnd, PlatInstance hInstance, unsigned iIconId, int iPicture, const char* pTip);
// A notice (balloon) over icon iIconId: title at most 63, text at most 255
// characters; bError shows it as an error.
int PlatTrayNotice(PlatWindow hWnd, unsigned iIconId, const char* pTitle, const char* pText, int bError);
// Pops up the menu at the mouse pointer for hWnd (brought to the foreground
// first) and waits for the choice: the chosen item's id, 0 for none.
unsigned PlatTrackPopupMenu(PlatWindow hWnd, const PlatMenuItem* pItems, int iCount);
// Gives hWnd a system menu without a close item, ending in a separator and these items,
// whose choice arrives as WM_SYSCOMMAND with the item's id.
void PlatAppendSystemMenu(PlatWindow hWnd, const PlatMenuItem* pItems, int iCount);
void PlatEnableSystemMenuItem(PlatWindow hWnd, unsigned iId, int bEnable);  // greys or enables
// Shell "open" of a document with no error boxes; 1 when the shell took it.
int PlatShellOpenDocument(PlatWindow hWnd, const char* pFile);

// --- A launch's output kept in a file, and the folders that hold it ------------
// Starts the command interpreter of the system folder directly with the line
// the shell's "open" gives a batch file: cmd.exe /s /c ""<full name>" <pParams>",
// pFile quoted as for PlatShellOpen. No window; standard output and standard
// error go to the file pOutputName (created, or emptied when it exists; with
// bAppend kept, the output going after what it holds; readable by others
// while it is written), standard input reads nothing. The
// process starts suspended, joins a new job (as PlatCreateProcessJob makes
// one) and only then runs. Returns the process with *phJob its job (null
// when the host could not make one); or null, with *pbOutputFailed 1 when
// the file could not be opened or its disk has no room left (nothing was
// started), else 0 and *pError the host's error code.
PlatProcess PlatStartWithOutputFile(const char* pFile, const char* pParams, const char* pOutputName,
                                    int bAppend, PlatJob* phJob, int* pbOutputFailed, uint32_t* pError);
// Opens pName for reading while another process may write it; null on failure.
FILE* PlatOpenSharedFile(const char* pName);
int PlatSeekFile(FILE* pFile, int64_t iOffset);  // to iOffset bytes from the start; 1 on success
// Makes folder pName (its parent must exist); 1 when a folder of that name is
// there afterwards, made now or before.
int PlatCreateFolder(const char* pName);
enum PlatEntryKind {
    PlatEntry_File = 0,
    PlatEntry_Folder = 1,
    PlatEntry_Link = 2  // a link, junction or other reparse point, whatever it points to
};
typedef void (*PlatFolderVisitor)(void* pContext, const char* pName, int iKind);
// Gives each entry of folder pName ("." and ".." left out) to pVisit, with its
// bare name and PlatEntryKind; 1 when the folder could be read.
int PlatListFolder(const char* pName, PlatFolderVisitor pVisit, void* pContext);
enum PlatFolderKind {
    PlatFolder_None = 0,   // no folder of that name, or it cannot be opened
    PlatFolder_Plain = 1,  // a folder of its own
    PlatFolder_Link = 2    // a link, junction or other reparse point to a folder
};
// What pName is, as a handle opened on it shows: PlatFolder_Link also for a
// folder whose final name (by that handle) is not its parent's final name
// joined with its own, which is how a link the host shows as a plain folder
// is told.
int PlatGetFolderKind(const char* pName);
// Removes pFolder\pPath (pPath relative to folder pFolder, its parts joined
// with "\"), a file (bFolder 0) or an empty folder (bFolder 1), only when it
// is that: opened first, without following a link where the host can, and
// checked through the open handle to be a plain file or folder as asked (no
// link, junction or other reparse point), on the volume of pFolder and
// reached at exactly pFolder's final name joined with pPath (no link on the
// way, whatever the host shows a link as); then deleted through that handle,
// a read-only mark cleared first. 1 when it was removed; else 0 and it is as
// it was.
int PlatRemoveOwnEntry(const char* pFolder, const char* pPath, int bFolder);

// --- Notices sent off the machine ----------------------------------------------
// pText (iLength bytes of the 8-bit code page: the OEM one that consoles
// write when bOem, else the ANSI one) as UTF-8 into pOut, NUL-terminated and
// cut before a whole character; 1 when all of it fitted.
int PlatToUtf8(const char* pText, size_t iLength, int bOem, char* pOut, size_t iSize);
// The system's data protection for the current user: pData sealed (bSeal) or
// opened again, into a new heap block (free() it) of *piOut bytes; null when
// it cannot be done (a sealed block of another user or machine, junk).
uint8_t* PlatProtectData(const uint8_t* pData, size_t iLength, int bSeal, size_t* piOut);
// Work run off the main thread, one item at a time in the order queued. pWork
// touches nothing but *pContext and the host services below; hWake (null:
// none) gets a no-op message when an item has ended, so its loop wakes.
typedef void (*PlatWork)(void* pContext);
int PlatQueueWork(PlatWindow hWake, PlatWork pWork, void* pContext);  // 1 when queued
// Waits until every queued item has ended, at most iMaxMs; 1 when none is
// left. When the time runs out (0) the program is taken to be ending: the
// work still queued or running is told so through PlatWorkSleep.
int PlatWaitWork(uint32_t iMaxMs);
// On the work thread: waits iMs; 1 when it waited, 0 at once (or as soon as
// it is so) once a PlatWaitWork has run out of time.
int PlatWorkSleep(uint32_t iMs);

enum PlatNetOutcome {
    PlatNet_Replied = 0,       // a reply came (its status or code tells the rest)
    PlatNet_NoConnection = 1,  // the server could not be reached
    PlatNet_TimedOut = 2,      // no reply within the time given
    PlatNet_NoTls = 3,         // a mail server without TLS while a login is set: nothing sent
    PlatNet_Failed = 4,        // anything else (a webhook's certificate refused, a bad address)
    // A mail server whose certificate, after the TLS handshake, is not of a
    // trusted chain or not for the host's name: nothing more was sent to it
    // (no login, no message). Final, never tried again.
    PlatNet_Untrusted = 5
};
enum { PLAT_HTTP_HEADER_SIZE = 64 };
struct PlatHttpReply {
    int32_t iOutcome;                        // PlatNetOutcome
    int32_t iStatus;                         // the reply's status when replied
    char retryAfter[PLAT_HTTP_HEADER_SIZE];  // its Retry-After header's text as sent, "" for none
    char date[PLAT_HTTP_HEADER_SIZE];        // its Date header's text, "" for none
};
// One POST of pBody to pUrl (http:// or https://, the system's certificate
// checks on) with pContentType; a redirect is not followed (a 3xx is the
// reply). Connecting, sending and reading the reply have iTimeoutMs from the
// call, whatever the server does: a try still going then is cut and is
// PlatNet_TimedOut. A header too long for its field is "". 1 when *pReply
// holds a reply with status 200-299.
int PlatHttpPost(const char* pUrl, const char* pContentType, const char* pBody, size_t iLength,
                 uint32_t iTimeoutMs, PlatHttpReply* pReply);
struct PlatMail {
    const char* pHost;
    int iPort;
    const char* pFrom;
    const char* const* ppTo;  // iToCount recipients
    int iToCount;
    const char* pUser;      // "" for no login
    const char* pPassword;  // sent only inside TLS
    const char* pMessage;   // the whole message, CRLF lines, not dot-stuffed
    size_t iLength;
};
struct PlatMailReply {
    int32_t iOutcome;  // PlatNetOutcome
    int32_t iCode;     // the server's reply that ended the exchange; 250 when the message was taken
};
// One SMTP exchange with STARTTLS whenever the server offers it (the
// system's TLS), all of it within iTimeoutMs from the call whatever the
// server sends (PlatNet_TimedOut past it); a login is sent only inside TLS.
// Right after the handshake the server's certificate is checked for a
// trusted chain and for pHost's name (PlatNet_Untrusted when it fails,
// nothing more sent). 1 when the server took the message.
int PlatSendMail(const PlatMail* pMail, uint32_t iTimeoutMs, PlatMailReply* pReply);

// What a message's headers take from the host.
struct PlatZonedTime {
    PlatLocalTime local;         // the local date and time
    int32_t iZoneOffsetMinutes;  // local minus universal time then, summer time counted (+60 for UTC+1)
    int64_t iUnixMs;             // the same moment as universal ms since 1970-01-01 00:00
};
void PlatGetZonedTime(PlatZonedTime* pTime);  // one reading of the clock, all three of one moment
uint32_t PlatGetProcessId(void);              // this process's id

// --- The request pipe: other programs of this machine asking the running copy --
// The server side: one named pipe of instances, one per connected client,
// waited on inside PlatWaitMessage (no thread of its own). Clients are
// numbered 0..PLAT_PIPE_CLIENTS-1 while connected; a number is used again
// only after its client's PlatPipe_Gone or PlatClosePipeClient.
enum {
    PLAT_PIPE_CLIENTS = 8,
    PLAT_PIPE_PROGRAM_SIZE = 64,
    PLAT_ACCOUNT_ID_SIZE = 192,
    PLAT_PIPE_READ_SIZE = 4160
};
// The security identifier ("S-1-...") of account pAccount ("DOMAIN\name" or
// "name") into pId (iSize bytes); 1 when the host knows the account.
int PlatLookUpAccount(const char* pAccount, char* pId, size_t iSize);
// Serves the pipe \\.\pipe\<pName> (pName without backslashes, at most 200
// characters), closing any pipe served before and dropping its clients: its
// first instance is made with the first-instance flag, for local clients
// only, openable by this process's user and, when pControlId is not "", by
// the account of that identifier, nobody else. 1 served; 0 not, *pbNameTaken
// then 1 when another program holds the name, else 0.
int PlatServePipe(const char* pName, const char* pControlId, int* pbNameTaken);
void PlatStopServingPipe(void);  // closes the pipe and drops every client; no-op when none
enum PlatPipeEventKind {
    PlatPipe_None = 0,  // nothing has happened since the last look
    PlatPipe_Connected =
        1,  // iClient connected: iPid and program (its file's name, "" unknown) are its process's
    PlatPipe_Data =
        2,             // iClient sent iSize bytes (at most PLAT_PIPE_READ_SIZE), at pData until the next call
    PlatPipe_Gone = 3  // iClient closed its end; its number is free
};
struct PlatPipeEvent {
    int32_t iKind;  // PlatPipeEventKind
    int32_t iClient;
    uint32_t iPid;
    char program[PLAT_PIPE_PROGRAM_SIZE];
    const uint8_t* pData;
    size_t iSize;
};
// The next event of the served pipe, without waiting; 0 (iKind PlatPipe_None) when there is none.
int PlatTakePipeEvent(PlatPipeEvent* pEvent);
// Queues iSize bytes for iClient, whole or not at all, never waiting: 1
// queued; 0 when fewer than iSize + iKeepFree bytes of its queue are free (a
// client that does not read fills it) or it is not connected.
int PlatSendToPipeClient(int iClient, const void* pData, size_t iSize, size_t iKeepFree);
// Ends iClient's connection once what was queued for it has gone (at once
// when bNow); its number is free at once, and no event of it comes again.
void PlatClosePipeClient(int iClient, int bNow);
// The client side, waiting as a console program does. Connects to
// \\.\pipe\<pName>, waiting at most iWaitMs for a free instance; null when
// no such pipe is served (or it refuses this user).
typedef void* PlatPipeConnection;
PlatPipeConnection PlatConnectPipe(const char* pName, uint32_t iWaitMs);
int PlatWritePipe(PlatPipeConnection hPipe, const void* pData, size_t iSize);  // 1 all written
// Waits for bytes: how many arrived (at most iSize), 0 when the other end closed or on an error.
size_t PlatReadPipe(PlatPipeConnection hPipe, void* pData, size_t iSize);
void PlatClosePipeConnection(PlatPipeConnection hPipe);  // null is a no-op

#endif
